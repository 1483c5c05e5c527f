# shellcheck shell=bash
# scripts/compare-bench on real heat2d-bench records (2 and 3 ranks, tiny
# grid) plus copies edited to stand for a second, twice as fast machine, an
# older run, a run in groups of passes, schema-6, schema-5 and schema-4
# records (listed as the schema-7 ones are), a schema-3 record (listed,
# grouping unknown) and
# records of the earlier schemas, of a later one or without their grouping
# (skipped): one row per run, sorted by host then ranks, figures as the
# records give them, 'vs best' against the fastest machine, --latest, logs
# with other lines, standard input, and no records at all.
source "$(dirname "$0")/../lib/check.sh"
compare="$(dirname "$0")/../../scripts/compare-bench"

for np in 2 3; do
    launch "$np" "$HEAT2D_BENCH" --json --nx 6 --ny 40 --passes 3
    if [ "$status" -ne 0 ] || [ "$(grep -c '^{' "$work/out")" -ne 1 ]; then
        fail "heat2d-bench --json at $np ranks"
        finish
    fi
    cp "$work/out" "$work/run$np.json"
done

/usr/bin/python3 - "$work" <<'PY'
import json, sys
from pathlib import Path
work = Path(sys.argv[1])
r2 = json.loads((work / "run2.json").read_text())
fast = dict(r2, host="zz-fast-node", cpu="Other CPU", glups=2 * r2["glups"],
            pass_seconds_median=r2["pass_seconds_median"] / 2)
old = dict(r2, timestamp="2000-01-01T00:00:00Z", glups=r2["glups"] / 5)
# A saved terminal log: text, a broken record, the record of the other machine.
(work / "log.txt").write_text("heat2d-bench: 2 ranks\n  median pass 1 us\n{\"tool\": broken\n"
                              + json.dumps(fast) + "\n")
(work / "old.json").write_text(json.dumps(old) + "\n")
# A run after a short warm-up (the finite field), slower: it has no peer.
short = dict(r2, warmup_passes=3, timestamp="2001-01-01T00:00:00Z", glups=r2["glups"] / 4)
(work / "short.json").write_text(json.dumps(short) + "\n")
# Records of the earlier schemas, whose figures mean something else: the
# schema-2 one as such a bench wrote it, with its own floor keys.
(work / "schema1.json").write_text(json.dumps(dict(r2, schema=1)) + "\n")
schema2 = {k: v for k, v in r2.items() if k not in ("floor", "read_gbs", "copy_floor_seconds")}
schema2.update(schema=2, memory_floor_seconds=r2["copy_floor_seconds"])
(work / "schema2.json").write_text(json.dumps(schema2) + "\n")
# A schema of a later bench, whose figures this script does not know.
(work / "schema8.json").write_text(json.dumps(dict(r2, schema=8)) + "\n")
# A schema-6 record, as such a bench wrote it: without the build's
# description, the host's steal time, the load's span and the sample's
# length, and with the in-cache step's figures under their old names.
schema7_keys = ["version", "commit", "tree", "build_type", "flags", "kernel_path",
                "step_imbalance_rest", "cache_subnormals", "sample_too_short", "full_run_passes",
                "host_ranks", "steal_cores", "steal_busy", "load_seconds", "rank_step_bound_ratio"]
schema6_names = {"cache_step_glups_finite": "cache_kernel_glups_finite",
                 "cache_step_glups_nan": "cache_kernel_glups_nan",
                 "cache_step_glups_alone": "cache_kernel_glups_alone",
                 "slowest_step_cache_step_glups": "slowest_step_kernel_glups",
                 "slowest_step_cache_step_glups_alone": "slowest_step_kernel_glups_alone",
                 "rank_cache_step_glups_nan": "rank_kernel_glups_nan",
                 "rank_cache_step_glups_alone": "rank_kernel_glups_alone",
                 "step_imbalance_bound": "step_imbalance_kernel"}
assert all(k in r2 for k in schema7_keys + list(schema6_names))
schema6 = {schema6_names.get(k, k): v for k, v in r2.items() if k not in schema7_keys}
schema6.update(schema=6, timestamp="2006-01-01T00:00:00Z")
(work / "schema6.json").write_text(json.dumps(schema6) + "\n")
# A schema-5 record, as such a bench wrote it: without the slowest rank's
# figures, the sample's and the spread's, with its estimate at the mean pass;
# a schema-4 record, also without the group path's in-cache figures.
schema6_keys = [k for k in schema6 if k.startswith(("rank_", "slowest_step_", "sample_", "full_run_seconds_"))
                or k in ("step_interior_seconds_rank_median", "step_bands_seconds_rank_median",
                         "exchange_seconds_rank_median", "step_bound_seconds_rank_median",
                         "step_bound_ratio_rank_median", "step_imbalance_kernel",
                         "cache_kernel_glups_alone", "pass_seconds_trimmed_mean", "trimmed_passes",
                         "other_cpu_cores", "free_cores", "machine_busy")]
