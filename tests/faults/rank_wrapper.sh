#!/usr/bin/env bash
# Runs one rank's program under a per-rank condition, for the fault tests. The
# launcher starts this script as the program; it reads its rank and the job
# size from the launcher's environment (Open MPI or MPICH's Hydra).
#
#   rank_wrapper.sh stagger STEP PROGRAM [ARGS...]
#     Rank r of n starts (n - 1 - r) * STEP seconds late: the ranks come up in
#     reverse order, the last rank first.
#   rank_wrapper.sh limit KB DIR PROGRAM [ARGS...]
#     Limits the address space to KB kilobytes, runs the program with its
#     standard error in DIR/err.R, records its exit status in DIR/status.R and
#     exits with that status. The record is the rank's own: it does not depend
#     on what the launcher manages to forward before it tears the job down.
set -u
rank=${OMPI_COMM_WORLD_RANK:-${PMI_RANK:-}}
size=${OMPI_COMM_WORLD_SIZE:-${PMI_SIZE:-}}
if [ -z "$rank" ] || [ -z "$size" ]; then
    echo "rank_wrapper.sh: not started by an MPI launcher" >&2
    exit 2
fi

mode=$1
shift
case $mode in
stagger)
    step=$1
    shift
    sleep "$(awk -v n="$size" -v r="$rank" -v s="$step" 'BEGIN { print (n - 1 - r) * s }')"
    exec "$@"
    ;;
limit)
    kb=$1
    dir=$2
    shift 2
    ulimit -v "$kb" || exit 2
    # MPICH's launcher, told not to clean up, tells the other ranks of a
    # failure with SIGUSR1; the record must outlive that. The program itself
    # starts with the default action, as a handler does not survive exec.
    trap : USR1
    "$@" 2>"$dir/err.$rank"
    status=$?
    echo "$status" >"$dir/status.$rank"
    exit "$status"
    ;;
*)
    echo "rank_wrapper.sh: unknown mode '$mode'" >&2
    exit 2
    ;;
esac
