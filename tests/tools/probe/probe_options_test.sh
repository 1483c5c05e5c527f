# shellcheck shell=bash
# heat2d-probe rejects bad command lines with status 2 and one usage line on
# stderr, before any MPI work (the table is ../common/rejected_options.txt,
# shared with the bench); good ones print one digest line per rank.
source "$(dirname "$0")/../../lib/check.sh"
source "$(dirname "$0")/../common/rejections.sh"

check_rejections probe "$HEAT2D_PROBE" heat2d-probe

launch 3 "$HEAT2D_PROBE" --nx=3 --ny 5 --passes=0
if [ "$status" -eq 0 ] && [ "$(grep -Ec '^rank [0-2] digest [0-9a-f]{16}$' "$work/out")" -eq 3 ]; then
    pass "digest lines"
else
    fail "digest lines"
fi
finish
