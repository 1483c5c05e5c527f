# shellcheck shell=bash
# The JUBE definition examples/jube/heat2d.xml, run by Debian's jube on tiny
# grids: heat2d-bench swept over 3 and 2 ranks, each started by heat2d-run
# --launch, gives a result table of one row per rank count, sorted, every
# cell filled, each row's figures those of the record that the bench printed
# at that count (so the patterns read whole numbers, exponents included);
# the full run (tag full: heat2d-run's whole sequence, on stand-in programs)
# gives a row per count with the verdict, the report's seconds and clicks
# and the figure of merit from the record that count's run appended to its
# work package's results file. A failing bench fails the run, a rank count
# that is not a number is refused before any job, the old launcher setting
# is refused by name, and options that hold shell syntax reach the bench as
# plain words, never run. Every run and its work packages stay in this
# test's work directory.
source "$(dirname "$0")/../lib/check.sh"
definition="$(cd "$(dirname "$0")/../../examples/jube" && pwd)/heat2d.xml"
runner="$(cd "$(dirname "$0")/../.." && pwd)/scripts/runner/heat2d-run"

if ! command -v jube >/dev/null; then
    fail "jube is not installed (scripts/install-deps installs it)"
    finish
fi
unset HEAT2D_JUBE_LAUNCHER HEAT2D_PROGRAMS HEAT2D_RESULTS
# The runner's launcher: the build's (CTest's HEAT2D_LAUNCH, without its
# options).
# shellcheck disable=SC2153 # CTest's HEAT2D_LAUNCH, not a misspelling
export HEAT2D_LAUNCHER=${HEAT2D_LAUNCH%% *} HEAT2D_ESTIMATE_SECONDS=1
# installed DIR: DIR laid out as an installed bin/ is, the runner beside
# the programs it runs (the checkout's runner, told their directory) and
# the rank meter.
installed() {
    mkdir -p "$1"
    # shellcheck disable=SC2016 # the wrapper's own $0 and $@
    printf '#!/bin/sh\nexec %q --programs "$(dirname "$0")" "$@"\n' "$runner" >"$1/heat2d-run"
    chmod +x "$1/heat2d-run"
    ln -s "$HEAT2D_RANK_METER" "$1/rank-meter"
}
# The bench cases: the build's bench.
installed "$work/inst"
ln -s "$HEAT2D_BENCH" "$work/inst/heat2d-bench"
# The full run, in place of its hours: stand-ins for the three programs
# (the stand-in program of machine code, which a rank meter runs, beside
# the script it runs), in a directory whose comma must not make two values
# of it. No build stamp: no run of theirs counts.
stand_ins="$work/stand,in"
installed "$stand_ins"
# shellcheck disable=SC2016 # the stand-ins' own variables
rank='rank=${OMPI_COMM_WORLD_RANK:-${PMI_RANK:-0}} size=${OMPI_COMM_WORLD_SIZE:-${PMI_SIZE:-1}}'
# shellcheck disable=SC2016 # expanded by the stand-in's shell, not here
probe='[ "$rank" = 0 ] || exit 0
info=""
for ((r = 0; r < size; r++)); do
    info+="${info:+, }{\"rank\": $r, \"host\": \"$(hostname)\", \"cpus\": \"$r\", \"mem_available_bytes\": 100000000000}"
