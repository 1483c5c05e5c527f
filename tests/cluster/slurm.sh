# shellcheck shell=bash
# Slurm on the namespace test hosts of hosts.sh: munged on every host, one
# slurmctld on h1, one slurmd on every host, all from Debian's packages and
# with a configuration made for the run. Source it after hosts.sh, then:
#
#   slurm_can_run         status 0 when the daemons are installed, with the
#                         reason otherwise on standard output.
#   slurm_up              after cluster_up N: a munge key, slurm.conf with
#                         nodes h1..hN, the daemons; returns once all N nodes
#                         are idle. Puts slurm_down before the cluster's own
#                         cleanup on EXIT, INT and TERM.
#   slurm_on CMD...       runs CMD on h1 with SLURM_CONF set: sbatch, squeue,
#                         scontrol (a client needs the host's munged).
#   slurm_job_state ID    prints "STATE EXIT" of a job (COMPLETED 0:0, ...).
#   slurm_wait_job ID S   waits up to S seconds for the job to end and prints
#                         its "STATE EXIT"; status 1 if it has not ended.
#   slurm_leftovers       pids and command lines of processes on the hosts
#                         other than the daemons (empty once a job is over).
#   slurm_wait_clean S    waits up to S seconds for slurm_leftovers to be
#                         empty; lists them and fails (status 1) otherwise.
#   slurm_log_tail        the last lines of every daemon's log, for a failure.
#   slurm_down            stops the daemons, waits for them to go, removes
#                         the state.
#
# SLURM_DIR is the run's directory (config, key, state, logs, and jobs/ for
# the output of jobs), on the machine's file system so that every host sees it.
# Each host's munged listens in the host's own /tmp, as on separate machines.
# slurm_cpus_per_node (default 2) is each node's CPU count in slurm.conf, so
# the most tasks a job may place on one host.

slurm_cpus_per_node=2
SLURM_DIR=""
slurm_munge_socket=/tmp/heat2d-munge/socket

slurm_can_run() {
    local tool
    for tool in munged slurmctld slurmd sbatch scontrol sinfo; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "no $tool (scripts/install-deps installs munge, slurmctld, slurmd, slurm-client)"
            return 1
        fi
    done
    return 0
}

# _slurm_write_conf N: slurm.conf for hosts h1..hN. Short timeouts, so that a
# lost daemon or a stuck job shows within seconds; no cgroups, no accounting.
_slurm_write_conf() {
    local n=$1 k
    {
        echo "ClusterName=heat2d"
        echo "SlurmctldHost=h1($CLUSTER_SUBNET.1)"
        echo "SlurmUser=root"
        echo "SlurmdUser=root"
        echo "AuthType=auth/munge"
        echo "CredType=cred/munge"
        echo "AuthInfo=socket=$slurm_munge_socket"
        echo "StateSaveLocation=$SLURM_DIR/ctld"
        echo "SlurmctldPidFile=$SLURM_DIR/ctld/slurmctld.pid"
        echo "SlurmctldLogFile=$SLURM_DIR/log/slurmctld.log"
        echo "SlurmdSpoolDir=$SLURM_DIR/spool/%n"
        echo "SlurmdPidFile=$SLURM_DIR/spool/%n/slurmd.pid"
        echo "SlurmdLogFile=$SLURM_DIR/log/slurmd.%n.log"
        echo "ProctrackType=proctrack/linuxproc"
        echo "TaskPlugin=task/none"
        echo "JobAcctGatherType=jobacct_gather/none"
        echo "AccountingStorageType=accounting_storage/none"
        echo "JobCompType=jobcomp/none"
        echo "SelectType=select/cons_tres"
        echo "SelectTypeParameters=CR_Core"
        echo "SchedulerType=sched/builtin"
        echo "MpiDefault=none"
        echo "MailProg=/bin/true"
        echo "ReturnToService=2"
        echo "SlurmctldTimeout=10"
        echo "SlurmdTimeout=10"
        echo "MessageTimeout=5"
        echo "KillWait=${slurm_kill_wait:-2}"
        echo "OverTimeLimit=0"
        echo "InactiveLimit=0"
        echo "MinJobAge=300"
        echo "SlurmctldDebug=info"
        echo "SlurmdDebug=info"
        for ((k = 1; k <= n; k++)); do
            echo "NodeName=h$k NodeAddr=$CLUSTER_SUBNET.$k CPUs=$slurm_cpus_per_node RealMemory=4096 State=UNKNOWN"
        done
        echo "PartitionName=hosts Nodes=ALL Default=YES MaxTime=5 State=UP"
    } >"$SLURM_DIR/slurm.conf"
    echo "CgroupPlugin=cgroup/v1" >"$SLURM_DIR/cgroup.conf"
}

