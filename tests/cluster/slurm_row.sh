# shellcheck shell=bash
# Runs one Slurm row of the cluster table (matrix.txt): test hosts with
# munged, slurmctld (on h1) and slurmd each (slurm.sh), one batch job over all
# of them, and its output checked.
#   slurm_row.sh LIBRARY HOSTS SLOTS LINK MODE CASE
# LIBRARY is the build's MPI library (openmpi or mpich); the job has SLOTS
# ranks on each of the HOSTS; LINK is direct or MS+JIT as for the other rows.
# MODE:
#   slurm-example   examples/slurm/heat2d.sbatch --launch -- heat2d-probe
#                   ARGS: the runner runs the probe on the job's tasks with
#                   srun and the plugin of the probe's stamp (Slurm's own
#                   default here is none, with which no rank would find the
#                   others); digests equal the serial reference's
#   slurm-mpirun    the library's own launcher inside the allocation, through
#                   bounded-job, digests equal the serial reference's
#   slurm-override  the example with HEAT2D_LAUNCHER="srun --mpi=PLUGIN" of
#                   the other library: the job fails without digests
#   slurm-record    the example's full run: heat2d's driver on a small grid
#                   as heat2d (a stand-in: no build stamp), the real probe's
#                   pre-run check and the bench on a small grid for the
#                   estimate; the expected end, the record with the job id,
#                   the node list, each node's ranks and the meters' facts,
#                   and the verdict as the output's last line: it does not
#                   count, the job being a stand-in
#   slurm-ended     the same with a job that outlives its report line (as
#                   MPICH's ranks over TCP do): the runner ends it a minute
#                   after, with the signal srun passes on to the ranks, and
#                   every rank's meter still tells its facts
#   slurm-timeout   the example's full run with a job that would take hours:
#                   Slurm ends it at its time limit, state TIMEOUT, and the
#                   runner (the batch shell) ends the job on its SIGTERM and
#                   keeps one record that says so
#   slurm-mpirun-timeout
#                   the library's own launcher through bounded-job with a job
#                   that would take hours, which Slurm sends a SIGTERM 30 s
#                   before the limit (sbatch --signal): the job ends by it,
#                   state FAILED 143
# CASE is NXxNYxPASSES for the probe (for slurm-record, the driver's grid).
# CTest gives the launcher and the programs in the environment
# (tests/CMakeLists.txt). Exits 77 (skipped) when this machine cannot make the
# hosts.
#
# The job gets Slurm's shortest time limit (one minute; slurmctld enforces it
# within half a minute more), and the wait for it a bound of 80 s, after which
# the row cancels it. A job that runs into the limit ends 60 to 90 s after it
# starts; its wait has 110 s. The full run of slurm-record gets three
# minutes: MPICH's ranks over TCP hang in MPI_Finalize after their output
# (docs/mpich.md), and the runner ends its check and its bench 10 s after
# their records, its job a minute after the report line. However the job
# ends, no process but the daemons may be left on any host afterwards, and
# once the daemons are stopped, none at all; and no file of the job may be
# left in a host's own /tmp or /dev/shm.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/check.sh"
source "$here/hosts.sh"
source "$here/slurm.sh"

library=$1
nodes=$2
per_node=$3
link=$4
mode=${5#slurm-}
case_=$6
ranks=$((nodes * per_node))

row_prologue "$library" "$case_"

# What the script must choose for this build, and the wrong choice.
case $library in
openmpi) plugin=pmix other_plugin=pmi2 library_name="Open MPI" ;;
mpich) plugin=pmi2 other_plugin=pmix library_name=MPICH ;;
esac

if ! reason=$(cluster_can_run); then
    echo "SKIP: $reason"
    exit 77
fi
# The packages are the project's to install: missing, they fail the row.
if ! reason=$(slurm_can_run); then
    echo "FAIL: $reason"
    exit 1
fi
# The build and source trees as on a shared file system, also when they lie
# under /tmp (the hosts have their own).
CLUSTER_SHARE="$(dirname "$HEAT2D_PROBE") $(cd "$here/../.." && pwd) $(dirname "$PROBE_REFERENCE")"
export CLUSTER_SHARE
# Each host has a core of its own per task, as separate nodes have.
if ! reason=$(cluster_can_place "$nodes" "$per_node"); then
    echo "SKIP: $reason"
    exit 77
