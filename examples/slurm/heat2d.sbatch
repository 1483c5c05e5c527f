#!/bin/bash
# heat2d as a Slurm batch job: one rank per core on whole nodes, the report
# line in heat2d-<jobid>.out. Submit from the checkout (or anywhere, with the
# .deb installed on every node):
#
#   sbatch examples/slurm/heat2d.sbatch
#   sbatch --nodes=4 --ntasks-per-node=32 examples/slurm/heat2d.sbatch
#   sbatch examples/slurm/heat2d.sbatch --no-estimate --results runs.jsonl
#
# Before the job, on its own nodes and ranks: the pre-run check
# (heat2d-probe --check: other bits than the serial reference end the job
# there), the memory each node's ranks will take against what the node and
# its cgroup have, and a minute of heat2d-bench that estimates the run and
# says when it should end. After it, the run's record is appended to the
# results file (with the job id and the node list) and the output ends with
# the verdict: whether the result counts. The script's own options:
#   --no-check      no pre-run check (the result does not count)
#   --no-estimate   no estimate
#   --results FILE  the results file (default: $HEAT2D_RESULTS, else
#                   ${XDG_DATA_HOME:-~/.local/share}/heat2d/runs.jsonl)
#
# Adjust the #SBATCH lines to the cluster; command-line options of sbatch
# override them. The program reads no input and takes no options: the only
# thing that changes a run is the number of ranks (at least 2).
#
#SBATCH --job-name=heat2d
#SBATCH --nodes=2
#SBATCH --ntasks-per-node=16
#SBATCH --cpus-per-task=1
# Whole nodes: other jobs on the same memory bus distort the timing.
#SBATCH --exclusive
# Each rank holds two grids of (floor(10000/P) + 3) x 10000 doubles, that is
# about 160 kB per row: 50 MB per rank at P = 32, 800 MB at P = 2, plus the
# MPI library's own (some 15 MB per rank on one node with Open MPI 4.1, more
# with network transports). 1 GB per rank is ample down to P = 2; the script
# refuses, with the figures, ranks that their node cannot hold.
#SBATCH --mem-per-cpu=1G
# The run makes 999,999 passes over 10^8 cells: hours. The job's estimate
# says how many on these nodes; a first job can measure it alone:
#   HEAT2D_PROGRAM=heat2d-bench sbatch examples/slurm/heat2d.sbatch --seconds 60
# and put its "full run estimate" here, plus a margin. (On record, from a
# 15-core AMD EPYC virtual machine in December 2026: 1 h 37 min at 15 ranks,
# 1.30 times the minute's estimate; docs/full-runs.jsonl.)
#SBATCH --time=48:00:00
#SBATCH --output=heat2d-%j.out

set -uo pipefail

say() { echo "heat2d: $*" >&2; }

# refuse MESSAGE: a setting that cannot run; nothing has started.
refuse() {
    say "$*"
    exit 1
}

duration() {
    local s=$1
    if [ "$s" -ge 3600 ]; then
        printf '%d h %d min' $((s / 3600)) $((s % 3600 / 60))
    elif [ "$s" -ge 60 ]; then
        printf '%d min %d s' $((s / 60)) $((s % 60))
    else
        printf '%d s' "$s"
    fi
}

# What Slurm tells the job, checked before anything starts.
[ -n "${SLURM_NTASKS:-}" ] ||
    refuse "SLURM_NTASKS is not set: submit this script with sbatch, which sets it to the job's task count"
[[ $SLURM_NTASKS =~ ^[1-9][0-9]{0,5}$ ]] || refuse "SLURM_NTASKS=$SLURM_NTASKS: not a task count"
[[ ${SLURM_JOB_NUM_NODES:-} =~ ^[1-9][0-9]{0,5}$ ]] ||
    refuse "SLURM_JOB_NUM_NODES=${SLURM_JOB_NUM_NODES:-}: not a node count (submit with sbatch)"
[ -n "${SLURM_JOB_NODELIST:-}" ] || refuse "SLURM_JOB_NODELIST is not set (submit with sbatch)"
grace=${HEAT2D_BOUND_GRACE:-60}
[[ $grace =~ ^[0-9]{1,6}$ ]] || refuse "HEAT2D_BOUND_GRACE=$grace: whole seconds"
sample_seconds=${HEAT2D_ESTIMATE_SECONDS:-60}
if ! [[ $sample_seconds =~ ^[0-9]{1,4}$ ]] || [ "$sample_seconds" -lt 1 ] || [ "$sample_seconds" -gt 3600 ]; then
    refuse "HEAT2D_ESTIMATE_SECONDS=$sample_seconds: whole seconds from 1 to 3600"
