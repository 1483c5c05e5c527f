# A one-process job cannot trade rows: heat2d and the probe end in the first
# exchange with the MPI library's invalid-rank error, non-zero, no report.
source "$(dirname "$0")/../lib/check.sh"

check_single() {
    local what=$1
    shift
    launch 1 "$@"
    if [ "$status" -eq 0 ]; then
        fail "$what: exit status 0"
    elif ! grep -Eqi 'invalid rank' "$work/err" "$work/out"; then
        fail "$what: no invalid-rank error"
    elif grep -q 'It took me' "$work/out"; then
        fail "$what: printed a report line"
    else
        pass "$what"
    fi
}

check_single "heat2d-small -np 1" "$HEAT2D_SMALL"
check_single "heat2d-probe -np 1" "$HEAT2D_PROBE" --nx 4 --ny 8
# The real program: full-size setup (about 1.6 GB) and then the first pass.
check_single "heat2d -np 1" "$HEAT2D"
finish
