# shellcheck shell=bash
# Runs one row of the container table (matrix.txt):
#   run_row.sh BUILD_DIR LIBRARY RUNTIME WHERE HOSTS SLOTS MODE CASE
# The build tree's image (scripts/suite/build-test-image) holds the packaged
# programs; the host's launcher starts each rank in a container of its own
# (runtime.sh). CTest gives the launcher and the native programs in the
# environment (tests/CMakeLists.txt). Exits 77 (skipped) when the image is not
# built or the machine cannot make the test hosts.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/check.sh"
source "$here/../cluster/hosts.sh"
source "$here/../cluster/slurm.sh"
source "$here/runtime.sh"

if [ $# -ne 8 ]; then
    echo "FAIL: usage: run_row.sh BUILD_DIR LIBRARY RUNTIME WHERE HOSTS SLOTS MODE CASE"
    exit 1
fi
build_dir=$1
library=$2
runtime=$3
where=$4
nhosts=$5
slots=$6
mode=$7
case_=$8
if ! [[ $nhosts =~ ^[1-8]$ && $slots =~ ^[1-8]$ ]]; then
    echo "FAIL: HOSTS '$nhosts' and SLOTS '$slots' must be counts of 1 to 8"
    exit 1
fi
if [ "$where" = local ] && [ "$nhosts" -ne 1 ]; then
    echo "FAIL: a local row runs on 1 host, not HOSTS '$nhosts'"
    exit 1
fi
np=$((nhosts * slots))
what="$library $runtime $where ${nhosts}x$slots $mode $case_"
row_prologue "$library" "$case_"
image_open "$build_dir"
# ch-run names the user's storage after USER.
export USER=${USER:-$(id -un)}
pattern='^rank [0-9]+ digest [0-9a-f]{16}$'

# digests_match FILE: FILE has the np digest lines of the native job
# ($work/native), in order.
digests_match() {
    [ "$(grep -Ec "$pattern" "$1")" -eq "$np" ] &&
        cmp -s "$work/native" <(grep -E "$pattern" "$1")
}

# check_clean WHAT: nothing of the jobs left on this machine (within 10 s:
# podman removes a container after its rank has ended).
check_clean() {
    if wait_for_none 10 container_leftovers; then
        pass "$1: no container, cgroup, mount or /dev/shm file left"
    else
        fail "$1: left behind: $(echo "$left" | paste -sd';')"
    fi
}

# The native build's digests, from the same number of ranks on this machine
# (a job that would take hours has none).
if [ "$mode" = digests ]; then
    launch_for 60 "$np" "$HEAT2D_PROBE" "${probe_args[@]}"
    grep -E "$pattern" "$work/out" >"$work/native"
    if [ "$status" -ne 0 ] || [ "$(wc -l <"$work/native")" -ne "$np" ]; then
        fail "$what: the native probe's job (status $status)"
        finish
    fi
fi
rank_command "$runtime" "$slots"
if [ "$where" = local ]; then
    # Open MPI's shared-memory segments in a directory of the test's own.
    container_shm_dir
    # Shared memory and single-copy transfers or nothing: a container that
    # cannot have them fails instead of falling back on TCP or on copies.
    if [ "$library" = openmpi ]; then
        export OMPI_MCA_btl=vader,self OMPI_MCA_btl_vader_single_copy_mechanism=cma
    else
        export UCX_TLS=sm,self
    fi
fi
# podman's mounts (each container's root) are made in a mount namespace of
# the job's own, which goes with its last process.
wrap=()
[ "$runtime" = podman ] && wrap=(unshare --mount --propagation private --)
# shellcheck disable=SC2206 # split on purpose: the launcher's words
launcher=($HEAT2D_LAUNCH "${launch_opts[@]}" ${HEAT2D_NP_FLAG:--np} "$np")

# ranks_running: pids of the job's ranks (the program, wherever it runs).
ranks_running() {
    local p
    while read -r p; do
        [ "$(cat "/proc/$p/comm" 2>/dev/null)" = heat2d-probe ] && echo "$p"
    done < <(grep -lsxzF -- "$job_mark" /proc/[0-9]*/environ | cut -d/ -f3)
}

case $where:$mode in
local:digests)
    run_for 60 "${wrap[@]}" "${launcher[@]}" "${rank_cmd[@]}" heat2d-probe "${probe_args[@]}"
    if [ "$status" -eq 0 ] && digests_match "$work/out"; then
        pass "$what: the image's probe gives the native build's digests"
    else
        diff "$work/native" "$work/out"
        fail "$what: status $status, digests other than the native build's"
    fi
    check_clean "$what"
    ;;
local:bench)
    # The same bench record inside and outside: the kernel path (build kind,
    # vector width), the MPI library, and the field after its passes.
    bench_args=(--json --digest --nx "$nx" --ny "$ny" --passes "$passes")
    launch_for 60 "$np" "$HEAT2D_BENCH" "${bench_args[@]}"
    mv "$work/out" "$work/native.json"
    grep -E "$pattern" "$work/err" >"$work/native"
    run_for 60 "${wrap[@]}" "${launcher[@]}" "${rank_cmd[@]}" heat2d-bench "${bench_args[@]}"
    if [ "$status" -ne 0 ]; then
        fail "$what: the image's bench ended with status $status"
    elif ! digests_match "$work/err"; then
        fail "$what: the image's bench leaves another field than the native one"
    elif ! said=$(python3 - "$work/native.json" "$work/out" <<'PY'
import json, sys
native, inside = (json.loads(open(p).read()) for p in sys.argv[1:])
keys = ("build", "vector_width", "mpi_library", "ranks")
differ = [f"{k}: native {native[k]!r}, image {inside[k]!r}" for k in keys if native[k] != inside[k]]
print("; ".join(differ) if differ else
      f"{native['build']} build, {native['vector_width']} doubles a vector; "
      f"GLUPS native {native['glups']:.3g}, image {inside['glups']:.3g} (not a speed check)")
sys.exit(1 if differ else 0)
PY
    ); then
        fail "$what: the records differ: $said"
    else
        pass "$what: same kernel path and library: $said"
    fi
    check_clean "$what"
    ;;