fi

# The binary must be at the same path on every node: the installed package,
# or a checkout on a shared file system built with scripts/run-heat2d.
# HEAT2D_PROGRAM names another program to start the same way: heat2d-bench
# to measure a pass on the job's own nodes, heat2d-probe (with --nx, --ny,
# --passes) to test the cluster, each with this script's arguments and as
# it is (no check, no record); any other program is run as the job.
if [ -n "${HEAT2D_PROGRAM:-}" ]; then
    heat2d=$(command -v "$HEAT2D_PROGRAM") && [ -f "$heat2d" ] && [ -x "$heat2d" ] ||
        refuse "HEAT2D_PROGRAM=$HEAT2D_PROGRAM: no such program (a path, or a name in PATH)"
elif command -v heat2d >/dev/null 2>&1; then
    heat2d=$(command -v heat2d)
else
    heat2d="${SLURM_SUBMIT_DIR:-$PWD}/build/release/heat2d"
    [ -x "$heat2d" ] || refuse "no heat2d in PATH nor at $heat2d: install the package, or build it" \
        "with scripts/run-heat2d in the checkout the job is submitted from"
fi
case ${heat2d##*/} in
heat2d-probe* | heat2d-bench*) tool=1 ;;
*) tool=0 ;;
esac

# srun's MPI plugin must be the one the program's MPI library speaks: pmix for
# Open MPI, pmi2 for MPICH (Debian's MPICH does not understand Slurm's pmix
# plugin: every rank starts as a job of one process and dies in its first
# exchange). The library is read from the program's shared libraries;
# HEAT2D_SRUN_MPI=pmix or pmi2 overrides it, e.g. for a static build.
# `srun --mpi=list` shows what this cluster offers.
case ${HEAT2D_SRUN_MPI:-} in
pmix | pmi2)
    srun_mpi=$HEAT2D_SRUN_MPI
    srun_mpi_why="HEAT2D_SRUN_MPI"
    ;;
"")
    libraries=$(ldd "$heat2d" 2>/dev/null || true)
    if grep -Eq 'libmpich|libmpi\.so\.12' <<<"$libraries"; then
        srun_mpi=pmi2
        srun_mpi_why="MPICH, from the program's libraries"
    elif grep -Eq 'libmpi\.so\.40|libopen-pal' <<<"$libraries"; then
        srun_mpi=pmix
        srun_mpi_why="Open MPI, from the program's libraries"
    else
        refuse "cannot tell the MPI library of $heat2d; set HEAT2D_SRUN_MPI=pmix (Open MPI) or pmi2 (MPICH)"
    fi
    ;;
*) refuse "HEAT2D_SRUN_MPI=$HEAT2D_SRUN_MPI: use pmix (Open MPI) or pmi2 (MPICH)" ;;
esac

# MPICH over TCP (so any MPICH job on more than one node) can hang in
# MPI_Finalize after the report line (docs/mpich.md): under bounded-job such a
# job ends HEAT2D_BOUND_GRACE seconds (default 60) after its complete output
# instead of at --time. Complete output is heat2d's report line, or one digest
# line per rank from heat2d-probe. HEAT2D_BOUNDED_JOB names it; otherwise it
# is taken from the checkout the job was submitted from
# (scripts/runner/bounded-job), or where the package installs it; without any
# of them the job runs unbounded. run-record, which writes the record and the
# verdict, is found the same way (HEAT2D_RUN_RECORD, scripts/run-record).
# find_helper PATH NAME [IN_CHECKOUT]: PATH, else the checkout's
# scripts/IN_CHECKOUT (default NAME), else the package's NAME.
find_helper() {
    local b
    for b in "$1" "${SLURM_SUBMIT_DIR:-$PWD}/scripts/${3:-$2}" "/usr/libexec/heat2d/$2" \
        "/usr/local/libexec/heat2d/$2"; do
        if [ -n "$b" ] && [ -x "$b" ]; then
            echo "$b"
            return 0
        fi
    done
    return 1
}
bound=()
if bounded_job=$(find_helper "${HEAT2D_BOUNDED_JOB:-}" bounded-job runner/bounded-job); then
    bound=("$bounded_job" --grace "$grace")
    case ${heat2d##*/} in
    heat2d-probe*) bound+=(--lines "$SLURM_NTASKS" --pattern '^rank [0-9]+ digest [0-9a-f]{16}$') ;;
    esac
    bound+=(--)
fi

