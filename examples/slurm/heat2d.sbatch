#!/bin/bash
# heat2d as a Slurm batch job: one rank per core on whole nodes, the report
# line in heat2d-<jobid>.out. Submit from the checkout (or anywhere, with the
# .deb installed on every node):
#
#   sbatch examples/slurm/heat2d.sbatch
#   sbatch --nodes=4 --ntasks-per-node=32 examples/slurm/heat2d.sbatch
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
# with network transports). 1 GB per rank is ample down to P = 2.
#SBATCH --mem-per-cpu=1G
# The run makes 999,999 passes over 10^8 cells and is bound by memory
# bandwidth: many hours. Measure seconds per pass first, on the same nodes and
# ranks, with this script itself:
#   HEAT2D_PROGRAM=heat2d-bench sbatch examples/slurm/heat2d.sbatch
# and put its "full run estimate" here, plus a margin. (The bench records in
# docs/kernel-comparison-runs.jsonl, from one 16-core host with Open MPI in
# December 2026: a mean pass of 0.031 to 0.042 s at 2 ranks, 9 to 12 h;
# 0.012 to 0.014 s at 16 ranks, 3.3 to 3.9 h. Other machines and more memory
# controllers change them: run heat2d-bench first.)
#SBATCH --time=48:00:00
#SBATCH --output=heat2d-%j.out

set -euo pipefail

# The binary must be at the same path on every node: the installed package,
# or a checkout on a shared file system built with scripts/run-heat2d.
# HEAT2D_PROGRAM names another program to start the same way, with this
# script's arguments: heat2d-bench to measure a pass on the job's own nodes,
# heat2d-probe (with --nx, --ny, --passes) to test the cluster. heat2d itself
# takes no arguments.
if [ -n "${HEAT2D_PROGRAM:-}" ]; then
    heat2d=$(command -v "$HEAT2D_PROGRAM" || echo "$HEAT2D_PROGRAM")
elif command -v heat2d >/dev/null 2>&1; then
    heat2d=$(command -v heat2d)
else
    heat2d="${SLURM_SUBMIT_DIR:-$PWD}/build/release/heat2d"
fi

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
        echo "heat2d: cannot tell the MPI library of $heat2d; set HEAT2D_SRUN_MPI=pmix (Open MPI) or pmi2 (MPICH)" >&2
        exit 1
    fi
    ;;
*)
    echo "heat2d: HEAT2D_SRUN_MPI=$HEAT2D_SRUN_MPI: use pmix (Open MPI) or pmi2 (MPICH)" >&2
    exit 1
    ;;
esac

echo "heat2d: $heat2d on $SLURM_JOB_NUM_NODES node(s), $SLURM_NTASKS ranks: $SLURM_JOB_NODELIST"
echo "heat2d: srun --mpi=$srun_mpi ($srun_mpi_why)"
date -u +%Y-%m-%dT%H:%M:%SZ

# MPICH over TCP (so any MPICH job on more than one node) can hang in
# MPI_Finalize after the report line (docs/mpich.md): under bounded-job such a
# job ends HEAT2D_BOUND_GRACE seconds (default 60) after its complete output
# instead of at --time. Complete output is heat2d's report line, or one digest
# line per rank from heat2d-probe. HEAT2D_BOUNDED_JOB names it; otherwise it
# is taken from the checkout the job was submitted from, or where the package
# installs it; without any of them the job runs unbounded.
bound=()
for b in "${HEAT2D_BOUNDED_JOB:-}" "${SLURM_SUBMIT_DIR:-$PWD}/scripts/bounded-job" \
    /usr/libexec/heat2d/bounded-job; do
    if [ -n "$b" ] && [ -x "$b" ]; then bound=("$b" --grace "${HEAT2D_BOUND_GRACE:-60}") && break; fi
done
if [ ${#bound[@]} -gt 0 ]; then
    case ${heat2d##*/} in
    heat2d-probe) bound+=(--lines "$SLURM_NTASKS" --pattern '^rank [0-9]+ digest [0-9a-f]{16}$') ;;
    esac
    bound+=(--)
fi

# Form 1: srun starts the ranks itself.
"${bound[@]}" srun --mpi="$srun_mpi" --cpu-bind=cores "$heat2d" "$@"

# Form 2: mpirun inside the allocation. Open MPI reads the node list and the
# task count from Slurm, so -np and a hostfile are not needed. Use this form
# instead of form 1 when srun has no MPI plugin that matches the library.
# "${bound[@]}" mpirun --bind-to core "$heat2d" "$@"

date -u +%Y-%m-%dT%H:%M:%SZ
# The output file then holds, from rank 0 only, one line such as
#   It took me 5432100.000000 clicks (5432.100098 seconds).
# A click is a millisecond; the seconds are computed in single precision.
