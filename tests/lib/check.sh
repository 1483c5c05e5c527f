# Helpers for whole-program checks. Source it; HEAT2D_LAUNCH and
# HEAT2D_NP_FLAG name the MPI launcher (set by CTest).
set -u
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

launch() { # launch NP PROGRAM [ARGS...]: run under the launcher, output in $work
    local np=$1
    shift
    # shellcheck disable=SC2086
    timeout 120 $HEAT2D_LAUNCH ${HEAT2D_NP_FLAG:--np} "$np" "$@" </dev/null >"$work/out" 2>"$work/err"
    status=$?
}

fail() {
    echo "FAIL: $*"
    echo "--- stdout"; cat "$work/out"
    echo "--- stderr"; head -40 "$work/err"
    failures=$((failures + 1))
}

pass() { echo "ok: $*"; }

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    exit 0
}