# Form 1: srun starts the ranks itself. A rank that dies (a signal, a
# non-zero exit) ends the whole step at once: the others would otherwise wait
# for its rows until the time limit.
launch=(srun --mpi="$srun_mpi" --cpu-bind=cores --kill-on-bad-exit=1)
# Form 2: mpirun inside the allocation. Open MPI reads the node list and the
# task count from Slurm, so -np and a hostfile are not needed. Use this form
# instead of form 1 when srun has no MPI plugin that matches the library.
# launch=(mpirun --bind-to core)

echo "heat2d: $heat2d on $SLURM_JOB_NUM_NODES node(s), $SLURM_NTASKS ranks: $SLURM_JOB_NODELIST"
echo "heat2d: srun --mpi=$srun_mpi ($srun_mpi_why)"
if [ "$tool" -eq 1 ]; then
    date -u +%Y-%m-%dT%H:%M:%SZ
    "${bound[@]}" "${launch[@]}" "$heat2d" "$@"
    status=$?
    date -u +%Y-%m-%dT%H:%M:%SZ
    exit "$status"
fi

# --- the job: its own options, the check, the estimate, the record ---------------

check=1
estimate=1
results=${HEAT2D_RESULTS-}
if [ -z "${HEAT2D_RESULTS+set}" ]; then
    if [ -n "${XDG_DATA_HOME:-}" ]; then
        results=$XDG_DATA_HOME/heat2d/runs.jsonl
    elif [ -n "${HOME:-}" ]; then
        results=$HOME/.local/share/heat2d/runs.jsonl
    fi
fi
while [ $# -gt 0 ]; do
    case $1 in
    --no-check) check=0 ;;
    --no-estimate) estimate=0 ;;
    --results)
        [ $# -ge 2 ] && [ -n "$2" ] || refuse "--results needs a file name"
        results=$2
        shift
        ;;
    *) refuse "heat2d takes no arguments; this script's own are --no-check, --no-estimate and --results FILE, not '$1'" ;;
    esac
    shift
done
[ "$SLURM_NTASKS" -ge 2 ] || refuse "heat2d needs at least 2 ranks, not $SLURM_NTASKS (SLURM_NTASKS)"
if [ -n "${HEAT2D_RESULTS+set}" ] && [ -z "$HEAT2D_RESULTS" ] && [ -z "$results" ]; then
    refuse "HEAT2D_RESULTS is empty: name a results file (or unset it for the default)"
fi
[ -n "$results" ] || refuse "no results file: HOME is not set; give --results FILE or HEAT2D_RESULTS"
if ! mkdir -p -- "$(dirname -- "$results")" 2>/dev/null || ! : 2>/dev/null >>"$results"; then
    refuse "cannot append to the results file $results"
fi
record_tool=$(find_helper "${HEAT2D_RUN_RECORD:-}" run-record) ||
    refuse "no run-record for the record and the verdict: set HEAT2D_RUN_RECORD, submit from a checkout or install the package"
# The probe and the bench beside the program, else in PATH.
helper_program() {
    if [ -x "${heat2d%/*}/$1" ]; then
        echo "${heat2d%/*}/$1"
    else
        command -v "$1"
    fi
}
if [ "$check" -eq 1 ]; then
    probe=$(helper_program heat2d-probe) ||
        refuse "no heat2d-probe beside $heat2d or in PATH for the pre-run check (--no-check runs without it)"
fi
if [ "$estimate" -eq 1 ]; then
    bench=$(helper_program heat2d-bench) ||
        refuse "no heat2d-bench beside $heat2d or in PATH for the estimate (--no-estimate runs without it)"
fi
if ! tmp=$(mktemp -d "${TMPDIR:-/tmp}/heat2d-job.XXXXXX" 2>/dev/null) || [ ! -d "$tmp" ]; then
    say "cannot make a temporary directory in ${TMPDIR:-/tmp} (TMPDIR)"
    exit 1
fi
trap 'rm -rf "$tmp"' EXIT

# write_record ARGS...: the run's record and the verdict, from what is known
# so far and ARGS.
check_status=""
estimate_seconds=""
write_record() {
    local args=(--results="$results" --runner heat2d.sbatch --ranks "$SLURM_NTASKS"
        --slots "$SLURM_NTASKS" --slots-source "the tasks of Slurm job ${SLURM_JOB_ID:-?}"
        --command="${bound[*]} ${launch[*]} $heat2d" --launcher "$(command -v "${launch[0]}")"
        --launcher-version "$("${launch[0]}" --version 2>/dev/null | head -n 1)"
        --build-text="$heat2d" --stat-start "$tmp/stat.start" --stat-end "$tmp/stat.end")
    [ "$check" -eq 1 ] && args+=(--check "$tmp/check.json" --check-status "${check_status:-255}"
        --probe="$probe")
    [ -n "$estimate_seconds" ] && args+=(--estimate "$tmp/bench.json")
    [ -s "$tmp/job.out" ] && args+=(--job-out "$tmp/job.out")
    "$record_tool" --say heat2d record "${args[@]}" "$@"
}

