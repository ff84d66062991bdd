# Sourced by the test scripts whose dialogues write /root/access_point.m:
# such a run gets a mount namespace of its own whose /root is a directory of
# the test, so the machine's real /root is never touched.  unshare -m needs
# root; an ordinary user gets the namespace inside a user namespace (-r).
#
#   private_root_available      true when this machine gives such a namespace
#   with_root DIR COMMAND...    runs COMMAND with DIR as its /root
#
# The probe's answer is kept in HOPSIM_PRIVATE_ROOT for the script's children.
if [ -z "${HOPSIM_PRIVATE_ROOT:-}" ]; then
    HOPSIM_PRIVATE_ROOT=none
    for private_root_flags in -m -rm; do
        if unshare "$private_root_flags" sh -c 'mount --make-rprivate / && mount --bind "$1" /root' \
            _ "${TMPDIR:-/tmp}" 2>/dev/null; then
            HOPSIM_PRIVATE_ROOT=$private_root_flags
            break
        fi
    done
    unset private_root_flags
    export HOPSIM_PRIVATE_ROOT
fi
private_root=()
[ "$HOPSIM_PRIVATE_ROOT" = none ] || private_root=(unshare "$HOPSIM_PRIVATE_ROOT")

private_root_available() {
    ((${#private_root[@]}))
}

with_root() {
    local root=$1
    shift
    private_root_available || {
        echo "no private /root on this machine" >&2
        return 125
    }
    "${private_root[@]}" sh -c 'mount --make-rprivate / && mount --bind "$1" /root && shift && exec "$@"' \
        _ "$root" "$@"
}
