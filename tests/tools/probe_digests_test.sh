# heat2d-probe's digests, at 2 and 3 ranks, equal those of the plain serial
# reference run, before and after the field overflows to Inf and NaN, and
# repeat exactly from run to run. Two cases are sized for the step's store
# policies: blocks far larger than the cache (non-temporal stores to u_new),
# and a run well into the field that stands still as NaN (u_new not written
# where it already holds the new value).
source "$(dirname "$0")/../lib/check.sh"

while read -r np nx ny passes; do
    [ -n "$np" ] || continue
    what="np=$np nx=$nx ny=$ny passes=$passes"
    "$PROBE_REFERENCE" "$np" --nx "$nx" --ny "$ny" --passes "$passes" >"$work/expected"
    launch "$np" "$HEAT2D_PROBE" --nx "$nx" --ny "$ny" --passes "$passes"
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
CASES

# The same case twice gives the same digests.
launch 3 "$HEAT2D_PROBE" --nx 5 --ny 9 --passes 5
cp "$work/out" "$work/first"
launch 3 "$HEAT2D_PROBE" --nx 5 --ny 9 --passes 5
if cmp -s "$work/first" "$work/out"; then pass "repeatable"; else fail "digests changed between runs"; fi
finish
