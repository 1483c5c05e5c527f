# shellcheck shell=bash
# scripts/scaling end to end with the real heat2d-bench, each bench through
# heat2d-run --launch with the launcher it is given: a two-point study on a
# tiny grid writes a CSV with the study's columns and sane figures, the JSON
# records behind it, and a PNG that holds a picture; ranks beyond the cores
# run oversubscribed; bad rank lists, the old --np-flag and a failing bench
# stop it with an error.
source "$(dirname "$0")/../lib/check.sh"
scaling="$(dirname "$0")/../../scripts/scaling"
out="$work/study"
unset HEAT2D_LAUNCHER

# (scaling launches heat2d-bench itself, so run_for limits the whole study
# and checks that it leaves no job behind.)
run_for 120 "$scaling" --bench "$HEAT2D_BENCH" --launcher "${HEAT2D_LAUNCH%% *}" --ranks 2,3 \
    --nx 6 --ny 48 --passes 4 --warmup 9 --out "$out"
if [ "$status" -ne 0 ]; then
    fail "study: exit status $status"
    finish
fi
pass "study ran"

# Every figure is checked against the bench's own records, so a column that
# is shifted, mislabelled or computed wrongly shows up.
/usr/bin/python3 - "$out" <<'PY' >"$work/check" 2>&1
import csv, json, math, sys
from pathlib import Path
out = Path(sys.argv[1])
problems = []
def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        problems.append(what)

records = [json.loads(l) for l in (out / "runs.jsonl").read_text().splitlines()]
check([r["ranks"] for r in records] == [2, 3], "runs.jsonl holds p = 2, 3")
check(all(r["tool"] == "heat2d-bench" and r["nx"] == 6 and r["ny"] == 48 and r["passes"] == 4
          and r["warmup_passes"] == 9 for r in records), "records carry the grid and passes given")
check(all(r["load_average_before"] >= 0 for r in records), "records carry the load")

lines = (out / "scaling.csv").read_text().splitlines()
check(lines[0].startswith("#") and "smallest p" in lines[0] and "ideal" in lines[0],
      "CSV header comment defines speedup")
rows = list(csv.DictReader(lines[1:]))
expected = ["p", "s_per_pass", "glups", "effective_gbs", "percent_of_floor", "speedup",
            "efficiency"]
check(list(rows[0].keys())[:7] == expected, f"CSV columns start {expected}")
check([int(r["p"]) for r in rows] == [2, 3], "CSV rows p = 2, 3")
values = [{k: float(v) for k, v in r.items()} for r in rows]
check(all(math.isfinite(v) and v > 0 for row in values for k, v in row.items()
          if k != "load_average"), "every figure finite and positive")
check(values[0]["speedup"] == 2 and values[0]["efficiency"] == 1,
      "first row: speedup = its p, efficiency 1")
close = lambda a, b: abs(a - b) <= 1e-5 * abs(b)
for row, rec in zip(values, records):
    p = rec["ranks"]
    check(close(row["s_per_pass"], rec["pass_seconds_median"]) and close(row["glups"], rec["glups"])
          and close(row["effective_gbs"], rec["effective_gbs"])
          and close(row["percent_of_floor"], rec["percent_of_floor"]),
          f"p={p}: figures equal the bench record")
    check(close(row["speedup"], 2 * rec["glups"] / records[0]["glups"])
          and close(row["efficiency"], row["speedup"] / p), f"p={p}: speedup and efficiency")
    # After 9 warm-up passes the field still changes: the copy floor.
    check(rec["floor"] == "copy"
          and close(row["floor_gbs"], max(rec["copy_gbs_normal"], rec["copy_gbs_nontemporal"])),
          f"p={p}: floor bandwidth")

md = (out / "scaling.md").read_text()
check(md.count("\n| ") == 3 and "| 2 |" in md and "| 3 |" in md, "Markdown table: header + 2 rows")
# So small a block goes in plain passes, as the records say.
check(all(r["group_depth"] == 1 and r["panel_columns"] == 0 for r in records)
      and md.splitlines()[0].endswith("; plain passes"), "Markdown names the plain passes")

png = out / "scaling.png"
data = png.read_bytes()
check(data[:8] == b"\x89PNG\r\n\x1a\n", "PNG signature")
check(20_000 < len(data) < 2_000_000, f"PNG size {len(data)} bytes")
import matplotlib
matplotlib.use("Agg")
import matplotlib.image as mpimg
import numpy as np
img = mpimg.imread(str(png))
h, w = img.shape[:2]
check(w >= 800 and h >= 300 and w > h, f"PNG {w}x{h}, landscape")
grey = img[..., :3].mean(axis=2)
check(grey.std() > 0.05, f"PNG not blank (grey std {grey.std():.3f})")
colour = (img[..., :3].max(axis=2) - img[..., :3].min(axis=2)) > 0.3
check(colour.mean() > 0.002, f"PNG has coloured curves ({100 * colour.mean():.2f}% of pixels)")
sys.exit(1 if problems else 0)
PY
check_status=$?
cat "$work/check"
[ "$check_status" -eq 0 ] || fail "study output"

# The same outputs again from the recorded runs alone.
run_for 60 "$scaling" --from-runs "$out/runs.jsonl" --out "$work/again"
if [ "$status" -eq 0 ] && cmp -s "$out/scaling.csv" "$work/again/scaling.csv" &&
    cmp -s "$out/scaling.md" "$work/again/scaling.md" && [ -s "$work/again/scaling.png" ]; then
    pass "--from-runs redoes the same table"
