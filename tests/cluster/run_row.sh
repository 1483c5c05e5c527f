# shellcheck shell=bash
# Runs one row of the cluster table (matrix.txt):
#   run_row.sh LIBRARY HOSTS SLOTS LINK MODE CASE
# on test hosts made by hosts.sh. The launcher runs on h1 with the command
# line that docs/cluster.md gives for a cluster, the agent in place of ssh.
# CTest gives the launcher and the programs in the environment (see
# tests/CMakeLists.txt and tests/cluster/CMakeLists.txt). Exits 77 (skipped)
# when this machine cannot make the hosts.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/check.sh"
source "$here/hosts.sh"

library=$1
nhosts=$2
slots=$3
link=$4
mode=$5
case_=$6
np=$((nhosts * slots))
what="$library ${nhosts}x$slots $link $mode $case_"

# mpich-ch3 rows run the build's MPICH programs on the MPICH that
# scripts/suite/build-test-mpich makes from Debian's source (same library name and
# ABI), with its own launcher.
row_prologue "${library%%-*}" "$case_"
if ! reason=$(cluster_can_run); then
    echo "SKIP: $reason"
    exit 77
fi
# Each host gets a core of its own per rank, as separate machines have;
# the shared-cores rows make hosts that share all the machine's cores.
cores=$slots
[ "$mode" = shared-cores ] && cores=0
if ! reason=$(cluster_can_place "$nhosts" "$cores"); then
    echo "SKIP: $reason"
    exit 77
fi
mpich_prefix=""
if [ "$library" = mpich-ch3 ]; then
    if ! mpich_prefix=$("$here/../../scripts/suite/build-test-mpich" --check); then
        echo "SKIP: $mpich_prefix"
        exit 77
    fi
fi

# The hosts see the build tree, this run's directory, the checkout (its
# scripts/runner/bounded-job and this directory) and the test MPICH as on a shared
# file system, also when they lie under /tmp.
CLUSTER_SHARE="$work $(dirname "$(readlink -f "$HEAT2D_PROBE")") $(cd "$here/../.." && pwd) $mpich_prefix"
cluster_up "$nhosts" "$cores" || {
    fail "$what: could not make $nhosts hosts"
    finish
}
if [ "$link" != direct ]; then
    cluster_delay "${link%+*}" "${link#*+}" || {
        fail "$what: could not delay the links"
        finish
    }
fi

# The hostfile and the launch command of docs/cluster.md, with what ends a
# job whose host stops answering (the cut mode checks it):
# - Open MPI: its daemons and launcher probe their connections (TCP
#   keep-alive) after 5 s of silence, every 2 s, and give up after 3
#   unanswered probes; the launcher then ends the job on the other hosts, and
#   the daemon on the lost host ends its own ranks. Bound: 20 s after the cut.
# - MPICH: nothing in Hydra or UCX notices a silent host (a rank waits in its
#   exchange, and the launcher for its proxies, for as long as TCP keeps
#   retrying, a quarter of an hour). And over UCX's TCP transport, MPICH
#   4.0.2 often never returns from MPI_Finalize, after a complete run: a rank
#   whose endpoints still wait for a flush answer spins while its peers wait
#   in the launcher's barrier, where they no longer answer. So every MPICH job
#   gets a time limit T: the launcher's (MPIEXEC_TIMEOUT) for the hosts it
#   reaches, each rank's own (timeout, T + 5 s) for the hosts it does not,
#   where the proxy then ends with its ranks, and timeout around the launcher
#   at T + 15 s, which otherwise may wait on for a lost proxy. Bound: T + 20 s
#   from the start.
# - MPICH on ch3:nemesis ends by itself: no bound, and a row fails when its
#   job has not ended soon (end_grace) after its last line.
# Every rank starts through tests/cluster/placement, which notes its cores.
agent="$here/agent"
subnet="$CLUSTER_SUBNET.0/24"
rank_wrap=()
launch_env=()
bound=()
launch_limit=60
end_grace=5
jobs=1
hydra=(-f "$work/hostfile" -n "$np" -launcher ssh -launcher-exec "$agent" -iface eth0)
case $library in
openmpi)
    for ((k = 1; k <= nhosts; k++)); do echo "h$k slots=$slots"; done >"$work/hostfile"
    launch_cmd=(mpirun.openmpi --hostfile "$work/hostfile" -np "$np"
        --mca plm_rsh_agent "$agent"
        --mca btl "tcp,self,vader" --mca btl_tcp_if_include "$subnet" --mca oob_tcp_if_include "$subnet"
        --mca oob_tcp_keepalive_time 5 --mca oob_tcp_keepalive_intvl 2 --mca oob_tcp_keepalive_probes 3)
    cut_bound=20
    cut_from="cut"
    ;;
