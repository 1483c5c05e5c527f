# scripts/run-heat2d with a stand-in launcher, pre-run check and bench (no
# real run; the script, scripts/run-record and the record are the real
# code): what reaches the launcher, standard output holding only the report
# line, the check's outcome and the memory it reports, the estimate from the
# bench's record (its spread, its trim, a busy machine's warning) and
# progress lines on standard error (rewritten in place on a terminal only),
# the end line with the run's time against the estimate, the record and its
# verdict for each reason a result does not count, the slots counted from
# the CPU affinity, a hostfile or a Slurm allocation, the job's exit status
# passed through, refused command lines and settings, and a stop by signal
# or Ctrl-C that leaves no process of the job behind.
source "$(dirname "$0")/../lib/check.sh"
source "$(dirname "$0")/../lib/record.sh"
run_heat2d="$(cd "$(dirname "$0")/../.." && pwd)/scripts/run-heat2d"
fake="$work/fake"
mkdir -p "$fake"
report='It took me 1234.000000 clicks (1.234000 seconds).'

# The launcher: logs each launch (its arguments, quoted) and its process
# group, hands a heat2d-probe or heat2d-bench its arguments (and the rank
# count in FAKE_NP), and plays heat2d: a line on standard error, a wait in a
# child process, the report line, then the exit status or signal asked for.
cat >"$fake/mpirun" <<'EOF'
#!/usr/bin/env bash
if [ "$1" = --version ]; then
    printf '%s\n' "${FAKE_VERSION:-mpirun (Open MPI) 4.1.4}"
    exit 0
