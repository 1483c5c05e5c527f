# The native build (vector stencil, fma division) and the portable build
# (plain division) compute the same field bit for bit, before and long after
# it overflows, with row widths that do and do not fill whole vectors.
source "$(dirname "$0")/../lib/check.sh"

while read -r np nx ny passes; do
    [ -n "$np" ] || continue
    what="np=$np nx=$nx ny=$ny passes=$passes"
    launch "$np" "$HEAT2D_PROBE_PORTABLE" --nx "$nx" --ny "$ny" --passes "$passes"
    cp "$work/out" "$work/portable"
    portable_status=$status
    launch "$np" "$HEAT2D_PROBE" --nx "$nx" --ny "$ny" --passes "$passes"
    if [ "$status" -ne 0 ] || [ "$portable_status" -ne 0 ]; then
        fail "$what: exit status $status (portable $portable_status)"
    elif [ "$(grep -c ' digest ' "$work/out")" -ne "$np" ]; then
        fail "$what: expected $np digest lines"
    elif ! cmp -s "$work/portable" "$work/out"; then
        diff "$work/portable" "$work/out"
        fail "$what: digests differ"
    else
        pass "$what"
    fi
done <<'CASES'
2 6 1000 3
3 4 1003 200
2 3 10000 20
4 0 37 60
CASES
finish