done
memory="{\"host\": \"$(hostname)\", \"ranks\": $size, \"bytes_per_rank\": 805340622, \"needed_bytes\": $((size * 805340622)), \"available_bytes\": 100000000000, \"cgroup_room_bytes\": null, \"fits\": true, \"short_of\": []}"
echo "{\"tool\": \"heat2d-probe\", \"check_schema\": 3, \"ranks\": $size, \"reference\": \"match\", \"known\": \"match\", \"cases\": [], \"rank_info\": [$info], \"full_run_bytes_per_rank\": 805340622, \"memory\": [$memory], \"reference_build\": {\"flags\": \"-O2\", \"compiler\": \"stand-in\"}, \"seconds\": 0.1}"'
# shellcheck disable=SC2016 # expanded by the stand-in's shell, not here
bench='[ "$rank" = 0 ] || exit 0
echo "{\"tool\": \"heat2d-bench\", \"ranks\": $size, \"passes\": 100, \"pass_seconds_trimmed_mean\": 0.001, \"trimmed_passes\": 0, \"setup_seconds\": 0.5, \"full_run_seconds_estimate\": 1000.5, \"full_run_seconds_low\": 900.5, \"full_run_seconds_high\": 1100.5, \"full_run_floor_seconds\": 0.001, \"other_cpu_cores\": 0.1, \"free_cores\": 10, \"machine_busy\": false}"'
# shellcheck disable=SC2016 # expanded by the stand-in's shell, not here
heat2d='[ "$rank" = 0 ] && echo "It took me 12.000000 clicks (0.012000 seconds)."
exit 0'
for name in heat2d heat2d-probe heat2d-bench; do
    ln -s "$HEAT2D_RUNNER_STAND_IN" "$stand_ins/$name"
done
printf '%s\n%s\n' "$rank" "$probe" >"$stand_ins/heat2d-probe.sh"
printf '%s\n%s\n' "$rank" "$bench" >"$stand_ins/heat2d-bench.sh"
printf '%s\n%s\n' "$rank" "$heat2d" >"$stand_ins/heat2d.sh"
# One work package's record is replaced by that of a full run of the 15-core
# development machine that counted, and the table made anew: its row must
# show that verdict and figures apart from the stand-ins'.
full_run_report="It took me 5826541.000000 clicks (5826.541016 seconds)."
cd "$work" || exit 1