fi
cluster_up "$nodes" "$per_node" || {
    echo "FAIL: could not make $nodes hosts"
    exit 1
}
if [ "$link" != direct ]; then
    cluster_delay "${link%+*}" "${link#*+}" || {
        echo "FAIL: could not delay the links"
        exit 1
    }
fi
slurm_cpus_per_node=$per_node
# The runner of slurm-timeout, the batch shell, ends its job and keeps its
# record on the SIGTERM that Slurm sends at the time limit, within the
# KillWait that Slurm gives before its SIGKILL (a site's default is 30 s).
[ "$mode" = timeout ] && slurm_kill_wait=10
slurm_up || {
    echo "FAIL: slurm_up"
    exit 1
}

# Every slurmd runs on its host's cores alone, and so does every step it
# starts (task/none leaves the tasks unbound): no core serves two nodes.
for ((k = 1; k <= nodes; k++)); do
    pid=$(cat "$SLURM_DIR/spool/h$k/slurmd.pid")
    echo "h$k $pid $(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' "/proc/$pid/status")" \
        >"$work/placement.h$k"
done
if shared=$(cluster_shared_cpus "$work"/placement.*); then
    pass "each node's slurmd on its own cores ($(cut -d' ' -f1,3 "$work"/placement.* | paste -sd,))"
else
    fail "slurmd of two nodes on one core: $shared"
fi

out="$SLURM_DIR/jobs/job.out"
time_limit=1 # minutes
extra=()
example="$here/../../examples/slurm/heat2d.sbatch"
checkout=$(cd "$here/../.." && pwd)
bounded_job=$checkout/scripts/runner/bounded-job
# The example's runner is the checkout's, its programs those of a
# directory the hosts share (HEAT2D_PROGRAMS), with the rank meter; the
# job is submitted from a directory of its own, outside the checkout.
job_dir="$(dirname "$HEAT2D_PROBE")/job"
mkdir -p "$job_dir"
ln -sf "$HEAT2D_RANK_METER" "$job_dir/rank-meter"
ln -sf "$HEAT2D_PROBE" "$job_dir/heat2d-probe"
# stand_in NAME SCRIPT: NAME in the job's directory, the stand-in program of
# machine code (a rank meter runs no script) that runs SCRIPT.
stand_in() {
    ln -sf "$HEAT2D_RUNNER_STAND_IN" "$job_dir/$1"
    printf '%s\n' "$2" >"$job_dir/$1.sh"
}
stand_in heat2d-bench "exec $(printf %q "$HEAT2D_BENCH") --nx 20 --ny 400 --warmup 8 \"\$@\""
results="$SLURM_DIR/jobs/runs.jsonl"
job_env=(HEAT2D_RUNNER="$checkout/scripts/runner/heat2d-run" HEAT2D_PROGRAMS="$job_dir"
    HEAT2D_RESULTS="$results" HEAT2D_ESTIMATE_SECONDS=1)
case $mode in
example) command=("$example" --launch -- "$HEAT2D_PROBE" "${probe_args[@]}") ;;
override)
    command=("$example" --launch -- "$HEAT2D_PROBE" "${probe_args[@]}")
    job_env+=(HEAT2D_LAUNCHER="srun --mpi=$other_plugin")
    ;;
record)
    # The job: heat2d's driver on its small grid as heat2d.
    ln -sf "$HEAT2D_SMALL" "$job_dir/heat2d"
    job_pin=$(sha256sum "$HEAT2D_SMALL" | cut -d' ' -f1)
    time_limit=3
    command=("$example")
    ;;
ended)
    # The job: the driver, then a wait that outlives the runner's bound.
    stand_in heat2d "$(printf %q "$HEAT2D_SMALL") \"\$@\" && exec sleep 600"
    job_pin=$(sha256sum "$HEAT2D_RUNNER_STAND_IN" | cut -d' ' -f1)
    time_limit=3
    command=("$example")
    ;;
mpirun)
    # The build's launcher without -np or hosts: it takes both from Slurm.
    launcher=${HEAT2D_LAUNCH%% *}
    job_env=()
    command=(--wrap "$bounded_job --grace 5 --lines $ranks --pattern '^rank [0-9]+ digest [0-9a-f]{16}\$' -- $launcher ${HEAT2D_PROBE} ${probe_args[*]}")
    ;;
