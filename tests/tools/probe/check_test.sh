# shellcheck shell=bash
# heat2d-probe --check, the pre-run check, as a job's ranks run it: it passes
# on this build at 2 to 5 ranks, its JSON report has every key scripts read,
# its facts are the ranks' own and its reference was compiled with flags of
# its own; a stand-in known-digest file with one digest changed after the
# passes fails, and with the initial field's (level 0) changed too is said
# as another math library's and passes; none for the job's size, a malformed
# one or none at all is said as such and passes; a build that computes other
# bits on one rank (HEAT2D_PROBE_FAULTY) fails with status 1 and names the
# rank; one rank is refused.
source "$(dirname "$0")/../../lib/check.sh"
cases="short-last-group ragged-panel overflow-plain overflow-groups full-run-plan"
for var in HEAT2D_PROBE HEAT2D_PROBE_FAULTY HEAT2D_KNOWN_DIGESTS_FILE; do
    [ -n "${!var:-}" ] || { fail "\$$var is not set"; finish; }
done

# report_is WHAT PYTHON-CONDITIONS: the JSON report in $work/out, r, meets
# every condition (one per line); names those it does not.
report_is() {
    local what=$1 conditions=$2
    if ! python3 - "$work/out" "$conditions" >"$work/why" 2>&1 <<'PY'; then
import json, sys
text = open(sys.argv[1]).read()
lines = text.splitlines()
assert len(lines) == 1, f"{len(lines)} lines on stdout, not one JSON line"
r = json.loads(lines[0])
conditions = [c.strip() for c in sys.argv[2].splitlines() if c.strip()]
failed = [c for c in conditions if not eval(c, {"r": r})]
for c in failed:
    print("not true:", c)
sys.exit(1 if failed else 0)
PY
        cat "$work/why"
        fail "$what"
    else
        pass "$what"
    fi
}

# The keys and kinds of the report, the same for every job here.
shape='
sorted(r) == sorted(["tool", "check_schema", "ranks", "reference", "known", "known_file", "cases", "rank_info", "full_run_bytes_per_rank", "memory", "build", "reference_build", "mpi_library", "seconds"])
r["tool"] == "heat2d-probe" and r["check_schema"] == 3
[c["name"] for c in r["cases"]] == "'"$cases"'".split()
all(sorted(c) == sorted(["name", "nx", "ny", "passes", "depth", "panel", "reference", "known", "known_initial", "differing_ranks", "known_differing_ranks", "known_initial_differing_ranks"]) for c in r["cases"])
all(c["passes"] >= 130 for c in r["cases"] if c["name"].startswith("overflow"))
any(c["depth"] > 1 and c["panel"] > 0 and c["ny"] % c["panel"] != 0 for c in r["cases"])
[c["depth"] for c in r["cases"] if c["name"] == "overflow-plain"] == [1]
[r2["rank"] for r2 in r["rank_info"]] == list(range(r["ranks"]))
len({r2["pid"] for r2 in r["rank_info"]}) == r["ranks"]
all(list(r2) == ["rank", "host", "pid", "cpus", "mem_available_bytes", "cgroup_memory_limit_bytes", "cgroup_memory_usage_bytes", "cores", "cpu_quota_cores", "host_facts"] for r2 in r["rank_info"])
all(r2["cores"] and all(isinstance(c, str) and c for c in r2["cores"]) for r2 in r["rank_info"])
all(r2["cpu_quota_cores"] is None or r2["cpu_quota_cores"] > 0 for r2 in r["rank_info"])
all(list(r2["host_facts"]) == ["cpu", "cpus_online", "cores_online", "l2_bytes_per_core", "memory_bytes", "os", "kernel"] for r2 in r["rank_info"])
all(r2["host_facts"] == r["rank_info"][0]["host_facts"] for r2 in r["rank_info"] if r2["host"] == r["rank_info"][0]["host"])
all(0 < r2["host_facts"]["cores_online"] <= r2["host_facts"]["cpus_online"] for r2 in r["rank_info"])
all(isinstance(r2["mem_available_bytes"], int) and r2["mem_available_bytes"] > 0 for r2 in r["rank_info"])
all(r2["cgroup_memory_limit_bytes"] is None or r2["cgroup_memory_limit_bytes"] > 0 for r2 in r["rank_info"])
all(r2["cgroup_memory_usage_bytes"] is None or r2["cgroup_memory_usage_bytes"] > 0 for r2 in r["rank_info"])
[h["host"] for h in r["memory"]] == sorted({r2["host"] for r2 in r["rank_info"]}, key=[r2["host"] for r2 in r["rank_info"]].index)
all(list(h) == ["host", "ranks", "bytes_per_rank", "needed_bytes", "available_bytes", "cgroup_room_bytes", "fits", "short_of"] for h in r["memory"])
sum(h["ranks"] for h in r["memory"]) == r["ranks"]
all(h["bytes_per_rank"] == r["full_run_bytes_per_rank"] and h["needed_bytes"] == h["ranks"] * h["bytes_per_rank"] for h in r["memory"])
all(h["available_bytes"] == min(r2["mem_available_bytes"] for r2 in r["rank_info"] if r2["host"] == h["host"]) for h in r["memory"])
sorted(r["build"]) == sorted(["version", "commit", "tree", "build_type", "compiler", "flags", "kernel_path"])
sorted(r["reference_build"]) == ["compiler", "flags"] and r["reference_build"]["compiler"] == r["build"]["compiler"]
r["reference_build"]["flags"].split()[:3] == ["-O2", "-ffp-contract=off", "-fno-fast-math"]
not any(f.startswith(("-march", "-O3", "-ffast-math", "-Ofast")) for f in r["reference_build"]["flags"].split())
r["mpi_library"] != "" and 0 < r["seconds"] < 60
'

