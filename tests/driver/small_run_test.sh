# shellcheck shell=bash
# The run driver end to end on a small grid: one report line from rank 0 only,
# exit status 0 everywhere, and command-line arguments left to MPI change
# nothing, neither the output nor the field computed.
source "$(dirname "$0")/../lib/check.sh"

report='^It took me [0-9]+\.000000 clicks \([0-9]+\.[0-9]{6} seconds\)\.$'

for np in 2 4; do
    for args in "" "--foo bar -x 17"; do
        # shellcheck disable=SC2086 # split on purpose: a list of words
        launch "$np" "$HEAT2D_SMALL" $args
        what="np=$np args='$args'"
        if [ "$status" -ne 0 ]; then
            fail "$what: exit status $status"
        elif [ "$(wc -l <"$work/out")" -ne 1 ] || ! grep -Eq "$report" "$work/out"; then
            fail "$what: expected exactly one report line"
        elif [ -s "$work/err" ]; then
            fail "$what: unexpected output on stderr"
        else
            pass "$what"
        fi
    done
done

# Only rank 0 speaks: with output tagged by rank, every line is rank 0's.
if [ "${HEAT2D_MPI_FLAVOUR:-openmpi}" = openmpi ]; then
    launch 3 --tag-output "$HEAT2D_SMALL"
    if [ "$status" -eq 0 ] && [ "$(grep -c . "$work/out")" -eq 1 ] &&
        grep -Eq '^\[[0-9]+,0\]<stdout>:It took me' "$work/out"; then
        pass "only rank 0 prints"
    else
        fail "output from a rank other than 0"
    fi
fi
# The driver's own loop computes the field: nt - 1 passes of the exchange and
# the step, in that order, agree bit for bit with the serial reference. Stray
# arguments, the tools' grid options among them, leave every digest as it is.
for np in 2 3; do
    "$PROBE_REFERENCE" "$np" --nx 6 --ny 40 --passes 39 >"$work/expected"
    for args in "" "foo --bar -x 3" "--nx 4 --ny 8 --passes 1" "--help"; do
        what="np=$np args='$args' digests"
        # shellcheck disable=SC2086 # split on purpose: a list of words
        launch "$np" "$HEAT2D_SMALL_DIGEST" $args
        if [ "$status" -ne 0 ]; then
            fail "$what: exit status $status"
        elif ! grep -Eq "$report" <(head -n 1 "$work/out"); then
            fail "$what: no report line first"
        elif ! diff "$work/expected" <(tail -n +2 "$work/out"); then
            fail "$what: the driver's field differs from the reference"
        else
            pass "$what: the driver's 39 passes match the reference"
        fi
    done
done

# The driver's groups of passes on blocks far larger than the cache (8, 8,
# then 3 passes) agree with the reference too.
"$PROBE_REFERENCE" 2 --nx 120 --ny 10000 --passes 19 >"$work/expected"
launch 2 "$HEAT2D_GROUPED_DIGEST"
if [ "$status" -ne 0 ]; then
    fail "grouped run: exit status $status"
elif ! diff "$work/expected" <(tail -n +2 "$work/out"); then
    fail "grouped run: the driver's field differs from the reference"
else
    pass "grouped run: the driver's 19 passes in groups match the reference"
fi
finish