timeout)
    # The job: the probe for passes that would take hours, with the check
    # (whose probe's stamp names srun's plugin) before it.
    stand_in heat2d "exec $(printf %q "$HEAT2D_PROBE") ${probe_args[*]}"
    command=("$example" --no-estimate)
    ;;
mpirun-timeout)
    # Open MPI's daemons on the other nodes are a job step of their own, which
    # Slurm ends at the time limit as it ends the others: killed so, each
    # leaves its session directory on its node. The batch shell, bounded-job
    # itself here, gets a SIGTERM 30 s before the limit instead, which it
    # passes on to the launcher: the launcher ends the job on every node
    # before Slurm ends the steps.
    launcher=${HEAT2D_LAUNCH%% *}
    job_env=()
    extra=(--signal=B:TERM@30)
    command=(--wrap "exec $bounded_job -- $launcher ${HEAT2D_PROBE} ${probe_args[*]}")
    ;;
*)
    echo "FAIL: no mode '$mode'"
    exit 1
    ;;
esac
submit=(sbatch --parsable --chdir="$SLURM_DIR/jobs" --output="$out" --nodes="$nodes"
        --ntasks-per-node="$per_node" --time="$time_limit" "${extra[@]}")

wait_limit=80
[[ $mode == *timeout ]] && wait_limit=110
[[ $mode == record || $mode == ended ]] && wait_limit=170
show_log() { slurm_log_tail | tail -n 40; }

# run_job: submits the job, waits for it; sets id, state and waited, and
# copies its output to $work/out. Its ranks may leave cores in the job's
# directory (core_pattern "core"), for open_mpi_init_crash.
run_job() {
    cluster_files_note
    start=$SECONDS
    if ! id=$(ulimit -c unlimited 2>/dev/null
        slurm_on env "${job_env[@]}" "${submit[@]}" "${command[@]}" 2>"$work/err"); then
        cat "$work/err"
        echo "FAIL: sbatch refused the job"
        exit 1
    fi
    state=$(slurm_wait_job "$id" "$wait_limit")
    waited=$?
    echo "job $id: $state after $((SECONDS - start)) s"
    cp "$out" "$work/out" 2>/dev/null || : >"$work/out"
    : >"$work/err"
}

# open_mpi_init_crash: status 0 when a rank of the job that just ended left a
# core whose stack is Open MPI 4.1.4's crash under srun: a fragment of the
# TCP BTL handled inside MPI_Init's first fence, before the PML has set its
# handlers, calls a null handler (docs/slurm.md). Prints that stack.
open_mpi_init_crash() {
    local core exe stack
    for core in "$SLURM_DIR"/jobs/core*; do
        [ -f "$core" ] || continue
        exe=$(gdb -q -batch -c "$core" 2>/dev/null | sed -n "s/^Core was generated by \`\([^ ']*\).*/\1/p")
        [ -x "$exe" ] || continue
        stack=$(gdb -q -batch -ex bt "$exe" "$core" 2>/dev/null | grep '^#')
        if grep -q '^#0  0x0000000000000000 in ?? ()' <<<"$stack" &&
            grep -q 'mca_btl_tcp.so' <<<"$stack" && grep -q 'in ompi_mpi_init ()' <<<"$stack"; then
            # shellcheck disable=SC2001 # every line indented
            sed 's/^/  /' <<<"$stack" | head -n 12
            return 0
        fi
    done
    return 1
}

# check_job_gone: no process but the daemons and no file of the last job
# on any host (cluster_files_left removes what it finds).
check_job_gone() {
    local left
    if left=$(slurm_wait_clean 15); then
        pass "nothing of job $id left on the hosts"
    else
        fail "$left"
    fi
    left=$(cluster_files_left)
    if [ -z "$left" ]; then
        pass "no file of job $id left on any host"
    else
        # shellcheck disable=SC2001 # a mark before every line
        echo "$left" | sed 's/^/  left: /'
        fail "files of job $id left on the hosts: $(echo "$left" | paste -sd' ' | cut -c1-400)"
    fi
}

run_job
# That crash, once, makes the job run again: it is the MPI library's, seen
# in 3 of about 80 Slurm jobs here under the suite's load, never twice in a
# row. Any other failure, or the same one again, counts.
if [ "$waited" -eq 0 ] && [ "$state" != "COMPLETED 0:0" ] && [ "$library" = openmpi ] &&
    open_mpi_init_crash; then
    echo "note: job $id: a rank crashed inside Open MPI's MPI_Init (the stack above); running the job once more"
    check_job_gone
    rm -f "$SLURM_DIR"/jobs/core* "$out"
    [ -n "${results:-}" ] && rm -f "$results"
    run_job
