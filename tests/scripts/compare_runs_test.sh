# shellcheck shell=bash
# scripts/compare-runs on run records that heat2d-run writes (a real run of
# 2 ranks under the build's launcher: the real pre-run check and bench,
# heat2d's driver on a small grid) with figures set for the table, and on
# edited copies standing for another machine, a later run, a run that did
# not count and a record of another schema, plus the kept
# data/full-runs.jsonl of schema 1: one row per run, sorted by machine,
# ranks and start, the figures as the records give them, --counting, logs
# with other lines, standard input, the plot, and no records at all.
source "$(dirname "$0")/../lib/check.sh"
checkout=$(cd "$(dirname "$0")/../.." && pwd)
compare="$checkout/scripts/compare-runs"

programs="$work/programs"
mkdir "$programs"
ln -s "$HEAT2D_SMALL" "$programs/heat2d"
ln -s "$HEAT2D_PROBE" "$programs/heat2d-probe"
ln -s "$HEAT2D_RUNNER_STAND_IN" "$programs/heat2d-bench"
printf 'exec %q --nx 20 --ny 400 --warmup 8 "$@"\n' "$HEAT2D_BENCH" >"$programs/heat2d-bench.sh"
ln -s "$HEAT2D_RANK_METER" "$programs/rank-meter"
run_for 120 env HEAT2D_ESTIMATE_SECONDS=1 HEAT2D_RESULTS="$work/run.jsonl" \
    "$checkout/scripts/runner/heat2d-run" --launcher "${HEAT2D_LAUNCH%% *}" --programs "$programs" 2
if [ "$status" -ne 0 ] || [ ! -s "$work/run.jsonl" ]; then
    fail "heat2d-run at 2 ranks: status $status"
    finish
fi

/usr/bin/python3 - "$work" <<'PY'
import json, sys
from pathlib import Path
work = Path(sys.argv[1])
run = json.loads((work / "run.jsonl").read_text())
# The run's figures for the table: 3000 s against an estimate of 2500 s, a
# build of a known commit, a verdict that counts.
r = dict(run, start="2023-11-14T22:13:20Z", seconds=3000.0, actual_over_estimate=1.2,
         build={"commit": "1234567", "kernel_path": "avx2"},
         estimate=dict(run["estimate"], seconds=2500.0, pass_seconds=0.0025),
         verdict={"counts": True, "failed": [], "reasons": [], "busy": False, "text": "-"})
host = r["hosts"][0]
other = dict(r, host_facts={"n1": dict(r["host_facts"][host], cpu="AAA Other CPU",
                                       cores_online=64)}, hosts=["n1"], ranks=64,
             seconds=600.0, actual_over_estimate=1.2, start="2027-01-02T00:00:00Z")
later = dict(r, start="2099-01-01T00:00:00Z", seconds=3300.0, actual_over_estimate=1.32)
failed = dict(r, ranks=4, seconds=None, report_line=None, exit_status=137, actual_over_estimate=None,
              verdict={"counts": False, "failed": ["job"], "reasons": ["killed"], "busy": True, "text": "-"})
newer = dict(r, schema=3)
(work / "runs.jsonl").write_text(json.dumps(r) + "\n")
(work / "log.txt").write_text("heat2d-run: started\n{\"record\": broken\n" + json.dumps(other) + "\n"
                              + json.dumps({"tool": "heat2d-bench", "schema": 6}) + "\n")
(work / "more.jsonl").write_text("".join(json.dumps(x) + "\n" for x in (later, failed, newer)))
PY

"$compare" "$work/more.jsonl" "$work/runs.jsonl" "$work/log.txt" "$checkout/data/full-runs.jsonl" \
    --plot "$work/runs.png" >"$work/out" 2>"$work/err"
status=$?
/usr/bin/python3 - "$work/out" <<'PY' >"$work/check" 2>&1
import re, sys
lines = open(sys.argv[1]).read().splitlines()
table = [re.split(r"\s{2,}", l.strip()) for l in lines[:lines.index("")]]
header, body = table[0], table[1:]
problems = []
if header != ["machine", "ranks", "hosts", "start", "commit", "kernel", "estimate", "seconds",
              "x_est", "ms/pass", "other", "steal", "verdict"]:
    problems.append(f"header {header}")
