# shellcheck shell=bash
# fast_math_test.sh compiled|linked: the pre-run check of a heat2d-probe built
# with -ffast-math (tests/probe_builds.cmake, in HEAT2D_PROBE_BUILD).
#   compiled  every program source compiled and linked with it, as a site's
#             CXXFLAGS would have it: its --version names the flag, its
#             reference's flags do not, and its check at 2 ranks fails with
#             status 1, the serial reference named as what differs;
#   linked    only linked with it (crtfastmath sets flush-to-zero and
#             denormals-are-zero at start): its check at 2 ranks passes and
#             matches the known digests, the reference keeping IEEE
#             arithmetic for itself.
source "$(dirname "$0")/../../lib/check.sh"
build=$1
probe=${HEAT2D_PROBE_BUILD:-}
[ -x "$probe" ] || { fail "no $build -ffast-math probe '$probe'"; finish; }

# report_is WHAT PYTHON-CONDITION: the JSON report in $work/out, r, meets it.
report_is() {
    if python3 -c 'import json, sys; r = json.loads(open(sys.argv[1]).read()); sys.exit(0 if eval(sys.argv[2]) else 1)' "$work/out" "$2"; then
        pass "$1"
    else
        head -c 2000 "$work/out"
        fail "$1: not true: $2"
    fi
}

case $build in
compiled)
    run_for 30 "$probe" --version
    if grep -q '^build: .*-ffast-math' "$work/out"; then
        pass "compiled: --version names -ffast-math"
    else
        cat "$work/out"
        fail "compiled: --version does not name -ffast-math: not the build this test is for"
    fi
    launch 2 "$probe" --check --json
    [ "$status" -eq 1 ] || fail "compiled: --check --json: exit status $status, not 1"
    report_is "compiled: the reference differs, its own flags without -ffast-math" \
        'r["reference"] == "differ" and any(c["differing_ranks"] for c in r["cases"]) and "-ffast-math" in r["build"]["flags"].split() and "-ffast-math" not in r["reference_build"]["flags"].split()'
    launch 2 "$probe" --check
    if [ "$status" -eq 1 ] && grep -q '^FAILED (.*): ranks .* computed other bits than the serial reference' "$work/out"; then
        pass "compiled: FAILED, other bits than the serial reference"
    else
        tail -n 3 "$work/out"
        fail "compiled: status $status, or no FAILED line naming the serial reference"
    fi
    ;;
linked)
    if nm "$probe" | grep -qw set_fast_math; then
        pass "linked: crtfastmath is in the program"
    else
        fail "linked: no crtfastmath (set_fast_math) in $probe: not the build this test is for"
    fi
    launch 2 "$probe" --check --json
    [ "$status" -eq 0 ] || fail "linked: --check --json: exit status $status, not 0"
    report_is "linked: the reference and the known digests match" \
        'r["reference"] == "match" and r["known"] == "match"'
    ;;
*)
    fail "no such build '$build' (compiled or linked)"
    ;;
esac
finish