fi

if [ "$waited" -ne 0 ]; then
    fail "job $id did not end within $wait_limit s"
    slurm_on scancel "$id"
    show_log
fi

# Every mode: the job ran on every host (each slurmd but h1's, where the
# batch script runs, started a step of it: ranks, or the launcher's daemons),
# and nothing of it is left on any host.
for ((k = 2; k <= nodes; k++)); do
    if grep -q "launch task StepId=$id\." "$SLURM_DIR/log/slurmd.h$k.log"; then
        pass "job $id started a step on h$k"
    else
        fail "h$k started no step of job $id"
        show_log
    fi
done
check_job_gone

grep '^rank [0-9]* digest' "$work/out" >"$work/digests"
# MPICH's ranks over TCP may hang in MPI_Finalize: the bound (the runner's,
# or bounded-job's in the mpirun modes) then ends the launch.
bounded=$(grep -c 'ended the job after its complete output' "$work/out")
[ "$bounded" -eq 0 ] || echo "note: $bounded launch(es) of job $id ended by the bound after their complete output"

# check_record CHECKS...: the results file holds one record, which meets
# CHECKS (python expressions over r, the record, and its job's id, ranks,
# nodes and ranks per node; each printed as it holds or not).
check_record() {
    local hosts per_host
    # The nodes as Slurm names them: h[1-2], h[1-4].
    hosts=$(seq -f '"h%g"' 1 "$nodes" | paste -sd,)
    per_host=$(seq -f "\"h%g\": $per_node" 1 "$nodes" | paste -sd,)
    /usr/bin/python3 - "$results" "$id" "$ranks" "[$hosts]" "{$per_host}" "h[1-$nodes]" "$@" <<'PY'
import json, sys
path, job, ranks, hosts, per_host, nodelist = sys.argv[1:7]
ranks, hosts, per_host = int(ranks), json.loads(hosts), json.loads(per_host)
try:
    lines = open(path).read().splitlines()
except OSError as error:
    sys.exit(f"FAIL: record: {error}")
if len(lines) != 1:
    sys.exit(f"FAIL: record: {len(lines)} records, not one")
r = json.loads(lines[0])
bad = 0
for check in sys.argv[7:]:
    ok = eval(check, {"r": r, "job": job, "ranks": ranks, "hosts": hosts,
                      "per_host": per_host, "nodelist": nodelist})
    print(("ok: record: " if ok else "FAIL: record: not ") + check)
    bad += not ok
sys.exit(1 if bad else 0)
PY
}
# What every record of the example's full run holds: the job id and the
# node list, srun with the plugin of the probe's stamp, the check's match.
record_basics=('r["record"] == "heat2d-run" and r["schema"] == 2 and r["runner"] == "heat2d-run"'
    'r["slurm_job_id"] == job and r["slurm_nodelist"] == nodelist'
    'r["launcher_kind"] == "srun" and r["ranks"] == ranks and r["slots"] == ranks'
    "r['command'].startswith('srun --ntasks=%d --cpu-bind=cores --mpi=$plugin --kill-on-bad-exit=1 ' % ranks)"
    "r['programs']['heat2d-probe']['stamp']['mpi_library'].startswith('$library_name')"
    'r["check"]["outcome"] == "match" and r["check"]["reference"] == "match"')

case $mode in
example | mpirun)
    "$PROBE_REFERENCE" "$ranks" "${probe_args[@]}" >"$work/expected"
    if [ "$state" = "COMPLETED 0:0" ]; then
        pass "job $id completed with status 0"
    else
        fail "job $id ended $state"
    fi
    if diff "$work/expected" "$work/digests" >"$work/diff"; then
        pass "$ranks ranks on $nodes hosts ($link): digests equal the reference's ($case_)"
    else
        cat "$work/diff"
        fail "digests differ from the reference ($case_)"
    fi
    ;;