# check_table KIND RUN RANKS NX NY PASSES: the result table of RUN (jube's
# output directory) against what its work packages printed; prints what is
# wrong. KIND is bench or full; NX NY PASSES are the bench's options.
check_table() {
    jube result "$2" -a -s csv -o "$1" >"$work/table" 2>&1 || {
        cat "$work/table"
        return 1
    }
    python3 - "$work/table" "$@" <<'PY'
import csv, glob, json, math, re, sys

table, kind, run, ranks = sys.argv[1:5]
lines = [l for l in open(table).read().split("\n") if l.strip()]
rows = list(csv.DictReader(lines))
if not lines:
    sys.exit("no table")
wanted = sorted(int(n) for n in ranks.split(","))
got = [r["ranks"] for r in rows]
if got != [str(n) for n in wanted]:
    sys.exit(f"rows for ranks {got}, not one per count of {wanted} in order")
empty = [(r["ranks"], k) for r in rows for k, v in r.items() if v in ("", None)]
if empty:
    sys.exit(f"empty cells (ranks, column): {empty}")
problems = []

def same(cell, value, digits, what):
    # The cell as the table's format rounds value: digits after the point
    # (an int) or significant digits (a string such as "4g").
    if isinstance(digits, int):
        ok = math.isclose(float(cell), value, rel_tol=0, abs_tol=0.51 * 10 ** -digits)
    else:
        ok = math.isclose(float(cell), value, rel_tol=0.51 * 10 ** (1 - int(digits[0])))
    if not ok:
        problems.append(f"{what}: table {cell}, printed {value}")

if kind == "bench":
    nx, ny, passes = map(int, sys.argv[5:8])
    header = ("ranks nx ny passes build median_pass[ms] mean_pass[ms] glups[GLUP/s] "
              "exchange_share step_imbalance floor floor_ratio estimate[h] other_cpu_cores "
              "machine_busy").split()
    if list(rows[0]) != header:
        sys.exit(f"columns {list(rows[0])}, not {header}")
    records = {}
    for out in glob.glob(f"{run}/*/*_bench/work/stdout"):
        text = [l for l in open(out).read().split("\n") if l]
        if len(text) != 1:
            sys.exit(f"{out}: {len(text)} lines, not one record")
        d = json.loads(text[0])
        if d["ranks"] in records:
            sys.exit(f"two records at {d['ranks']} ranks")
        records[d["ranks"]] = d
    if sorted(records) != wanted:
        sys.exit(f"records at ranks {sorted(records)}, not {wanted}")
    for r in rows:
        d = records[int(r["ranks"])]
        at = f"ranks {r['ranks']}"
        for k, v in (("nx", nx), ("ny", ny), ("passes", passes)):
            if not (r[k] == str(d[k]) == str(v)):
                problems.append(f"{at} {k}: table {r[k]}, record {d[k]}, asked {v}")
        for k in ("build", "floor"):
            if r[k] != d[k]:
                problems.append(f"{at} {k}: table {r[k]}, record {d[k]}")
        if r["machine_busy"] != json.dumps(d["machine_busy"]):
            problems.append(f"{at} machine_busy: table {r['machine_busy']}, record {d['machine_busy']}")
        for column, value, digits in (
                ("median_pass[ms]", d["pass_seconds_median"] * 1e3, "4g"),
                ("mean_pass[ms]", d["pass_seconds_mean"] * 1e3, "4g"),
                ("glups[GLUP/s]", d["glups"], "4g"),
                ("exchange_share", d["exchange_share"], 3),
                ("step_imbalance", d["step_imbalance"], 3),
                ("floor_ratio", d["floor_ratio"], 3),
                ("estimate[h]", d["full_run_seconds_estimate"] / 3600, "4g"),
                ("other_cpu_cores", d["other_cpu_cores"], 2)):
            same(r[column], value, digits, f"{at} {column}")
else:
    header = ["ranks", "verdict", "seconds[s]", "clicks", "pass_ms[ms]", "cell_updates[1/s]"]
    if list(rows[0]) != header:
        sys.exit(f"columns {list(rows[0])}, not {header}")
    # Each count's record, in its work package's own results file.
    records = {}
    for path in glob.glob(f"{run}/*/*_full/work/heat2d-run.jsonl"):
        lines = open(path).read().splitlines()
        if len(lines) != 1:
            sys.exit(f"{path}: {len(lines)} records, not one")
        d = json.loads(lines[0])
        if d["ranks"] in records:
            sys.exit(f"two records at {d['ranks']} ranks")
        records[d["ranks"]] = d
    if sorted(records) != wanted:
        sys.exit(f"records at ranks {sorted(records)}, not {wanted}")
    for r in rows:
        d = records[int(r["ranks"])]
        at = f"ranks {r['ranks']}"
        v = d["verdict"]
        # The rules the run failed, by their short names; a stand-in's
        # build said as such.
        stand_in = any("carries no build stamp: a stand-in" in why for why in v["reasons"])
        names = ["stand-in" if n == "build" and stand_in else n for n in v["failed"]]
        said = "counts" if v["counts"] else "does not count: " + " ".join(names)
        if r["verdict"] != said:
            problems.append(f"{at} verdict: table {r['verdict']}, record {said}")
        if not v["counts"] and "stand-in" not in names:
            problems.append(f"{at}: the record's verdict is not that of a stand-in: {v['text']}")
        m = re.fullmatch(r"It took me (\d+\.\d+) clicks \((\d+\.\d+) seconds\)\.",
                         d["report_line"])
        same(r["clicks"], float(m[1]), 0, f"{at} clicks")
        same(r["seconds[s]"], float(m[2]), 3, f"{at} seconds")
        same(r["pass_ms[ms]"], d["pass_milliseconds"], "4g", f"{at} pass_ms")
        same(r["cell_updates[1/s]"], d["cell_updates_per_second"], "4g", f"{at} cell_updates")
if problems:
    sys.exit("\n".join(problems))
PY
}