col = {name: i for i, name in enumerate(header)}
def has(row, **want):
    return all(row[col[k.replace("_per_", "/")]] == v for k, v in want.items())
# machine, then ranks, then start: the other machine (AAA...) first, then
# this one's 2-rank runs by start, its 4-rank run, and the kept 15-rank run
# of the AMD EPYC (sorted among the machines by name, so anywhere).
# (The test's own records carry commit 1234567; the rest are the kept runs.)
mine = [r for r in body if r[col["commit"]] == "1234567"]
kept = [r for r in body if r[col["commit"]] == "b941b1f"]
kept_later = [r for r in body if r[col["commit"]] == "9b26ae6"]
expected = [
    dict(machine="AAA Other CPU x64", ranks="64", hosts="1", start="2027-01-02T00:00",
         estimate="41 min 40 s", seconds="10 min 0 s", x_est="1.20", ms_per_pass="0.600",
         verdict="counts"),
    dict(ranks="2", hosts="1", start="2023-11-14T22:13", estimate="41 min 40 s",
         seconds="50 min 0 s", x_est="1.20", ms_per_pass="3.000", verdict="counts"),
    dict(ranks="2", start="2099-01-01T00:00", seconds="55 min 0 s", x_est="1.32",
         ms_per_pass="3.300"),
    dict(ranks="4", seconds="-", x_est="-", verdict="no: job busy"),
]
if len(mine) != len(expected) or not all(has(r, **w) for r, w in zip(mine, expected)):
    problems.append(f"rows {mine}")
elif len({r[col["machine"]] for r in mine[1:]}) != 1 or not mine[1][col["kernel"]]:
    problems.append(f"this machine's rows {mine[1:]}")
if len(kept) != 1 or not has(kept[0], machine="AMD EPYC x15", ranks="15", start="2026-12-19",
                             seconds="1 h 37 min", x_est="1.30", ms_per_pass="5.827", verdict="no: check,cores"):
    problems.append(f"the kept full run {kept}")
if len(kept_later) != 3 or [r[col["seconds"]] for r in kept_later] != ["29 min 1 s", "31 min 58 s", "28 min 54 s"]:
    problems.append(f"the kept full runs of 9b26ae6 {kept_later}")
for p in problems:
    print("FAIL: " + p)
sys.exit(1 if problems else 0)
PY
check_status=$?
cat "$work/check"
if [ "$status" -ne 0 ] || [ "$check_status" -ne 0 ]; then
    cat "$work/out" "$work/err"
    fail "the table of five runs (status $status)"
elif ! grep -q "more.jsonl:3: run record of schema 3, not 1 or 2: skipped" "$work/err" ||
    ! grep -q "log.txt:2: not valid JSON" "$work/err"; then
    cat "$work/err"
    fail "no note of the skipped lines"
elif [ "$(head -c 8 "$work/runs.png" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
    fail "the plot is not a PNG"
else
    pass "five runs in order with their figures; other lines and schemas skipped; the plot drawn"
fi

# --counting: only the runs that count; standard input.
"$compare" --counting - <"$work/more.jsonl" >"$work/out" 2>"$work/err"
status=$?
if [ "$status" -eq 0 ] && [ "$(grep -c 'counts' "$work/out")" -eq 1 ] && ! grep -q 'no: job' "$work/out"; then
    pass "--counting from standard input: the run that counts alone"
else
    fail "--counting: status $status"
fi

# Nothing to list, and a file that is not there.
while IFS='|' read -r what file want message; do
    [ -n "$what" ] || continue
    "$compare" "$file" >"$work/out" 2>"$work/err"
    status=$?
    if [ "$status" -eq "$want" ] && grep -q "$message" "$work/err"; then
        pass "$what: status $want"
    else
        fail "$what: status $status"
    fi
done <<CASES
no run records|$programs/heat2d-bench.sh|1|no run records found
no such file|$work/none.jsonl|2|none.jsonl: No such file
CASES
finish
