#!/usr/bin/env bash
# What the program does to the things at the names it writes: the scripts
# (test.m, hstat.m, nh_stat.m, np_ext_stat.m, hccx_stat.m, the access point's
# PATH) and the checkpoint.
#
#   tests/files/by_name.sh PROGRAM CASE
#
#   devices     a character device, /dev/full, a FIFO, a link to a FIFO, a block
#               device and a socket at a script's name: written through (the
#               FIFO's reader gets the script), lost with status 3 (no space
#               left), or left as it is with status 3; never replaced
#   checkpoint  --checkpoint at the run's standard output, its error stream, a
#               script file, a FIFO, a device: refused with status 2 and left as
#               it was; an empty file is not removed by a completed run, nor a
#               file put at the name while the run went on
#   leftovers   the temporary files that runs killed outright left for the same
#               script or checkpoint are removed by the next run; those of other
#               names, of other users, locked by a live run, or not regular files
#               stay
#
# Each run's standard output is compared with that of a run that writes a
# plain file.
set -euo pipefail
program=$(realpath "$1")
case=$2
scratch=$(mktemp -d)
reader=
cleanup() {
    [ -n "$reader" ] && kill "$reader" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
cd "$scratch"
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
root=$([ "$(id -u)" = 0 ] && echo 1 || true)
# The devices the runs are given: as root, copies made in the test's folder,
# so that a program that replaced what it was given could not replace the
# machine's own; an ordinary user may not make them, nor replace anything in
# /dev.
if [ -n "$root" ]; then
    mknod -m 666 "$scratch/full" c 1 7
    mknod -m 666 "$scratch/null" c 1 3
    full=$scratch/full null=$scratch/null
else
    full=/dev/full null=/dev/null
fi

# Replies of the operations, by the file they write.
replies_for() {
    case $1 in
    test.m) echo '1 1 4 1' ;;
    hstat.m) echo '4 1 16' ;;
    nh_stat.m) echo '6 5 30' ;;
    np_ext_stat.m) echo '7 40 20' ;;
    hccx_stat.m) echo '8 2 4 16 2' ;;
    channel) echo '8 1 1 4 1 2 2 1' ;;
    esac
}

# The run that writes plain files: what every other run is compared with.
mkdir plain
for name in test.m hstat.m nh_stat.m np_ext_stat.m hccx_stat.m channel; do
    (cd plain && replies_for $name | "$program" --access-point-script channel.m >"$name.out" 2>&1)
done

# Runs the operation that writes NAME with the access point's script at
# channel.m (or at NAME for the channel), in the current folder; the status in
# $status, the output in out, the error stream in err.
run() {
    local name=$1 script=channel.m
    shift
    [ "${name#channel:}" != "$name" ] && script=${name#channel:} name=channel
    set +e
    replies_for $name | "$program" --access-point-script "$script" "$@" >out 2>err
    status=$?
    set -e
    if ! cmp -s <(sed -E 's/0x[0-9a-f]+/ADDR/g' out) \
        <(sed -E 's/0x[0-9a-f]+/ADDR/g' "../plain/$name.out"); then
        fail "$name: the console output differs from the plain run's"
    fi
}

# The reader of a FIFO, started before the run: once the run is over it is
# released (a writer that never came is stood in for) and waited for.
read_fifo() {
    cat "$1" >"$2" &
    reader=$!
}
release_fifo() {
    # A FIFO replaced by a file leaves its reader waiting for a writer that
    # can no longer come.
    [ -p "$1" ] || kill "$reader" 2>/dev/null || true
    python3 -c 'import os, sys
try:
    os.close(os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK))
except OSError:
    pass' "$1"
    wait "$reader" || true
    reader=
}