# count_full_run RUN: the record of RUN's first work package of the full
# run replaced by that of a full run that counted.
count_full_run() {
    python3 - "$1"/000000/000000_full/work/heat2d-run.jsonl "$full_run_report" <<'PY'
import json, re, sys
path, line = sys.argv[1:]
r = json.loads(open(path).read())
clicks, seconds = map(float, re.findall(r"[0-9]+\.[0-9]+", line))
r.update(report_line=line, clicks=clicks, seconds=seconds,
         cell_updates_per_second=round(1e8 * 999999 / seconds),
         pass_milliseconds=round(1000 * seconds / 999999, 6),
         verdict=dict(r["verdict"], counts=True, failed=[], reasons=[], text="the result counts"))
open(path, "w").write(json.dumps(r) + "\n")
PY
}

# Each case: its name, the tag (- for none), the rank counts, the programs'
# directory (inst: the build's bench; stand,in: stand-ins for the full run),
# a setting of the environment (- for none), what to expect (table; failed:
# a job failed; stopped: refused before any job), what jube, the runner or
# the bench then says (_ for a space), and the bench's options; WORK in
# them stands for this test's work directory.
while read -r name tag ranks programs setting expect says options; do
    [ -n "$name" ] || continue
    options=${options//WORK/$work}
    run="$work/run-$name"
    tags=()
    [ "$tag" = - ] || tags=(-t "$tag")
    settings=()
    [ "$setting" = - ] || settings=("$setting")
    run_for 240 env HEAT2D_JUBE_RANKS="$ranks" HEAT2D_JUBE_BIN="$work/$programs" \
        HEAT2D_JUBE_BENCH_OPTIONS="$options" "${settings[@]}" \
        jube run -e --hide-animation "${tags[@]}" -o "$run" "$definition"
    what="$name: ranks $ranks${options:+, $options}"
    if [ -e "$work/ran" ]; then
        fail "$what: the options were run as a command"
    elif [ "$expect" = table ]; then
        read -r nx ny passes < <(sed -E 's/--(nx|ny|passes) //g' <<<"$options")
        if [ "$status" -ne 0 ]; then
            fail "$what: jube run, exit status $status"
            continue
        fi
        [ "$tag" != full ] || count_full_run "$run"
        if ! check_table "${tag/-/bench}" "$run" "$ranks" "$nx" "$ny" "$passes" >"$work/why" 2>&1; then
            cat "$work/why"
            fail "$what: result table"
        else
            cat "$work/table"
            pass "$what"
        fi
    elif [ "$status" -eq 0 ]; then
        fail "$what: jube run succeeded"
    elif ! cat "$work/out" "$run"/*/*_bench/work/stderr 2>/dev/null | grep -qF -- "${says//_/ }"; then
        fail "$what: neither jube nor the bench says '${says//_/ }'"
    elif [ "$expect" = stopped ] && compgen -G "$run/*/*_bench/work/stdout" >/dev/null &&
        grep -q . "$run"/*/*_bench/work/stdout; then
        fail "$what: a bench ran"
    else
        pass "$what: $expect"
    fi
done <<'CASES'
sweep  -    3,2  inst     -   table   - --nx 8 --ny 64 --passes 5
full   full 2,3  stand,in -   table   -
failed -    2    inst     -   failed  heat2d-bench:_option_--ny --nx 8 --ny 1 --passes 5
count  -    2;3  inst     -   stopped parameter_"ranks" --nx 8 --ny 64 --passes 5
gone   -    2    inst     HEAT2D_JUBE_LAUNCHER=mpirun stopped is_no_longer_read:_heat2d-run_starts_the_ranks --nx 8 --ny 64 --passes 5
words  -    2    inst     -   failed  heat2d-bench:_unknown_option_'$(touch' --nx 8 $(touch WORK/ran) --ny 64
CASES
finish