if [ "$check" -eq 1 ]; then
    say "pre-run check: $probe --check on the job's $SLURM_NTASKS ranks (--no-check skips it)"
    check_bound=()
    [ -n "${bounded_job:-}" ] &&
        check_bound=("$bounded_job" --grace "$grace" --lines 1 --pattern '^[{].*"check_schema"' --)
    "${check_bound[@]}" "${launch[@]}" "$probe" --check --json >"$tmp/check.json" 2>"$tmp/check.err"
    check_status=$?
    if ! "$record_tool" --say heat2d check --check "$tmp/check.json" --status "$check_status" \
        2>"$tmp/check.says"; then
        tail -n 20 "$tmp/check.err" >&2
        cat "$tmp/check.says" >&2
        say "the job stops before its hours: a result from this build and these nodes would not count"
        write_record
        exit 1
    fi
    cat "$tmp/check.says" >&2
    "$record_tool" --say heat2d memory --ranks "$SLURM_NTASKS" --check "$tmp/check.json" || exit 1
else
    say "warning: no pre-run check (--no-check): the result will not count"
fi

if [ "$estimate" -eq 1 ]; then
    say "estimating the run's length: heat2d-bench on the job's ranks for about $sample_seconds s" \
        "after its warm-up (--no-estimate skips it)"
    bench_bound=()
    [ -n "${bounded_job:-}" ] &&
        bench_bound=("$bounded_job" --grace "$grace" --lines 1 --pattern '^[{]"tool": "heat2d-bench"' --)
    "${bench_bound[@]}" "${launch[@]}" "$bench" --seconds "$sample_seconds" --json \
        >"$tmp/bench.json" 2>"$tmp/bench.err"
    bench_status=$?
    if ! estimate_seconds=$("$record_tool" --say heat2d estimate --bench "$tmp/bench.json" \
        --status "$bench_status" --results="$results" 2>"$tmp/bench.says"); then
        tail -n 20 "$tmp/bench.err" >&2
        estimate_seconds=""
    fi
    cat "$tmp/bench.says" >&2
fi

# The job in the background, so that a SIGTERM (the time limit, scancel)
# reaches the trap at once; its standard output, the report line, is kept
# for the record and shown when it ends.
on_signal() {
    trap '' TERM INT
    say "SIG$1: the job was stopped"
    kill -TERM "$job" 2>/dev/null
    wait "$job" 2>/dev/null
    cat "$tmp/job.out"
    head -n 1 /proc/stat >"$tmp/stat.end"
    write_record --job-status $((128 + $(kill -l "$1"))) --stopped-by "$1" --start "$started_at" \
        --end "${EPOCHREALTIME/,/.}"
    exit $((128 + $(kill -l "$1")))
}
date -u +%Y-%m-%dT%H:%M:%SZ
head -n 1 /proc/stat >"$tmp/stat.start"
started_at=${EPOCHREALTIME/,/.}
started=$EPOCHSECONDS
"${bound[@]}" "${launch[@]}" "$heat2d" >"$tmp/job.out" &
job=$!
trap 'on_signal TERM' TERM
trap 'on_signal INT' INT
wait "$job"
status=$?
trap - TERM INT
ended_at=${EPOCHREALTIME/,/.}
head -n 1 /proc/stat >"$tmp/stat.end"
cat "$tmp/job.out"
date -u +%Y-%m-%dT%H:%M:%SZ
summary="finished after $(duration $((EPOCHSECONDS - started)))"
[ -n "$estimate_seconds" ] && summary+=" (estimate $(duration "$estimate_seconds"))"
say "$summary, exit status $status"
write_record --job-status "$status" --start "$started_at" --end "$ended_at"
exit "$status"
# The output file then holds, from rank 0 only, one line such as
#   It took me 5432100.000000 clicks (5432.100098 seconds).
# A click is a millisecond; the seconds are computed in single precision.
# The lines on standard error (the same file, unless --error says otherwise)
# end with the verdict, e.g.
#   heat2d: verdict: the result counts