case $case in
devices)
    mkdir devices && cd devices
    # A FIFO at every script's name: its reader gets the script, and the FIFO
    # stays.
    for name in test.m hstat.m nh_stat.m np_ext_stat.m hccx_stat.m channel:channel.m; do
        file=${name#channel:}
        mkfifo "$file"
        read_fifo "$file" got
        run "$name"
        release_fifo "$file"
        [ "$status" = 0 ] || fail "$file as a FIFO: status $status"
        [ -p "$file" ] || fail "$file: the FIFO was replaced"
        cmp -s got "../plain/$file" || fail "$file: the FIFO's reader did not get the script"
        [ -z "$(ls -A | grep -vxE "out|err|got|$file")" ] || fail "$file: other files were left"
        rm -f "$file" got
    done
    # A link to a FIFO (as a shell's process substitution hands over): written
    # through, the link stays.
    mkfifo pipe
    ln -s pipe hstat.m
    read_fifo pipe got
    run hstat.m
    release_fifo pipe
    [ "$status" = 0 ] && [ -L hstat.m ] && cmp -s got ../plain/hstat.m ||
        fail "a link to a FIFO: status $status, or the link was replaced or not written through"
    rm -f pipe hstat.m got
    # /dev/full: the script is lost, no space left, and /dev/full stays.
    run channel:"$full"
    [ "$status" = 3 ] || fail "/dev/full: status $status, not 3"
    grep -qxF "hopsim: could not write $full: No space left on device" err ||
        fail "/dev/full: not said: $(cat err)"
    [ -c "$full" ] || fail "/dev/full is no longer a character device"
    if [ -n "$root" ]; then
        # A copy of /dev/null at a fixed name and at PATH: written through.
        for name in hstat.m channel:null; do
            file=${name#channel:}
            mknod "$file" c 1 3
            run "$name"
            [ "$status" = 0 ] || fail "$file as /dev/null: status $status: $(cat err)"
            [ -c "$file" ] || fail "$file: the device node was replaced"
            rm -f "$file"
        done
        # A block device (of no driver: it cannot be opened) and a socket: the
        # script is lost and the node stays.
        mknod disk b 4095 255
        python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' socket
        for file in disk socket; do
            run channel:$file
            [ "$status" = 3 ] || fail "$file: status $status, not 3"
            grep -qx "hopsim: could not write $file: it is neither a regular file, a character device nor a FIFO" err ||
                fail "$file: not said: $(cat err)"
        done
        [ -b disk ] && [ -S socket ] || fail "the block device or the socket was replaced"
        rm -f disk socket
    else
        echo "(not root: the device nodes made with mknod are not tried)"
    fi
    ;;

checkpoint)
    mkdir checkpoint && cd checkpoint
    refused() {
        local what=$1 wanted=$2
        [ "$status" = 2 ] || fail "$what: status $status, not 2"
        grep -qxF "hopsim: $wanted" err || fail "$what: not said: $(cat err)"
        [ ! -s out ] || fail "$what: the refused run wrote its dialogue"
    }
    # The script file of the operation, and one of another operation.
    echo '% an earlier table' >hstat.m
    set +e
    replies_for hstat.m | "$program" --checkpoint hstat.m >out 2>err
    status=$?
    set -e
    refused 'hstat.m' 'hstat.m is a script file of this program and cannot be its checkpoint'
    [ "$(cat hstat.m)" = '% an earlier table' ] || fail "hstat.m was changed"
    rm hstat.m
    mkdir sub
    set +e
    replies_for hstat.m | "$program" --checkpoint ./sub/../nh_stat.m >out 2>err
    status=$?
    set -e
    refused 'nh_stat.m' './sub/../nh_stat.m is a script file of this program and cannot be its checkpoint'
    set +e
    replies_for hstat.m | "$program" --checkpoint ch.m --access-point-script ch.m >out 2>err
    status=$?
    set -e
    refused 'the access point script' 'ch.m is a script file of this program and cannot be its checkpoint'
    # Standard output and the error stream, under any name that leads to them.
    set +e
    replies_for hstat.m | "$program" --checkpoint out.txt >out.txt 2>err
    status=$?
    set -e
    cp out.txt out
    refused 'standard output' 'out.txt is the run'\''s standard output and cannot be its checkpoint'
    ln -s out.txt link
    set +e
    replies_for hstat.m | "$program" --checkpoint link >>out.txt 2>err
    status=$?
    set -e
    cp out.txt out
    refused 'a link to standard output' 'link is the run'\''s standard output and cannot be its checkpoint'
    set +e
    replies_for hstat.m | "$program" --checkpoint err.txt >out 2>err.txt
    status=$?
    set -e
    cp err.txt err
    refused 'the error stream' 'err.txt is the run'\''s error stream and cannot be its checkpoint'
    rm -f out.txt err.txt link
    # A FIFO and a device are no checkpoints: refused, and left as they are.
    mkfifo fifo
    for file in fifo "$null"; do
        set +e
        replies_for hstat.m | "$program" --checkpoint $file >out 2>err
        status=$?
        set -e
        refused "$file" "$file is not a checkpoint of this program; it is left as it is"
    done
    [ -p fifo ] && [ -c "$null" ] || fail "the FIFO or /dev/null was replaced"
    rm fifo
    # An empty file is no checkpoint the completed run removes.
    : >empty
    run hstat.m --checkpoint empty
    [ "$status" = 0 ] || fail "an empty FILE: status $status: $(cat err)"
    [ -f empty ] && [ ! -s empty ] || fail "the empty FILE was removed or changed"
    cmp -s hstat.m ../plain/hstat.m || fail "an empty FILE: hstat.m is not the plain run's"
    rm -f empty hstat.m
    # A completed run whose checkpoint was replaced by another file meanwhile
    # leaves that file.  The table's script is a FIFO: the run waits for its
    # reader once the table is done, and the reader comes once the
    # checkpoint holds the whole table (its last save) and the user's file
    # is put at its name.
    mkfifo hstat.m
    (
        for _ in $(seq 3000); do
            python3 - ck <<'PY' && break
import struct, sys
try:
    data = open(sys.argv[1], 'rb').read()
    at = 32
    replies, = struct.unpack_from('=Q', data, at)
    at += 8 + 4 * replies
    tables, = struct.unpack_from('=Q', data, at)
    at += 8
    whole = tables > 0
    for _ in range(tables):
        rows, columns, representatives, size, known = struct.unpack_from('=5Q', data, at)
        at += 40 + known * size
        whole = whole and known == representatives
except (OSError, struct.error):
    whole = False
sys.exit(0 if whole else 1)
PY
            sleep 0.01
        done
        echo 'notes of the user' >ck.new && mv ck.new ck
        cat hstat.m >got
    ) &
    reader=$!
    set +e
    replies_for hstat.m | HOPSIM_CHECKPOINT_INTERVAL_MS=1 "$program" --checkpoint ck >out 2>err
    status=$?
    set -e
    wait "$reader" || true
    reader=
    [ "$status" = 0 ] || fail "a FILE replaced meanwhile: status $status: $(cat err)"
    [ "$(cat ck 2>/dev/null)" = 'notes of the user' ] || fail "the file put at FILE was removed"
    cmp -s got ../plain/hstat.m || fail "a FILE replaced meanwhile: the script differs"
    ;;

leftovers)
    mkdir leftovers && cd leftovers
    # What a run killed while it wrote the access point's script leaves: it
    # opens its file before it asks for the interferers, and waits there for
    # a reply that does not come.
    mkfifo replies
    "$program" --access-point-script channel.m <replies >killed.out 2>&1 &
    killed=$!
    exec 3>replies
    printf '%s\n' 8 1 1 4 1 2 2 >&3
    for _ in $(seq 3000); do
        grep -q 'How many interferers do you want to apply?' killed.out && break
        kill -0 "$killed" 2>/dev/null || break
        sleep 0.01
    done
    kill -KILL "$killed"
    wait "$killed" 2>/dev/null || true
    exec 3>&-
    rm replies killed.out
    ls -A | grep -qE '^channel\.m\.tmp-.{6}$' || fail "the killed run left no temporary file"
    # What killed runs left for hccx_stat.m and the checkpoint ck, and what
    # looks alike but is not theirs.
    gone='hccx_stat.m.tmp-Zz9Yy8 .ck.tmp-Ab12Cd .ck.tmp-000000'
    kept='.ck.tmp-Ab12C .ck.tmp-Ab12Cde .ck.tmp-Ab.2Cd .other.tmp-Ab12Cd hstat.m.tmp-Ab12Cd ck.tmp-Ab12Cd'
    for file in $gone $kept; do echo 'a part of a file' >"$file"; done
    mkfifo .ck.tmp-Fifo12
    mkdir hccx_stat.m.tmp-Dir123
    echo 'a file of the user' >target
    ln -s target .ck.tmp-Link12
    echo 'being written' >.ck.tmp-Lock12
    kept="$kept .ck.tmp-Fifo12 hccx_stat.m.tmp-Dir123 .ck.tmp-Link12 .ck.tmp-Lock12 target"
    if [ -n "$root" ]; then
        echo 'of another user' >.ck.tmp-User12
        chown nobody .ck.tmp-User12
        kept="$kept .ck.tmp-User12"
    fi
    # A live run holds its temporary file locked.
    exec 4<.ck.tmp-Lock12
    flock -x 4
    run hccx_stat.m --checkpoint ck
    exec 4<&-
    [ "$status" = 0 ] || fail "status $status: $(cat err)"
    cmp -s hccx_stat.m ../plain/hccx_stat.m || fail "hccx_stat.m is not the plain run's"
    run channel:channel.m
    [ "$status" = 0 ] || fail "the channel: status $status: $(cat err)"
    cmp -s channel.m ../plain/channel.m || fail "channel.m is not the plain run's"
    for file in $gone; do [ ! -e "$file" ] || fail "$file was left"; done
    for file in $kept; do [ -e "$file" ] || [ -L "$file" ] || fail "$file was removed"; done
    [ "$(cat target)" = 'a file of the user' ] || fail "the link's target was changed"
    left=$(ls -A | grep -E '^channel\.m\.tmp-' || true)
    [ -z "$left" ] || fail "the killed run's temporary was left: $left"
    ;;
*)
    echo "no case $case" >&2
    exit 2
    ;;
esac
[ "$failed" = 0 ] && echo "ok   $case"
exit "$failed"