fi
printf '%q ' "$@" >>"$FAKE_DIR/launches"
echo >>"$FAKE_DIR/launches"
ps -o pgid= -p $$ | tr -d ' ' >"$FAKE_DIR/pgid"
for ((k = 1; k <= $#; k++)); do
    if [ "${!k}" = -np ]; then
        j=$((k + 1))
        export FAKE_NP=${!j}
    fi
    if [[ ${!k} == */heat2d-bench || ${!k} == */heat2d-probe ]]; then
        exec "${@:k}"
    fi
done
echo "fake heat2d: a warning of the MPI library" >&2
sleep "${FAKE_SLEEP:-1}"
[ -n "${FAKE_NO_REPORT:-}" ] || echo "It took me 1234.000000 clicks (1.234000 seconds)."
[ -n "${FAKE_SIGNAL:-}" ] && kill -s "$FAKE_SIGNAL" $$
exit "${FAKE_STATUS:-0}"
EOF
# The bench: a progress line, then $FAKE_RECORD or a record of a quiet
# machine whose estimate is 7371.5 s, from 7000.4 to 7700.6 s.
cat >"$fake/heat2d-bench" <<'EOF'
#!/usr/bin/env bash
echo "heat2d-bench: warm-up pass 64 of 150 (5 s)" >&2
[ -n "${FAKE_BENCH_STATUS:-}" ] && exit "$FAKE_BENCH_STATUS"
quiet='{"tool": "heat2d-bench", "ranks": 2, "passes": 8152, "pass_seconds_trimmed_mean": 0.00737, "trimmed_passes": 3, "setup_seconds": 1.5, "full_run_seconds_estimate": 7371.5, "full_run_seconds_low": 7000.4, "full_run_seconds_high": 7700.6, "other_cpu_cores": 0.1, "free_cores": 13, "machine_busy": false}'
echo "${FAKE_RECORD:-$quiet}"
EOF
# The pre-run check: heat2d-probe --check --json's record for FAKE_NP ranks
# on this host, rank r on core r (FAKE_CPUS: the cores of each rank), with
# this host's memory (FAKE_MEM_AVAILABLE, FAKE_CGROUP_LIMIT: other figures);
# FAKE_REFERENCE and FAKE_KNOWN: what the digests did; exit 0 or 1 as the
# real one does.
cat >"$fake/heat2d-probe" <<'EOF'
#!/usr/bin/env bash
if [ "$1" = --version ]; then
    echo "heat2d-probe 1.0.0 (stand-in)"
    exit 0
fi
[ "$*" = "--check --json" ] || exit 2
read -r -a cpus <<<"${FAKE_CPUS:-}"
avail=${FAKE_MEM_AVAILABLE:-$(awk '/^MemAvailable:/ { print $2 * 1024 }' /proc/meminfo)}
info=""
for ((r = 0; r < ${FAKE_NP:-2}; r++)); do
    info+="${info:+, }{\"rank\": $r, \"host\": \"$(hostname)\", \"pid\": $$, \"cpus\": \"${cpus[r]:-$r}\", \"mem_available_bytes\": $avail, \"cgroup_memory_limit_bytes\": ${FAKE_CGROUP_LIMIT:-null}, \"cgroup_memory_usage_bytes\": 1000}"
done
reference=${FAKE_REFERENCE:-match}
known=${FAKE_KNOWN:-match}
echo "{\"tool\": \"heat2d-probe\", \"check_schema\": 1, \"ranks\": ${FAKE_NP:-2}, \"reference\": \"$reference\", \"known\": \"$known\", \"cases\": [{\"name\": \"overflow\", \"nx\": 5, \"ny\": 12, \"passes\": 150, \"depth\": 1, \"panel\": 0, \"reference\": \"$reference\", \"known\": \"$known\", \"differing_ranks\": [1], \"known_differing_ranks\": [2]}], \"rank_info\": [$info], \"full_run_bytes_per_rank\": 866000000, \"build\": {\"version\": \"1.0.0\", \"kernel\": \"stand-in\"}, \"mpi_library\": \"stand-in MPI\", \"seconds\": 0.5}"
[ "$reference" = match ]
EOF
printf '#!/bin/sh\nexit 99\n' >"$fake/heat2d"
chmod +x "$fake"/*
results="$work/runs.jsonl"
# Every run's temporary files go here, which must be empty once it ends.
mkdir "$work/tmp"
export FAKE_DIR=$fake HEAT2D_RUN_PROGRAMS=$fake HEAT2D_RUN_LAUNCHER=$fake/mpirun HEAT2D_RESULTS=$results \
    TMPDIR=$work/tmp
# The cores this shell may run on: the slots the script counts.
cores=$(/usr/bin/python3 -c 'import os; print(len(os.sched_getaffinity(0)))')

# run ARGS...: the script with FAKE_* from the caller; out, err, status and
# the launches in $work, the record appended to $results.
run() {
    rm -f "$fake/launches" "$fake/pgid"
    timeout 60 "$run_heat2d" "$@" </dev/null >"$work/out" 2>"$work/err"
    status=$?
    touch "$fake/launches"
}

# The note a verdict ends with when other work or the virtual machine's host
# took cores over the run, as on a shared test machine it may.
busy_note='( \(busy machine: [^)]*(\(steal time\))?[^)]*\))?$'

# leftovers: live processes still in the last job's process group (a killed
# child may stay a zombie until init reaps it; it runs nothing).
leftovers() {
    [ -s "$fake/pgid" ] || return 1
    ps -e -o pid=,pgid=,stat= | awk -v g="$(cat "$fake/pgid")" '$2 == g && $3 !~ /^Z/ { print $1; n++ } END { exit !n }'
}

# A normal run on a pipe: the check, the bench at the same ranks and
# launcher options, then the job; the report line alone on standard output;
# one line before and one after, no progress line, no carriage return.
run 2 --mca btl 'self,vader' --tag-output
check_line="-np 2 --mca btl self\\,vader --tag-output $fake/heat2d-probe --check --json "
bench_line="-np 2 --mca btl self\\,vader --tag-output $fake/heat2d-bench --seconds 60 --json "
job_line="-np 2 --mca btl self\\,vader --tag-output $fake/heat2d "
if [ "$status" -ne 0 ]; then
    fail "normal run: status $status"
elif [ "$(cat "$work/out")" != "$report" ]; then
    fail "normal run: standard output is not the report line alone"
elif [ "$(sed -n 1p "$fake/launches")" != "$check_line" ] ||
    [ "$(sed -n 2p "$fake/launches")" != "$bench_line" ] ||
    [ "$(sed -n 3p "$fake/launches")" != "$job_line" ] || [ "$(wc -l <"$fake/launches")" -ne 3 ]; then
    cat "$fake/launches"
    fail "normal run: launches differ from the check, the bench, then the job, each with the options after N"
else
    pass "normal run: the check, the bench, then the job, with the options after N; stdout the report line"
fi
missing=""
for want in "heat2d on 2 ranks \\($cores slots: the cores this process may run on" 'Open MPI 4\.1\.4' "build: $fake" \
    '^run-heat2d: pre-run check: every rank matched the serial reference \(2 ranks, 1 case, 0\.5 s\)$' \
    "estimate: 2 h 2 min for the whole run \\(1 h 56 min to 2 h 8 min over the sample's quarters; 999,999 passes at 0\\.00737 s, 3 of 8152 passes trimmed, setup 1\\.5 s\\); expected end about [A-Z][a-z]{2} [0-9]{2} [A-Z][a-z]{2} [0-9]{2}:[0-9]{2}" \
    '^run-heat2d: (no timed full run of this kind of machine|on this kind of machine)' \
    '^run-heat2d: started ' '^run-heat2d: finished after [0-9]+ s \(estimate 2 h 2 min, actual / estimate 0\.00\), exit status 0$' \
    "^run-heat2d: record: appended to $results\$" '^fake heat2d: a warning'; do
    grep -Eq -- "$want" "$work/err" || missing+=" [$want]"
done
if [ -n "$missing" ]; then
    fail "normal run: standard error lacks$missing"
elif grep -q $'\r' "$work/err" || grep -q 'running:' "$work/err"; then
    fail "normal run: a progress line on a pipe"
elif grep -q 'machine is busy' "$work/err"; then
    fail "normal run: a warning about a quiet machine"
elif [ "$(grep -c 'started\|finished' "$work/err")" -ne 2 ]; then
    fail "normal run: not one line at the start and one at the end"
elif ! tail -n 1 "$work/err" | grep -Eq "^run-heat2d: verdict: the result counts$busy_note"; then
    fail "normal run: the last line is not the verdict that the result counts"
else
    pass "normal run: ranks, slots, library, build, check, estimate, start and end lines, the verdict last"
fi
if leftovers >/dev/null; then
    fail "normal run: processes of the job left behind"
fi

# The record of that run: its schema and every field as the run gave it.
host=$(hostname)
if problems=$(record_is 'r["record"] == "heat2d-run" and r["schema"] == 1 and r["runner"] == "run-heat2d"' \
    "r['ranks'] == 2 and r['slots'] == $cores and r['slots_source'].startswith('the cores this process')" \
    'r["oversubscribed"] is False' \
    "r['hosts'] == ['$host'] and r['ranks_per_host'] == {'$host': 2}" \
    "r['rank_cores'] == [{'rank': 0, 'host': '$host', 'cpus': '0'}, {'rank': 1, 'host': '$host', 'cpus': '1'}]" \
    'r["placement_source"].startswith("the pre-run check")' \
    'r["check"]["outcome"] == "match" and r["check"]["reference"] == "match" and r["check"]["status"] == 0' \
    'r["version"] == "heat2d-probe 1.0.0 (stand-in)" and r["build"] == {"version": "1.0.0", "kernel": "stand-in"}' \
    'r["mpi_library"] == "stand-in MPI" and r["launcher_version"] == "Open MPI 4.1.4"' \
    "r['launcher'] == '$fake/mpirun' and r['command'] == '$fake/mpirun -np 2 --mca btl self,vader --tag-output $fake/heat2d'" \
    'r["slurm_job_id"] is None and r["slurm_nodelist"] is None' \
    'r["estimate"]["seconds"] == 7371.5 and r["estimate"]["low_seconds"] == 7000.4 and r["estimate"]["high_seconds"] == 7700.6' \
    'r["estimate"]["pass_seconds"] == 0.00737 and r["estimate"]["trimmed_passes"] == 3 and r["estimate"]["passes"] == 8152' \
    'r["exit_status"] == 0 and r["stopped_by"] is None and r["report_line"] == "It took me 1234.000000 clicks (1.234000 seconds)."' \
    'r["clicks"] == 1234.0 and r["seconds"] == 1.234 and r["actual_over_estimate"] == round(1.234 / 7371.5, 3)' \
    'r["start"].endswith("Z") and r["end"] >= r["start"] and 1 <= r["elapsed_seconds"] <= 10' \
    "r['machine']['host'] == '$host' and r['machine']['cores_allowed'] == $cores and r['machine']['memory_bytes'] > 0" \
    'r["machine"]["cpu"] != "" and "l2_bytes_per_core" in r["machine"] and "virtual_machine" in r["machine"]' \
    "r['memory'] == [{'host': '$host', 'ranks': 2, 'bytes_per_rank': 866000000, 'available_bytes': r['memory'][0]['available_bytes'], 'cgroup_room_bytes': None, 'basis': \"the pre-run check's figures\"}]" \
    'r["other_cpu_cores"] >= 0 and r["steal_cores"] >= 0 and r["job_cpu_basis"] == "the job'"'"'s own CPU time"' \
    'r["verdict"] == {"counts": True, "failed": [], "reasons": [], "busy": r["verdict"]["busy"], "text": r["verdict"]["text"]}'); then
    pass "record: schema, placement, check, build, estimate, report, times, machine, memory, load, verdict"
else
    echo "$problems"
    tail -n 1 "$results"
    fail "record of a normal run"
fi

# Records are appended, never overwritten.
run --no-estimate 2
if [ "$status" -eq 0 ] && [ "$(wc -l <"$results")" -eq 2 ] &&
    record_is 'r["estimate"] is None and r["actual_over_estimate"] is None' >/dev/null; then
    pass "a second run appends its record"
else
    fail "a second run: status $status, $(wc -l <"$results") record(s)"
fi

# The verdict for each reason a result does not count: case | environment |
# arguments | status | record checks | text of the verdict line. Three ranks
# get their slots from a Slurm allocation, on any machine.
three="SLURM_JOB_ID=1 SLURM_TASKS_PER_NODE=3"
while IFS='|' read -r what vars args want checks line; do
    [ -n "$what" ] || continue
    eval "vars=($vars)"
    # shellcheck disable=SC2086
    env "${vars[@]}" "$run_heat2d" $args </dev/null >"$work/out" 2>"$work/err"
    status=$?
    verdict=$(tail -n 1 "$work/err")
    eval "checks=($checks)"
    if [ "$status" -ne "$want" ]; then
        fail "$what: status $status, not $want"
    elif ! problems=$(record_is 'r["verdict"]["counts"] is False' "${checks[@]}"); then
        echo "$problems"
        fail "$what: the record"
    elif ! grep -Eq -- "^run-heat2d: verdict: the result does not count: $line$busy_note" <<<"$verdict"; then
        fail "$what: the last line is '$verdict'"
    else
        pass "$what: does not count"
    fi
done <<CASES
a killed rank|FAKE_SIGNAL=KILL FAKE_NO_REPORT=1|--no-estimate 2|137|'r["verdict"]["failed"] == ["job"]' 'r["exit_status"] == 137 and r["report_line"] is None'|the job ended with status 137, without its report line
status 3 after the report|FAKE_STATUS=3|--no-estimate 2|3|'r["verdict"]["failed"] == ["job"]' 'r["report_line"] is not None'|the job ended with status 3, its report line
oversubscribed||--no-estimate $((cores + 1)) --oversubscribe|0|'r["verdict"]["failed"] == ["cores"]' 'r["oversubscribed"] is True'|not every rank had a core to itself: $((cores + 1)) ranks on $cores slots \(--oversubscribe\)
other bits|FAKE_REFERENCE=differ|2|1|'r["verdict"]["failed"] == ["job", "check"]' 'r["check"]["outcome"] == "differ"' 'r["exit_status"] is None'|the job did not run; the pre-run check computed other bits than the serial reference: overflow \(rank\(s\) 1\)
ranks bound to one core|$three FAKE_CPUS='0 0 1-2'|--no-estimate 3|0|'r["verdict"]["failed"] == ["cores"]'|not every rank had a core to itself: ranks 0, 1 of $host were bound to core 0
three ranks on two cores|$three FAKE_CPUS='4-5 4-5 4-5'|--no-estimate 3|0|'r["verdict"]["failed"] == ["cores"]'|not every rank had a core to itself: $host ran 3 ranks on 2 core\(s\) \(4-5\)
four ranks on three cores in two sets|SLURM_JOB_ID=1 SLURM_TASKS_PER_NODE=5 FAKE_MEM_AVAILABLE=100000000000 FAKE_CPUS='0-1 1-2 0-1 1-2 5-8'|--no-estimate 5|0|'r["verdict"]["failed"] == ["cores"]'|not every rank had a core to itself: ranks 0, 1, 2, 3 of $host were bound to cores 0-2
no check||--no-check --no-estimate 2|0|'r["verdict"]["failed"] == ["check", "cores"]' 'r["check"] is None and r["rank_cores"] == []'|the pre-run check was skipped \(--no-check\); not every rank had a core to itself: the placement is not known without the pre-run check
CASES

# What the check found, beyond the verdict: the run stopped before the bench
# and the job on other bits; a difference from the shipped digests alone is
# another library's last bit and the run goes on.
FAKE_REFERENCE=differ run 2
if [ "$status" -eq 1 ] && [ "$(wc -l <"$fake/launches")" -eq 1 ] && [ ! -s "$work/out" ] &&
    grep -q '^run-heat2d: the run stops before its hours' "$work/err"; then
    pass "other bits: the run stops after the check"
else
    cat "$fake/launches"
    fail "other bits: status $status"
fi
FAKE_KNOWN=differ run --no-estimate 2
if [ "$status" -eq 0 ] && grep -q "pre-run check: the digests shipped with the program differ in overflow (rank(s) 2): another math library's last bit, not a failure" "$work/err" &&
    tail -n 1 "$work/err" | grep -Eq "^run-heat2d: verdict: the result counts$busy_note" &&
    record_is 'r["check"]["known"] == "differ" and r["check"]["known_differing"] == ["overflow (rank(s) 2)"]' >/dev/null; then
    pass "shipped digests differ alone: said as another library's last bit; the result counts"
else
    fail "shipped digests differ: status $status"
fi

# Memory: the ranks of a host against what it has and its cgroup's room,
# refused with the figures before the estimate; nothing but the check ran.
while IFS='|' read -r what vars want; do
    [ -n "$what" ] || continue
    rm -f "$fake/launches"
    # shellcheck disable=SC2086
    env $vars "$run_heat2d" 2 </dev/null >"$work/out" 2>"$work/err"
    status=$?
    if [ "$status" -eq 1 ] && grep -q -- "$want" "$work/err" && grep -q "do not fit" "$work/err" &&
        ! grep -q 'estimating' "$work/err" && [ "$(grep -c heat2d-probe "$fake/launches")" -eq 1 ] &&
        [ "$(wc -l <"$fake/launches")" -eq 1 ]; then
        pass "memory: $what refused with the figures before the estimate"
    else
        fail "memory: $what: status $status"
    fi
done <<CASES
too little memory|FAKE_MEM_AVAILABLE=1500000000|run-heat2d: out of memory: $host: 2 rank(s) x 826 MiB = 1,652 MiB needed, 1,431 MiB memory available
a cgroup's limit|FAKE_CGROUP_LIMIT=1000001000|run-heat2d: out of memory: $host: 2 rank(s) x 826 MiB = 1,652 MiB needed, 954 MiB room left in its cgroup's limit
CASES

# Other records: a busy machine's warning, the steal, a sample the bench
# calls too short, a sample without a spread, and a record without an
# estimate (the job runs all the same).
quiet='"tool": "heat2d-bench", "ranks": 2, "passes": 8152, "pass_seconds_trimmed_mean": 0.00737, "trimmed_passes": 0, "setup_seconds": 1.5'
while IFS='|' read -r what record want; do
    [ -n "$what" ] || continue
    FAKE_RECORD="{$quiet, $record}" run 2
    if [ "$status" -eq 0 ] && grep -Eq -- "$want" "$work/err" && [ "$(cat "$work/out")" = "$report" ]; then
        pass "record with $what"
    else
        fail "record with $what: status $status, no line like '$want'"
    fi
done <<'CASES'
a busy machine|"full_run_seconds_estimate": 7371.5, "full_run_seconds_low": 7000.4, "full_run_seconds_high": 7700.6, "other_cpu_cores": 2.34, "free_cores": 0, "machine_busy": true|^run-heat2d: warning: the machine is busy: other processes took 2\.3 cores during the estimate, beyond the 0 that the job leaves free;
steal time|"full_run_seconds_estimate": 7371.5, "full_run_seconds_low": 7000.4, "full_run_seconds_high": 7700.6, "other_cpu_cores": 0.1, "free_cores": 13, "machine_busy": false, "steal_cores": 1.26|^run-heat2d: warning: the virtual machine's host took 1\.3 cores during the estimate \(steal time\)
a sample too short|"full_run_seconds_estimate": 7371.5, "full_run_seconds_low": 7000.4, "full_run_seconds_high": 7700.6, "other_cpu_cores": 0.1, "free_cores": 13, "machine_busy": false, "sample_too_short": true|^run-heat2d: warning: heat2d-bench says its sample was too short to trust$
no spread|"full_run_seconds_estimate": 7371.5, "full_run_seconds_low": null, "full_run_seconds_high": null, "other_cpu_cores": 0.1, "free_cores": 13, "machine_busy": false|estimate: 2 h 2 min for the whole run \(no spread; 999,999 passes at 0\.00737 s, 0 of 8152 passes trimmed
no estimate|"full_run_seconds_estimate": null, "full_run_seconds_low": null, "full_run_seconds_high": null, "other_cpu_cores": 0.1, "free_cores": 13, "machine_busy": false|heat2d-bench failed \(status 0\): no estimate; running the job all the same
CASES

# How far a minute's estimate has held on this kind of machine, from the
# records of full runs in the results file (and the kept ones of the docs).
/usr/bin/python3 - "$results" <<'PY'
import json, sys
lines = open(sys.argv[1]).read().splitlines()
r = json.loads(lines[0])
for ratio in (1.3, 1.12):
    with open(sys.argv[1], "a") as out:
        out.write(json.dumps(dict(r, actual_over_estimate=ratio)) + "\n")
PY
run 2
# (On a machine of a kind in docs/full-runs.jsonl, its runs count too.)
if [ "$status" -eq 0 ] && grep -Eq "^run-heat2d: on this kind of machine \(.*, [0-9]+ cores\) full runs took 1\.12 to 1\.30 x their estimate \([23] run\(s\) in (.*, )?$results\)\$" "$work/err"; then
    pass "estimate: how far it held, from the kept records"
else
    fail "estimate: no line of how far it held"
fi

# The end line sets the run's time against the estimate: here one of 2 s for
# a job of a second or two, whatever the two took.
FAKE_RECORD="{$quiet, \"full_run_seconds_estimate\": 2.2, \"full_run_seconds_low\": 1.9, \"full_run_seconds_high\": 2.4, \"other_cpu_cores\": 0.1, \"free_cores\": 13, \"machine_busy\": false}" run 2
end=$(sed -nE 's/^run-heat2d: finished after ([0-9]+) s \(estimate 2 s, actual \/ estimate ([0-9.]+)\), exit status 0$/\1 \2/p' "$work/err")
read -r took ratio <<<"$end"
if [ -n "$ratio" ] && [ "$ratio" = "$(awk -v t="$took" 'BEGIN { printf "%.2f", t / 2 }')" ]; then
    pass "end line: actual $took s / estimate 2 s = $ratio"
else
    fail "end line: '$end'"
fi

# --no-estimate, before N or just after it: no bench, no estimate.
for args in "--no-estimate 2" "2 --no-estimate"; do
    # shellcheck disable=SC2086
    run $args
    if [ "$status" -eq 0 ] && [ "$(sed -n 2p "$fake/launches")" = "-np 2 $fake/heat2d " ] &&
        [ "$(wc -l <"$fake/launches")" -eq 2 ] && ! grep -q 'estimat' "$work/err" &&
        grep -q 'finished after' "$work/err"; then
        pass "$args: the check and the job alone"
    else
        cat "$fake/launches"
        fail "$args: status $status"
    fi
done
# --no-check, before N or after it, and --results FILE: no check; the record
# where it was asked for.
for args in "--no-check --results $work/other.jsonl 2" "2 --results=$work/other.jsonl --no-check --no-estimate"; do
    # shellcheck disable=SC2086
    run $args
    if [ "$status" -eq 0 ] && ! grep -q heat2d-probe "$fake/launches" &&
        grep -q '^run-heat2d: warning: no pre-run check (--no-check): the result will not count' "$work/err" &&
        [ "$(wc -l <"$work/other.jsonl")" -eq 1 ]; then
        pass "$args: no check, the record in the file asked for"
    else
        cat "$fake/launches"
        fail "$args: status $status"
    fi
    rm -f "$work/other.jsonl"
done

# A results file whose name begins with a dash is a name like any other, for
# the estimate's kept runs and for the record.
(cd "$work" && timeout 60 "$run_heat2d" --results -dash.jsonl 2 </dev/null >"$work/out" 2>"$work/err")
status=$?
if [ "$status" -eq 0 ] && [ "$(wc -l <"$work/-dash.jsonl" 2>/dev/null)" = 1 ] &&
    grep -q '^run-heat2d: estimate: 2 h 2 min' "$work/err" && ! grep -q 'error: argument' "$work/err"; then
    pass "--results -dash.jsonl: the estimate and the record"
else
    fail "--results -dash.jsonl: status $status"
fi
rm -f -- "$work/-dash.jsonl"

# The results file's default place, with neither HEAT2D_RESULTS nor
# --results: under XDG_DATA_HOME, else under HOME.
for vars in "-u XDG_DATA_HOME HOME=$work/home" "HOME=$work/home XDG_DATA_HOME=$work/data"; do
    rm -rf "$work/home" "$work/data"
    # shellcheck disable=SC2086
    env -u HEAT2D_RESULTS $vars "$run_heat2d" --no-estimate 2 </dev/null >"$work/out" 2>"$work/err"
    status=$?
    file=$work/home/.local/share/heat2d/runs.jsonl
    [[ $vars == *XDG_DATA_HOME=* ]] && file=$work/data/heat2d/runs.jsonl
    if [ "$status" -eq 0 ] && [ "$(wc -l <"$file" 2>/dev/null)" = 1 ] &&
        grep -q "record: appended to $file\$" "$work/err"; then
        pass "default results file with $vars: $file"
    else
        fail "default results file with $vars: status $status, no $file"
    fi
done
rm -rf "$work/home" "$work/data"

# The sample's length in decimal, leading zeros and all.
HEAT2D_ESTIMATE_SECONDS=08 run 2
if [ "$status" -eq 0 ] && [ "$(sed -n 2p "$fake/launches")" = "-np 2 $fake/heat2d-bench --seconds 8 --json " ] &&
    grep -q 'passes for about 8 s after its warm-up (about 28 s;' "$work/err"; then
    pass "HEAT2D_ESTIMATE_SECONDS=08: a sample of 8 s"
else
    cat "$fake/launches"
    fail "HEAT2D_ESTIMATE_SECONDS=08: status $status"
fi

# A failing bench leaves the job to run without an estimate.
FAKE_BENCH_STATUS=1 run 2
if [ "$status" -eq 0 ] && [ "$(wc -l <"$fake/launches")" -eq 3 ] &&
    grep -q 'heat2d-bench failed' "$work/err" && [ "$(cat "$work/out")" = "$report" ]; then
    pass "failing bench: the job runs without an estimate"
else
    fail "failing bench: status $status"
fi

# The job's exit status, a signal's included, is the script's.
while read -r what env expected; do
    [ -n "$what" ] || continue
    # shellcheck disable=SC2086
    env $env "$run_heat2d" --no-estimate 2 </dev/null >"$work/out" 2>"$work/err"
    status=$?
    if [ "$status" -eq "$expected" ] && grep -q "exit status $expected\$" "$work/err"; then
        pass "exit status: $what gives $expected"
    else
        fail "exit status: $what gives $status, not $expected"
    fi
done <<'CASES'
zero     FAKE_STATUS=0      0
non-zero FAKE_STATUS=3      3
signal   FAKE_SIGNAL=KILL   137
CASES

# Slots: N beyond them refused unless --oversubscribe, which then reaches
# Open MPI's launcher on every launch (and never MPICH's, which has no such
# flag); the default N is the slots; where they come from: the CPU
# affinity (not nproc, which follows OMP_NUM_THREADS), a hostfile in either
# form, a host list, a Slurm allocation.
printf 'node1 slots=2\n# a comment\nnode2 max_slots=4 slots=1\n' >"$work/hosts.openmpi"
printf 'node1:2\nnode2\n' >"$work/hosts.hydra"
while IFS='|' read -r what version prefix args want oversubscribed line; do
    [ -n "$what" ] || continue
    rm -f "$fake/launches"
    # shellcheck disable=SC2086
    FAKE_VERSION=$version env $prefix "$run_heat2d" $args </dev/null >"$work/out" 2>"$work/err"
    status=$?
    touch "$fake/launches"
    if [ "$status" -ne "$want" ]; then
        fail "slots, $what: status $status, not $want"
    elif [ "$(grep -c -- --oversubscribe "$fake/launches")" -ne "$oversubscribed" ]; then
        cat "$fake/launches"
        fail "slots, $what: --oversubscribe given $(grep -c -- --oversubscribe "$fake/launches") times"
    elif ! grep -Eq -- "$line" "$work/err"; then
        fail "slots, $what: no line like '$line'"
    elif [ "$want" -ne 0 ] && [ -s "$fake/launches" ]; then
        fail "slots, $what: refused, but something was launched"
    else
        pass "slots, $what"
    fi
done <<CASES
within the cores|mpirun (Open MPI) 4.1.4||--no-estimate $cores|0|0|heat2d on $cores ranks \($cores slots: the cores this process may run on \(its CPU affinity\)\)
beyond the cores|mpirun (Open MPI) 4.1.4||--no-estimate $((cores + 1))|2|0|^run-heat2d: $((cores + 1)) ranks, but there are $cores slots: the cores this process may run on
beyond, --oversubscribe|mpirun (Open MPI) 4.1.4||--no-estimate $((cores + 1)) --oversubscribe|0|2|^run-heat2d: warning: $((cores + 1)) ranks on $cores slots \(--oversubscribe\): the result will not count
--oversubscribe before N|mpirun (Open MPI) 4.1.4||--oversubscribe $((cores + 1))|0|3|heat2d on $((cores + 1)) ranks
MPICH, --oversubscribe|HYDRA build details:||--no-estimate $((cores + 1)) --oversubscribe|0|0|heat2d on $((cores + 1)) ranks
OMP_NUM_THREADS=1, the default N|mpirun (Open MPI) 4.1.4|OMP_NUM_THREADS=1|--no-estimate|0|0|heat2d on $cores ranks \($cores slots
affinity of 2 cores, the default N|mpirun (Open MPI) 4.1.4|taskset -c 0,1|--no-estimate|0|0|heat2d on 2 ranks \(2 slots: the cores this process may run on
affinity of 2 cores, N = 3|mpirun (Open MPI) 4.1.4|taskset -c 0,1|--no-estimate 3|2|0|^run-heat2d: 3 ranks, but there are 2 slots: the cores this process may run on \(its CPU affinity\)$
affinity of 1 core, the default N|mpirun (Open MPI) 4.1.4|taskset -c 0|--no-estimate|2|0|^run-heat2d: the cores this process may run on \(its CPU affinity\): 1 slot\(s\), and heat2d needs at least 2 processes$
Open MPI hostfile of 3 slots, N = 4|mpirun (Open MPI) 4.1.4||4 --hostfile $work/hosts.openmpi|2|0|^run-heat2d: 4 ranks, but there are 3 slots: slots of hostfile $work/hosts.openmpi \(2 hosts\)$
Open MPI hostfile, N = 3|mpirun (Open MPI) 4.1.4||--no-estimate 3 --hostfile $work/hosts.openmpi|0|0|heat2d on 3 ranks \(3 slots: slots of hostfile
Hydra hostfile of 3 slots, N = 4|HYDRA build details:||4 -f $work/hosts.hydra|2|0|^run-heat2d: 4 ranks, but there are 3 slots: slots of hostfile $work/hosts.hydra \(2 hosts\)$
host list of 3 slots, N = 4|mpirun (Open MPI) 4.1.4||4 --host node1:2,node2|2|0|^run-heat2d: 4 ranks, but there are 3 slots: slots of the host list node1:2,node2$
host list of 3 slots, N = 3|mpirun (Open MPI) 4.1.4||--no-estimate 3 -H node1:2,node2|0|0|heat2d on 3 ranks \(3 slots: slots of the host list node1:2,node2\)
a lone host, Open MPI: its cores|mpirun (Open MPI) 4.1.4||--no-estimate 4 --host node1|0|0|heat2d on 4 ranks \(unknown slots: host list node1 \(a lone host without a count has as many as its cores\)\)
a lone host, Hydra: one slot|HYDRA build details:||2 -hosts node1|2|0|^run-heat2d: 2 ranks, but there are 1 slots: slots of the host list node1$
Slurm allocation of 3 tasks, N = 4|mpirun (Open MPI) 4.1.4|SLURM_JOB_ID=7 SLURM_TASKS_PER_NODE=2,1|4|2|0|^run-heat2d: 4 ranks, but there are 3 slots: the tasks of Slurm job 7$
Slurm allocation of 4 tasks, the default N|mpirun (Open MPI) 4.1.4|SLURM_JOB_ID=7 SLURM_TASKS_PER_NODE=2(x2)|--no-estimate|0|0|heat2d on 4 ranks \(4 slots: the tasks of Slurm job 7\)
CASES

# Bad command lines and settings: status 2, a message that names what is
# wrong, nothing launched, nothing written.
mkdir "$work/partial"
ln -s "$fake/heat2d" "$work/partial/heat2d"
while IFS='|' read -r what vars want; do
    [ -n "$what" ] || continue
    eval "words=($vars)"
    rm -f "$fake/launches"
    env "${words[@]}" </dev/null >"$work/out" 2>"$work/err"
    status=$?
    touch "$fake/launches"
    if [ "$status" -eq 2 ] && grep -qF -- "$want" "$work/err" && [ ! -s "$fake/launches" ]; then
        pass "$what: refused"
    else
        fail "$what: status $status, no message '$want'"
    fi
done <<CASES
one process|"\$run_heat2d" 1|heat2d needs at least 2 processes, not 1
zero processes|"\$run_heat2d" 000|heat2d needs at least 2 processes, not 0
not a number|"\$run_heat2d" four|N must be a whole number of processes, not 'four'
an empty N|"\$run_heat2d" ""|N is empty
a negative N|"\$run_heat2d" -1|N must be a whole number of processes, at least 2, not '-1'
2^64 + 2, which bash would wrap to 2|"\$run_heat2d" 18446744073709551618|N=18446744073709551618: more ranks than the grid's 10,000 rows
more ranks than rows|"\$run_heat2d" --oversubscribe 10001|N=10001: more ranks than the grid's 10,000 rows
N and -np|"\$run_heat2d" 2 -np 4|'-np 4': the number of ranks is N
N and --np|"\$run_heat2d" 2 --mca btl self --np 4|'--np 4': the number of ranks is N
N and -n|"\$run_heat2d" 2 -n 4|'-n 4': the number of ranks is N
N and -c|"\$run_heat2d" 2 -c 4|'-c 4': the number of ranks is N
an option before N that is not ours|"\$run_heat2d" --hostfile hosts 4|unknown option '--hostfile' (mpirun options go after N)
--results without a file|"\$run_heat2d" 2 --results|--results needs a file name
a results file that cannot be written|"\$run_heat2d" --results /proc/heat2d-runs.jsonl 2|cannot append to the results file /proc/heat2d-runs.jsonl
an empty HEAT2D_RESULTS|HEAT2D_RESULTS= "\$run_heat2d" 2|HEAT2D_RESULTS is empty: name a results file
no HOME for the default results file|env -u HEAT2D_RESULTS -u HOME -u XDG_DATA_HOME "\$run_heat2d" 2|no results file: HOME is not set
a missing programs directory|HEAT2D_RUN_PROGRAMS=$work/none "\$run_heat2d" 2|HEAT2D_RUN_PROGRAMS=$work/none: no such directory
a programs directory without the probe|HEAT2D_RUN_PROGRAMS=$work/partial "\$run_heat2d" 2|HEAT2D_RUN_PROGRAMS=$work/partial holds no program heat2d-probe
a missing launcher|HEAT2D_RUN_LAUNCHER=$work/no-mpirun "\$run_heat2d" 2|HEAT2D_RUN_LAUNCHER=$work/no-mpirun: no such launcher
a bad sample length|HEAT2D_ESTIMATE_SECONDS=abc "\$run_heat2d" 2|HEAT2D_ESTIMATE_SECONDS=abc: whole seconds from 1 to 3600
a bad interval|HEAT2D_RUN_INTERVAL=0 "\$run_heat2d" 2|HEAT2D_RUN_INTERVAL=0: a number of seconds above 0
CASES

# A TMPDIR that does not exist: a message naming it, status 1, nothing
# launched and nothing written to / (where an unchecked mktemp would put the
# FIFOs).
before=$(ls -A /)
TMPDIR=$work/no-such-dir run 2
if [ "$status" -eq 1 ] && grep -q "cannot make a temporary directory in $work/no-such-dir (TMPDIR)" "$work/err" &&
    [ ! -s "$fake/launches" ] && [ "$(ls -A /)" = "$before" ]; then
    pass "a bad TMPDIR: refused, nothing written to /"
else
    fail "a bad TMPDIR: status $status"
fi

# SIGTERM to the script mid-run: the job and its children end, the script
# dies of the same signal, and the run's record says so.
rm -f "$fake/launches" "$fake/pgid"
FAKE_SLEEP=30 "$run_heat2d" --no-estimate 2 </dev/null >"$work/out" 2>"$work/err" &
script_pid=$!
for ((i = 0; i < 100; i++)); do
    [ -s "$fake/pgid" ] && grep -q -- '--check' "$fake/launches" && [ "$(wc -l <"$fake/launches")" -ge 2 ] && break
    sleep 0.1
done
sleep 0.3
kill -TERM "$script_pid"
wait "$script_pid"
status=$?
if [ "$status" -ne 143 ]; then
    fail "SIGTERM: status $status"
elif left=$(leftovers); then
    ps -o pid,pgid,args -p "$(tr '\n' , <<<"$left" | sed 's/,$//')"
    kill -KILL -- "-$(cat "$fake/pgid")"
    fail "SIGTERM: processes of the job left behind"
elif ! grep -q 'stopping the job' "$work/err" || ! grep -q 'stopped after' "$work/err"; then
    fail "SIGTERM: no stop message"
elif [ -n "$(ls -A "$work/tmp")" ]; then
    fail "SIGTERM: the temporary directory left behind: $(ls -A "$work/tmp")"
elif ! record_is 'r["stopped_by"] == "TERM" and r["exit_status"] == 143 and r["verdict"]["failed"] == ["job"]' >/dev/null ||
    ! tail -n 1 "$work/err" | grep -q '^run-heat2d: verdict: the result does not count: the job ended with status 143 (stopped by SIGTERM)'; then
    fail "SIGTERM: the record or the verdict"
else
    pass "SIGTERM: the job stopped, nothing left behind, the record says so"
fi

# On a terminal: standard error a pseudo-terminal, standard output a file.
# The progress line is rewritten in place; the job's own lines each start
# on a line of their own; Ctrl-C stops the job and clears the line.
/usr/bin/python3 - "$run_heat2d" "$work" "$fake" "$report" "$busy_note" <<'PY' >"$work/check" 2>&1
import fcntl, os, re, select, signal, subprocess, sys, termios, time
script, work, fake, report, busy_note = sys.argv[1:]
problems = []
def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        problems.append(what)

def on_terminal(args, env, interrupt_after=None, limit=30):
    """Runs the script with stdin and stderr on a new pty; returns its exit
    code (negative: signal), its standard output, and what the pty showed."""
    master, slave = os.openpty()
    out = open(os.path.join(work, "tty-out"), "w+b")
    p = subprocess.Popen([script] + args, stdin=slave, stdout=out, stderr=slave,
                         env={**os.environ, **env}, start_new_session=True,
                         preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(slave)
    shown, sent, deadline = b"", False, time.time() + limit
    while time.time() < deadline:
        if not select.select([master], [], [], 0.5)[0]:
            continue
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the pty closed: the script and all it started are gone
            break
        if not chunk:
            break
        shown += chunk
        if interrupt_after and not sent and shown.count(interrupt_after) >= 2:
            os.write(master, b"\x03")  # Ctrl-C, through the terminal's line discipline
            sent = True
    else:
        p.kill()
    code = p.wait()
    os.close(master)
    out.seek(0)
    return code, out.read().decode(), shown.decode(errors="replace")

code, out, shown = on_terminal(["2"], {"HEAT2D_RUN_INTERVAL": "0.3", "FAKE_SLEEP": "2"})
check(code == 0, f"terminal: exit status {code}")
check(out == report + "\n", "terminal: standard output holds the report line alone")
rewrites = re.findall(r"\r\x1b\[Krun-heat2d: running: (\d+):(\d\d):(\d\d) elapsed, about (\d+):(\d\d):(\d\d) left \(0 %\)", shown)
check(len(rewrites) >= 3, f"terminal: progress line rewritten in place ({len(rewrites)} times)")
# The bench's estimate, 7371.5 s, rounds to 7372: elapsed + left adds up to it.
sums = {3600 * (h + h2) + 60 * (m + m2) + s + s2 for h, m, s, h2, m2, s2 in
        (tuple(map(int, r)) for r in rewrites)}
check(sums == {7372}, f"terminal: elapsed + left = the estimate ({sums})")
check("\r\x1b[Kfake heat2d: a warning" in shown, "terminal: the job's own line clears the progress line first")
lines = shown.replace("\r\n", "\n").split("\n")
final = [l for l in lines if "finished after" in l]
last = [seg for seg in final[0].split("\r\x1b[K") if seg] if len(final) == 1 else []
check(len(last) >= 2 and final[0].startswith("\r\x1b[K") and "running:" in last[-2]
      and re.fullmatch(r"run-heat2d: finished after \d+ s \(estimate 2 h 2 min, actual / estimate 0\.00\), exit status 0", last[-1]),
      f"terminal: the end line takes the progress line's place ({final!r})")
check(re.match("run-heat2d: verdict: the result counts" + busy_note, lines[-2]) is not None,
      f"terminal: the verdict last ({lines[-2:]!r})")

code, out, shown = on_terminal(["--no-estimate", "2"], {"HEAT2D_RUN_INTERVAL": "0.2", "FAKE_SLEEP": "30"},
                               interrupt_after=b"running:")
check(code == -signal.SIGINT, f"Ctrl-C: the script ends by SIGINT (code {code})")
check(out == "", "Ctrl-C: no report line")
tail = shown.replace("\r\n", "\n").rstrip("\n").split("\n")[-4:]
check(len(tail) == 4 and tail[0].startswith("\r\x1b[K") and "SIGINT: stopping the job" in tail[0]
      and re.fullmatch(r"run-heat2d: stopped after \d+ s", tail[1]) is not None
      and tail[2].startswith("run-heat2d: record: appended to ")
      and tail[3].startswith("run-heat2d: verdict: the result does not count: the job ended with status 130 (stopped by SIGINT)"),
      f"Ctrl-C: the progress line cleared, then the stop lines, the record and the verdict ({tail!r})")
pgid = int(open(os.path.join(fake, "pgid")).read())
ps = subprocess.run(["ps", "-e", "-o", "pid=,pgid=,stat="], capture_output=True, text=True).stdout
left = [f[0] for f in map(str.split, ps.splitlines()) if int(f[1]) == pgid and not f[2].startswith("Z")]
for pid in left:
    os.kill(int(pid), signal.SIGKILL)
check(not left, f"Ctrl-C: no process of the job left behind ({left})")
sys.exit(1 if problems else 0)
PY
check_status=$?
cat "$work/check"
[ "$check_status" -eq 0 ] || fail "terminal cases"

# Every run's temporary directory went with it, whichever way it ended.
if [ -n "$(ls -A "$work/tmp")" ]; then
    fail "temporary files left behind: $(ls -A "$work/tmp" | paste -sd' ')"
else
    pass "no temporary file left behind by any run"
fi
finish
