# shellcheck shell=bash
# The known digests that ship with heat2d-probe (data/known-digests): every
# grid of the check at every job size from 2 to 128 ranks, once, and no
# other; and for a spread of those sizes exactly the lines that
# heat2d-known-digests makes from the serial reference now.
#   known_digests_test.sh GENERATOR FILE
source "$(dirname "$0")/../../lib/check.sh"
generator=$1
file=$2
[ -x "$generator" ] || { fail "no generator '$generator'"; finish; }
[ -s "$file" ] || { fail "no known-digest file '$file'"; finish; }

run_for 30 "$generator" --grids
grids=$(cat "$work/out")
[ -n "$grids" ] || fail "the generator names no grids"
# The grid and job size of each data line, against every grid and size.
grep -v '^#' "$file" | awk '{ print $1, $2 }' | sort >"$work/jobs"
for grid in $grids; do
    for p in $(seq 2 128); do echo "$grid $p"; done
done | sort >"$work/expected"
if diff "$work/expected" "$work/jobs" >"$work/diff"; then
    pass "every grid at 2 to 128 ranks, once each"
else
    head -20 "$work/diff"
    fail "the file's jobs are not every grid at 2 to 128 ranks once each"
fi

for p in 2 3 4 5 7 16 31 64 100 127 128; do
    run_for 120 "$generator" "$p" "$p"
    grep -v '^#' "$work/out" >"$work/lines"
    if [ "$status" -ne 0 ] || [ ! -s "$work/lines" ]; then
        fail "$p ranks: the generator failed (status $status)"
    elif missing=$(grep -vxFf "$file" "$work/lines") ; then
        echo "$missing" | cut -c1-100
        fail "$p ranks: the file's digests are not the serial reference's"
    else
        pass "$p ranks: the serial reference's digests"
    fi
done
finish