local:kill)
    # A rank killed in a job that would take hours: the job ends, non-zero,
    # and takes every container and its state with it.
    start_limited 60 "${wrap[@]}" "${launcher[@]}" "${rank_cmd[@]}" heat2d-probe "${probe_args[@]}" \
        </dev/null >"$work/out" 2>"$work/err"
    for _ in $(seq 300); do
        [ "$(ranks_running | wc -l)" -ge "$np" ] && break
        sleep 0.1
    done
    mapfile -t ranks < <(ranks_running)
    if [ ${#ranks[@]} -ne "$np" ]; then
        fail "$what: expected $np running ranks, saw ${#ranks[@]}"
    else
        sleep 1
        kill -9 "${ranks[1]}"
        killed_at=$SECONDS
        while kill -0 "$job_pid" 2>/dev/null && [ $((SECONDS - killed_at)) -lt 30 ]; do
            sleep 0.2
        done
        if kill -0 "$job_pid" 2>/dev/null; then
            fail "$what: the job still ran 30 s after a rank was killed"
        else
            wait "$job_pid"
            status=$?
            if [ "$status" -ne 0 ]; then
                pass "$what: the job ended with status $status $((SECONDS - killed_at)) s after the kill"
            else
                fail "$what: the job ended with status 0 after a rank was killed"
            fi
        fi
    fi
    check_nothing_left "$leftover_wait" || fail "$what: processes left running"
    check_clean "$what"
    ;;
hosts:digests | slurm:digests)
    if [ "$runtime" = podman ]; then
        fail "$what: podman cannot run on the test hosts (no cgroup hierarchy in their /sys)"
        finish
    fi
    if ! reason=$(cluster_can_run) || ! reason=$(cluster_can_place "$nhosts" "$slots"); then
        skip "$reason"
    fi
    # The hosts see the test's directory, the checkout (bounded-job) and the
    # image as on a shared file system, also when they lie under /tmp.
    CLUSTER_SHARE="$work $(cd "$here/../.." && pwd) $image_dir"
    cluster_up "$nhosts" "$slots" || {
        fail "$what: could not make $nhosts hosts"
        finish
    }
    job=("${rank_cmd[@]}" heat2d-probe "${probe_args[@]}")
    if [ "$where" = hosts ]; then
        [ "$library" = openmpi ] || {
            fail "$what: rows across hosts run Open MPI (MPICH's TCP jobs need bounded-job)"
            finish
        }
        for ((k = 1; k <= nhosts; k++)); do echo "h$k slots=$slots"; done >"$work/hostfile"
        subnet="$CLUSTER_SUBNET.0/24"
        on_host 1 env "$job_mark" timeout -k "$kill_grace" "$(job_seconds 60)" mpirun.openmpi \
            --hostfile "$work/hostfile" -np "$np" --mca plm_rsh_agent "$here/../cluster/agent" \
            --mca btl tcp,self,vader --mca btl_tcp_if_include "$subnet" \
            --mca oob_tcp_if_include "$subnet" "${job[@]}" </dev/null >"$work/job.out" 2>"$work/err"
        status=$?
    else
        slurm_cpus_per_node=$slots
        slurm_up || {
            fail "$what: slurm_up"
            finish
        }
        # PMIx's shared-memory store lies in slurmd's spool, which the image
        # does not see: the ranks take their data from the server instead.
        # MPICH over TCP may hang in MPI_Finalize: bounded-job ends such a
        # job 5 s after its last digest.
        if [ "$library" = openmpi ]; then
            step=(env PMIX_MCA_gds=hash srun --mpi=pmix "${job[@]}")
        else
            step=("$here/../../scripts/runner/bounded-job" --grace 5 --lines "$np" --pattern "$pattern" --
                srun --mpi=pmi2 "${job[@]}")
        fi
        id=$(slurm_on sbatch --parsable --chdir="$SLURM_DIR/jobs" --output="$work/job.out" \
            --nodes="$nhosts" --ntasks-per-node="$slots" --time=1 --wrap "$(printf '%q ' "${step[@]}")")
        state=$(slurm_wait_job "$id" 80) || slurm_on scancel "$id"
        status=0
        [ "$state" = "COMPLETED 0:0" ] || status="$state"
        slurm_wait_clean 15 || fail "$what: $left"
    fi
    if [ "$status" = 0 ] && digests_match "$work/job.out"; then
        pass "$what: the image's probe on $nhosts hosts gives the native build's digests"
    else
        cat "$work/job.out"
        fail "$what: status $status, digests other than the native build's"
    fi
    [ "$where" = slurm ] && slurm_down
    cluster_wait_idle 10 || fail "$what: processes left on the hosts"
    for ((k = 1; k <= nhosts; k++)); do
        left=$(on_host "$k" sh -c "ls /dev/shm | grep -F '$join_tag'" || true)
        [ -z "$left" ] || fail "$what: /dev/shm of h$k holds $left"
    done
    cluster_down
    check_clean "$what"
    ;;
*)
    fail "$what: no mode '$mode' for '$where'"
    ;;
esac
finish
