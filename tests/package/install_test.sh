# `cmake --install` into a fresh prefix gives working programs: the expected
# files are there (programs, gzipped manual pages, README, copyright file,
# changelog, examples, the helpers in libexec/heat2d, the kept records of
# full runs), the installed programs find their libraries without the build
# tree, the installed run-record finds those records, and the installed
# heat2d-probe prints the same digests as the build tree's, and its check
# finds the installed known digests.
#   install_test.sh BUILD_DIR CMAKE
source "$(dirname "$0")/../lib/check.sh"
build=$1
cmake=$2
prefix="$work/prefix"

if ! "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    fail "cmake --install"
    finish
fi
pass "cmake --install"

programs=(heat2d heat2d-probe)
[ -n "${HEAT2D_BENCH:-}" ] && programs+=(heat2d-bench)
for f in "${programs[@]/#/bin/}" "${programs[@]/%/.1.gz}" share/doc/heat2d/README.md \
    share/doc/heat2d/docs/bench.md share/doc/heat2d/copyright share/doc/heat2d/changelog.gz \
    share/doc/heat2d/examples/jube/heat2d.xml \
    share/doc/heat2d/examples/hostfile \
    share/doc/heat2d/examples/slurm/heat2d.sbatch libexec/heat2d/bounded-job \
    libexec/heat2d/run-record libexec/heat2d/heat2d_run/__init__.py \
    libexec/heat2d/heat2d_run/jobs.py share/doc/heat2d/docs/full-runs.jsonl \
    share/heat2d/known-digests; do
    [[ $f == *.1.gz ]] && f=share/man/man1/$f
    if [ ! -s "$prefix/$f" ]; then
        fail "installed $f: missing"
    elif [[ ($f == bin/* || $f == libexec/*) && $f != *.py ]] && [ ! -x "$prefix/$f" ]; then
        fail "installed $f: not executable"
    else
        pass "installed $f"
    fi
done

# The installed run-record reads the kept records of full runs where the
# package puts them.
"$prefix/libexec/heat2d/run-record" pace --results "$work/none.jsonl" >"$work/out" 2>"$work/err"
if grep -qF "$prefix/share/doc/heat2d/docs/full-runs.jsonl" "$work/err"; then
    pass "installed run-record reads the installed docs/full-runs.jsonl"
else
    fail "installed run-record: no docs/full-runs.jsonl in '$(cat "$work/err")'"
fi

# Nothing of the build tree may be needed at run time: no run path into it,
# and every shared library resolves.
for prog in "${programs[@]}"; do
    bin="$prefix/bin/$prog"
    [ -x "$bin" ] || continue
    if readelf -d "$bin" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
        fail "$prog: run path into the build tree"
    elif ldd "$bin" | grep -q 'not found'; then
        ldd "$bin"
        fail "$prog: unresolved shared library"
    else
        pass "$prog: stands alone"
    fi
done

# The installed job bound finds the job-ending piece beside it: a job that
# ends by itself keeps its output and status. Python, left to itself, would
# write byte code beside the package it imports (a checkout, an installed
# tree): bounded-job writes none.
run_for 30 env -u PYTHONDONTWRITEBYTECODE "$prefix/libexec/heat2d/bounded-job" -- sh -c 'echo done; exit 3'
if [ "$status" -eq 3 ] && [ "$(cat "$work/out")" = done ] && [ ! -s "$work/err" ]; then
    pass "installed bounded-job: runs a job, status 3 passed through"
else
    fail "installed bounded-job: status $status"
fi
if [ -n "$(find "$prefix/libexec/heat2d" -name __pycache__)" ]; then
    fail "installed bounded-job wrote byte code: $(find "$prefix/libexec/heat2d" -name __pycache__)"
else
    pass "installed bounded-job wrote no byte code"
fi

# The installed probe, started from elsewhere, against the build tree's.
cd "$work" || exit 1
args=(--nx 6 --ny 11 --passes 40)
launch 2 "$HEAT2D_PROBE" "${args[@]}"
cp "$work/out" "$work/expected"
launch 2 "$prefix/bin/heat2d-probe" "${args[@]}"
if [ "$status" -ne 0 ]; then
    fail "installed heat2d-probe: exit status $status"
elif [ "$(grep -Ec '^rank [01] digest [0-9a-f]{16}$' "$work/expected")" -ne 2 ]; then
    fail "build tree heat2d-probe: no digests"
elif ! cmp -s "$work/expected" "$work/out"; then
    diff "$work/expected" "$work/out"
    fail "installed heat2d-probe: digests differ from the build tree's"
else
    pass "installed heat2d-probe: same digests"
fi
# The installed check finds the installed known digests from its own place.
launch 2 "$prefix/bin/heat2d-probe" --check --json
if [ "$status" -eq 0 ] && grep -qF '"reference": "match", "known": "match", "known_file": "'"$prefix/share/heat2d/known-digests"'"' "$work/out"; then
    pass "installed heat2d-probe --check: the installed known digests match"
else
    fail "installed heat2d-probe --check: status $status, or not the installed known digests matched"
fi
finish
