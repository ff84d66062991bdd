#!/usr/bin/env bash
# The access point writes /root/access_point.m, which an ordinary user may not
# create.  Run as such a user, the dialogue and the console output must stay
# exactly those of a run that can write the file, the error stream must name
# the file and the reason, and the run must end with status 3.
#
#   tests/lostfile/access_point_as_user.sh [PROGRAM]   (default build/hopsim)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:-$here/../../build/hopsim}")

if [ "$(id -u)" != 0 ]; then
    echo "SKIP: run as root, so that the test can switch to an ordinary user"
    exit 0
fi
if command -v setpriv >/dev/null; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
elif command -v runuser >/dev/null; then
    as_user=(runuser -u nobody --)
else
    echo "no setpriv or runuser to switch to an ordinary user" >&2
    exit 1
fi

# shellcheck source=../support/private_root.sh
source "$here/../support/private_root.sh"
if ! private_root_available; then
    echo "SKIP: no private /root can be made for the runs"
    exit 0
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
install -m 755 "$program" "$scratch/hopsim"
mkdir -m 777 "$scratch/root-run" "$scratch/user-run"
# Each run's /root, owned by root and closed to others as /root is.
mkdir -m 700 "$scratch/root-of-root-run" "$scratch/root-of-user-run"
# hops 4, index 1, units 2, periods 2, one interferer
printf '%s\n' 8 1 1 4 1 2 2 1 >"$scratch/replies"

# The reference run writes the file.
status=0
(cd "$scratch/root-run" && with_root "$scratch/root-of-root-run" "$scratch/hopsim" \
    <"$scratch/replies" >stdout 2>stderr) || status=$?
if [ "$status" != 0 ]; then
    echo "FAIL: the run as root ended with status $status"
    cat "$scratch/root-run/stderr"
    exit 1
fi

status=0
(cd "$scratch/user-run" && with_root "$scratch/root-of-user-run" "${as_user[@]}" "$scratch/hopsim" \
    <"$scratch/replies" >stdout 2>stderr) || status=$?

failed=0
if [ "$status" != 3 ]; then
    echo "FAIL: the run as an ordinary user ended with status $status, not 3"
    failed=1
fi
wanted="could not write /root/access_point.m: Permission denied"
if ! grep -qF "$wanted" "$scratch/user-run/stderr"; then
    echo "FAIL: the error stream lacks [$wanted]; it was:"
    cat "$scratch/user-run/stderr"
    failed=1
fi
# The pointer values aside, the two transcripts are one.
if ! diff <(sed -E 's/0x[0-9a-f]+/ADDR/g' "$scratch/root-run/stdout") \
    <(sed -E 's/0x[0-9a-f]+/ADDR/g' "$scratch/user-run/stdout") >"$scratch/diff"; then
    echo "FAIL: the console output differs from that of a run that wrote the file:"
    head -20 "$scratch/diff"
    failed=1
fi
if [ -n "$(ls -A "$scratch/user-run" | grep -vxE 'stdout|stderr')" ] ||
    [ -n "$(ls -A "$scratch/root-of-user-run")" ]; then
    echo "FAIL: the ordinary user's run wrote other files"
    failed=1
fi
[ "$failed" = 0 ] && echo "ok   access point as an ordinary user: status 3, $wanted"
exit "$failed"
