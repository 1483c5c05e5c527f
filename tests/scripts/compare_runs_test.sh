# scripts/compare-runs on run records that scripts/run-record writes (from the
# real pre-run check of a 2-rank job and a report line) and on edited copies
# standing for another machine, more ranks, a run that did not count and a
# record of another schema, plus the kept docs/full-runs.jsonl: one row per
# run, sorted by machine, ranks and start, the figures as the records give
# them, --counting, logs with other lines, standard input, the plot, and no
# records at all.
source "$(dirname "$0")/../lib/check.sh"
checkout=$(cd "$(dirname "$0")/../.." && pwd)
compare="$checkout/scripts/compare-runs"

launch 2 "$HEAT2D_PROBE" --check --json
if [ "$status" -ne 0 ]; then
    fail "heat2d-probe --check --json at 2 ranks"
    finish
fi
cp "$work/out" "$work/check.json"
echo "It took me 3000000.000000 clicks (3000.000000 seconds)." >"$work/job.out"
echo '{"tool": "heat2d-bench", "full_run_seconds_estimate": 2500.0, "pass_seconds_trimmed_mean": 0.0025}' >"$work/bench.json"
head -n 1 /proc/stat >"$work/stat.start"
head -n 1 /proc/stat >"$work/stat.end"
if ! "$checkout/scripts/run-record" record --results "$work/runs.jsonl" --runner run-heat2d \
    --command "mpirun -np 2 heat2d" --launcher mpirun --launcher-version "test" --ranks 2 --slots 2 \
    --slots-source "test" --check "$work/check.json" --check-status 0 --estimate "$work/bench.json" \
    --job-out "$work/job.out" --job-status 0 --start 1700000000 --end 1700003000 \
    --stat-start "$work/stat.start" --stat-end "$work/stat.end" --job-cpu-seconds 6000 \
    2>"$work/record.err"; then
    cat "$work/record.err"
    fail "run-record record"
    finish
fi

/usr/bin/python3 - "$work" <<'PY'
import json, sys
from pathlib import Path
work = Path(sys.argv[1])
r = json.loads((work / "runs.jsonl").read_text())
other = dict(r, machine=dict(r["machine"], cpu="AAA Other CPU", cores_online=64), ranks=64,
             seconds=600.0, actual_over_estimate=1.2, start="2027-01-02T00:00:00Z")
later = dict(r, start="2099-01-01T00:00:00Z", seconds=3300.0, actual_over_estimate=1.32)
failed = dict(r, ranks=4, seconds=None, report_line=None, exit_status=137, actual_over_estimate=None,
              verdict={"counts": False, "failed": ["job"], "reasons": ["killed"], "busy": True, "text": "-"})
newer = dict(r, schema=2)
(work / "log.txt").write_text("run-heat2d: started\n{\"record\": broken\n" + json.dumps(other) + "\n"
                              + json.dumps({"tool": "heat2d-bench", "schema": 6}) + "\n")
(work / "more.jsonl").write_text("".join(json.dumps(x) + "\n" for x in (later, failed, newer)))
PY

"$compare" "$work/more.jsonl" "$work/runs.jsonl" "$work/log.txt" "$checkout/docs/full-runs.jsonl" \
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
mine = [r for r in body if r[col["commit"]] != "b941b1f"]
kept = [r for r in body if r[col["commit"]] == "b941b1f"]
expected = [
    dict(machine="AAA Other CPU x64", ranks="64", hosts="1", start="2027-01-02T00:00",
         estimate="41.7min", seconds="10.0min", x_est="1.20", ms_per_pass="0.600", verdict="counts"),
    dict(ranks="2", hosts="1", start="2023-11-14T22:13", estimate="41.7min", seconds="50.0min",
         x_est="1.20", ms_per_pass="3.000", verdict="counts"),
    dict(ranks="2", start="2099-01-01T00:00", seconds="55.0min", x_est="1.32", ms_per_pass="3.300"),
    dict(ranks="4", seconds="-", x_est="-", verdict="no: job busy"),
]
if len(mine) != len(expected) or not all(has(r, **w) for r, w in zip(mine, expected)):
    problems.append(f"rows {mine}")
elif len({r[col["machine"]] for r in mine[1:]}) != 1 or not mine[1][col["kernel"]]:
    problems.append(f"this machine's rows {mine[1:]}")
if len(kept) != 1 or not has(kept[0], machine="AMD EPYC x15", ranks="15", start="2026-12-19",
                             seconds="1.62h", x_est="1.30", ms_per_pass="5.827", verdict="no: check,cores"):
    problems.append(f"the kept full run {kept}")
for p in problems:
    print("FAIL: " + p)
sys.exit(1 if problems else 0)
PY
check_status=$?
cat "$work/check"
if [ "$status" -ne 0 ] || [ "$check_status" -ne 0 ]; then
    cat "$work/out" "$work/err"
    fail "the table of five runs (status $status)"
elif ! grep -q "more.jsonl:3: run record of schema 2, not 1: skipped" "$work/err" ||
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
no run records|$work/check.json|1|no run records found
no such file|$work/none.jsonl|2|none.jsonl: No such file
CASES
finish
