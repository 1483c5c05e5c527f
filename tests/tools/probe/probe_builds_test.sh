# shellcheck shell=bash
# probe_builds_test.sh BUILD: a build of the probe (tests/probe_builds.cmake
# names them) computes the portable build's field bit for bit: the native
# build (vector stencil, fma division), AVX2 with AVX-512 off, and clang++.
# Cases: before and long after the field overflows, row widths that do and
# do not fill whole vectors, and groups of passes (--depth D on blocks of more
# than 2D + 1 rows per rank) with a short last group, ragged and whole-row
# panels, bands that just fit, and heat2d's own choice on a block far larger
# than the cache. A build that cannot run here is skipped with the reason.
source "$(dirname "$0")/../../lib/check.sh"
build=$1

[ -z "$HEAT2D_BUILD_MISSING" ] || skip "no $build build: $HEAT2D_BUILD_MISSING"
for flag in $HEAT2D_BUILD_CPU; do
    grep -qw "$flag" /proc/cpuinfo || skip "the $build build needs $flag, which this CPU lacks"
done

while read -r np nx ny passes options; do
    [ -n "$np" ] || continue
    what="$build: np=$np nx=$nx ny=$ny passes=$passes${options:+ $options}"
    # shellcheck disable=SC2086 # the options are words
    launch "$np" "$HEAT2D_PROBE_PORTABLE" --nx "$nx" --ny "$ny" --passes "$passes" $options
    cp "$work/out" "$work/portable"
    portable_status=$status
    # shellcheck disable=SC2086 # split on purpose: a list of words
    launch "$np" "$HEAT2D_PROBE_BUILD" --nx "$nx" --ny "$ny" --passes "$passes" $options
    if [ "$status" -ne 0 ] || [ "$portable_status" -ne 0 ]; then
        fail "$what: exit status $status (portable $portable_status)"
    elif [ "$(grep -c ' digest ' "$work/out")" -ne "$np" ]; then
        fail "$what: expected $np digest lines"
    elif ! cmp -s "$work/portable" "$work/out"; then
        diff "$work/portable" "$work/out"
        fail "$what: digests differ from the portable build's"
    else
        pass "$what"
    fi
done <<'CASES'
2 6 1000 3
3 4 1003 200
2 3 10000 20
4 0 37 60
3 20 101 150 --depth 4 --panel 32
5 30 203 37 --depth 8 --panel 40
4 11 77 26 --depth 5 --panel 0
2 40 203 140 --depth 16 --panel 64
2 219 10000 11
CASES
finish