slurm_up() {
    # shellcheck disable=SC2154 # cluster_hosts is hosts.sh's, sourced first
    local n=$cluster_hosts k waited idle
    if [ "$n" -lt 1 ] || [ -z "${CLUSTER_STATE:-}" ]; then
        echo "slurm_up: no hosts (cluster_up first)" >&2
        return 1
    fi
    [ -z "$SLURM_DIR" ] || slurm_down
    # Inside the cluster's state, so that cluster_down removes it in any case.
    SLURM_DIR="$CLUSTER_STATE/slurm"
    mkdir -p "$SLURM_DIR"/{munge,ctld,log,jobs} || return 1
    for ((k = 1; k <= n; k++)); do mkdir -p "$SLURM_DIR/spool/h$k" || return 1; done
    chmod 700 "$SLURM_DIR/munge"
    head -c 1024 /dev/urandom >"$SLURM_DIR/munge/munge.key" || return 1
    chmod 400 "$SLURM_DIR/munge/munge.key"
    _slurm_write_conf "$n"
    export SLURM_CONF="$SLURM_DIR/slurm.conf"

    # Stopped before the hosts go: slurm_down, then the handler cluster_up set.
    local prev
    prev=$(trap -p EXIT | sed "s/^trap -- //; s/ EXIT\$//")
    [ -n "$prev" ] && eval "prev=$prev"
    # shellcheck disable=SC2064 # the handler cluster_up set, as it is now
    trap "slurm_down; $prev" EXIT
    trap 'slurm_down; cluster_down; trap - INT; kill -INT $$' INT
    trap 'slurm_down; cluster_down; trap - TERM; kill -TERM $$' TERM

    for ((k = 1; k <= n; k++)); do
        # -f: the key's directory is root's own, under /run, which munged
        # would otherwise refuse as not secure enough.
        on_host "$k" sh -c "mkdir -p -m 755 ${slurm_munge_socket%/*} &&
            munged -f --key-file='$SLURM_DIR/munge/munge.key' --socket=$slurm_munge_socket \
                --pid-file='$SLURM_DIR/munge/h$k.pid' --log-file='$SLURM_DIR/log/munged.h$k.log' \
                --seed-file='$SLURM_DIR/munge/h$k.seed'" || {
            echo "slurm_up: munged on h$k did not start" >&2
            slurm_log_tail >&2
            return 1
        }
    done
    on_host 1 slurmctld -f "$SLURM_CONF" -i || {
        echo "slurm_up: slurmctld did not start" >&2
        slurm_log_tail >&2
        return 1
    }
    for ((k = 1; k <= n; k++)); do
        on_host "$k" slurmd -f "$SLURM_CONF" || {
            echo "slurm_up: slurmd on h$k did not start" >&2
            slurm_log_tail >&2
            return 1
        }
    done
    for ((waited = 0; waited < 100; waited++)); do
        idle=$(slurm_on sinfo -h -N -t idle -o %N 2>/dev/null | sort -u | wc -l)
        [ "$idle" -eq "$n" ] && return 0
        sleep 0.2
    done
    echo "slurm_up: $idle of $n nodes idle after 20 s" >&2
    slurm_on sinfo -N >&2
    slurm_log_tail >&2
    return 1
}

slurm_on() { on_host 1 env SLURM_CONF="$SLURM_CONF" "$@"; }

slurm_job_state() {
    slurm_on scontrol -o show job "$1" 2>/dev/null |
        sed -n 's/.*JobState=\([A-Z_]*\).* ExitCode=\([0-9:]*\).*/\1 \2/p'
}

