# shellcheck shell=bash
# heat2d-run (scripts/runner/heat2d-run) with a stand-in launcher and
# stand-in programs (no real run; the runner, its rank meters and the
# record are the real code): what reaches the launcher, each program under
# its meter with the pinned SHA-256, standard output holding only the
# report line, the check's outcome and the memory it reports, the estimate
# from the bench's record (its spread, its trim, a busy machine's warning)
# and progress lines on standard error (rewritten in place on a terminal
# only), the end line with the run's time against the estimate, the record
# and its verdict for each reason a result does not count, the slots
# counted from the CPU affinity, a hostfile or a Slurm allocation, the
# job's exit status passed through, refused command lines and settings,
# the results file refused before anything starts (a FIFO never blocks)
# and a record that cannot be kept at the end, and a stop by signal or
# Ctrl-C that leaves no process of the job behind.
#
# Stand-ins carry no build stamp, so no run here counts: every verdict is
# one that does not, and the one that counts is a case of the verdict's
# own table (tests/runner/verdict_test.py).
source "$(dirname "$0")/../lib/check.sh"
source "$(dirname "$0")/../lib/record.sh"
heat2d_run="$(cd "$(dirname "$0")/../.." && pwd)/scripts/runner/heat2d-run"
fake="$work/fake"
mkdir -p "$fake"
report='It took me 1234.000000 clicks (1.234000 seconds).'

# The launcher: logs each launch (its arguments, quoted) and its process
# group, then starts the metered program once a rank (N from -np, -n or
# --ntasks=) with the rank in OMPI_COMM_WORLD_RANK and the rank count in
# FAKE_NP, each bound by taskset to its CPUs of FAKE_CPUS when given (else
# rank k to CPU k under --bind-to core), and exits with the greatest status
# of its ranks.
cat >"$fake/mpirun" <<'EOF'
#!/usr/bin/env bash
if [ "$1" = --version ]; then
    printf '%s\n' "${FAKE_VERSION:-mpirun (Open MPI) 4.1.4}"
    exit 0
