# shellcheck shell=bash
# Helpers for whole-program checks. Source it; CTest sets the environment
# (tests/CMakeLists.txt): HEAT2D_LAUNCH and HEAT2D_NP_FLAG name the MPI
# launcher, HEAT2D_TEST_SECONDS is the script's budget for all its jobs, and
# HEAT2D, HEAT2D_PROBE and the like name the build's programs.
#
# Leftovers: every program of the build that the environment names is
# replaced, for this script, by a link in a directory of this run only
# ($work/bin), and every job runs with $job_mark in its environment, which
# its processes inherit (the launcher's helpers too, such as MPICH's proxies,
# whose command lines name nothing of this run). Any process whose command
# line names $work or whose environment holds the mark, once a job is over,
# is one that the job left behind: launch and finish kill it and fail the
# check, and the exit trap kills it whatever else happened.
#
# Files: the MPI libraries' files of a job are checked after it as its
# processes are. Open MPI keeps a session directory under TMPDIR, which every
# job of this run gets a directory of its own for ($job_tmp): anything left
# there once a job is over is the job's. The shared-memory files in /dev/shm
# are the machine's, beside those of every other job running, and a job's are
# told by the job: the files its processes map or hold open and the vader
# segments named after its Open MPI job ids (noted by note_job_files while it
# runs, before a test stops it), and the vader segments of the Open MPI jobs
# whose session directory it left. Launch and finish remove what is left and
# fail the check; the exit trap removes it whatever else happened.
#
# Time: each job runs under `timeout -k` (it is killed when SIGTERM does not
# end it), and no job may run past the script's budget, so that the script
# itself ends, cleans up and reports before CTest's own time limit (the budget
# plus a margin) would stop it half-way.
set -u
failures=0
work=$(mktemp -d)
# The pattern for pgrep -f: the work directory, its dots taken literally.
work_pattern=${work//./\\.}/
job_mark="HEAT2D_JOB_MARK=$work"
kill_grace=5    # seconds between timeout's SIGTERM and its SIGKILL
leftover_wait=10 # seconds for a job's processes to end after its launcher
budget_end=$((SECONDS + ${HEAT2D_TEST_SECONDS:-300}))
job_tmp="$work/tmp"

# The processes of this run's jobs that are still there, one pid a line.
job_processes() {
    {
        pgrep -f -- "$work_pattern"
        grep -lsxzF -- "$job_mark" /proc/[0-9]*/environ | cut -d/ -f3
    } | sort -un
}

# note_job_files: notes the shared-memory files that the processes of this
# run's job hold now (mapped or open, not yet removed) and the ids of its Open
# MPI jobs, for job_files_left.
note_job_files() {
    local p id
    for p in $(job_processes); do
        sed -n 's@^[^/]* \(/dev/shm/[^/]*\)$@\1@p' "/proc/$p/maps" 2>/dev/null
        find "/proc/$p/fd" -mindepth 1 -maxdepth 1 -lname '/dev/shm/*' -printf '%l\n' 2>/dev/null |
            grep -v ' (deleted)$'
        for id in $({ tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null |
            sed -n 's/^OMPI_MCA_ess_base_jobid=\([0-9]*\)$/\1/p'); do
            printf 'job %x\n' "$id"
        done
    done >>"$work/job_files"
}

# job_files_left: the files of this run's jobs that are still there and that
# no process holds, one a line.
job_files_left() {
    local uid dir family f
    uid=$(id -u)
    {
        find "$job_tmp" -mindepth 1 -maxdepth 1
        grep '^/dev/shm/' "$work/job_files"
        # Vader segments: vader_segment.HOST.UID.JOB.RANK, JOB in hex. A
        # session directory's contact.txt begins with its job family (in the
        # upper 16 bits), whose jobs are numbered in the lower ones.
        {
            sed -n 's/^job //p' "$work/job_files"
            for dir in "$job_tmp"/ompi.*/pid.*; do
                family=$(sed -n '1s/^\([0-9]*\)\.0;.*/\1/p' "$dir/contact.txt" 2>/dev/null)
                [ -n "$family" ] && printf '%x????\n' $((family >> 16))
            done
        } | sort -u | while read -r job; do
            # shellcheck disable=SC2086 # a job family's JOB ends in ? wildcards
            printf '%s\n' /dev/shm/vader_segment.*."$uid".$job.*
        done
    } | sort -u | while read -r f; do
        [ -e "$f" ] || continue
        [[ $f == /dev/shm/* ]] && grep -qsF -- "$f" /proc/[0-9]*/maps && continue
        echo "$f"
    done
}

# remove_job_files: removes what job_files_left lists; prints it.
remove_job_files() {
    local left
    left=$(job_files_left)
    : >"$work/job_files"
    [ -n "$left" ] || return 0
    echo "$left"
    echo "$left" | while read -r f; do rm -rf -- "$f"; done
}

# check_no_files WHAT: fails the check when the last job left files behind,
# and removes them.
check_no_files() {
    local left
    left=$(remove_job_files)
    [ -z "$left" ] && return 0
    echo "files left behind (removed):"
    # shellcheck disable=SC2001 # every line indented
    echo "$left" | sed 's/^/  /'
    fail "$*: files left behind"
    return 1
}

# Kills whatever this run left behind, whichever way the script ends.
cleanup() {
    local left
    left=$(job_processes)
    if [ -n "$left" ]; then
        echo "killing processes left running: $(echo "$left" | paste -sd' ')"
        # shellcheck disable=SC2086 # one pid a word
        kill -9 $left 2>/dev/null
    fi
    left=$(remove_job_files)
    [ -z "$left" ] || echo "removed files left behind: $(echo "$left" | paste -sd' ')"
    rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/bin" "$job_tmp"
: >"$work/job_files"
run_link() { # run_link NAME TARGET: prints the path to run TARGET by in this run
    ln -sf "$2" "$work/bin/$1"
    echo "$work/bin/$1"
}
# Each link is named after its variable (HEAT2D_PEER_PROBE: heat2d-peer-probe),
# which keeps apart two programs of one file name.
for var in HEAT2D HEAT2D_SMALL HEAT2D_SMALL_DIGEST HEAT2D_PROBE HEAT2D_PROBE_PORTABLE \
    HEAT2D_PROBE_BUILD HEAT2D_BENCH FAULT_HELPER HEAT2D_MEMCHECK_PROBE HEAT2D_MEMCHECK_HELPER \
    HEAT2D_PEER_PROBE HEAT2D_PROBE_FAULTY HEAT2D_RANK_METER; do
    if [ -n "${!var:-}" ]; then
        name=${var,,}
        declare -x "$var=$(run_link "${name//_/-}" "${!var}")"
    fi
done
unset var name

# check_nothing_left SECONDS: waits up to SECONDS for every process of this
# run to end; kills and lists any that remain, and then returns 1.
check_nothing_left() {
    local limit=$1 waited=0 left
    while left=$(job_processes) && [ -n "$left" ] && [ "$waited" -lt "$((limit * 10))" ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    if [ -n "$left" ]; then
        echo "left running:"
        ps -o pid,args -p "$(echo "$left" | paste -sd,)"
        # shellcheck disable=SC2086 # one pid a word
        kill -9 $left 2>/dev/null
        return 1
    fi
    return 0
}

# job_seconds SECONDS: SECONDS, or what is left of the budget if that is less;
# 0 once the budget is spent.
job_seconds() {
    local left=$((budget_end - SECONDS))
    [ "$left" -lt 0 ] && left=0
    echo $(($1 < left ? $1 : left))
}

now_ms() { # milliseconds of wall-clock time
    local t=${EPOCHREALTIME//[!0-9]/}
    echo $((10#$t / 1000))
}

# limited SECONDS COMMAND [ARGS...]: COMMAND under a time limit of SECONDS (cut
# to the budget), killed if it outlives SIGTERM by kill_grace seconds, with
# the job mark and $job_tmp as its TMPDIR in its environment. The SIGTERM
# goes to COMMAND alone (--foreground): timeout would otherwise send it again
# to its own process group, mpirun's too, and Open MPI's mpirun takes a second
# SIGTERM for "end at once", leaving its ranks' files behind. Status
# 124 when the limit ended it, also when the budget was already spent and
# COMMAND never ran.
limited() {
    local seconds
    seconds=$(job_seconds "$1")
    shift
    if [ "$seconds" -le 0 ]; then
        echo "the test's budget of ${HEAT2D_TEST_SECONDS:-300} s is spent: not running $*" >&2
        return 124
    fi
    env "$job_mark" TMPDIR="$job_tmp" timeout --foreground -k "$kill_grace" "$seconds" "$@"
}

# start_limited SECONDS COMMAND [ARGS...]: limited, in the background, with
# timeout's own pid in $job_pid: a SIGTERM to it reaches COMMAND, and SIGKILL
# follows kill_grace seconds later if that does not end it.
start_limited() {
    local seconds
    seconds=$(job_seconds "$1")
    shift
    if [ "$seconds" -le 0 ]; then
        echo "the test's budget of ${HEAT2D_TEST_SECONDS:-300} s is spent: not running $*" >&2
        sh -c 'exit 124' &
    else
        env "$job_mark" TMPDIR="$job_tmp" timeout --foreground -k "$kill_grace" "$seconds" "$@" &
    fi
    # shellcheck disable=SC2034 # for the caller
    job_pid=$!
}

# run_for SECONDS COMMAND [ARGS...]: COMMAND under limited, output in
# $work/out and $work/err, exit status in $status; a check fails if it leaves
# a process or a file behind.
run_for() {
    limited "$@" </dev/null >"$work/out" 2>"$work/err"
    # shellcheck disable=SC2034 # for the caller
    status=$?
    if ! check_nothing_left "$leftover_wait"; then
        fail "processes left running after: ${*:2}"
    fi
    check_no_files "${*:2}"
}

# launch_for SECONDS NP PROGRAM [ARGS...]: one job under the launcher, as
# run_for runs a command.
launch_for() {
    local seconds=$1 np=$2
    shift 2
    # shellcheck disable=SC2086 # split on purpose: a list of words
    run_for "$seconds" $HEAT2D_LAUNCH ${HEAT2D_NP_FLAG:--np} "$np" "$@"
}

launch() { # launch NP PROGRAM [ARGS...]: launch_for with a 120 s limit
    launch_for 120 "$@"
}

fail() {
    echo "FAIL: $*"
    echo "--- stdout"; cat "$work/out" 2>/dev/null
    echo "--- stderr"; head -40 "$work/err" 2>/dev/null
    failures=$((failures + 1))
}

pass() { echo "ok: $*"; }

# skip REASON: ends the script with status 77, which CTest reports as a
# skipped test (SKIP_RETURN_CODE), after saying why.
skip() {
    echo "SKIP: $*"
    exit 77
}

finish() {
    check_nothing_left "$leftover_wait" || fail "processes left running at the end"
    check_no_files "the end"
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    exit 0
}

# row_prologue LIBRARY CASE: the start of a table row's script. A row for the
# other MPI library, or a CASE that is not NXxNYxPASSES, ends the script;
# otherwise nx, ny, passes and the probe's probe_args are set.
row_prologue() {
    if [ "$1" != "$HEAT2D_MPI_FLAVOUR" ]; then
        echo "FAIL: row is for $1, this build uses $HEAT2D_MPI_FLAVOUR"
        exit 1
    fi
    IFS=x read -r nx ny passes <<<"$2"
    if [ -z "$passes" ]; then
        echo "FAIL: case '$2' is not NXxNYxPASSES"
        exit 1
    fi
    # shellcheck disable=SC2034 # for the row's script
    probe_args=(--nx "$nx" --ny "$ny" --passes "$passes")
}