mpich)
    for ((k = 1; k <= nhosts; k++)); do echo "h$k:$slots"; done >"$work/hostfile"
    launch_cmd=(mpiexec.hydra "${hydra[@]}")
    # The digests rows' jobs take a second or two, the cut rows' would take
    # hours. A digests job runs through scripts/runner/bounded-job, as users are told
    # to run MPICH across hosts: a job that has not ended 5 s after its last
    # digest is ended by it, well before the time limit.
    if [ "$mode" = cut ]; then job_limit=15; else job_limit=30; fi
    bound=("$here/../../scripts/runner/bounded-job" --grace 5 --lines "$np"
        --pattern '^rank [0-9]+ digest [0-9a-f]{16}$' --)
    launch_env=("MPIEXEC_TIMEOUT=$job_limit")
    rank_wrap=(timeout -k 5 $((job_limit + 5)))
    launch_limit=$((job_limit + 15))
    cut_bound=$((job_limit + 20))
    cut_from=start
    ;;
mpich-ch3)
    for ((k = 1; k <= nhosts; k++)); do echo "h$k:$slots"; done >"$work/hostfile"
    # Hydra hands its environment to the ranks on every host.
    launch_cmd=(env LD_LIBRARY_PATH="$mpich_prefix/lib" "$mpich_prefix/bin/mpiexec.hydra" "${hydra[@]}")
    # A job takes a second or two; one that hangs is ended at 20 s.
    launch_limit=20
    jobs=3
    if ! env LD_LIBRARY_PATH="$mpich_prefix/lib" ldd "$HEAT2D_PROBE" | grep -q " => $mpich_prefix/lib/libmpich"; then
        fail "$what: the probe does not take libmpich from $mpich_prefix/lib"
        finish
    fi
    ;;
*)
    fail "$what: unknown library '$library'"
    finish
    ;;
esac
rank_wrap+=("$here/placement" "$work")

# The program of a row and the output it must give: heat2d-probe's digests,
# or for the driver rows heat2d's own driver on a small grid
# (heat2d-small-digest: the report line, then the same digests).
if [ "$mode" = driver ]; then
    program=("$HEAT2D_SMALL_DIGEST")
else
    program=("$HEAT2D_PROBE" "${probe_args[@]}")
fi