schema5 = {k: v for k, v in schema6.items() if k not in schema6_keys}
schema5.update(schema=5, timestamp="2005-01-01T00:00:00Z",
               full_run_seconds_estimate=r2["full_run_seconds_untrimmed"])
(work / "schema5.json").write_text(json.dumps(schema5) + "\n")
schema4 = {k: v for k, v in schema5.items()
           if k not in ("cache_group_glups_nan", "arithmetic_floor_ratio_group")}
schema4.update(schema=4, timestamp="2004-01-01T00:00:00Z")
(work / "schema4.json").write_text(json.dumps(schema4) + "\n")
# The same machine in groups of 8 passes over panels, faster; a schema-3
# record, which has the same figures but not the grouping; a schema-4 record
# that lacks its grouping.
grouped = dict(r2, group_depth=8, panel_columns=1344, timestamp="2002-01-01T00:00:00Z",
               glups=1.5 * r2["glups"])
(work / "grouped.json").write_text(json.dumps(grouped) + "\n")
schema3 = {k: v for k, v in r2.items() if k not in ("group_depth", "panel_columns")}
schema3.update(schema=3, timestamp="2003-01-01T00:00:00Z")
(work / "schema3.json").write_text(json.dumps(schema3) + "\n")
nogroup = {k: v for k, v in r2.items() if k != "group_depth"}
(work / "nogroup.json").write_text(json.dumps(nogroup) + "\n")
PY

"$compare" "$work/run2.json" "$work/log.txt" "$work/old.json" "$work/schema1.json" \
    "$work/schema2.json" "$work/schema8.json" "$work/short.json" "$work/grouped.json" \
    "$work/schema6.json" "$work/schema5.json" "$work/schema4.json" "$work/schema3.json" \
    "$work/nogroup.json" - \
    <"$work/run3.json" \
    >"$work/table" 2>"$work/err"
status=$?
cat "$work/table"
/usr/bin/python3 -B - "$work" "$status" "$(dirname "$0")/../../scripts/runner" <<'PY' >"$work/check" 2>&1
import json, re, sys
from pathlib import Path
work, status = Path(sys.argv[1]), int(sys.argv[2])
sys.path.insert(0, sys.argv[3])
from heat2d_run.records import duration
problems = []
def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        problems.append(what)

check(status == 0, f"exit status {status}")
err = (work / "err").read_text()
check("log.txt:3" in err and "schema1.json:1: schema 1 is not one of 3 to 7" in err
      and "schema2.json:1: schema 2 is not one of 3 to 7" in err
      and "schema8.json:1: schema 8 is not one of 3 to 7" in err
      and "nogroup.json:1: lacks group_depth, skipped" in err
      and "schema3.json: 1 schema-3 record(s) listed without their grouping" in err
      and err.count("\n") == 6,
      "one warning each for the broken line, the other schemas, the missing grouping and the "
      "schema-3 file")
text = (work / "table").read_text().split("\n\n")
lines = text[0].splitlines()
# Cells apart by two blanks or more (a duration has single blanks in it).
header, rows = lines[0].split(), [re.split(r"\s{2,}", l.strip()) for l in lines[1:]]
check(header[:2] == ["host", "ranks"] and "s/pass" in header and "vs_best" in header,
      "table header")
col = {name: i for i, name in enumerate(header)}
r2 = json.loads((work / "run2.json").read_text())
r3 = json.loads((work / "run3.json").read_text())
host = r2["host"]
expected = sorted([(host, 2, "2000"), (host, 2, "2001"), (host, 2, "2002"), (host, 2, "2003"),
                   (host, 2, "2004"), (host, 2, "2005"), (host, 2, "2006"),
                   (host, 2, r2["timestamp"][:4]),
                   (host, 3, "x"),
                   ("zz-fast-node", 2, "x")],
                  key=lambda k: (k[0], k[1]))
check([(r[0], int(r[1])) for r in rows] == [(h, p) for h, p, _ in expected],
      "one row per run, sorted by host then ranks")