fi
printf '%q ' "$@" >>"$FAKE_DIR/launches"
echo >>"$FAKE_DIR/launches"
ps -o pgid= -p $$ | tr -d ' ' >"$FAKE_DIR/pgid"
FAKE_WORDS="$*"
np=1
while [ $# -gt 0 ] && [ "${1##*/}" != rank-meter ]; do
    case $1 in
    -np | -n) np=$2 && shift ;;
    --ntasks=*) np=${1#*=} ;;
    esac
    shift
done
export FAKE_NP=$np
read -r -a cpus <<<"${FAKE_CPUS:-}"
# --bind-to core, and no FAKE_CPUS: rank k on CPU k, as a launcher binds.
if [ ${#cpus[@]} -eq 0 ] && [[ " $FAKE_WORDS " == *" --bind-to core "* ]]; then
    all=$(nproc --all)
    for ((k = 0; k < np; k++)); do cpus+=($((k % all))); done
fi
pids=()
for ((k = 0; k < np; k++)); do
    bind=()
    [ -n "${cpus[k]:-}" ] && bind=(taskset -c "${cpus[k]}")
    OMPI_COMM_WORLD_RANK=$k "${bind[@]}" "$@" &
    pids+=($!)
done
status=0
for p in "${pids[@]}"; do
    wait "$p"
    s=$?
    [ "$s" -gt "$status" ] && status=$s
done
exit "$status"
EOF
# The programs: the stand-in program of machine code (a rank meter runs no
# script) beside the script it runs for each. heat2d: a line on standard
# error, a wait, the report line from rank 0, then the exit status or
# signal asked for (FAKE_REPORT: another report line; FAKE_BREAK_RESULTS: a
# results file that becomes a directory meanwhile, so that the record cannot be kept at the end).
for name in heat2d heat2d-probe heat2d-bench; do
    ln -s "$HEAT2D_RUNNER_STAND_IN" "$fake/$name"
done
ln -s "$HEAT2D_RANK_METER" "$fake/rank-meter"
cat >"$fake/heat2d.sh" <<'EOF'
rank=$OMPI_COMM_WORLD_RANK
[ "$rank" = 0 ] && echo "fake heat2d: a warning of the MPI library" >&2
if [ "$rank" = 0 ] && [ -n "${FAKE_BREAK_RESULTS:-}" ]; then
    rm -f "$FAKE_BREAK_RESULTS" && mkdir "$FAKE_BREAK_RESULTS"
fi
sleep "${FAKE_SLEEP:-1}"
[ "$rank" = 0 ] && [ -z "${FAKE_NO_REPORT:-}" ] &&
    echo "${FAKE_REPORT:-It took me 1234.000000 clicks (1.234000 seconds).}"
[ -n "${FAKE_SIGNAL:-}" ] && kill -s "$FAKE_SIGNAL" $$
exit "${FAKE_STATUS:-0}"
EOF
# The bench: a progress line, then (rank 0) $FAKE_RECORD or a record of a
# quiet machine whose estimate is 7371.5 s, from 7000.4 to 7700.6 s.
cat >"$fake/heat2d-bench.sh" <<'EOF'
[ "$OMPI_COMM_WORLD_RANK" = 0 ] || exit 0
echo "heat2d-bench: warm-up pass 64 of 150 (5 s)" >&2
[ -n "${FAKE_BENCH_STATUS:-}" ] && exit "$FAKE_BENCH_STATUS"
quiet='{"tool": "heat2d-bench", "ranks": 2, "passes": 8152, "pass_seconds_trimmed_mean": 0.00737, "trimmed_passes": 3, "setup_seconds": 1.5, "full_run_seconds_estimate": 7371.5, "full_run_seconds_low": 7000.4, "full_run_seconds_high": 7700.6, "full_run_floor_seconds": 1.0, "other_cpu_cores": 0.1, "free_cores": 13, "machine_busy": false}'
echo "${FAKE_RECORD:-$quiet}"
EOF
# The pre-run check: from rank 0, heat2d-probe --check --json's record for
# FAKE_NP ranks on this host with this host's memory, in which they fit
# (FAKE_MEMORY: another verdict of this host's memory); FAKE_REFERENCE and
# FAKE_KNOWN: what the digests did; FAKE_CHECK_SCHEMA: a record of another
# schema; exit 0 or 1 as the real one does (FAKE_SWAP: below).
cat >"$fake/heat2d-probe.sh" <<'EOF'
[ "$*" = "--check --json" ] || exit 2
# FAKE_SWAP: heat2d is another file once the check has run (a rebuild
# between the check and the job), which the job's meters refuse.
if [ -n "${FAKE_SWAP:-}" ] && [ "$OMPI_COMM_WORLD_RANK" = 0 ]; then
    cp /bin/true "$FAKE_DIR/heat2d.new" && mv -f "$FAKE_DIR/heat2d.new" "$FAKE_DIR/heat2d"
fi
reference=${FAKE_REFERENCE:-match}
[ "$OMPI_COMM_WORLD_RANK" = 0 ] || { [ "$reference" = match ]; exit; }
avail=$(awk '/^MemAvailable:/ { print $2 * 1024 }' /proc/meminfo)
info=""
for ((r = 0; r < FAKE_NP; r++)); do
    info+="${info:+, }{\"rank\": $r, \"host\": \"$(hostname)\", \"pid\": $$, \"cpus\": \"$r\", \"mem_available_bytes\": $avail, \"cgroup_memory_limit_bytes\": null, \"cgroup_memory_usage_bytes\": 1000}"
done
memory=${FAKE_MEMORY:-"{\"host\": \"$(hostname)\", \"ranks\": $FAKE_NP, \"bytes_per_rank\": 866000000, \"needed_bytes\": $((FAKE_NP * 866000000)), \"available_bytes\": $avail, \"cgroup_room_bytes\": null, \"fits\": true, \"short_of\": []}"}
known=${FAKE_KNOWN:-match}
schema=${FAKE_CHECK_SCHEMA:-3}
case_known=$known
[ "$known" = initial ] && case_known=differ
echo "{\"tool\": \"heat2d-probe\", \"check_schema\": $schema, \"ranks\": $FAKE_NP, \"reference\": \"$reference\", \"known\": \"$known\", \"cases\": [{\"name\": \"overflow\", \"nx\": 5, \"ny\": 12, \"passes\": 150, \"depth\": 1, \"panel\": 0, \"reference\": \"$reference\", \"known\": \"$case_known\", \"differing_ranks\": [1], \"known_differing_ranks\": [2]}], \"rank_info\": [$info], \"full_run_bytes_per_rank\": 866000000, \"memory\": [$memory], \"reference_build\": {\"flags\": \"-O2\", \"compiler\": \"stand-in\"}, \"seconds\": 0.5}"
[ "$reference" = match ] && [ "$known" != differ ]
EOF
chmod +x "$fake/mpirun"
results="$work/runs.jsonl"
# Every run's temporary files go here, which must be empty once it ends.
mkdir "$work/tmp"
export FAKE_DIR=$fake HEAT2D_PROGRAMS=$fake HEAT2D_LAUNCHER=$fake/mpirun HEAT2D_RESULTS=$results \
    TMPDIR=$work/tmp
unset HEAT2D_RUN_LAUNCHER HEAT2D_RUN_PROGRAMS XDG_DATA_HOME
# The cores this shell may run on: the slots the runner counts (this
# machine's CPUs are cores of their own, or the count would be less).
cores=$(/usr/bin/python3 -c 'import os; print(len(os.sched_getaffinity(0)))')
threads=$(cat /sys/devices/system/cpu/cpu0/topology/thread_siblings_list 2>/dev/null)
if [[ $threads == *[,-]* ]]; then
    echo "note: this machine has hardware threads: the slots are its cores, fewer than its CPUs"
    cores=$(/usr/bin/python3 -B -c "import sys; sys.path.insert(0, '${heat2d_run%/*}'); from heat2d_run import slots; print(slots.local_slots('$HEAT2D_RANK_METER').count)")
fi
pin=$(sha256sum "$HEAT2D_RUNNER_STAND_IN" | cut -d' ' -f1)
meter="$fake/rank-meter"
host=$(hostname)

# run ARGS...: the runner with FAKE_* from the caller; out, err, status and
# the launches in $work, the record appended to $results.
run() {
    rm -f "$fake/launches" "$fake/pgid"
    timeout 60 "$heat2d_run" "$@" </dev/null >"$work/out" 2>"$work/err"
    status=$?
    touch "$fake/launches"
}

# metered LABEL PROGRAM ARGS...: how a launch line ends, quoted as the
# launcher logs it.
metered() {
    local label=$1 program=$2
    shift 2
    printf '%q ' "$meter" --sha256 "$pin" --label "$label" -- "$fake/$program" "$@"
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
# launcher options, then the job, each program under its meter; the report
# line alone on standard output; one line before and one after, no
# progress line, no carriage return.
run 2 --mca btl 'self,vader' --tag-output
opts="-np 2 --bind-to core --mca btl self\\,vader --tag-output"
check_line="$opts $(metered check heat2d-probe --check --json)"
bench_line="$opts $(metered estimate heat2d-bench --seconds 60 --json)"
job_line="$opts $(metered job heat2d)"
if [ "$status" -ne 0 ]; then
    fail "normal run: status $status"
elif [ "$(cat "$work/out")" != "$report" ]; then
    fail "normal run: standard output is not the report line alone"
elif [ "$(sed -n 1p "$fake/launches")" != "$check_line" ] ||
    [ "$(sed -n 2p "$fake/launches")" != "$bench_line" ] ||
    [ "$(sed -n 3p "$fake/launches")" != "$job_line" ] || [ "$(wc -l <"$fake/launches")" -ne 3 ]; then
    cat "$fake/launches"
    fail "normal run: launches differ from the check, the bench, then the job, each metered, with the options after N"
else
    pass "normal run: the check, the bench, then the job, metered, with the options after N; stdout the report line"
fi
missing=""
for want in "heat2d on 2 ranks \\($cores slots: the physical cores this process may run on" 'Open MPI 4\.1\.4' \
    "program: $fake/heat2d: heat2d: no build stamp \\(a stand-in\\)" "rank meter: $meter" \
    '^heat2d-run: pre-run check: every rank matched the serial reference \(2 ranks, 1 case, 0\.5 s\)$' \
    "estimate: 2 h 2 min for the whole run \\(1 h 56 min to 2 h 8 min over the sample's quarters; 999,999 passes at 0\\.00737 s, 3 of 8152 passes trimmed, setup 1\\.5 s\\); expected end about [A-Z][a-z]{2} [0-9]{2} [A-Z][a-z]{2} [0-9]{2}:[0-9]{2}" \
    '^heat2d-run: (no timed full run of this kind of machine|on this kind of machine)' \
    '^heat2d-run: started ' '^heat2d-run: finished after [0-9]+ s \(estimate 2 h 2 min, actual / estimate 0\.00\), exit status 0$' \
    "^heat2d-run: record: appended to $results\$" '^fake heat2d: a warning'; do
    grep -Eq -- "$want" "$work/err" || missing+=" [$want]"
done
if [ -n "$missing" ]; then
    fail "normal run: standard error lacks$missing"
elif grep -q $'\r' "$work/err" || grep -q 'running:' "$work/err"; then
    fail "normal run: a progress line on a pipe"
elif grep -q 'heat2d-rank-facts' "$work/err"; then
    fail "normal run: the meters' lines shown"
elif grep -q 'machine is busy' "$work/err"; then
    fail "normal run: a warning about a quiet machine"
elif [ "$(grep -c 'started\|finished' "$work/err")" -ne 2 ]; then
    fail "normal run: not one line at the start and one at the end"
elif ! tail -n 1 "$work/err" | grep -Eq "^heat2d-run: verdict: the result does not count: $fake/heat2d carries no build stamp: a stand-in, not a build of heat2d(; .*)?$busy_note"; then
    fail "normal run: the last line is not the verdict of a stand-in"
else
    pass "normal run: ranks, slots, library, programs, check, estimate, start and end lines, the verdict last"
fi
if leftovers >/dev/null; then
    fail "normal run: processes of the job left behind"
fi

# The record of that run: its schema and every field as the run gave it.
if problems=$(record_is 'r["record"] == "heat2d-run" and r["schema"] == 2 and r["runner"] == "heat2d-run"' \
    "r['ranks'] == 2 and r['slots'] == $cores and r['slots_source'].startswith('the physical cores this process')" \
    'r["oversubscribed"] is False and r["runner_version"]' \
    "r['hosts'] == ['$host'] and r['ranks_per_host'] == {'$host': 2}" \
    "[(f['rank'], f['host'], f['sha256'], f['refused'], f['exit_status']) for f in r['rank_facts']] == [(0, '$host', '$pin', False, 0), (1, '$host', '$pin', False, 0)]" \
    'all(f["cpus"] and f["cores"] and f["elapsed_seconds"] >= 1 for f in r["rank_facts"])' \
    "r['host_facts']['$host']['cpu'] and r['host_facts']['$host']['cores_online'] >= 1 and r['host_facts']['$host']['os']" \
    "set(r['host_load']['$host']) >= {'other_cores', 'steal_cores'} and r['host_load']['$host']['ranks'] == 2" \
    "r['launch_host_load']['host'] == '$host' and r['launch_host_load']['other_cores'] >= 0" \
    'r["check"]["outcome"] == "match" and r["check"]["reference"] == "match" and r["check"]["status"] == 0' \
    'r["check"]["schema"] == 3 and r["check"]["reference_build"] == {"flags": "-O2", "compiler": "stand-in"}' \
    "r['programs']['heat2d'] == {'path': '$fake/heat2d', 'sha256': '$pin', 'stamp': None}" \
    "sorted(r['programs']) == ['heat2d', 'heat2d-bench', 'heat2d-probe', 'rank-meter']" \
    'r["version"] is None and r["build"] is None and r["mpi_library"] is None' \
    "r['launcher'] == '$fake/mpirun' and r['launcher_kind'] == 'openmpi' and r['launcher_version'] == 'Open MPI 4.1.4'" \
    "r['command'] == '$fake/mpirun -np 2 --bind-to core --mca btl self,vader --tag-output $meter --sha256 $pin --label job -- $fake/heat2d'" \
    'r["slurm_job_id"] is None and r["slurm_nodelist"] is None' \
    'r["estimate"]["seconds"] == 7371.5 and r["estimate"]["low_seconds"] == 7000.4 and r["estimate"]["high_seconds"] == 7700.6' \
    'r["estimate"]["pass_seconds"] == 0.00737 and r["estimate"]["trimmed_passes"] == 3 and r["estimate"]["passes"] == 8152' \
    'r["estimate"]["floor_seconds"] == 1.0' \
    'r["exit_status"] == 0 and r["launcher_status"] == 0 and r["stopped_by"] is None and r["ended_after_output"] is False' \
    'r["report_line"] == "It took me 1234.000000 clicks (1.234000 seconds)."' \
    'r["clicks"] == 1234.0 and r["seconds"] == 1.234 and r["actual_over_estimate"] == round(1.234 / 7371.5, 3)' \
    'r["cell_updates_per_second"] == round(1e8 * 999999 / 1.234) and r["pass_milliseconds"] == round(1234 / 999999, 6)' \
    'r["start"].endswith("Z") and r["end"] >= r["start"] and 1 <= r["elapsed_seconds"] <= 10' \
    'r["report_wall_seconds"] <= r["elapsed_seconds"] and r["max_rss_bytes"] > 0' \
    "r['memory'] == [{'host': '$host', 'ranks': 2, 'bytes_per_rank': 866000000, 'needed_bytes': 1732000000, 'available_bytes': r['memory'][0]['available_bytes'], 'cgroup_room_bytes': None, 'fits': True, 'short_of': [], 'basis': \"the pre-run check's figures\"}]" \
    'r["verdict"]["counts"] is False and r["verdict"]["failed"][0] == "build"' \
    'r["verdict"]["text"].startswith("the result does not count: ")'); then
    pass "record: schema, programs and pins, placement from the meters, check, estimate, report, figure of merit, load, verdict"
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

# The verdict for each reason a result does not count that a run of
# stand-ins can show: case | environment | arguments | status | record
# checks | a reason in the verdict line. Three ranks get their slots from a
# Slurm allocation, on any machine; the ranks' binding is the stand-in
# launcher's taskset, within CPUs 0 and 1, which every machine has (the
# other placements are cases of tests/runner/verdict_test.py).
three="SLURM_JOB_ID=1 SLURM_TASKS_PER_NODE=3"
while IFS='|' read -r what vars args want checks line; do
    [ -n "$what" ] || continue
    eval "vars=($vars)"
    # shellcheck disable=SC2086 # split on purpose: a list of words
    env "${vars[@]}" "$heat2d_run" $args </dev/null >"$work/out" 2>"$work/err"
    status=$?
    verdict=$(tail -n 1 "$work/err")
    ln -sfn "$HEAT2D_RUNNER_STAND_IN" "$fake/heat2d"
    eval "checks=($checks)"
    if [ "$status" -ne "$want" ]; then
        fail "$what: status $status, not $want"
    elif ! problems=$(record_is 'r["verdict"]["counts"] is False' "${checks[@]}"); then
        echo "$problems"
        fail "$what: the record"
    elif ! grep -Eq -- "^heat2d-run: verdict: the result does not count: (.*)?$line(; .*)?$busy_note" <<<"$verdict"; then
        fail "$what: the last line is '$verdict'"
    else
        pass "$what: does not count"
    fi
done <<CASES
a killed rank|FAKE_SIGNAL=KILL FAKE_NO_REPORT=1|--no-estimate 2|137|'"job" in r["verdict"]["failed"]' 'r["exit_status"] == 137 and r["report_line"] is None'|the job ended with status 137, without its report line
status 3 after the report|FAKE_STATUS=3|--no-estimate 2|3|'"job" in r["verdict"]["failed"]' 'r["report_line"] is not None'|the job ended with status 3, its report line
oversubscribed||--no-estimate $((cores + 1)) --oversubscribe|0|'"cores" in r["verdict"]["failed"]' 'r["oversubscribed"] is True' 'r["command"].startswith("$fake/mpirun -np $((cores + 1)) --oversubscribe $meter")'|$((cores + 1)) ranks on $cores slots \(--oversubscribe\)
other bits|FAKE_REFERENCE=differ|2|1|'r["verdict"]["failed"][:2] == ["job", "check"]' 'r["check"]["outcome"] == "differ"' 'r["exit_status"] is None and r["rank_facts"] == []'|the job did not run; the pre-run check computed other bits than the serial reference: overflow \(rank\(s\) 1\)
later levels differ from the shipped digests|FAKE_KNOWN=differ|--no-estimate 2|1|'r["check"]["outcome"] == "differ" and r["check"]["known"] == "differ"'|the pre-run check's digests differ from the shipped ones after an initial field that matched them: overflow \(rank\(s\) 2\)
a check of another schema|FAKE_CHECK_SCHEMA=2|--no-estimate 2|1|'r["check"]["outcome"] == "failed" and r["check"]["schema"] == 2' 'r["exit_status"] is None'|the pre-run check's record is of check_schema 2, not 3: a heat2d-probe of another version than this runner's
two ranks bound to one core|FAKE_CPUS='0 0'|--no-estimate 2|0|'"cores" in r["verdict"]["failed"]' '[f["cpus"] for f in r["rank_facts"]] == ["0", "0"]'|$host ran 2 ranks on 1 core \(0\)
three ranks on two cores|$three FAKE_CPUS='0-1 0-1 0-1'|--no-estimate 3|0|'"cores" in r["verdict"]["failed"]'|$host ran 3 ranks on 2 cores \(0-1\)
no check||--no-check --no-estimate 2|0|'{"check", "build", "time"} <= set(r["verdict"]["failed"])' 'r["check"]["outcome"] == "skipped" and r["programs"].get("heat2d-probe") is None'|the pre-run check was skipped \(--no-check\)
no estimate||--no-estimate 2|0|'"time" in r["verdict"]["failed"]' 'r["estimate"] is None'|no estimate \(--no-estimate, or heat2d-bench failed\): no floor to hold the time to
below the floor|FAKE_RECORD='{"tool": "heat2d-bench", "full_run_seconds_estimate": 7371.5, "full_run_floor_seconds": 10.0}'|2|0|'"time" in r["verdict"]["failed"]'|the reported 1.234 s is below the floor of 10 s: no full run of this program on these cores
no floor|FAKE_RECORD='{"tool": "heat2d-bench", "full_run_seconds_estimate": 7371.5}'|2|0|'"time" in r["verdict"]["failed"]' 'r["estimate"]["floor_seconds"] is None'|the estimate gave no floor to hold the time to
a report longer than the job|FAKE_SLEEP=0 FAKE_REPORT='It took me 5000.000000 clicks (5.000000 seconds).'|2|0|'"time" in r["verdict"]["failed"]'|the reported 5 s is longer than the job's wall time of [0-9.]+ s
a meter that refuses|FAKE_SWAP=1|--no-estimate 2|126|'"build" in r["verdict"]["failed"]' 'all(f["refused"] for f in r["rank_facts"])'|the meters of rank\(s\) 0, 1 refused heat2d: not the file the run pinned
CASES

# What the check found, beyond the verdict: the run stopped before the bench
# and the job on other bits; a difference from the shipped digests in the
# initial field alone is another library's last bit and the run goes on.
FAKE_REFERENCE=differ run 2
if [ "$status" -eq 1 ] && [ "$(wc -l <"$fake/launches")" -eq 1 ] && [ ! -s "$work/out" ] &&
    grep -q '^heat2d-run: the run stops before its hours' "$work/err"; then
    pass "other bits: the run stops after the check"
else
    cat "$fake/launches"
    fail "other bits: status $status"
fi
FAKE_KNOWN=initial run --no-estimate 2
if [ "$status" -eq 0 ] && grep -q "pre-run check: the digests shipped with the program differ in overflow (rank(s) 2): another math library's last bit, not a failure" "$work/err" &&
    record_is 'r["check"]["outcome"] == "match" and r["check"]["known_differing"] == ["overflow (rank(s) 2)"]' >/dev/null &&
    ! record_is '"check" in r["verdict"]["failed"]' >/dev/null; then
    pass "FAKE_KNOWN=initial: said as another library's last bit; the check matched"
else
    fail "FAKE_KNOWN=initial: status $status"
fi

# Memory: the ranks of a host that the check found short of the memory it
# has or of its cgroup's room, refused with the check's figures before the
# estimate; nothing but the check ran.
while IFS='|' read -r what available room short want; do
    [ -n "$what" ] || continue
    rm -f "$fake/launches"
    FAKE_MEMORY="{\"host\": \"$host\", \"ranks\": 2, \"bytes_per_rank\": 866000000, \"needed_bytes\": 1732000000, \"available_bytes\": $available, \"cgroup_room_bytes\": $room, \"fits\": false, \"short_of\": [\"$short\"]}" \
        "$heat2d_run" 2 </dev/null >"$work/out" 2>"$work/err"
    status=$?
    if [ "$status" -eq 1 ] && grep -q -- "$want" "$work/err" && grep -q "do not fit" "$work/err" &&
        ! grep -q 'estimating' "$work/err" && [ "$(grep -c heat2d-probe "$fake/launches")" -eq 1 ] &&
        [ "$(wc -l <"$fake/launches")" -eq 1 ]; then
        pass "memory: $what refused with the figures before the estimate"
    else
        fail "memory: $what: status $status"
    fi
done <<CASES
too little memory|1500000000|null|available_bytes|heat2d-run: out of memory: $host: 2 rank(s) x 826 MiB = 1,652 MiB needed, 1,431 MiB memory available
a cgroup's limit|100000000000|1000000000|cgroup_room_bytes|heat2d-run: out of memory: $host: 2 rank(s) x 826 MiB = 1,652 MiB needed, 954 MiB room left in its cgroup's limit
CASES

# Other records: a busy machine's warning, the steal, a sample the bench
# calls too short, a sample without a spread, and a record without an
# estimate (the job runs all the same).
quiet='"tool": "heat2d-bench", "ranks": 2, "passes": 8152, "pass_seconds_trimmed_mean": 0.00737, "trimmed_passes": 0, "setup_seconds": 1.5, "full_run_floor_seconds": 1.0'
while IFS='|' read -r what record want; do
    [ -n "$what" ] || continue
    FAKE_RECORD="{$quiet, $record}" run 2
    if [ "$status" -eq 0 ] && grep -Eq -- "$want" "$work/err" && [ "$(cat "$work/out")" = "$report" ]; then
        pass "record with $what"
    else
        fail "record with $what: status $status, no line like '$want'"
    fi
done <<'CASES'
a busy machine|"full_run_seconds_estimate": 7371.5, "full_run_seconds_low": 7000.4, "full_run_seconds_high": 7700.6, "other_cpu_cores": 2.34, "free_cores": 0, "machine_busy": true|^heat2d-run: warning: the machine is busy: other processes took 2\.3 cores during the estimate, beyond the 0 that the job leaves free;
steal time|"full_run_seconds_estimate": 7371.5, "full_run_seconds_low": 7000.4, "full_run_seconds_high": 7700.6, "other_cpu_cores": 0.1, "free_cores": 13, "machine_busy": false, "steal_cores": 1.26, "steal_busy": true|^heat2d-run: warning: the virtual machine's host took 1\.3 cores during the estimate \(steal time\)
a sample too short|"full_run_seconds_estimate": 7371.5, "full_run_seconds_low": 7000.4, "full_run_seconds_high": 7700.6, "other_cpu_cores": 0.1, "free_cores": 13, "machine_busy": false, "sample_too_short": true|^heat2d-run: warning: heat2d-bench says its sample was too short to trust$
no spread|"full_run_seconds_estimate": 7371.5, "full_run_seconds_low": null, "full_run_seconds_high": null, "other_cpu_cores": 0.1, "free_cores": 13, "machine_busy": false|estimate: 2 h 2 min for the whole run \(no spread; 999,999 passes at 0\.00737 s, 0 of 8152 passes trimmed
no estimate|"full_run_seconds_estimate": null, "full_run_seconds_low": null, "full_run_seconds_high": null, "other_cpu_cores": 0.1, "free_cores": 13, "machine_busy": false|heat2d-bench failed \(status 0\): no estimate; running the job all the same
CASES

# How far a minute's estimate has held on this kind of machine, from the
# records of full runs in the results file (and the kept ones of the docs):
# two copies of the first record with their ratios, in a file of their own.
/usr/bin/python3 - "$results" "$work/pace.jsonl" <<'PY'
import json, sys
r = json.loads(open(sys.argv[1]).read().splitlines()[0])
with open(sys.argv[2], "w") as out:
    for ratio in (1.3, 1.12):
        out.write(json.dumps(dict(r, actual_over_estimate=ratio)) + "\n")
PY
run --results "$work/pace.jsonl" 2
# (On a machine of a kind in data/full-runs.jsonl, its runs count too.)
if [ "$status" -eq 0 ] && grep -Eq "^heat2d-run: on this kind of machine \(.*, [0-9]+ cores(, [0-9,]+ KiB of L2 a core)?\) full runs took 1\.12 to 1\.30 x their estimate \([23] run\(s\) in (.*, )?$work/pace.jsonl\)\$" "$work/err"; then
    pass "estimate: how far it held, from the kept records"
else
    fail "estimate: no line of how far it held"
fi

# The end line sets the run's time against the estimate: here one of 2 s for
# a job of a second or two, whatever the two took.
FAKE_RECORD="{$quiet, \"full_run_seconds_estimate\": 2.2, \"full_run_seconds_low\": 1.9, \"full_run_seconds_high\": 2.4, \"other_cpu_cores\": 0.1, \"free_cores\": 13, \"machine_busy\": false}" run 2
end=$(sed -nE 's/^heat2d-run: finished after ([0-9]+) s \(estimate 2 s, actual \/ estimate ([0-9.]+)\), exit status 0$/\1 \2/p' "$work/err")
read -r took ratio <<<"$end"
if [ -n "$ratio" ] && awk -v t="$took" -v r="$ratio" 'BEGIN { exit !(r >= t / 2.2 - 0.01 && r < (t + 1) / 2.2 + 0.01) }'; then
    pass "end line: actual $took s / estimate 2 s = $ratio"
else
    fail "end line: '$end'"
fi

# --no-estimate, before N or just after it: no bench, no estimate.
for args in "--no-estimate 2" "2 --no-estimate"; do
    # shellcheck disable=SC2086 # split on purpose: a list of words
    run $args
    if [ "$status" -eq 0 ] && [ "$(sed -n 2p "$fake/launches")" = "-np 2 --bind-to core $(metered job heat2d)" ] &&
        [ "$(wc -l <"$fake/launches")" -eq 2 ] && ! grep -q 'estimating\|^heat2d-run: estimate:' "$work/err" &&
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
    # shellcheck disable=SC2086 # split on purpose: a list of words
    run $args
    if [ "$status" -eq 0 ] && ! grep -q heat2d-probe "$fake/launches" &&
        grep -q '^heat2d-run: warning: no pre-run check (--no-check): the result will not count' "$work/err" &&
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
(cd "$work" && timeout 60 "$heat2d_run" --results -dash.jsonl 2 </dev/null >"$work/out" 2>"$work/err")
status=$?
if [ "$status" -eq 0 ] && [ "$(wc -l <"$work/-dash.jsonl" 2>/dev/null)" = 1 ] &&
    grep -q '^heat2d-run: estimate: 2 h 2 min' "$work/err" && ! grep -q 'error: argument' "$work/err"; then
    pass "--results -dash.jsonl: the estimate and the record"
else
    fail "--results -dash.jsonl: status $status"
fi
rm -f -- "$work/-dash.jsonl"

# The results file's default place, with neither HEAT2D_RESULTS nor
# --results: under XDG_DATA_HOME when it is absolute, else under HOME (a
# relative XDG_DATA_HOME, which would put records wherever a run starts, is
# no place at all).
mkdir "$work/elsewhere"
for vars in "-u XDG_DATA_HOME HOME=$work/home" "HOME=$work/home XDG_DATA_HOME=$work/data" \
    "HOME=$work/home XDG_DATA_HOME=data"; do
    rm -rf "${work:?}/home" "${work:?}/data"
    # shellcheck disable=SC2086 # split on purpose: a list of words
    (cd "$work/elsewhere" && env -u HEAT2D_RESULTS $vars "$heat2d_run" --no-estimate 2 </dev/null >"$work/out" 2>"$work/err")
    status=$?
    file=$work/home/.local/share/heat2d/runs.jsonl
    [[ $vars == *XDG_DATA_HOME=/* ]] && file=$work/data/heat2d/runs.jsonl
    if [ "$status" -eq 0 ] && [ "$(wc -l <"$file" 2>/dev/null)" = 1 ] &&
        grep -q "record: appended to $file\$" "$work/err" && [ -z "$(ls -A "$work/elsewhere")" ]; then
        pass "default results file with $vars: $file"
    else
        fail "default results file with $vars: status $status, no $file"
    fi
done
rm -rf "${work:?}/home" "${work:?}/data" "$work/elsewhere"

# The sample's length in decimal, leading zeros and all.
HEAT2D_ESTIMATE_SECONDS=08 run 2
if [ "$status" -eq 0 ] && [ "$(sed -n 2p "$fake/launches")" = "-np 2 --bind-to core $(metered estimate heat2d-bench --seconds 8 --json)" ] &&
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

# The job's exit status, a signal's included, is the runner's.
while read -r what env expected; do
    [ -n "$what" ] || continue
    # shellcheck disable=SC2086 # split on purpose: a list of words
    env $env "$heat2d_run" --no-estimate 2 </dev/null >"$work/out" 2>"$work/err"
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

# A record that cannot be kept at the end (the results file became a
# directory during the job): the whole record on standard error, status 75,
# the verdict last.
FAKE_BREAK_RESULTS=$work/broken.jsonl run --no-estimate --results "$work/broken.jsonl" 2
if [ "$status" -eq 75 ] && grep -q "^heat2d-run: record: cannot append to $work/broken.jsonl: " "$work/err" &&
    grep -q '^{"record": "heat2d-run", "schema": 2, ' "$work/err" &&
    tail -n 1 "$work/err" | grep -q '^heat2d-run: verdict: the result does not count'; then
    pass "a record that cannot be kept: said whole on standard error, status 75"
else
    fail "a record that cannot be kept: status $status"
fi
rm -rf "$work/broken.jsonl"

# Slots: N beyond them refused unless --oversubscribe, which then reaches
# Open MPI's launcher on every launch (and never MPICH's, which has no such
# flag), in place of the binding; the default N is the slots; where they
# come from: the physical cores of the CPU affinity (not nproc, which
# follows OMP_NUM_THREADS), a hostfile in either form, a host list, a Slurm
# allocation; and the binding each kind gets.
printf 'node1 slots=2\n# a comment\nnode2 max_slots=4 slots=1\n' >"$work/hosts.openmpi"
printf 'node1:2\nnode2\n' >"$work/hosts.hydra"
while IFS='|' read -r what version prefix args want oversubscribed bound line; do
    [ -n "$what" ] || continue
    rm -f "$fake/launches"
    # PREFIX's words, @ in one standing for a space within it.
    read -ra words <<<"$prefix"
    words=("${words[@]//@/ }")
    # shellcheck disable=SC2086 # ARGS, split into words
    FAKE_VERSION=$version env "${words[@]}" "$heat2d_run" $args </dev/null >"$work/out" 2>"$work/err"
    status=$?
    touch "$fake/launches"
    if [ "$status" -ne "$want" ]; then
        fail "slots, $what: status $status, not $want"
    elif [ "$(grep -c -- --oversubscribe "$fake/launches")" -ne "$oversubscribed" ]; then
        cat "$fake/launches"
        fail "slots, $what: --oversubscribe given $(grep -c -- --oversubscribe "$fake/launches") times"
    elif [ "$(grep -c -- "$bound" "$fake/launches")" -ne "$(wc -l <"$fake/launches")" ]; then
        cat "$fake/launches"
        fail "slots, $what: not every launch bound with '$bound'"
    elif ! grep -Eq -- "$line" "$work/err"; then
        fail "slots, $what: no line like '$line'"
    elif [ "$want" -ne 0 ] && [ -s "$fake/launches" ]; then
        fail "slots, $what: refused, but something was launched"
    else
        pass "slots, $what"
    fi
done <<CASES
within the cores|mpirun (Open MPI) 4.1.4||--no-estimate $cores|0|0|--bind-to core|heat2d on $cores ranks \($cores slots: the physical cores this process may run on \(its CPU affinity: [0-9]+ CPUs?, $cores cores?\)\)
beyond the cores|mpirun (Open MPI) 4.1.4||--no-estimate $((cores + 1))|2|0|-|^heat2d-run: $((cores + 1)) ranks, but there are $cores slots: the physical cores this process may run on
beyond, --oversubscribe|mpirun (Open MPI) 4.1.4||--no-estimate $((cores + 1)) --oversubscribe|0|2|--oversubscribe|^heat2d-run: warning: $((cores + 1)) ranks on $cores slots \(--oversubscribe\): the result will not count
--oversubscribe before N|mpirun (Open MPI) 4.1.4||--oversubscribe $((cores + 1))|0|3|--oversubscribe|heat2d on $((cores + 1)) ranks
MPICH, --oversubscribe|HYDRA build details:||--no-estimate $((cores + 1)) --oversubscribe|0|0|-n $((cores + 1)) $meter|heat2d on $((cores + 1)) ranks
MPICH, its binding|HYDRA build details:||--no-estimate 2|0|0|-n 2 -bind-to core $meter|heat2d on 2 ranks
the user's own binding|mpirun (Open MPI) 4.1.4||--no-estimate 2 --bind-to none|0|0|-np 2 --bind-to none $meter|heat2d on 2 ranks
srun, its binding|slurm 22.05.8|SLURM_JOB_ID=7 SLURM_TASKS_PER_NODE=2|--no-estimate 2|0|0|--ntasks=2 --cpu-bind=cores --kill-on-bad-exit=1 $meter|heat2d on 2 ranks \(2 slots: the tasks of Slurm job 7\), Slurm 22\.05\.8
OMP_NUM_THREADS=1, the default N|mpirun (Open MPI) 4.1.4|OMP_NUM_THREADS=1|--no-estimate|0|0|--bind-to core|heat2d on $cores ranks \($cores slots
affinity of 2 cores, the default N|mpirun (Open MPI) 4.1.4|taskset -c 0,1|--no-estimate|0|0|--bind-to core|heat2d on 2 ranks \(2 slots: the physical cores this process may run on
affinity of 2 cores, N = 3|mpirun (Open MPI) 4.1.4|taskset -c 0,1|--no-estimate 3|2|0|-|^heat2d-run: 3 ranks, but there are 2 slots: the physical cores this process may run on \(its CPU affinity: 2 CPUs, 2 cores\)$
affinity of 1 core, the default N|mpirun (Open MPI) 4.1.4|taskset -c 0|--no-estimate|2|0|-|^heat2d-run: the physical cores this process may run on \(its CPU affinity: 1 CPU, 1 core\): 1 slot\(s\), and heat2d needs at least 2 processes$
Open MPI hostfile of 3 slots, N = 4|mpirun (Open MPI) 4.1.4||4 --hostfile $work/hosts.openmpi|2|0|-|^heat2d-run: 4 ranks, but there are 3 slots: slots of hostfile $work/hosts.openmpi \(2 hosts\)$
Open MPI hostfile, N = 3|mpirun (Open MPI) 4.1.4||--no-estimate 3 --hostfile $work/hosts.openmpi|0|0|--bind-to core|heat2d on 3 ranks \(3 slots: slots of hostfile
Hydra hostfile of 3 slots, N = 4|HYDRA build details:||4 -f $work/hosts.hydra|2|0|-|^heat2d-run: 4 ranks, but there are 3 slots: slots of hostfile $work/hosts.hydra \(2 hosts\)$
host list of 3 slots, N = 4|mpirun (Open MPI) 4.1.4||4 --host node1:2,node2|2|0|-|^heat2d-run: 4 ranks, but there are 3 slots: slots of the host list node1:2,node2$
host list of 3 slots, N = 3|mpirun (Open MPI) 4.1.4||--no-estimate 3 -H node1:2,node2|0|0|--bind-to core|heat2d on 3 ranks \(3 slots: slots of the host list node1:2,node2\)
a lone host, Open MPI: its cores|mpirun (Open MPI) 4.1.4||--no-estimate 4 --host node1|0|0|--bind-to core|heat2d on 4 ranks \(unknown slots: host list node1 \(a lone host without a count has as many as its cores\)\)
a lone host, Hydra: one slot|HYDRA build details:||2 -hosts node1|2|0|-|^heat2d-run: 2 ranks, but there are 1 slots: slots of the host list node1$
Slurm allocation of 3 tasks, N = 4|mpirun (Open MPI) 4.1.4|SLURM_JOB_ID=7 SLURM_TASKS_PER_NODE=2,1|4|2|0|-|^heat2d-run: 4 ranks, but there are 3 slots: the tasks of Slurm job 7$
Slurm allocation of 4 tasks, the default N|mpirun (Open MPI) 4.1.4|SLURM_JOB_ID=7 SLURM_TASKS_PER_NODE=2(x2)|--no-estimate|0|0|--bind-to core|heat2d on 4 ranks \(4 slots: the tasks of Slurm job 7\)
Open MPI hostfile in the launcher setting, N = 4|mpirun (Open MPI) 4.1.4|HEAT2D_LAUNCHER=$fake/mpirun@--hostfile@$work/hosts.openmpi|4|2|0|-|^heat2d-run: 4 ranks, but there are 3 slots: slots of hostfile $work/hosts.openmpi \(2 hosts\)$
CASES

# Bad command lines and settings: status 2, a message that names what is
# wrong, nothing launched, nothing written. A FIFO for the results file is
# refused at once: the runner runs under a time limit, and a block would end
# it with another status.
mkdir "$work/partial"
ln -s "$HEAT2D_RUNNER_STAND_IN" "$work/partial/heat2d"
mkfifo "$work/fifo"
while IFS='|' read -r what vars want; do
    [ -n "$what" ] || continue
    eval "words=($vars)"
    rm -f "$fake/launches"
    timeout 20 env "${words[@]}" </dev/null >"$work/out" 2>"$work/err"
    status=$?
    touch "$fake/launches"
    if [ "$status" -eq 2 ] && grep -qF -- "$want" "$work/err" && [ ! -s "$fake/launches" ]; then
        pass "$what: refused"
    else
        fail "$what: status $status, no message '$want'"
    fi
done <<CASES
one process|"\$heat2d_run" 1|heat2d needs at least 2 processes, not 1
zero processes|"\$heat2d_run" 000|heat2d needs at least 2 processes, not 0
not a number|"\$heat2d_run" four|N must be a whole number of processes, not 'four'
an empty N|"\$heat2d_run" ""|N is empty
a negative N|"\$heat2d_run" -1|N must be a whole number of processes, at least 2, not '-1'
2^64 + 2|"\$heat2d_run" 18446744073709551618|N=18446744073709551618: more ranks than the grid's 10,000 rows
more ranks than rows|"\$heat2d_run" --oversubscribe 10001|N=10001: more ranks than the grid's 10,000 rows
N and -np|"\$heat2d_run" 2 -np 4|'-np 4': the number of ranks is N
N and --np|"\$heat2d_run" 2 --mca btl self --np 4|'--np 4': the number of ranks is N
N and -n|"\$heat2d_run" 2 -n 4|'-n 4': the number of ranks is N
N and -c|"\$heat2d_run" 2 -c 4|'-c 4': the number of ranks is N
N and srun's --ntasks|FAKE_VERSION='slurm 22.05.8' "\$heat2d_run" 2 --ntasks=4|'--ntasks=4': the number of ranks is N
an option before N that is not ours|"\$heat2d_run" --hostfile hosts 4|unknown option '--hostfile' (launcher options go after N)
--results without a file|"\$heat2d_run" 2 --results|--results needs a file name
a results file that cannot be written|"\$heat2d_run" --results /proc/heat2d-runs.jsonl 2|cannot append to the results file /proc/heat2d-runs.jsonl
a device for the results file|"\$heat2d_run" --results /dev/full 2|the results file /dev/full is a character device, not a regular file
a FIFO for the results file|"\$heat2d_run" --results $work/fifo 2|the results file $work/fifo is a FIFO, not a regular file
a directory for the results file|"\$heat2d_run" --results $work 2|the results file $work is a directory, not a regular file
an empty HEAT2D_RESULTS|HEAT2D_RESULTS= "\$heat2d_run" 2|HEAT2D_RESULTS is empty: name a results file
no HOME for the default results file|env -u HEAT2D_RESULTS -u HOME -u XDG_DATA_HOME "\$heat2d_run" 2|no results file: HOME is not set
a missing programs directory|HEAT2D_PROGRAMS=$work/none "\$heat2d_run" 2|HEAT2D_PROGRAMS=$work/none: no such directory
a programs directory without the probe|HEAT2D_PROGRAMS=$work/partial "\$heat2d_run" 2|HEAT2D_PROGRAMS=$work/partial: $work/partial holds no program heat2d-probe
--programs without the probe|"\$heat2d_run" --programs $work/partial 2|--programs=$work/partial: $work/partial holds no program heat2d-probe
a missing launcher|HEAT2D_LAUNCHER=$work/no-mpirun "\$heat2d_run" 2|HEAT2D_LAUNCHER: no launcher '$work/no-mpirun'
an unknown launcher|"\$heat2d_run" --launcher /bin/echo 2|names no launcher the runner knows
an empty launcher|HEAT2D_LAUNCHER= "\$heat2d_run" 2|HEAT2D_LAUNCHER is empty
the old launcher setting|HEAT2D_RUN_LAUNCHER=mpirun "\$heat2d_run" 2|HEAT2D_RUN_LAUNCHER is no longer read: name the launcher with --launcher CMD or HEAT2D_LAUNCHER
the old programs setting|HEAT2D_RUN_PROGRAMS=$fake "\$heat2d_run" 2|HEAT2D_RUN_PROGRAMS is no longer read: give the programs' directory with --programs DIR or HEAT2D_PROGRAMS
a bad sample length|HEAT2D_ESTIMATE_SECONDS=abc "\$heat2d_run" 2|HEAT2D_ESTIMATE_SECONDS=abc: whole seconds from 1 to 3600
a bad interval|HEAT2D_RUN_INTERVAL=0 "\$heat2d_run" 2|HEAT2D_RUN_INTERVAL=0: a number of seconds above 0
--quick without its check|"\$heat2d_run" --quick --no-check 2|--quick runs the check and the estimate
the old Slurm example's program|HEAT2D_PROGRAM=heat2d-probe "\$heat2d_run" --launch 2 -- /bin/true|HEAT2D_PROGRAM is no longer read: run a tool with --launch [N] -- PROGRAM [ARGS...]
a rank count in the launcher setting|HEAT2D_LAUNCHER="$fake/mpirun -np 4" "\$heat2d_run" 2|'-np 4': the number of ranks is N
the old Slurm example's bound|HEAT2D_BOUND_GRACE=5 "\$heat2d_run" 2|HEAT2D_BOUND_GRACE is no longer read: the runner ends a job that hangs after its output itself
the old Slurm example's plugin|HEAT2D_SRUN_MPI=pmi2 "\$heat2d_run" 2|HEAT2D_SRUN_MPI is no longer read: srun's MPI plugin is that of the programs' library (their build stamp); name another in the launcher, HEAT2D_LAUNCHER="srun --mpi=pmi2"
--launch without a program|"\$heat2d_run" --launch 2 --|--launch --: no program to run
--launch without --|"\$heat2d_run" --launch 2 /bin/true|--launch needs '-- PROGRAM [ARGS...]'
CASES

# A TMPDIR that does not exist: a message naming it, status 1, nothing
# launched and nothing written to /.
before=$(ls -A /)
TMPDIR=$work/no-such-dir run 2
if [ "$status" -eq 1 ] && grep -q "cannot make a temporary directory in $work/no-such-dir (TMPDIR)" "$work/err" &&
    ! grep -q Traceback "$work/err" && [ ! -s "$fake/launches" ] && [ "$(ls -A /)" = "$before" ]; then
    pass "a bad TMPDIR: refused, nothing written to /"
else
    fail "a bad TMPDIR: status $status"
fi

# --quick: the check, memory and the estimate, then what the full run would
# take; no job, no record.
lines=$(wc -l <"$results")
run --quick 2
if [ "$status" -eq 0 ] && [ "$(wc -l <"$fake/launches")" -eq 2 ] && ! grep -q -- '--label job' "$fake/launches" &&
    grep -Eq '^heat2d-run: the full run: heat2d-run 2 would take about 2 h 2 min, to about ' "$work/err" &&
    [ "$(wc -l <"$results")" -eq "$lines" ] && [ ! -s "$work/out" ]; then
    pass "--quick: the check and the estimate, what the full run takes, no job, no record"
else
    cat "$fake/launches"
    fail "--quick: status $status"
fi

# --launch: the program on N ranks under its meters as the jobs are
# started, its output passed on, its status the runner's, nothing else.
run --launch 2 --mca btl self -- "$fake/heat2d-bench" --seconds 3
if [ "$status" -eq 0 ] && [ "$(cat "$fake/launches")" = "-np 2 --bind-to core --mca btl self $(metered launch heat2d-bench --seconds 3)" ] &&
    grep -q '"tool": "heat2d-bench"' "$work/out" && grep -q 'warm-up pass' "$work/err" &&
    ! grep -q 'heat2d-rank-facts\|^heat2d-run:' "$work/err" && [ "$(wc -l <"$results")" -eq "$lines" ]; then
    pass "--launch: the program alone on its ranks, metered, its output passed on"
else
    cat "$fake/launches" "$work/err"
    fail "--launch: status $status"
fi
FAKE_BENCH_STATUS=3 PATH="$fake:$PATH" run --launch 2 -- heat2d-bench
if [ "$status" -eq 3 ] && grep -q -- "--label launch -- $fake/heat2d-bench" "$fake/launches"; then
    pass "--launch: a program from PATH, its status the runner's"
else
    fail "--launch from PATH: status $status"
fi
# Without N, the slots there are: here the two CPUs of the runner's mask.
rm -f "$fake/launches"
timeout 60 taskset -c 0,1 env PATH="$fake:$PATH" "$heat2d_run" --launch --mca btl self -- heat2d-bench \
    </dev/null >"$work/out" 2>"$work/err"
status=$?
if [ "$status" -eq 0 ] && grep -q -- "^-np 2 --bind-to core --mca btl self " "$fake/launches"; then
    pass "--launch without N: the slots there are"
else
    cat "$fake/launches" "$work/err"
    fail "--launch without N: status $status"
fi

# --launch of a program of the package (a stand-in with a probe's build
# stamp) whose ranks hang after their digests, as MPICH's may in
# MPI_Finalize: ended ten seconds after the last digest line, with status 0
# and a line that says so.
cp "$HEAT2D_RUNNER_STAND_IN" "$fake/stamped-probe"
printf 'heat2d-build-stamp:{"program": "heat2d-probe", "mpi_library": "Open MPI 4.1.4"}\0' \
    >>"$fake/stamped-probe"
cat >"$fake/stamped-probe.sh" <<'EOF'
[ "$OMPI_COMM_WORLD_RANK" = 0 ] && printf 'rank 0 digest 0123456789abcdef\nrank 1 digest fedcba9876543210\n'
exec sleep 100
EOF
run --launch 2 -- "$fake/stamped-probe" --nx 3
if [ "$status" -eq 0 ] && [ "$(grep -c '^rank [01] digest ' "$work/out")" -eq 2 ] &&
    grep -q 'ended the job after its complete output' "$work/err" && ! leftovers >/dev/null; then
    pass "--launch: a tool of the package that hangs after its output is ended, status 0"
else
    fail "--launch of a hanging tool: status $status"
fi

# SIGTERM to the runner mid-run: the job and its children end, the runner
# dies of the same signal, and the run's record says so.
rm -f "$fake/launches" "$fake/pgid"
FAKE_SLEEP=30 "$heat2d_run" --no-estimate 2 </dev/null >"$work/out" 2>"$work/err" &
runner_pid=$!
for ((i = 0; i < 100; i++)); do
    [ -s "$fake/pgid" ] && grep -q -- '--label job' "$fake/launches" && break
    sleep 0.1
done
sleep 0.5
kill -TERM "$runner_pid"
wait "$runner_pid"
status=$?
if [ "$status" -ne 143 ]; then
    fail "SIGTERM: status $status"
elif left=$(leftovers); then
    ps -o pid,pgid,args -p "$(tr '\n' , <<<"$left" | sed 's/,$//')"
    kill -KILL -- "-$(cat "$fake/pgid")"
    fail "SIGTERM: processes of the job left behind"
elif ! grep -q 'SIGTERM: the job was stopped' "$work/err" || ! grep -q 'stopped after' "$work/err"; then
    fail "SIGTERM: no stop message"
elif [ -n "$(ls -A "$work/tmp")" ]; then
    fail "SIGTERM: the temporary directory left behind: $(ls -A "$work/tmp")"
elif ! record_is 'r["stopped_by"] == "TERM" and r["exit_status"] == 143 and "job" in r["verdict"]["failed"]' >/dev/null ||
    ! tail -n 1 "$work/err" | grep -q '^heat2d-run: verdict: the result does not count: the job ended with status 143 (stopped by SIGTERM)'; then
    fail "SIGTERM: the record or the verdict"
else
    pass "SIGTERM: the job stopped, nothing left behind, the record says so"
fi

# On a terminal: standard error a pseudo-terminal, standard output a file.
# The progress line is rewritten in place; the job's own lines each start
# on a line of their own; Ctrl-C stops the job and clears the line.
/usr/bin/python3 - "$heat2d_run" "$work" "$fake" "$report" "$busy_note" <<'PY' >"$work/check" 2>&1
import fcntl, os, re, select, signal, subprocess, sys, termios, time
runner, work, fake, report, busy_note = sys.argv[1:]
problems = []
def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        problems.append(what)

def on_terminal(args, env, interrupt_after=None, limit=30):
    """Runs the runner with stdin and stderr on a new pty; returns its exit
    code (negative: signal), its standard output, and what the pty showed."""
    master, slave = os.openpty()
    out = open(os.path.join(work, "tty-out"), "w+b")
    p = subprocess.Popen([runner] + args, stdin=slave, stdout=out, stderr=slave,
                         env={**os.environ, **env}, start_new_session=True,
                         preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(slave)
    shown, sent, deadline = b"", False, time.time() + limit
    while time.time() < deadline:
        if not select.select([master], [], [], 0.5)[0]:
            continue
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the pty closed: the runner and all it started are gone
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
rewrites = re.findall(r"\r\x1b\[Kheat2d-run: running: (\d+):(\d\d):(\d\d) elapsed, about (\d+):(\d\d):(\d\d) left \(0 %\)", shown)
check(len(rewrites) >= 3, f"terminal: progress line rewritten in place ({len(rewrites)} times)")
# The bench's estimate, 7371.5 s, rounds to 7372: elapsed + left adds up to it.
sums = {3600 * (h + h2) + 60 * (m + m2) + s + s2 for h, m, s, h2, m2, s2 in
        (tuple(map(int, r)) for r in rewrites)}
check(sums == {7372}, f"terminal: elapsed + left = the estimate ({sums})")
check("\r\x1b[Kfake heat2d: a warning" in shown, "terminal: the job's own line clears the progress line first")
check("heat2d-rank-facts" not in shown, "terminal: no meter's line shown")
lines = shown.replace("\r\n", "\n").split("\n")
final = [l for l in lines if "finished after" in l]
last = [seg for seg in final[0].split("\r\x1b[K") if seg] if len(final) == 1 else []
check(len(last) >= 2 and final[0].startswith("\r\x1b[K") and "running:" in last[-2]
      and re.fullmatch(r"heat2d-run: finished after \d+ s \(estimate 2 h 2 min, actual / estimate 0\.00\), exit status 0", last[-1]),
      f"terminal: the end line takes the progress line's place ({final!r})")
check(re.match("heat2d-run: verdict: the result does not count: " + ".*" + busy_note, lines[-2]) is not None,
      f"terminal: the verdict last ({lines[-2:]!r})")

code, out, shown = on_terminal(["--no-estimate", "2"], {"HEAT2D_RUN_INTERVAL": "0.2", "FAKE_SLEEP": "30"},
                               interrupt_after=b"running:")
check(code == -signal.SIGINT, f"Ctrl-C: the runner ends by SIGINT (code {code})")
check(out == "", "Ctrl-C: no report line")
tail = shown.replace("\r\n", "\n").rstrip("\n").split("\n")[-4:]
check(len(tail) == 4 and tail[0].startswith("\r\x1b[K") and "SIGINT: the job was stopped" in tail[0]
      and re.fullmatch(r"heat2d-run: stopped after \d+ s", tail[1]) is not None
      and tail[2].startswith("heat2d-run: record: appended to ")
      and tail[3].startswith("heat2d-run: verdict: the result does not count: the job ended with status 130 (stopped by SIGINT)"),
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
    # shellcheck disable=SC2012 # the names, for the message only
    fail "temporary files left behind: $(ls -A "$work/tmp" | paste -sd' ')"
else
    pass "no temporary file left behind by any run"
fi
finish
