# examples/slurm/heat2d.sbatch outside Slurm, with a stand-in srun that
# prints its command line, runs a pre-run check (the build's real probe) or
# a bench (the real one, on a small grid) through the build's launcher on
# SLURM_NTASKS ranks, and stands in for the job itself with a report line:
# the program it starts (HEAT2D_PROGRAM, heat2d in PATH), the MPI plugin it
# picks from the program's library or takes from HEAT2D_SRUN_MPI, the line
# that says which, its refusals of bad settings before anything starts, and
# for the job the check, the estimate, the record with the job id and node
# list, and the verdict last. The jobs on real Slurm daemons are rows of the
# cluster table.
source "$(dirname "$0")/../lib/check.sh"
source "$(dirname "$0")/../lib/record.sh"
checkout=$(cd "$(dirname "$0")/../.." && pwd)
script="$checkout/examples/slurm/heat2d.sbatch"
results="$work/runs.jsonl"

case $HEAT2D_MPI_FLAVOUR in
openmpi) plugin=pmix library="Open MPI" ;;
mpich) plugin=pmi2 library=MPICH ;;
esac
cat >"$work/bin/srun" <<EOF
#!/bin/bash
if [ "\$1" = --version ]; then
    echo "slurm 22.05.8 (stand-in)"
    exit 0
fi
echo "srun \$*"
while [[ \$1 == --* ]]; do shift; done
program=\$1
shift
case \${program##*/}:\$* in
heat2d-probe*:"--check --json") exec $HEAT2D_LAUNCH ${HEAT2D_NP_FLAG:--np} "\$SLURM_NTASKS" "\$program" "\$@" ;;
heat2d-bench*:--seconds*) exec $HEAT2D_LAUNCH ${HEAT2D_NP_FLAG:--np} "\$SLURM_NTASKS" "\$program" --nx 20 --ny 400 --warmup 8 "\$@" ;;
heat2d-probe*:* | heat2d-bench*:*) ;;
*)
    # The job: a report line, after FAKE_JOB_SLEEP seconds in which a
    # SIGTERM ends it and its sleep.
    touch "$work/job-running"
    trap 'kill \$sleeper; exit 143' TERM
    sleep "\${FAKE_JOB_SLEEP:-0}" &
    sleeper=\$!
    wait \$sleeper
    echo "It took me 12.000000 clicks (0.012000 seconds)."
    ;;