by = {(r[0], int(r[1]), r[col["timestamp"]]): r for r in rows}
mine2 = by[(host, 2, r2["timestamp"])]
mine3 = by[(host, 3, r3["timestamp"])]
fast = by[("zz-fast-node", 2, r2["timestamp"])]
oldrow = by[(host, 2, "2000-01-01T00:00:00Z")]
shortrow = by[(host, 2, "2001-01-01T00:00:00Z")]
groupedrow = by[(host, 2, "2002-01-01T00:00:00Z")]
schema3row = by[(host, 2, "2003-01-01T00:00:00Z")]
schema4row = by[(host, 2, "2004-01-01T00:00:00Z")]
schema5row = by[(host, 2, "2005-01-01T00:00:00Z")]
schema6row = by[(host, 2, "2006-01-01T00:00:00Z")]
check(shortrow[col["warmup"]] == "3" and shortrow[col["vs_best"]] == "1.00"
      and mine2[col["warmup"]] == str(r2["warmup_passes"]),
      "runs after another warm-up are compared only among themselves")
check(rows.index(oldrow) < rows.index(mine2), "older run of the same key first")
check([(r[col["depth"]], r[col["panel"]]) for r in (mine2, groupedrow, schema4row, schema3row)]
      == [(str(r2["group_depth"]), "-"), ("8", "1344"), (str(r2["group_depth"]), "-"),
          ("?", "?")],
      "depth and panel: plain passes, groups in panels, schema 4 as 7, unknown in schema 3")
check(all(row[col["s/pass"]] == mine2[col["s/pass"]] and row[col["vs_best"]] == "0.50"
          and row[col["depth"]] == mine2[col["depth"]]
          for row in (schema4row, schema5row, schema6row))
      and schema6row[col["full_run"]] == mine2[col["full_run"]],
      "schema-4, schema-5 and schema-6 records' figures as a schema-7 one's")
check(mine2[col["full_run"]] == duration(round(r2["full_run_seconds_estimate"]))
      and schema5row[col["full_run"]] == duration(round(r2["full_run_seconds_untrimmed"])),
      "full_run: each record's own estimate")
check(groupedrow[col["vs_best"]] == "0.75" and schema3row[col["vs_best"]] == "0.50",
      "runs of any grouping compare with each other")
check(mine2[col["s/pass"]] == f"{r2['pass_seconds_median']:.4g}"
      and mine2[col["GLUP/s"]] == f"{r2['glups']:.3g}"
      and mine3[col["GB/s"]] == f"{r3['effective_gbs']:.3g}"
      and mine3[col["grid"]] == f"{3 * (r3['nx'] + 1)}x{r3['ny']}"
      and mine2[col["floor"]] == r2["floor"] and mine3[col["floor"]] == r3["floor"]
      and mine2[col["%floor"]] == f"{r2['percent_of_floor']:.0f}", "figures from the records")
check(fast[col["vs_best"]] == "1.00" and mine2[col["vs_best"]] == "0.50"
      and oldrow[col["vs_best"]] == "0.10" and mine3[col["vs_best"]] == "1.00",
      "vs_best against the fastest run of the same ranks and grid")
legend = text[1].strip().splitlines()
check(len(legend) == 2 and legend[0].startswith(host + ": ") ^ legend[1].startswith(host + ": ")
      and any(l.startswith("zz-fast-node: Other CPU") for l in legend), "one legend line per host")
sys.exit(1 if problems else 0)
PY
check_status=$?
cat "$work/check"
[ "$check_status" -eq 0 ] || fail "comparison table"

# The short warm-up's and the grouped run are older than run2 but of another
# kind: they stay.
"$compare" --latest "$work/run2.json" "$work/old.json" "$work/short.json" "$work/grouped.json" \
    >"$work/table" 2>"$work/err"
status=$?
rows=$(grep -c '^[^ ]\+ \+2 ' "$work/table")
if [ "$status" -eq 0 ] && [ "$rows" -eq 3 ] && ! grep -q 2000-01-01 "$work/table" &&
    grep -q 2001-01-01 "$work/table" && grep -q 2002-01-01 "$work/table"; then
    pass "--latest keeps the newest run of each warm-up and grouping"
else
    cat "$work/table"
    fail "--latest"
fi

"$compare" - <<<"no records here" >"$work/out" 2>"$work/err"
status=$?
if [ "$status" -eq 1 ] && grep -q 'no heat2d-bench records' "$work/err" &&
    [ ! -s "$work/out" ]; then
    pass "no records: status 1"
else
    fail "no records: status $status"
fi
finish
