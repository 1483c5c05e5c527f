# shellcheck shell=bash
# heat2d-bench on tiny grids: its JSON record has exactly the documented keys
# with values that agree with one another, its summary names the figures (and
# with --per-rank has a line per rank), its passes, a count of them or a
# sample of --seconds, leave the field that heat2d-probe's passes leave, and
# bad command lines end the job with status 2 and rank 0's reason before any
# MPI work, also when rank 0 starts late (the table is
# ../common/rejected_options.txt, shared with the probe; ../common/help_test.sh
# checks --help).
# Nothing here checks speed.
#
#   bench_test.sh [PART...]   PART: record, digests, options (default: all)
# CTest runs each part as a test of its own, side by side.
source "$(dirname "$0")/../../lib/check.sh"
source "$(dirname "$0")/../common/rejections.sh"

# check_json NP NX NY PASSES WARMUP STANDING DEPTH PANEL [SECONDS]: the record
# in $work/out, whose field_standing should be STANDING (1 or 0), made in
# groups of DEPTH passes with panels of PANEL columns, of PASSES timed passes
# or, given SECONDS, of a sample of --seconds SECONDS (whole groups); prints
# what is wrong.
check_json() {
    python3 - "$work/out" "$@" <<'PY'
import json, math, os, re, statistics, subprocess, sys

path, np, nx, ny, passes, warmup, standing, depth, panel = sys.argv[1], *map(int, sys.argv[2:10])
seconds = float(sys.argv[10]) if len(sys.argv) > 10 else None
lines = [l for l in open(path).read().split("\n") if l]
if len(lines) != 1:
    sys.exit(f"expected one line on stdout, got {len(lines)}")
d = json.loads(lines[0])
# The record's keys, in order: the run, its passes, the slowest rank, the
# memory, in cache, the estimate, the load, the per-rank arrays.
keys = """tool schema host cpu cores mpi_library compiler build version commit tree build_type
    flags kernel_path timestamp ranks nx ny passes warmup_passes group_depth panel_columns
    field_standing
    pass_seconds_median pass_seconds_mean pass_seconds_max glups effective_gbs exchange_share
    step_seconds_rank_median step_seconds_rank_max slowest_step_rank step_imbalance
    exchange_share_min_rank least_exchange_rank
    step_interior_seconds_rank_median step_bands_seconds_rank_median
    exchange_seconds_rank_median slowest_step_interior_seconds slowest_step_bands_seconds
    slowest_step_exchange_seconds step_bound_seconds_rank_median slowest_step_bound_seconds
    step_bound_ratio_rank_median slowest_step_bound_ratio slowest_step_median_bound_ratio
    step_imbalance_bound step_imbalance_rest
    floor floor_ratio percent_of_floor read_gbs read_floor_seconds read_floor_ratio
    copy_gbs_normal copy_gbs_nontemporal copy_floor_seconds copy_floor_ratio
    cache_step_glups_finite cache_step_glups_nan cache_group_glups_nan cache_step_glups_alone
    slowest_step_cache_step_glups slowest_step_cache_step_glups_alone vector_width fma_ns
    arithmetic_floor_ns_per_cell arithmetic_floor_ratio_finite arithmetic_floor_ratio_nan
    arithmetic_floor_ratio_group divide_ns divider_floor_ratio cache_subnormals
    setup_seconds sample_target_seconds sample_seconds sample_too_short
    pass_seconds_trimmed_mean trimmed_passes passes_over_2x_median passes_over_5x_median
    passes_over_10x_median full_run_passes full_run_seconds_estimate full_run_seconds_low
    full_run_seconds_high full_run_seconds_untrimmed full_run_floor_seconds
    other_cpu_cores free_cores machine_busy host_ranks steal_cores steal_busy load_seconds
    rank_step_seconds rank_interior_seconds rank_bands_seconds rank_exchange_seconds
    rank_step_bound_seconds rank_step_bound_ratio rank_cache_step_glups_nan
    rank_cache_step_glups_alone""".split()
problems = []
if list(d) != keys:
    if sorted(d) != sorted(keys):
        sys.exit(f"keys: missing {set(keys) - set(d)}, extra {set(d) - set(keys)}")
    at = next(i for i, (a, b) in enumerate(zip(d, keys)) if a != b)
    sys.exit(f"keys out of order: '{list(d)[at]}' where '{keys[at]}' belongs")

def want(ok, what):
    if not ok:
        problems.append(f"{what} (record: {lines[0]})")

want(d["tool"] == "heat2d-bench" and d["schema"] == 7, "tool and schema")
for k in ("host", "cpu", "mpi_library", "compiler", "version", "build_type"):
    want(isinstance(d[k], str) and d[k] != "", f"{k} is a non-empty string")
want(d["build"] == ("portable" if d["kernel_path"] == "portable" else "native"), "build")
# The build as the program's --version describes it.
version = subprocess.run([os.environ["HEAT2D_BENCH"], "--version"], capture_output=True,
                         text=True).stdout
source = ("commit unknown" if d["commit"] == "unknown" else f"commit {d['commit']}"
          if d["tree"] == "unknown" else f"commit {d['commit']}, {d['tree']} tree")
want(version == f"heat2d-bench {d['version']} ({source})\n"
     f"build: {d['build_type']}, {d['compiler']}, {d['flags']}; kernel path: {d['kernel_path']}\n"
     and d["tree"] in ("clean", "modified", "unknown")
     and d["kernel_path"] in ("avx512", "avx2", "portable")
     and "-ffp-contract=off" in d["flags"].split(), "the build, as --version gives it")
want(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", d["timestamp"]) is not None, "timestamp")
for k, v in (("ranks", np), ("nx", nx), ("ny", ny), ("warmup_passes", warmup),
             ("group_depth", depth), ("panel_columns", panel)):
    want(type(d[k]) is int and d[k] == v, f"{k} == {v}")
if seconds is None:
    want(d["passes"] == passes and d["sample_target_seconds"] is None, f"passes == {passes}")
else:
    passes = d["passes"]
    want(type(passes) is int and passes >= depth and passes % depth == 0,
         "a sample of whole groups")
    want(d["sample_target_seconds"] == seconds, f"sample_target_seconds == {seconds}")
want(type(d["cores"]) is int and d["cores"] >= 1, "cores")
rank_ids = ("slowest_step_rank", "least_exchange_rank")
for k in rank_ids:
    want(type(d[k]) is int and 0 <= d[k] < np, f"{k} is a rank")
want(d["field_standing"] is bool(standing), f"field_standing is {bool(standing)}")
for k in ("machine_busy", "steal_busy", "sample_too_short"):
    want(d[k] in (True, False), f"{k} is a boolean")
for k in ("trimmed_passes", "free_cores", "cache_subnormals"):
    want(type(d[k]) is int and d[k] >= 0, f"{k} is a count")
arrays = [k for k in keys if k.startswith("rank_")]
for k in arrays:
    want(type(d[k]) is list and len(d[k]) == np and
         all(type(v) in (int, float) and math.isfinite(v) and v >= 0 for v in d[k]),
         f"{k} holds a number per rank")
# A plain pass's interior ends where it starts: no less than none.
at_least_none = ("other_cpu_cores", "step_interior_seconds_rank_median",
                 "slowest_step_interior_seconds", "steal_cores")
tail = ("passes_over_2x_median", "passes_over_5x_median", "passes_over_10x_median")
want(all(0 <= d[k] <= 1 for k in tail) and d[tail[0]] >= d[tail[1]] >= d[tail[2]],
     "the tail: fractions, fewer passes beyond larger multiples")
for k in at_least_none:
    want(type(d[k]) in (int, float) and d[k] >= 0, f"{k} >= 0")
want(d["floor"] == ("read" if standing else "copy"), "floor fits the field")
want(d["vector_width"] in (1, 2, 4, 8), "vector_width is a vector's doubles")
not_real = (rank_ids + ("field_standing", "floor", "vector_width", "sample_target_seconds",
                        "trimmed_passes", "free_cores", "machine_busy", "steal_busy",
                        "sample_too_short", "cache_subnormals", "host_ranks")
            + at_least_none + tail + tuple(arrays))
real = [k for k in keys[keys.index("pass_seconds_median"):] if k not in not_real]
for k in real:
    want(type(d[k]) in (int, float) and math.isfinite(d[k]) and d[k] > 0, f"{k} > 0")
if problems:
    sys.exit("\n".join(problems))

def close(a, b):
    return math.isclose(a, b, rel_tol=1e-9)

cells = np * (nx + 1) * ny
median = d["pass_seconds_median"]
want(d["pass_seconds_max"] >= median, "max pass >= median pass")
want(d["pass_seconds_max"] >= d["pass_seconds_mean"], "max pass >= mean pass")
want(0 <= d["exchange_share"] <= 1, "0 <= exchange_share <= 1")
want(0 <= d["exchange_share_min_rank"] <= d["exchange_share"], "least share <= overall share")
want(d["step_seconds_rank_max"] >= d["step_seconds_rank_median"], "slowest step >= median step")
want(close(d["step_imbalance"], d["step_seconds_rank_max"] / d["step_seconds_rank_median"]),
     "step_imbalance = slowest / median step")
want(d["step_seconds_rank_max"] <= d["pass_seconds_max"], "a step fits in a pass")
# Each step lies inside its pass, after an exchange that takes time, so a
# rank's median step is below its median pass; the longest span holds the
# longest pass, and at least half the passes of the rank with the longest
# median (rounding aside).
want(d["step_seconds_rank_max"] < median, "slowest median step < largest median pass")
mean = d["pass_seconds_mean"]
want(mean * passes >= d["pass_seconds_max"] * (1 - 1e-12), "longest span >= longest pass")
want(mean >= median / 2 * (1 - 1e-12), "mean pass >= half the largest median pass")
want(close(d["glups"], cells / median / 1e9), "glups = cells / median")
want(close(d["effective_gbs"], 24 * cells / median / 1e9), "effective_gbs = 24 bytes per cell")
# The floors: 8 bytes per cell at the read bandwidth, 24 at the better copy;
# the headline is the one that fits the field.
read_floor = d["read_floor_seconds"]
want(close(read_floor, 8 * cells / (d["read_gbs"] * 1e9)), "read floor = 8 bytes * cells / read")
want(close(d["read_floor_ratio"], median / read_floor), "read_floor_ratio = median / read floor")
best = max(d["copy_gbs_normal"], d["copy_gbs_nontemporal"])
copy_floor = d["copy_floor_seconds"]
want(close(copy_floor, 24 * cells / (best * 1e9)), "copy floor = 24 bytes * cells / best copy")
want(close(d["copy_floor_ratio"], median / copy_floor), "copy_floor_ratio = median / copy floor")
headline = d["read_floor_ratio"] if standing else d["copy_floor_ratio"]
want(close(d["floor_ratio"], headline), "floor_ratio = the ratio to the fitting floor")
want(close(d["percent_of_floor"], 100 / d["floor_ratio"]), "percent_of_floor = 100 / floor_ratio")
# In cache, the plain step on each field and the group path against the
# arithmetic floor, 21 vector operations per vector of cells at the FMA rate,
# and the finite field against the divider.
arithmetic = d["arithmetic_floor_ns_per_cell"]
want(close(arithmetic, 21 / d["vector_width"] * d["fma_ns"]),
     "arithmetic floor = 21 / vector width * FMA ns")
for field, rate in (("finite", "cache_step_glups_finite"), ("nan", "cache_step_glups_nan"),
                    ("group", "cache_group_glups_nan")):
    cell_ns = 1 / d[rate]
    want(close(d[f"arithmetic_floor_ratio_{field}"], cell_ns / arithmetic),
         f"arithmetic_floor_ratio_{field} = {rate}'s ns per cell / arithmetic floor")
cell = 1 / (d["cache_step_glups_finite"] * 1e9)
want(close(d["divider_floor_ratio"], cell / (4 * d["divide_ns"] * 1e-9)),
     "divider_floor_ratio = finite in-cache cell time / 4 divisions")
# The estimate at the trimmed mean pass, which drops at most 1 pass in 200,
# its spread from the quarters, and the untrimmed one at the mean pass.
run = lambda pass_seconds: d["setup_seconds"] + 999999 * pass_seconds
want(close(d["full_run_seconds_estimate"], run(d["pass_seconds_trimmed_mean"])),
     "estimate = setup + 999999 trimmed mean passes")
want(close(d["full_run_seconds_untrimmed"], run(d["pass_seconds_mean"])),
     "untrimmed estimate = setup + 999999 mean passes")
want(d["trimmed_passes"] <= passes // 200, "at most 1 pass in 200 trimmed")
want(d["full_run_seconds_low"] <= d["full_run_seconds_high"], "the spread's low <= its high")
# The floor: half the full run's passes over the block at the fastest
# in-cache rate; a pass of the sample, exchange and all, is far slower.
fastest = max(d["cache_step_glups_finite"], d["cache_step_glups_nan"], d["cache_group_glups_nan"])
want(close(d["full_run_floor_seconds"], 0.5 * 999999 * (nx + 1) * ny / (fastest * 1e9)),
     "floor = half of 999999 passes over the block at the fastest in-cache rate")
want(d["full_run_floor_seconds"] < d["full_run_seconds_estimate"], "floor < the estimate")
want(close(d["sample_seconds"], mean * passes), "sample = the longest span")
want(d["host_ranks"] == np, "every rank on rank 0's host")
want(d["free_cores"] == max(d["cores"] - np, 0), "free cores = cores - ranks on one host")
want(d["machine_busy"] == (d["other_cpu_cores"] > d["free_cores"] + 0.5),
     "busy = the others beyond the free cores by half a core")
want(d["steal_busy"] == (d["steal_cores"] > 0.5), "the host took cores = steal beyond half a core")
# The load is read over rank 0's timed passes and over at least 2 ticks of
# the system's clock per core, however short the sample (another rank's span
# can reach past rank 0's by its waits); a sample of fewer passes than a
# group, or under 10 ticks, is too short to trust.
tick = 1 / os.sysconf("SC_CLK_TCK")
want(d["load_seconds"] >= 2 * d["cores"] * tick, "the load's span: 2 ticks per core at least")
want(d["sample_too_short"] == (passes < depth or d["sample_seconds"] < 10 * tick),
     "too short: fewer passes than a group or under 10 ticks")
want(d["full_run_passes"] == 999999, "the full run's passes")
want(d["cache_subnormals"] == 0, "no subnormal value in the in-cache blocks")
# The slowest step's rank and its parts, against the per-rank figures; its
# bound, the block at its own in-cache speed on the standing field.
steps = d["rank_step_seconds"]
slow = d["slowest_step_rank"]
want(steps[slow] == max(steps) == d["step_seconds_rank_max"], "the slowest step's rank")
want(close(d["step_seconds_rank_median"], statistics.median(steps)), "the median step")
for part in ("interior", "bands", "exchange"):
    ranks = d[f"rank_{part}_seconds"]
    name = "exchange_seconds_rank_median" if part == "exchange" else f"step_{part}_seconds_rank_median"
    want(d[f"slowest_step_{part}_seconds"] == ranks[slow] and close(d[name], statistics.median(ranks)),
         f"the {part} of the slowest rank and of the median")
bounds = d["rank_step_bound_seconds"]
if standing:
    want(all(close(b, (nx + 1) * ny / (g * 1e9)) for b, g in zip(bounds, d["rank_cache_step_glups_nan"])),
         "each bound = the block's cells at the rank's own NaN step speed")
want(d["slowest_step_bound_seconds"] == bounds[slow], "the slowest rank's bound")
want(close(d["step_bound_seconds_rank_median"], statistics.median(bounds)), "the median bound")
want(close(d["slowest_step_bound_ratio"], steps[slow] / bounds[slow]), "slowest step / its bound")
want(close(d["slowest_step_median_bound_ratio"], steps[slow] / d["step_bound_seconds_rank_median"]),
     "slowest step / the median bound")
want(close(d["step_bound_ratio_rank_median"],
           d["step_seconds_rank_median"] / d["step_bound_seconds_rank_median"]),
     "median step / median bound")
want(close(d["step_imbalance_bound"], bounds[slow] / d["step_bound_seconds_rank_median"]),
     "the core's part of the imbalance")
want(close(d["step_imbalance_rest"], d["step_imbalance"] / d["step_imbalance_bound"]),
     "the rest of the imbalance")
want(all(close(r, s / b) for r, s, b in zip(d["rank_step_bound_ratio"], steps, bounds)),
     "each rank's step over its bound")
alone = d["rank_cache_step_glups_alone"]
want(close(d["cache_step_glups_alone"], 1 / statistics.median([1 / g for g in alone])) and
     d["slowest_step_cache_step_glups_alone"] == alone[slow] and
     d["slowest_step_cache_step_glups"] == d["rank_cache_step_glups_nan"][slow],
     "the in-cache step alone: the median of ranks and the slowest step's rank's")
if problems:
    sys.exit("\n".join(problems))
PY
}

# sample_args SAMPLE: the bench's options for a sample of SAMPLE timed passes,
# or of about N seconds for a SAMPLE of Ns, in $sample_args; check_json's
# passes and seconds for it in $check_sample.
sample_args() {
    if [[ $1 == *s ]]; then
        sample_args=(--seconds "${1%s}")
        check_sample=(-1 "${1%s}")
    else
        sample_args=(--passes "$1")
        check_sample=("$1")
    fi
}

# record: the JSON record and the summary for people.
check_record() {
    # The JSON record, at two rank counts, with the default warm-up (after which
    # the tiny field, NaN by pass 125 or so, stands still) and a short one; in
    # plain passes (heat2d's choice for so small a block), in groups over whole
    # rows (the default panel is wider than 64 columns) and in groups of panels;
    # of 5 timed passes, or of a sample of a fraction of a second.
    while read -r np warmup standing depth panel sample option; do
        what="json np=$np warm-up $warmup sample $sample $option"
        sample_args "$sample"
        # shellcheck disable=SC2086 # split on purpose: a list of words
        launch "$np" "$HEAT2D_BENCH" --nx 8 --ny 64 "${sample_args[@]}" --json $option
        if [ "$status" -ne 0 ]; then
            fail "$what: exit status $status"
        elif ! check_json "$np" 8 64 "${check_sample[0]}" "$warmup" "$standing" "$depth" "$panel" \
            "${check_sample[@]:1}" >"$work/why" 2>&1; then
            cat "$work/why"
            fail "$what: record"
        else
            pass "$what"
        fi
    done <<'CASES'
2 200 1 1 0 5
3 7 0 1 0 5 --warmup=7
3 200 1 3 0 5 --depth 3
2 7 0 3 40 5 --warmup=7 --depth=3 --panel=40
3 200 1 3 0 0.3s --depth 3
CASES


    # The summary, for people: each headline figure with its label and unit
    # (check_json has the rest), a sample of 5 tiny passes said to be too short,
    # and nothing that looks like the JSON record; --per-rank adds the slowest
    # rank's step and a line per rank.
    launch 3 "$HEAT2D_BENCH" --nx 8 --ny 64 --passes 5 --per-rank
    missing=""
    for label in "3 ranks, 9 x 64 cells per rank" "5 timed passes after 200 warm-up" \
        "median pass" "mean pass" "max pass" "step per rank" "GLUP/s" "exchange share" \
        "read only" "copy, normal" "copy, streaming" "pass / floor " \
        "(read floor: the field stood still" "plain passes" "step, finite " "step, NaN " \
        "group path, NaN " "arithmetic floor" "in cache / floor" "setup" "Slowest rank" \
        "step parts" "median of ranks: interior" "step bound" "step / bound" "imbalance" \
        "cache step alone" "Full run estimate" "spread" "no real run is shorter" "sample" "other processes" \
        "steal time" \
        "warning: the sample is too short to trust" "Per rank"; do
        grep -qF -- "$label" "$work/out" || missing="$missing '$label'"
    done
    if [ "$status" -ne 0 ]; then
        fail "summary: exit status $status"
    elif [ -n "$missing" ] || grep -q '^{' "$work/out"; then
        fail "summary: missing$missing"
    elif [ "$(sed -n '/^Per rank/,$p' "$work/out" | grep -cE '^ +[0-9]+ ')" -ne 3 ] ||
        ! sed -n '/^Per rank/,$p' "$work/out" | grep -qE '^ +2 +[0-9.]+ [mu]?s'; then
        fail "summary: not one line per rank, ranks 0 to 2"
    else
        pass "summary"
    fi
}

# digests: the field after the bench's passes.
check_digests() {
    # The bench's passes are heat2d's: after them every rank's field has the digest
    # that heat2d-probe gives after as many passes, and --digest leaves the JSON
    # record alone; in groups of passes (split in panels, the last group shorter,
    # a warm-up timed from a group's start) too, against the probe's plain
    # passes, and for a sample of --seconds, as many passes as the record says.
    # (The cases of a count stay short of the overflow to Inf and NaN, which
    # would hide a missed exchange.)
    while read -r np nx ny sample warmup depth panel option; do
        [ -n "$np" ] || continue
        what="digest np=$np nx=$nx ny=$ny sample $sample warm-up $warmup $option"
        sample_args "$sample"
        # shellcheck disable=SC2086 # split on purpose: a list of words
        launch "$np" "$HEAT2D_BENCH" --nx "$nx" --ny "$ny" "${sample_args[@]}" --warmup "$warmup" \
            --digest --json $option
        run=$(sed -n 's/^heat2d-bench: digests after \([0-9]*\) passes$/\1/p' "$work/err")
        grep -E '^rank [0-9]+ digest ' "$work/err" >"$work/bench-digests"
        if [ "$status" -ne 0 ] || [ -z "$run" ]; then
            fail "$what: exit status $status, no digest header"
            continue
        fi
        if ! check_json "$np" "$nx" "$ny" "${check_sample[0]}" "$warmup" 0 "$depth" "$panel" \
            "${check_sample[@]:1}" >"$work/why" 2>&1; then
            cat "$work/why"
            fail "$what: record"
            continue
        fi
        passes=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["passes"])' "$work/out")
        launch "$np" "$HEAT2D_PROBE" --nx "$nx" --ny "$ny" --passes "$run"
        if [ "$status" -ne 0 ] || [ "$(wc -l <"$work/out")" -ne "$np" ]; then
            fail "$what: probe failed"
        elif [ "$run" -ne $((warmup + passes)) ]; then
            fail "$what: $run passes run"
        elif ! diff "$work/out" "$work/bench-digests" >"$work/diff"; then
            cat "$work/diff"
            fail "$what: digests differ from the probe's after $run passes"
        else
            pass "$what ($run passes)"
        fi
    done <<'CASES'
3 5 9 4 3 1 0
2 7 12 40 3 1 0
2 6 10 5 0 1 0
3 9 80 21 3 4 32 --depth 4 --panel 32
2 9 80 21 40 4 32 --depth 4 --panel 32
3 9 80 0.2s 3 4 32 --depth 4 --panel 32
CASES
}

# options: bad command lines, and a job of one rank.
check_options() {
    check_rejections bench "$HEAT2D_BENCH" heat2d-bench
}

parts=("$@")
[ ${#parts[@]} -ne 0 ] || parts=(record digests options)
for part in "${parts[@]}"; do
    case $part in
    record) check_record ;;
    digests) check_digests ;;
    options) check_options ;;
    *) fail "no part '$part' (record, digests, options)" ;;
    esac
done
finish
