# The JUBE definition examples/jube/heat2d.xml, run by Debian's jube on tiny
# grids: heat2d-bench swept over 3 and 2 ranks gives a result table of one
# row per rank count, sorted, every cell filled, each row's figures those of
# the record that the bench printed at that count (so the patterns read
# whole numbers, exponents included); the full job (tag full, heat2d's driver
# on a small grid standing in for it) gives a row per count with its report
# line's seconds and clicks. A failing bench fails the run, a rank count that
# is not a number is refused before any job, and options that hold shell
# syntax reach the bench as plain words, never run. Every run and its work
# packages stay in this test's work directory.
source "$(dirname "$0")/../lib/check.sh"
definition="$(cd "$(dirname "$0")/../../examples/jube" && pwd)/heat2d.xml"

if ! command -v jube >/dev/null; then
    fail "jube is not installed (scripts/install-deps installs it)"
    finish
fi
# heat2d's driver on a small grid, in place of the hours of the full job, in
# a directory whose comma must not make two values of it.
mkdir "$work/stand,in"
ln -s "$HEAT2D_SMALL" "$work/stand,in/heat2d"
# The small grid's report shows hardly a click, which would not tell the
# seconds from the clicks: one work package's output is replaced by the line
# of a full run on the 15-core development machine, and the table made anew.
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
    if list(rows[0]) != ["ranks", "seconds[s]", "clicks"]:
        sys.exit(f"columns {list(rows[0])}")
    # The report lines, one per work package, each in exactly one row.
    reports = []
    for out in glob.glob(f"{run}/*/*_full/work/stdout"):
        m = re.fullmatch(r"It took me (\d+\.\d+) clicks \((\d+\.\d+) seconds\)\.\n",
                         open(out).read())
        if not m:
            sys.exit(f"{out}: not one report line")
        reports.append((float(m[1]), float(m[2])))
    if len(reports) != len(wanted):
        sys.exit(f"{len(reports)} report lines for {len(wanted)} rank counts")
    for r in rows:
        match = [c for c in reports if math.isclose(float(r["clicks"]), c[0], abs_tol=0.51)
                 and math.isclose(float(r["seconds[s]"]), c[1], abs_tol=0.00051)]
        if not match:
            problems.append(f"ranks {r['ranks']}: {r['clicks']} clicks, {r['seconds[s]']} s "
                            f"in no report line of {reports}")
        else:
            reports.remove(match[0])
if problems:
    sys.exit("\n".join(problems))
PY
}

# Each case: its name, the tag (- for none), the rank counts, the programs'
# directory (bin: the build's, stand,in: the stand-in for heat2d), what to
# expect (table; failed: a job failed; stopped: refused before any job), what
# jube or the bench then says (_ for a space), and the bench's options; WORK
# in them stands for this test's work directory.
while read -r name tag ranks programs expect says options; do
    [ -n "$name" ] || continue
    options=${options//WORK/$work}
    run="$work/run-$name"
    tags=()
    [ "$tag" = - ] || tags=(-t "$tag")
    run_for 240 env HEAT2D_JUBE_RANKS="$ranks" HEAT2D_JUBE_BIN="$work/$programs" \
        HEAT2D_JUBE_LAUNCHER="$HEAT2D_LAUNCH ${HEAT2D_NP_FLAG:--np}" \
        HEAT2D_JUBE_BENCH_OPTIONS="$options" \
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
        [ "$tag" != full ] || echo "$full_run_report" >"$run/000000/000000_full/work/stdout"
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
    elif [ "$expect" = stopped ] && compgen -G "$run/*/*_bench" >/dev/null; then
        fail "$what: a bench ran"
    else
        pass "$what: $expect"
    fi
done <<'CASES'
sweep  -    3,2  bin      table   - --nx 8 --ny 64 --passes 5
full   full 2,3  stand,in table   -
failed -    2    bin      failed  heat2d-bench:_option_--ny --nx 8 --ny 1 --passes 5
count  -    2;3  bin      stopped parameter_"ranks" --nx 8 --ny 64 --passes 5
words  -    2    bin      failed  heat2d-bench:_unknown_option_'$(touch' --nx 8 $(touch WORK/ran) --ny 64
CASES
finish
