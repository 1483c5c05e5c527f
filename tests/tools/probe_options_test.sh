# heat2d-probe rejects bad command lines with status 2 and one usage line on
# stderr, before any MPI work; good ones print one digest line per rank.
source "$(dirname "$0")/../lib/check.sh"

while IFS='|' read -r what args; do
    [ -n "$what" ] || continue
    # shellcheck disable=SC2086
    launch 2 "$HEAT2D_PROBE" $args
    if [ "$status" -eq 0 ]; then
        fail "$what: accepted"
    elif ! grep -q '^usage: ' "$work/err" || [ "$(grep -c '^heat2d-probe: ' "$work/err")" -ne 1 ]; then
        fail "$what: expected one error line and the usage line"
    elif grep -q 'digest' "$work/out"; then
        fail "$what: printed digests"
    else
        pass "$what"
    fi
done <<'CASES'
unknown flag|--bogus
stray argument|extra
non-numeric passes|--passes five
negative nx|--nx -1
signed value|--ny +8
fractional value|--passes 1.5
missing value|--passes
ny below 2|--ny 1
ny zero|--ny=0
nx beyond 32 bits|--nx 4294967296
warm-up is the bench's option|--warmup 3
depth zero|--depth 0
depth beyond 64|--depth 65
non-numeric panel|--panel wide
CASES

# Status 2 itself, on a process started without the launcher.
run_for 60 "$HEAT2D_PROBE" --bogus
if [ "$status" -eq 2 ]; then pass "exit status 2"; else fail "exit status is $status, not 2"; fi

launch 3 "$HEAT2D_PROBE" --nx=3 --ny 5 --passes=0
if [ "$status" -eq 0 ] && [ "$(grep -Ec '^rank [0-2] digest [0-9a-f]{16}$' "$work/out")" -eq 3 ]; then
    pass "digest lines"
else
    fail "digest lines"
fi
finish