slurm_wait_job() {
    local id=$1 limit=$2 start=$SECONDS state
    # Polled rather than sbatch --wait, whose pauses grow to 10 s and more.
    while [ $((SECONDS - start)) -lt "$limit" ]; do
        state=$(slurm_job_state "$id")
        case ${state%% *} in
        PENDING | CONFIGURING | RUNNING | COMPLETING | SUSPENDED | "") sleep 0.25 ;;
        *)
            echo "$state"
            return 0
            ;;
        esac
    done
    echo "${state:-UNKNOWN -}"
    return 1
}

# _slurm_daemon_pids: the daemons' pids (munged, slurmctld with its
# slurmscriptd, slurmd), from their pid files and the process table.
_slurm_daemon_pids() {
    local f p
    for f in "$SLURM_DIR"/munge/h*.pid "$SLURM_DIR"/ctld/slurmctld.pid "$SLURM_DIR"/spool/h*/slurmd.pid; do
        [ -s "$f" ] && cat "$f"
    done
    # slurmctld's script helper, its child.
    if [ -s "$SLURM_DIR/ctld/slurmctld.pid" ]; then
        for p in $(pgrep -P "$(cat "$SLURM_DIR/ctld/slurmctld.pid")"); do
            [ "$(cat "/proc/$p/comm" 2>/dev/null)" = slurmscriptd ] && echo "$p"
        done
    fi
}

slurm_leftovers() {
    local daemons p
    daemons=" $(_slurm_daemon_pids | tr '\n' ' ') "
    for p in $(cluster_processes); do
        [[ $daemons == *" $p "* ]] && continue
        # The pid may be gone by now: what is left is what is still there,
        # with its state, its parent and its name (a zombie has no command
        # line).
        [ -e "/proc/$p" ] && echo "$(ps -o pid=,stat=,ppid=,comm= -p "$p") $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)"
    done
}

slurm_wait_clean() {
    local left
    wait_for_none "$1" slurm_leftovers && return 0
    echo "left running on the hosts after the job:"
    echo "$left"
    return 1
}

slurm_log_tail() {
    local f
    [ -n "$SLURM_DIR" ] || return 0
    for f in "$SLURM_DIR"/log/*.log; do
        [ -e "$f" ] || continue
        echo "--- ${f##*/}"
        tail -n 15 "$f"
    done
}

slurm_down() {
    [ -n "$SLURM_DIR" ] || return 0
    local f p waited alive
    local -a pids=()
    for p in $(_slurm_daemon_pids); do
        pids+=("$p:$(cat "/proc/$p/comm" 2>/dev/null)")
    done
    # Jobs first: a slurmd that stops leaves its jobs running.
    if [ -n "$(slurm_on timeout 10 squeue -h -o %i 2>/dev/null)" ]; then
        slurm_on timeout 10 scancel --full -u root >/dev/null 2>&1
        for ((waited = 0; waited < 40; waited++)); do
            [ -z "$(slurm_on timeout 10 squeue -h -o %i 2>/dev/null)" ] && break
            sleep 0.25
        done
    fi
    # slurmctld tells every slurmd to stop, then stops itself; munged stops
    # on SIGTERM (munged -s would poll for it, two seconds a host).
    slurm_on timeout 10 scontrol shutdown >/dev/null 2>&1
    for f in "$SLURM_DIR"/munge/h*.pid; do
        [ -s "$f" ] && kill -TERM "$(cat "$f")" 2>/dev/null
    done
    # A pid still counts as the daemon only while its name is the same.
    for ((waited = 0; waited < 50; waited++)); do
        alive=()
        for p in "${pids[@]}"; do
            [ "$(cat "/proc/${p%%:*}/comm" 2>/dev/null)" = "${p#*:}" ] && alive+=("$p")
        done
        [ ${#alive[@]} -eq 0 ] && break
        sleep 0.1
    done
    for p in "${alive[@]}"; do
        echo "slurm_down: ${p#*:} (pid ${p%%:*}) did not stop; killed" >&2
        kill -9 "${p%%:*}" 2>/dev/null
    done
    rm -rf "$SLURM_DIR"
    SLURM_DIR=""
    unset SLURM_CONF
}