record | ended)
    if [ "$state" = "COMPLETED 0:0" ]; then
        pass "job $id completed with status 0"
    else
        fail "job $id ended $state"
    fi
    if grep -Eq '^heat2d-run: estimate: .*; expected end about ' "$work/out"; then
        pass "the estimate with its expected end"
    else
        fail "no estimate with its expected end"
    fi
    verdict=$(tail -n 1 "$work/out")
    stand_in="heat2d-run: verdict: the result does not count: $job_dir/heat2d carries no build stamp: a stand-in, not a build of heat2d"
    if [[ $verdict == "$stand_in"* ]]; then
        pass "the output ends with the verdict of a stand-in: ${verdict#heat2d-run: verdict: }"
    else
        fail "the output ends with '$verdict'"
    fi
    # A rank of a job that the runner ended after its output (always in
    # mode ended; in record when MPICH's ranks hang in MPI_Finalize) ends
    # of the signal srun passed on, SIGUSR1, or, deaf to it, of the meter's
    # SIGKILL after its grace; its meter's facts told either way.
    ended_well='f["exit_status"] == 0 or (r["ended_after_output"] and f["signal"] in (10, 9))'
    [ "$mode" = ended ] && ended_well='r["ended_after_output"] and f["signal"] == 10'
    if check_record "${record_basics[@]}" \
        'sorted(r["hosts"]) == hosts and r["ranks_per_host"] == per_host' \
        "[(f['rank'], f['host'], f['sha256']) for f in r['rank_facts']] == [(k, 'h%d' % (k // $per_node + 1), '$job_pin') for k in range(ranks)]" \
        "all(f['cpus'] and f['cores'] and ($ended_well) and not f['refused'] for f in r['rank_facts'])" \
        'sorted(r["host_facts"]) == hosts and all(h["cpu"] and h["cores_online"] for h in r["host_facts"].values())' \
        'sorted(r["host_load"]) == hosts' \
        'r["estimate"]["seconds"] > 0 and r["programs"]["heat2d"]["stamp"] is None' \
        'r["exit_status"] == 0 and r["report_line"].startswith("It took me ")' \
        'r["cell_updates_per_second"] > 0 and r["pass_milliseconds"] > 0' \
        '[m["host"] for m in r["memory"]] == hosts' \
        'r["verdict"]["counts"] is False and r["verdict"]["failed"][0] == "build"'; then
        pass "the record: job $id on h[1-$nodes], each node's ranks and their meters, check, estimate, report, verdict"
    else
        tail -n 1 "$results"
        fail "the record of job $id"
    fi
    ;;
timeout)
    if [ "${state%% *}" = TIMEOUT ] && [ ! -s "$work/digests" ]; then
        pass "job $id ended at its time limit ($state) without digests"
    else
        fail "job $id ended $state, not at its time limit"
    fi
    if check_record "${record_basics[@]}" \
        'r["stopped_by"] == "TERM" and r["exit_status"] == 143 and r["report_line"] is None' \
        '"(stopped by SIGTERM)" in r["verdict"]["text"] and "job" in r["verdict"]["failed"]'; then
        pass "one record of job $id: stopped by SIGTERM"
    else
        tail -n 1 "$results" 2>/dev/null
        fail "the record of job $id"
    fi
    ;;
mpirun-timeout)
    # bounded-job's status after a SIGTERM, before the limit.
    if [ "$state" = "FAILED 143:0" ] && [ ! -s "$work/digests" ]; then
        pass "job $id ended by the SIGTERM before its time limit ($state) without digests"
    else
        fail "job $id ended $state, not by the SIGTERM before its time limit"
    fi
    ;;
override)
    if [ "${state%% *}" = FAILED ] && [ ! -s "$work/digests" ]; then
        pass "with srun --mpi=$other_plugin the job fails ($state) without digests"
    else
        fail "with srun --mpi=$other_plugin the job ended $state"
    fi
    # What srun's pmix plugin does to MPICH: every rank a job of one
    # process, which the probe refuses as soon as MPI starts (heat2d itself
    # dies in its first exchange with MPICH's invalid-rank error).
    if [ "$library" = mpich ]; then
        alone=$(grep -cxF "heat2d-probe: needs at least 2 ranks, not 1" "$work/out")
        if [ "$alone" -eq "$ranks" ]; then
            pass "each of the $ranks ranks alone in its job, refused by the probe"
        else
            fail "$alone of $ranks ranks said they were alone in a job of one"
        fi
    fi
    ;;
esac

slurm_down
if left=$(cluster_wait_idle 10); then
    pass "daemons stopped, hosts idle"
else
    fail "$left"
fi
cluster_down
finish
