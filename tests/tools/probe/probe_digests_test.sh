# shellcheck shell=bash
# heat2d-probe's digests, at 2 to 5 ranks, equal those of the plain serial
# reference run, before and after the field overflows to Inf and NaN, and
# repeat exactly from run to run. Two cases are sized for the step's store
# policies: blocks far larger than the cache (groups of passes that split
# the block, as heat2d runs them), and a run well into the field that stands
# still as NaN (u_new not written where it mirrors u already). The rows with probe options force groups of
# passes on small blocks: depths whose bands just fit, or do not (plain
# passes then), panels of columns, a last group shorter than the rest.
#
#   probe_digests_test.sh [plain|groups]   the rows without or with probe
#                                          options (default: both)
# CTest runs each half as a test of its own, side by side.
source "$(dirname "$0")/../../lib/check.sh"
part=${1:-all}
case $part in
plain | groups | all) ;;
*)
    fail "no part '$part' (plain, groups)"
    finish
    ;;
esac

while read -r np nx ny passes options; do
    [ -n "$np" ] || continue
    case $part in
    plain) [ -z "$options" ] || continue ;;
    groups) [ -n "$options" ] || continue ;;
    esac
    what="np=$np nx=$nx ny=$ny passes=$passes${options:+ $options}"
    "$PROBE_REFERENCE" "$np" --nx "$nx" --ny "$ny" --passes "$passes" >"$work/expected"
    # shellcheck disable=SC2086 # the options are words
    launch "$np" "$HEAT2D_PROBE" --nx "$nx" --ny "$ny" --passes "$passes" $options
    if [ "$status" -ne 0 ]; then
        fail "$what: exit status $status"
    elif ! diff "$work/expected" "$work/out" >"$work/diff"; then
        cat "$work/diff"
        fail "$what: digests differ from the reference"
    else
        pass "$what"
    fi
done <<'CASES'
2 7 12 0
2 7 12 1
2 7 12 5
2 7 12 150
3 5 9 1
3 5 9 5
3 5 9 150
3 0 6 5
2 4 37 150
3 3 40 60
3 219 10000 3
2 59 2000 140
2 7 12 150 --depth 2
3 20 101 150 --depth 4 --panel 32
5 30 203 37 --depth 8 --panel 40
2 40 203 140 --depth 16 --panel 64
4 12 77 25 --depth 5 --panel 32
3 5 9 150 --depth 8
CASES

# The same case twice gives the same digests.
[ "$part" != groups ] || finish
launch 3 "$HEAT2D_PROBE" --nx 5 --ny 9 --passes 5
cp "$work/out" "$work/first"
launch 3 "$HEAT2D_PROBE" --nx 5 --ny 9 --passes 5
if cmp -s "$work/first" "$work/out"; then pass "repeatable"; else fail "digests changed between runs"; fi
finish