esac
EOF
chmod +x "$work/bin/srun"
# heat2d, heat2d-probe and heat2d-bench are in $work/bin already (check.sh).
# A job whose check finds other bits or little memory: a stand-in probe
# beside a stand-in heat2d (FAKE_REFERENCE, FAKE_MEM_AVAILABLE).
mkdir "$work/stand-in"
printf '#!/bin/sh\nexit 0\n' >"$work/stand-in/heat2d"
cat >"$work/stand-in/heat2d-probe" <<'EOF'
#!/bin/sh
[ "$PMI_RANK$OMPI_COMM_WORLD_RANK" = 0 ] || exit 0
echo "{\"tool\": \"heat2d-probe\", \"check_schema\": 1, \"ranks\": 2, \"reference\": \"${FAKE_REFERENCE:-match}\", \"known\": \"match\", \"cases\": [{\"name\": \"overflow\", \"reference\": \"${FAKE_REFERENCE:-match}\", \"known\": \"match\", \"differing_ranks\": [0]}], \"rank_info\": [{\"rank\": 0, \"host\": \"n1\", \"cpus\": \"0\", \"mem_available_bytes\": ${FAKE_MEM_AVAILABLE:-100000000000}}, {\"rank\": 1, \"host\": \"n1\", \"cpus\": \"1\", \"mem_available_bytes\": ${FAKE_MEM_AVAILABLE:-100000000000}}], \"full_run_bytes_per_rank\": 805340622, \"build\": {}, \"mpi_library\": \"stand-in\", \"seconds\": 0.1}"
[ "${FAKE_REFERENCE:-match}" = match ]
EOF
chmod +x "$work/stand-in"/*
mkdir "$work/lone"
cp "$work/stand-in/heat2d" "$work/lone/heat2d"

# run_script VAR=VALUE... -- ARGS...: the script as a batch job would run it
# (-uNAME: without NAME), under a time limit, from a directory of its own.
run_script() {
    local vars=(PATH="$work/bin:$PATH" SLURM_JOB_ID=42 SLURM_JOB_NUM_NODES=2 SLURM_NTASKS=2
        SLURM_JOB_NODELIST='n[1-2]' HEAT2D_RESULTS="$results" HEAT2D_ESTIMATE_SECONDS=1
        HEAT2D_RUN_RECORD="$checkout/scripts/run-record") unset=() k
    while [ "$1" != -- ]; do
        if [[ $1 == -u* ]]; then
            unset+=("$1")
            for k in "${!vars[@]}"; do
                [[ ${vars[k]} == "${1#-u}="* ]] && unset 'vars[k]'
            done
        else
            vars+=("$1")
        fi
        shift
    done
    shift
    rm -f "$results"
    (cd "$work" && limited 120 env "${unset[@]}" "${vars[@]}" bash "$script" "$@") \
        </dev/null >"$work/out" 2>"$work/err"
    status=$?
}

# what | environment | arguments | status | line expected on stdout (0) or
# stderr (not 0); a status not 0 also means srun never ran.
auto="$library, from the program's libraries"
while IFS='|' read -r what vars args want line; do
    [ -n "$what" ] || continue
    eval "vars=($vars)"
    eval "args=($args)"
    eval "line=\"$line\""
    run_script "${vars[@]}" -- "${args[@]}"
    if [ "$status" -ne "$want" ]; then
        fail "$what: status $status, expected $want"
    elif [ "$want" -eq 0 ] && ! grep -qxF "$line" "$work/out"; then
        fail "$what: no line '$line'"
    elif [ "$want" -ne 0 ] && ! grep -qF -- "$line" "$work/err"; then
        fail "$what: no message '$line'"
    elif [ "$want" -ne 0 ] && grep -q '^srun' "$work/out"; then
        fail "$what: srun ran all the same"
    else
        pass "$what"
    fi
done <<'CASES'
plugin from the library|HEAT2D_PROGRAM="$HEAT2D_PROBE"|--nx 3 --passes 2|0|heat2d: srun --mpi=$plugin ($auto)
srun gets it and the arguments|HEAT2D_PROGRAM="$HEAT2D_PROBE"|--nx 3 --passes 2|0|srun --mpi=$plugin --cpu-bind=cores --kill-on-bad-exit=1 $HEAT2D_PROBE --nx 3 --passes 2
a program found in PATH|HEAT2D_PROGRAM=heat2d-probe|--passes 1|0|srun --mpi=$plugin --cpu-bind=cores --kill-on-bad-exit=1 $work/bin/heat2d-probe --passes 1
heat2d by default, no arguments|||0|srun --mpi=$plugin --cpu-bind=cores --kill-on-bad-exit=1 $work/bin/heat2d
override pmi2|HEAT2D_PROGRAM="$HEAT2D_PROBE" HEAT2D_SRUN_MPI=pmi2||0|heat2d: srun --mpi=pmi2 (HEAT2D_SRUN_MPI)
override pmix|HEAT2D_PROGRAM="$HEAT2D_PROBE" HEAT2D_SRUN_MPI=pmix||0|srun --mpi=pmix --cpu-bind=cores --kill-on-bad-exit=1 $HEAT2D_PROBE
unknown override|HEAT2D_PROGRAM="$HEAT2D_PROBE" HEAT2D_SRUN_MPI=pmi||1|HEAT2D_SRUN_MPI=pmi: use pmix (Open MPI) or pmi2 (MPICH)
no MPI library|HEAT2D_PROGRAM=/bin/true||1|cannot tell the MPI library of /bin/true; set HEAT2D_SRUN_MPI
no such program|HEAT2D_PROGRAM="$work/none"||1|HEAT2D_PROGRAM=$work/none: no such program (a path, or a name in PATH)
a directory for a program|HEAT2D_PROGRAM="$work"||1|HEAT2D_PROGRAM=$work: no such program
override without a library|HEAT2D_PROGRAM=/bin/true HEAT2D_SRUN_MPI=pmi2||0|srun --mpi=pmi2 --cpu-bind=cores --kill-on-bad-exit=1 /bin/true
SLURM_NTASKS unset|-uSLURM_NTASKS||1|SLURM_NTASKS is not set: submit this script with sbatch
SLURM_NTASKS not a number|SLURM_NTASKS=abc||1|SLURM_NTASKS=abc: not a task count
SLURM_JOB_NUM_NODES unset|-uSLURM_JOB_NUM_NODES||1|SLURM_JOB_NUM_NODES=: not a node count
SLURM_JOB_NODELIST unset|-uSLURM_JOB_NODELIST||1|SLURM_JOB_NODELIST is not set
a grace that is not a number|HEAT2D_BOUND_GRACE=abc||1|HEAT2D_BOUND_GRACE=abc: whole seconds
a sample that is not a number|HEAT2D_ESTIMATE_SECONDS=0||1|HEAT2D_ESTIMATE_SECONDS=0: whole seconds from 1 to 3600
one rank for the job|SLURM_NTASKS=1||1|heat2d needs at least 2 ranks, not 1 (SLURM_NTASKS)
an argument for the job||--nx 3|1|heat2d takes no arguments; this script's own are --no-check, --no-estimate and --results FILE, not '--nx'
--results without a file||--results|1|--results needs a file name
an empty HEAT2D_RESULTS|HEAT2D_RESULTS=||1|HEAT2D_RESULTS is empty: name a results file
no run-record|HEAT2D_RUN_RECORD=/nonexistent SLURM_SUBMIT_DIR="$work"||1|no run-record for the record and the verdict: set HEAT2D_RUN_RECORD
no probe for the check|HEAT2D_PROGRAM="$work/lone/heat2d" HEAT2D_SRUN_MPI=pmix PATH=/usr/bin:/bin||1|no heat2d-probe beside $work/lone/heat2d or in PATH for the pre-run check
no bench for the estimate|HEAT2D_PROGRAM="$work/stand-in/heat2d" HEAT2D_SRUN_MPI=pmix PATH=/usr/bin:/bin||1|no heat2d-bench beside $work/stand-in/heat2d or in PATH for the estimate
CASES

busy_note='( \(busy machine: .*\))?$'

# The job: the check on its ranks, the estimate with its expected end, the
# job, its record with the job id and node list, the verdict last.
run_script --
missing=""
for want in '^heat2d: pre-run check: every rank matched the serial reference \(2 ranks, ' \
    "^heat2d: estimate: .* for the whole run \\(.*\\); expected end about [A-Z][a-z]{2} [0-9]{2} [A-Z][a-z]{2} [0-9]{2}:[0-9]{2}" \
    '^heat2d: finished after [0-9]+ s \(estimate [0-9a-z ]+\), exit status 0$' "^heat2d: record: appended to $results\$"; do
    grep -Eq -- "$want" "$work/err" || missing+=" [$want]"
done
if [ "$status" -ne 0 ] || [ -n "$missing" ]; then
    fail "the job: status $status, standard error lacks$missing"
elif ! tail -n 1 "$work/err" | grep -Eq "^heat2d: verdict: the result counts$busy_note"; then
    fail "the job: the verdict is not the last line"
elif ! problems=$(record_is 'r["runner"] == "heat2d.sbatch" and r["slurm_job_id"] == "42"' \
    'r["slurm_nodelist"] == "n[1-2]" and r["ranks"] == 2 and r["slots"] == 2' \
    'r["slots_source"] == "the tasks of Slurm job 42" and r["launcher_version"] == "slurm 22.05.8 (stand-in)"' \
    'r["check"]["outcome"] == "match" and len(r["rank_cores"]) == 2 and r["estimate"]["seconds"] > 0' \
    'r["report_line"] == "It took me 12.000000 clicks (0.012000 seconds)." and r["exit_status"] == 0' \
    'r["job_cpu_basis"] == "a core per rank on this host" and r["verdict"]["counts"]'); then
    echo "$problems"
    fail "the job: its record"
else
    pass "the job: check, estimate and its expected end, record with the job id and nodes, verdict last"
fi

# --no-check --no-estimate: the job alone, and a verdict that says why it
# does not count.
run_script -- --no-check --no-estimate
if [ "$status" -eq 0 ] && [ "$(grep -c '^srun' "$work/out")" -eq 1 ] &&
    record_is 'r["verdict"]["failed"] == ["check", "cores"] and r["estimate"] is None' >/dev/null &&
    tail -n 1 "$work/err" | grep -q '^heat2d: verdict: the result does not count: the pre-run check was skipped (--no-check)'; then
    pass "--no-check --no-estimate: the job alone; it does not count"
else
    fail "--no-check --no-estimate: status $status"
fi

# Submitted from the checkout, the job runs under the checkout's bounded-job,
# with the grace asked for.
run_script SLURM_SUBMIT_DIR="$checkout" HEAT2D_BOUND_GRACE=7 -- --no-check --no-estimate
problems=""
bound="$checkout/scripts/runner/bounded-job --grace 7 -- srun "
if [ "$status" -eq 0 ] && grep -qxF 'It took me 12.000000 clicks (0.012000 seconds).' "$work/out" &&
    problems=$(record_is "r['command'].startswith('$bound')"); then
    pass "submitted from the checkout: the job under its bounded-job"
else
    echo "${problems:-}"
    fail "submitted from the checkout: status $status"
fi

# A results file whose name begins with a dash (relative to the directory
# the job runs in) is a name like any other.
run_script -- --no-check --results -dash.jsonl
if [ "$status" -eq 0 ] && [ "$(wc -l <"$work/-dash.jsonl" 2>/dev/null)" = 1 ] &&
    grep -q '^heat2d: estimate: ' "$work/err" && ! grep -q 'error: argument' "$work/err"; then
    pass "--results -dash.jsonl: the estimate and the record"
else
    fail "--results -dash.jsonl: status $status"
fi
rm -f -- "$work/-dash.jsonl"

# A check that finds other bits: the job never starts, the record says why;
# ranks that do not fit: refused with the figures before the estimate.
run_script HEAT2D_PROGRAM="$work/stand-in/heat2d" HEAT2D_SRUN_MPI=pmix FAKE_REFERENCE=differ --
if [ "$status" -eq 1 ] && [ "$(grep -c '^srun' "$work/out")" -eq 0 ] &&
    record_is 'r["verdict"]["failed"] == ["job", "check"] and r["exit_status"] is None' >/dev/null &&
    tail -n 1 "$work/err" | grep -q '^heat2d: verdict: the result does not count: the job did not run; the pre-run check computed other bits than the serial reference: overflow (rank(s) 0)'; then
    pass "other bits: the job stops after the check, the verdict says why"
else
    fail "other bits: status $status"
fi
run_script HEAT2D_PROGRAM="$work/stand-in/heat2d" HEAT2D_SRUN_MPI=pmix FAKE_MEM_AVAILABLE=1000000000 --
if [ "$status" -eq 1 ] && [ "$(grep -c '^srun' "$work/out")" -eq 0 ] && [ ! -s "$results" ] &&
    grep -q '^heat2d: out of memory: n1: 2 rank(s) x 768 MiB = 1,536 MiB needed, 954 MiB memory available$' "$work/err" &&
    ! grep -q estimating "$work/err"; then
    pass "memory: refused with the figures before the estimate"
else
    fail "memory: status $status"
fi

# SIGTERM during the job, as Slurm's time limit sends it: the job's record
# says it was stopped, and the script ends with 143.
rm -f "$results" "$work/job-running"
env -C "$work" PATH="$work/bin:$PATH" SLURM_JOB_ID=42 SLURM_JOB_NUM_NODES=2 SLURM_NTASKS=2 \
    SLURM_JOB_NODELIST='n[1-2]' HEAT2D_RESULTS="$results" HEAT2D_RUN_RECORD="$checkout/scripts/run-record" \
    FAKE_JOB_SLEEP=60 "$job_mark" bash "$script" --no-check --no-estimate </dev/null >"$work/out" 2>"$work/err" &
pid=$!
for ((i = 0; i < 200; i++)); do
    [ -e "$work/job-running" ] && break
    sleep 0.1
done
sleep 0.2
kill -TERM "$pid"
wait "$pid"
status=$?
if [ "$status" -eq 143 ] && record_is 'r["stopped_by"] == "TERM" and r["exit_status"] == 143' >/dev/null &&
    tail -n 1 "$work/err" | grep -q '^heat2d: verdict: the result does not count: the job ended with status 143 (stopped by SIGTERM)'; then
    pass "SIGTERM during the job: the record says so, status 143"
else
    fail "SIGTERM during the job: status $status"
fi
finish