else
    fail "--from-runs: status $status or a different table"
fi

# The floor bandwidth of each kind of record: the read floor's when the field
# stood still, the copy floor's when it changed, and the copy floor that a
# schema-2 record gives as its time; and the grouping of passes where the
# record gives it. The bench's own records are of schema 6; one of schema 5,
# without the slowest rank's and the sample's figures, and one of schema 4,
# without the group path's in-cache figures too, read the same.
/usr/bin/python3 - "$out/runs.jsonl" "$work/kinds.jsonl" <<'PY'
import json, sys
r2, r3 = [json.loads(l) for l in open(sys.argv[1])]
standing = dict(r2, floor="read", read_gbs=7.5, group_depth=8, panel_columns=1344)
cells = 3 * (r3["nx"] + 1) * r3["ny"]
old = {k: v for k, v in r3.items()
       if k not in ("floor", "read_gbs", "group_depth", "panel_columns")}
old.update(schema=2, memory_floor_seconds=24 * cells / 5e9)
schema5 = {k: v for k, v in r3.items()
           if not k.startswith(("rank_", "slowest_step_", "sample_", "full_run_seconds_"))
           and k not in ("pass_seconds_trimmed_mean", "trimmed_passes", "other_cpu_cores",
                         "free_cores", "machine_busy")}
schema5.update(schema=5, ranks=5, floor="copy", copy_gbs_normal=8.0, copy_gbs_nontemporal=4.0,
               group_depth=3, panel_columns=0, full_run_seconds_estimate=r3["full_run_seconds_estimate"])
schema4 = {k: v for k, v in schema5.items()
           if k not in ("cache_group_glups_nan", "arithmetic_floor_ratio_group")}
schema4.update(schema=4, ranks=4, floor="copy", copy_gbs_normal=3.0, copy_gbs_nontemporal=6.0,
               group_depth=1, panel_columns=0)
with open(sys.argv[2], "w") as f:
    f.write("".join(json.dumps(r) + "\n" for r in (standing, old, schema4, schema5)))
PY
"$scaling" --from-runs "$work/kinds.jsonl" --out "$work/kinds" >"$work/out" 2>"$work/err"
status=$?
floors=$(/usr/bin/python3 -c '
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1]).read().splitlines()[1:]))
print(" ".join(format(float(r[sys.argv[2]]), "g") for r in rows))' "$work/kinds/scaling.csv" floor_gbs)
if [ "$status" -eq 0 ] && [ "$floors" = "7.5 5 6 8" ] &&
    grep -q 'read floor' "$work/kinds/scaling.md" && grep -q 'copy floor' "$work/kinds/scaling.md" &&
    grep -qF 'p=2: groups of 8 passes in panels of 1344 columns, p=3: grouping not recorded, p=4: plain passes, p=5: groups of 3 passes over whole rows' \
        "$work/kinds/scaling.md"; then
    pass "floor bandwidth and grouping of a standing, a schema-2, a schema-4 and a schema-5 record"
else
    cat "$work/err"
    fail "floor kinds: status $status, floor_gbs '$floors'"
fi

# Refused before any run: exit status 2 and a message, no output written.
while IFS='|' read -r what args; do
    [ -n "$what" ] || continue
    # shellcheck disable=SC2086 # split on purpose: a list of words
    run_for 60 "$scaling" --bench "$HEAT2D_BENCH" $args --out "$work/bad"
    if [ "$status" -ne 2 ] || [ ! -s "$work/err" ]; then
        fail "$what: status $status"
    elif [ -e "$work/bad/scaling.csv" ]; then
        fail "$what: wrote a CSV"
    else
        pass "$what: refused"
    fi
done <<'CASES'
one rank|--ranks 1,2
empty range|--ranks 5-3
not a number|--ranks two
negative passes|--ranks 2 --passes -1
negative warm-up|--ranks 2 --warmup -1
runs and ranks at once|--from-runs /dev/null --ranks 2
the old rank flag option|--ranks 2 --np-flag -n
CASES

# Two ranks on one core: beyond the slots the runner counts, so through it
# with --oversubscribe, which it refuses to do unasked.
run_for 60 taskset -c 0 "$scaling" --bench "$HEAT2D_BENCH" --ranks 2 --nx 6 --ny 48 --passes 4 \
    --out "$work/one-core"
if [ "$status" -eq 0 ] && [ "$(/usr/bin/python3 -c 'import json, sys; print(json.loads(open(sys.argv[1]).readline())["ranks"])' "$work/one-core/runs.jsonl")" = 2 ]; then
    pass "two ranks on one core: oversubscribed through the runner"
else
    fail "two ranks on one core: status $status"
fi

# A bench that fails stops the study with a non-zero status and no CSV, and
# says how the runner started it.
run_for 60 "$scaling" --bench "$HEAT2D_BENCH" --ranks 2 --ny 1 --out "$work/failed"
if [ "$status" -ne 0 ] && grep -q 'p=2: .*/heat2d-run .*--launch 2 -- .*/heat2d-bench --json --ny 1 ended with status' "$work/err" &&
    [ ! -e "$work/failed/scaling.csv" ]; then
    pass "failing bench stops the study"
else
    fail "failing bench: status $status"
fi
finish
