# shellcheck shell=bash
# `cmake --install` into a fresh prefix gives working programs: the expected
# files are there (programs, the runner, gzipped manual pages, README,
# copyright file, changelog, examples, the runner's package and helpers in
# libexec/heat2d, the kept records of full runs and the version in
# share/heat2d), the installed programs find their libraries without the
# build tree, the installed rank-meter runs a program and tells of it, the
# installed heat2d-run runs --quick from the prefix alone (its programs,
# rank meter and data found beside it), and the installed
# heat2d-probe prints the same digests as the build tree's, and its check
# finds the installed known digests.
#   install_test.sh BUILD_DIR CMAKE plain|sanitized
source "$(dirname "$0")/../lib/check.sh"
build=$1
cmake=$2
build_kind=${3:-plain}
prefix="$work/prefix"

if ! "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    fail "cmake --install"
    finish
fi
pass "cmake --install"

programs=(heat2d heat2d-probe)
[ -n "${HEAT2D_BENCH:-}" ] && programs+=(heat2d-bench)
for f in "${programs[@]/#/bin/}" "${programs[@]/%/.1.gz}" bin/heat2d-run heat2d-run.1.gz \
    share/doc/heat2d/README.md share/doc/heat2d/docs/run-record.md \
    share/doc/heat2d/docs/bench.md share/doc/heat2d/copyright share/doc/heat2d/changelog.gz \
    share/doc/heat2d/examples/jube/heat2d.xml \
    share/doc/heat2d/examples/hostfile \
    share/doc/heat2d/examples/slurm/heat2d.sbatch libexec/heat2d/bounded-job libexec/heat2d/rank-meter \
    libexec/heat2d/heat2d_run/__init__.py libexec/heat2d/heat2d_run/jobs.py \
    libexec/heat2d/heat2d_run/main.py share/heat2d/full-runs.jsonl share/heat2d/version \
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

# Nothing of the runner reads share/doc, which a system may leave out.
if [ -e "$prefix/share/doc/heat2d/docs/full-runs.jsonl" ] || [ -e "$prefix/libexec/heat2d/run-record" ]; then
    fail "the kept runs under share/doc, or run-record, installed"
fi

# Nothing of the build tree may be needed at run time: no run path into it,
# and every shared library resolves.
for bin in "${programs[@]/#/$prefix/bin/}" "$prefix/libexec/heat2d/rank-meter"; do
    prog=$(basename "$bin")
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
if [ "$status" -eq 3 ] && [ "$(cat "$work/out")" = "done" ] && [ ! -s "$work/err" ]; then
    pass "installed bounded-job: runs a job, status 3 passed through"
else
    fail "installed bounded-job: status $status"
fi
if [ -n "$(find "$prefix/libexec/heat2d" -name __pycache__)" ]; then
    fail "installed bounded-job wrote byte code: $(find "$prefix/libexec/heat2d" -name __pycache__)"
else
    pass "installed bounded-job wrote no byte code"
fi

# The installed rank-meter links no MPI library, runs its program, passes on
# its status and prints its facts line.
meter="$prefix/libexec/heat2d/rank-meter"
run_for 30 "$meter" --label job -- sh -c 'exit 5'
if ldd "$meter" | grep -q 'libmpi'; then
    fail "installed rank-meter links an MPI library"
elif [ "$status" -eq 5 ] && [ ! -s "$work/out" ] &&
    grep -q '^heat2d-rank-facts: {"schema": 1, "label": "job", .*"exit_status": 5, ' "$work/err"; then
    pass "installed rank-meter: runs a program, status 5 and its facts line"
else
    fail "installed rank-meter: status $status, or no facts line"
fi

# The installed runner, from elsewhere, with the prefix's programs, rank
# meter and data: --quick on 2 ranks (the real check, a second's estimate,
# the kept runs of share/heat2d) under the build's launcher; its version
# from the programs' stamp or the installed version file; no byte code.
# A sanitizer build's bench takes minutes for its warm-up on the full grid:
# there the runner launches the check alone (--launch), which finds the
# same programs and meter beside it.
launcher=${HEAT2D_LAUNCH%% *}
cd "$work" || exit 1
runner_env=(env -u PYTHONDONTWRITEBYTECODE -u HEAT2D_PROGRAMS HEAT2D_ESTIMATE_SECONDS=1
    HEAT2D_LAUNCHER="$launcher")
if [ "$build_kind" = sanitized ]; then
    run_for 120 "${runner_env[@]}" "$prefix/bin/heat2d-run" --launch 2 -- "$prefix/bin/heat2d-probe" --check --json
    if [ "$status" -eq 0 ] && grep -q '"check_schema": 3' "$work/out" &&
        grep -q "\"known_file\": \"$prefix/share/heat2d/known-digests\"" "$work/out"; then
        pass "installed heat2d-run --launch 2 -- heat2d-probe --check: the prefix's programs and data"
    else
        fail "installed heat2d-run --launch 2 -- heat2d-probe --check: status $status"
    fi
else
    run_for 120 "${runner_env[@]}" "$prefix/bin/heat2d-run" --quick 2
    if [ "$status" -eq 0 ] && grep -q '^heat2d-run: pre-run check: every rank matched the serial reference' "$work/err" &&
        grep -q "^heat2d-run: the full run: heat2d-run 2 would take about " "$work/err" &&
        grep -q "rank meter: $prefix/libexec/heat2d/rank-meter" "$work/err" &&
        grep -qE "(full runs took|no timed full run of this kind of machine).* $prefix/share/heat2d/full-runs.jsonl" "$work/err"; then
        pass "installed heat2d-run --quick 2: the prefix's programs, meter and kept runs"
    else
        fail "installed heat2d-run --quick 2: status $status"
    fi
fi
"$prefix/bin/heat2d-run" --version >"$work/out" 2>&1
if grep -Eq "^heat2d-run 1\.[0-9.]+ \(from (the build stamp of $prefix/bin/heat2d|$prefix/share/heat2d/version)\)$" "$work/out"; then
    pass "installed heat2d-run --version: $(cat "$work/out")"
else
    fail "installed heat2d-run --version: $(cat "$work/out")"
fi
if [ -n "$(find "$prefix" -name __pycache__)" ]; then
    fail "installed heat2d-run wrote byte code: $(find "$prefix" -name __pycache__)"
fi

# The installed probe, started from elsewhere, against the build tree's.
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