host=$(hostname)
run_for 30 "$HEAT2D_PROBE" --version
version=$(head -n 1 "$work/out")
build_line=$(sed -n 2p "$work/out")
for np in 2 3 5; do
    launch "$np" "$HEAT2D_PROBE" --check --json
    [ "$status" -eq 0 ] || fail "np=$np --check --json: exit status $status"
    # The rows of a block of the full job at np ranks, both grids of them.
    grids=$((2 * (10000 / np + 3) * 10000 * 8))
    report_is "np=$np --check --json: keys, cases and ranks" "$shape
        r[\"ranks\"] == $np
        r[\"reference\"] == \"match\" and r[\"known\"] == \"match\"
        r[\"known_file\"] == \"$HEAT2D_KNOWN_DIGESTS_FILE\"
        all(c[\"reference\"] == c[\"known\"] == c[\"known_initial\"] == \"match\" for c in r[\"cases\"])
        all(c[\"differing_ranks\"] == c[\"known_differing_ranks\"] == c[\"known_initial_differing_ranks\"] == [] for c in r[\"cases\"])
        all(r2[\"host\"] == \"$host\" for r2 in r[\"rank_info\"])
        $grids < r[\"full_run_bytes_per_rank\"] < $grids + 10**7"
    # The build named is the one --version names.
    report_is "np=$np --json: the build of --version" "
        \"heat2d-probe \" + r[\"build\"][\"version\"] + \" (commit \" + r[\"build\"][\"commit\"] + \", \" + r[\"build\"][\"tree\"] + \" tree)\" == \"$version\"
        \"build: \" + r[\"build\"][\"build_type\"] + \", \" + r[\"build\"][\"compiler\"] + \", \" + r[\"build\"][\"flags\"] + \"; kernel path: \" + r[\"build\"][\"kernel_path\"] == \"$build_line\""
done

# The cores each rank may use, as the launcher left them within a mask of
# two.
if [ "$(nproc --all)" -ge 2 ]; then
    # shellcheck disable=SC2086 # split on purpose: a list of words
    run_for 120 taskset -c 0,1 $HEAT2D_LAUNCH ${HEAT2D_NP_FLAG:--np} 2 "$HEAT2D_PROBE" --check --json
    cores01=$(cat /sys/devices/system/cpu/cpu[01]/topology/thread_siblings_list 2>/dev/null |
        sort -u | paste -sd' ')
    report_is "under taskset -c 0,1: each rank's cpus within 0-1, its cores those of 0 and 1" "
        all(r2[\"cpus\"] in (\"0\", \"1\", \"0,1\", \"0-1\") for r2 in r[\"rank_info\"])
        all(set(r2[\"cores\"]) <= set(\"${cores01:-0 1}\".split()) for r2 in r[\"rank_info\"])"
fi

# The human lines: one per case, one per rank, the memory and the verdict.
launch 3 "$HEAT2D_PROBE" --check
if [ "$status" -ne 0 ]; then
    fail "np=3 --check: exit status $status"
elif [ "$(grep -c ': reference match, known match, known level 0 match$' "$work/out")" -ne "$(wc -w <<<"$cases")" ]; then
    fail "np=3 --check: not every case matched the reference and the known digests"
elif [ "$(grep -c "^  rank [0-2]: $host, pid [0-9]*, cpus " "$work/out")" -ne 3 ]; then
    fail "np=3 --check: not one line per rank"
elif ! grep -q '^full run at 3 ranks: 0\.5[0-9] GB per rank' "$work/out" ||
    ! grep -q '^passed (.*): every rank computed the serial reference.s bits in every case; they are the known digests\.$' "$work/out"; then
    fail "np=3 --check: the full run's memory or the verdict"
else
    pass "np=3 --check: the human lines"
fi

# Stand-in known digests, found beside a copy of the probe in a prefix of its
# own: one digest changed (rank 1 of the 150-pass grid at 3 ranks), then the
# same rank's initial field (level 0) too; none for 3 ranks, a malformed
# line, no file.
prefix=$work/prefix
mkdir -p "$prefix/bin" "$prefix/share/heat2d"
cp "$(readlink -f "$HEAT2D_PROBE")" "$prefix/bin/heat2d-probe"
stand_in=$prefix/share/heat2d/known-digests
awk '$1 == "17x203x150" && $2 == 3 { $4 = "0123456789abcdef" } { print }' \
    "$HEAT2D_KNOWN_DIGESTS_FILE" >"$stand_in"
launch 3 "$prefix/bin/heat2d-probe" --check --json
[ "$status" -eq 1 ] || fail "one known digest changed after the passes: exit status $status, not 1"
report_is "one known digest changed after the passes: known differs for its grid's cases alone, on rank 1" "
    r[\"reference\"] == \"match\" and r[\"known\"] == \"differ\"
    r[\"known_file\"] == \"$stand_in\"
    {c[\"name\"]: (c[\"known\"], c[\"known_differing_ranks\"]) for c in r[\"cases\"] if c[\"known\"] != \"match\"} == {\"overflow-plain\": (\"differ\", [1]), \"overflow-groups\": (\"differ\", [1])}
    all(c[\"known_initial\"] == \"match\" for c in r[\"cases\"])
    all(c[\"reference\"] == \"match\" and c[\"differing_ranks\"] == [] for c in r[\"cases\"])"
launch 3 "$prefix/bin/heat2d-probe" --check
if [ "$status" -eq 1 ] && grep -q "^FAILED .*ranks 1 in overflow-plain, overflow-groups differ from the known digests, while the initial field (level 0) is the known one on every rank" "$work/out" &&
    ! grep -q "another math library's last bit" "$work/out"; then
    pass "one known digest changed after the passes: FAILED, the difference starting in the passes"
else
    fail "one known digest changed after the passes: status $status, or the verdict does not say where it starts"
fi

awk '$1 ~ /^17x203x(0|150)$/ && $2 == 3 { $4 = "0123456789abcdef" } { print }' \
    "$HEAT2D_KNOWN_DIGESTS_FILE" >"$stand_in"
launch 3 "$prefix/bin/heat2d-probe" --check --json
[ "$status" -eq 0 ] || fail "the initial field's known digest changed too: exit status $status, not 0"
report_is "the initial field's known digest changed too: known initial, level 0 differing on rank 1" "
    r[\"reference\"] == \"match\" and r[\"known\"] == \"initial\"
    {c[\"name\"]: (c[\"known_initial\"], c[\"known_initial_differing_ranks\"]) for c in r[\"cases\"] if c[\"known_initial\"] != \"match\"} == {\"overflow-plain\": (\"differ\", [1]), \"overflow-groups\": (\"differ\", [1])}"
launch 3 "$prefix/bin/heat2d-probe" --check
if [ "$status" -ne 0 ] || ! grep -q "^passed .*the known digests differ (ranks 1 in overflow-plain, overflow-groups), and the initial field (level 0) already differs .*another math library's last bit" "$work/out" ||
    grep -q FAILED "$work/out"; then
    fail "the initial field's known digest changed too: the verdict does not say another math library's last bit"
else
    pass "the initial field's known digest changed too: said as another math library's last bit, status 0"
fi

awk '$2 != 3' "$HEAT2D_KNOWN_DIGESTS_FILE" >"$stand_in"
launch 3 "$prefix/bin/heat2d-probe" --check --json
[ "$status" -eq 0 ] || fail "no known digests for 3 ranks: exit status $status, not 0"
report_is "no known digests for 3 ranks: known none" "
    r[\"reference\"] == \"match\" and r[\"known\"] == \"none\"
    all(c[\"known\"] == \"none\" for c in r[\"cases\"])"
launch 3 "$prefix/bin/heat2d-probe" --check
if grep -q '; no known digests for 3 ranks (.* has 2 to 128 ranks)\.$' "$work/out"; then
    pass "no known digests for 3 ranks: said so with the file's range"
else
    fail "no known digests for 3 ranks: not said so"
fi

first_row=$(grep -n -m 1 '^[0-9]' "$HEAT2D_KNOWN_DIGESTS_FILE" | cut -d: -f1)
sed "${first_row}s/ [0-9a-f]*\$/ xyz/" "$HEAT2D_KNOWN_DIGESTS_FILE" >"$stand_in"
launch 2 "$prefix/bin/heat2d-probe" --check
if [ "$status" -eq 0 ] && grep -q "no known digests to compare with: $stand_in:$first_row: not 'GRID P DIGESTS'\.$" "$work/out"; then
    pass "a malformed known-digest file: said where, status 0"
else
    fail "a malformed known-digest file: status $status, or not said where"
fi
rm "$stand_in"
launch 2 "$prefix/bin/heat2d-probe" --check --json
report_is "no known-digest file: known none, no file" "
    r[\"reference\"] == \"match\" and r[\"known\"] == \"none\" and r[\"known_file\"] is None"

# Other bits on rank 1: status 1, the reference differs there in every case.
launch 3 "$HEAT2D_PROBE_FAULTY" --check --json
[ "$status" -eq 1 ] || fail "a rank computing other bits: exit status $status, not 1"
report_is "a rank computing other bits: reference differs on rank 1 in every case" "
    r[\"reference\"] == \"differ\" and r[\"known\"] == \"differ\"
    all(c[\"known_initial\"] == \"match\" for c in r[\"cases\"])
    all(c[\"reference\"] == \"differ\" and c[\"differing_ranks\"] == [1] for c in r[\"cases\"])"
launch 3 "$HEAT2D_PROBE_FAULTY" --check
if [ "$status" -eq 1 ] && grep -q '^FAILED (.*): ranks 1 in short-last-group, .* computed other bits than the serial reference' "$work/out"; then
    pass "a rank computing other bits: FAILED, naming the rank"
else
    fail "a rank computing other bits: status $status, or no FAILED line naming rank 1"
fi

# One rank is not a job heat2d can run.
launch 1 "$HEAT2D_PROBE" --check
if [ "$status" -eq 2 ] && grep -q 'needs at least 2 ranks, not 1' "$work/err" && [ ! -s "$work/out" ]; then
    pass "one rank: refused, status 2"
else
    fail "one rank: status $status, or not refused"
fi
finish