# run_job: the row's job on h1, its output in $work/out and $work/err, its
# status in $status, the time from its last line of output to its end in
# $tail_seconds.
run_job() {
    local line
    : >"$work/last_at"
    (
        [ ${#launch_env[@]} -eq 0 ] || export "${launch_env[@]}"
        on_host 1 timeout -k 5 "$(job_seconds "$launch_limit")" "${bound[@]}" "${launch_cmd[@]}" \
            "${rank_wrap[@]}" "${program[@]}"
    ) </dev/null 2>"$work/err" | while IFS= read -r line; do
        printf '%s\n' "$line"
        echo "$EPOCHREALTIME" >"$work/last_at"
    done >"$work/out"
    status=${PIPESTATUS[0]}
    tail_seconds=$(awk -v end="$EPOCHREALTIME" '{ printf "%.1f", end - $1 } END { if (NR == 0) print "?" }' \
        "$work/last_at")
}

# check_placement: every rank noted its cores, and no core serves ranks of
# two hosts; status 1 otherwise, with what was found in $placement_text.
check_placement() {
    local records=("$work"/placement.*) shared
    if [ ! -e "${records[0]}" ] || [ ${#records[@]} -ne "$np" ]; then
        placement_text="expected $np placement records, found $(find "$work" -mindepth 1 -maxdepth 1 -name 'placement.*' | wc -l)"
        return 1
    fi
    if shared=$(cluster_shared_cpus "${records[@]}"); then
        placement_text="no core serves ranks of two hosts ($(for ((k = 1; k <= nhosts; k++)); do
            printf 'h%d: %s; ' "$k" "$(cluster_host_cpus "$k")"; done | sed 's/; $//'))"
        return 0
    fi
    placement_text="$(echo "$shared" | wc -l) core(s) serve ranks of two hosts, first $(echo "$shared" | head -n 1)"
    return 1
}

# check_host_files WHAT: fails when the last job left files on a host's own
# /tmp or /dev/shm (shared memory, session directories), which
# cluster_files_left then removes; run once the job's processes are gone.
check_host_files() {
    local left
    left=$(cluster_files_left)
    if [ -n "$left" ]; then
        # shellcheck disable=SC2001 # a mark before every line
        echo "$left" | sed 's/^/  left: /'
        fail "$1: files left on the hosts: $(echo "$left" | paste -sd' ' | cut -c1-400)"
    else
        pass "$1: no file left on any host"
    fi
}

# Counts the ranks running on the hosts.
ranks_running() {
    local p n=0
    for p in $(cluster_processes); do
        [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = "$(readlink -f "$HEAT2D_PROBE")" ] && n=$((n + 1))
    done
    echo "$n"
}

case $mode in
digests | driver | shared-cores)
    # Every rank's digest equals the serial reference's; the job ends, status
    # 0, and leaves nothing on any host. The driver's report line comes first.
    "$PROBE_REFERENCE" "$np" "${probe_args[@]}" >"$work/expected" || fail "probe-reference failed"
    # Whether a job ends by itself is a matter of chance under an MPICH that
    # can hang: the mpich-ch3 rows run theirs three times (with Debian's
    # MPICH in place of the built one, 19 of 36 such jobs hung, and 8 of
    # these 14 rows failed: docs/mpich.md).
    for ((job = 1; job <= jobs; job++)); do
        round=""
        [ "$jobs" -gt 1 ] && round=" (job $job of $jobs)"
        rm -f "$work"/placement.*
        cluster_files_note
        start=$SECONDS
        run_job
        took=$((SECONDS - start))
        first=""
        if [ "$mode" = driver ]; then
            first=$(head -n 1 "$work/out")
            [[ $first =~ ^It\ took\ me\ [0-9]+\.[0-9]{6}\ clicks ]] || first="(none)"
        fi
        digests_right=0
        if [ "$(grep -c '^rank [0-9]* digest [0-9a-f]\{16\}$' "$work/out")" -eq "$np" ] &&
            grep '^rank [0-9]* digest ' "$work/out" | cmp -s "$work/expected" -; then
            digests_right=1
        fi
        if [ "$first" = "(none)" ]; then
            fail "$what$round: no report line before the digests"
        elif [ "$status" -eq 0 ] && [ "$digests_right" -eq 1 ] &&
            grep -q '^bounded-job: ended the job after its complete output' "$work/err"; then
            # Hydra's banner about the ranks it was told to end may follow the
            # digests.
            pass "$what$round: digests right; MPI_Finalize did not return (UCX's TCP, docs/mpich.md)" \
                "and bounded-job ended the job, status 0, after $took s"
        elif [ "$status" -eq 0 ] && [ "$digests_right" -eq 1 ] &&
            cmp -s "$work/expected" <(grep -v '^It took me ' "$work/out"); then
            if [ "$library" = mpich-ch3 ] && ! awk -v t="$tail_seconds" -v g="$end_grace" 'BEGIN { exit !(t <= g) }'; then
                fail "$what$round: digests right, but the job ended only $tail_seconds s after its last line"
            else
                pass "$what$round: digests right, job ended by itself in $took s, $tail_seconds s after its last line"
            fi
        elif [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
            fail "$what$round: the job did not end within its limit (status $status)"
        elif [ "$status" -ne 0 ]; then
            fail "$what$round: exit status $status"
        elif [ "$digests_right" -ne 1 ]; then
            diff "$work/expected" "$work/out"
            fail "$what$round: expected $np digest lines equal to the reference's"
        else
            fail "$what$round: output other than the digests"
        fi
        if ! cluster_wait_idle 10; then
            fail "$what$round: processes left on the hosts"
        fi
        check_host_files "$what$round"
    done
    # Hosts of their own cores must keep every core to one host's ranks;
    # hosts that share the machine's cores must be caught by the same check.
    if check_placement; then
        if [ "$mode" = shared-cores ]; then
            fail "$what: the hosts share every core, yet the check found $placement_text"
        else
            pass "$what: $placement_text"
        fi
    elif [ "$mode" = shared-cores ]; then
        pass "$what: hosts without cores of their own fail the check: $placement_text"
    else
        fail "$what: $placement_text"
    fi
    if cluster_wait_idle 10; then
        pass "$what: nothing left on the hosts"
    else
        fail "$what: processes left on the hosts"
    fi
    ;;

cut)
    # The last host is cut off mid-run; the job must end, non-zero, on every
    # host within the bound that docs/cluster.md states.
    cluster_files_note
    job_start=$SECONDS
    (
        [ ${#launch_env[@]} -eq 0 ] || export "${launch_env[@]}"
        on_host 1 timeout -k 5 "$launch_limit" "${launch_cmd[@]}" "${rank_wrap[@]}" "$HEAT2D_PROBE" \
            "${probe_args[@]}"
    ) </dev/null >"$work/out" 2>"$work/err" &
    launcher=$!
    for _ in $(seq 300); do
        [ "$(ranks_running)" -ge "$np" ] && break
        sleep 0.1
    done
    if [ "$(ranks_running)" -ne "$np" ]; then
        fail "$what: expected $np running ranks, saw $(ranks_running)"
    else
        # Passes under way on every host, then the cut.
        sleep 2
        kill -0 "$launcher" 2>/dev/null || fail "$what: the job ended before the cut"
        host_cut "$nhosts"
        cut_at=$SECONDS
        if [ "$cut_from" = cut ]; then deadline=$((cut_at + cut_bound)); else deadline=$((job_start + cut_bound)); fi
        while kill -0 "$launcher" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
            sleep 0.2
        done
        if kill -0 "$launcher" 2>/dev/null; then
            fail "$what: the launcher still ran $cut_bound s after the $cut_from"
        else
            wait "$launcher"
            status=$?
            if [ "$status" -eq 0 ]; then
                fail "$what: the job ended with status 0"
            else
                said=$(grep -h -m1 -e 'lost communication' -e 'TIMED OUT' "$work/out" "$work/err" | head -1)
                pass "$what: the launcher ended with status $status $((SECONDS - cut_at)) s after the cut" \
                    "(${said:-no reason given})"
            fi
        fi
        if check_placement; then pass "$what: $placement_text"; else fail "$what: $placement_text"; fi
        # Every host, the cut one too, is clear within the same bound.
        if cluster_wait_idle $((deadline > SECONDS ? deadline - SECONDS : 0)); then
            pass "$what: nothing left on any host $((SECONDS - cut_at)) s after the cut" \
                "(bound: $cut_bound s after the $cut_from)"
        else
            fail "$what: processes left on the hosts $cut_bound s after the $cut_from"
        fi
        check_host_files "$what"
    fi
    ;;

*)
    echo "FAIL: unknown mode '$mode'"
    exit 1
    ;;
esac
cluster_down
finish
