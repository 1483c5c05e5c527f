# shellcheck shell=bash
# heat2d has no options: whatever follows it on the command line goes to the
# MPI library and changes nothing. So `heat2d --help`, or the tools' grid
# options, neither print a help text nor stop the job nor shrink the run:
# the full-size job is still computing, silent, seconds later. (The small
# driver's run with stray arguments is checked in small_run_test.sh.)
source "$(dirname "$0")/../lib/check.sh"

# Long enough for setup (about 1.6 GB at 2 ranks) and the first passes; a run
# that took the arguments as options would have ended well before.
seconds=6
while IFS='|' read -r what args; do
    [ -n "$what" ] || continue
    # shellcheck disable=SC2086 # split on purpose: a list of words
    launch_for "$seconds" 2 "$HEAT2D" $args
    if [ "$status" -ne 124 ]; then
        fail "heat2d $args: ended within ${seconds}s with status $status"
    # MPICH's launcher, stopped by the time limit, reports the stop on stdout
    # in a banner of its own; anything else there came from heat2d.
    elif awk '/^=+$/ { banner = !banner; next } !banner && NF' "$work/out" |
        grep -Evq 'YOUR APPLICATION TERMINATED|Please see the FAQ|This typically refers'; then
        fail "heat2d $args: printed on stdout"
    elif grep -Eqi 'usage|unknown option|--passes' "$work/err"; then
        fail "heat2d $args: answered its arguments"
    else
        pass "heat2d $args: still running, silent"
    fi
done <<'CASES'
help|--help
tool grid options|--nx 4 --ny 8 --passes 1
CASES
finish
