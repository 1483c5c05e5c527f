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
# bandwidth: a day or more. Measure seconds per pass first, with the same
# nodes and ranks, by
#   srun heat2d-bench        (or: mpirun -np P build/release/heat2d-bench)
# whose "full run estimate" is the figure to put here, plus a margin. (A
# 15-core machine takes 0.08 to 0.15 s per pass at 8 to 15 ranks: 22 to 42 h.)
#SBATCH --time=48:00:00
#SBATCH --output=heat2d-%j.out

set -euo pipefail

# The binary must be at the same path on every node: the installed package,
# or a checkout on a shared file system built with scripts/run-heat2d.
if command -v heat2d >/dev/null 2>&1; then
    heat2d=$(command -v heat2d)
else
    heat2d="${SLURM_SUBMIT_DIR:-$PWD}/build/release/heat2d"
fi

echo "heat2d: $heat2d on $SLURM_JOB_NUM_NODES node(s), $SLURM_NTASKS ranks: $SLURM_JOB_NODELIST"
date -u +%Y-%m-%dT%H:%M:%SZ

# MPICH over TCP (so any MPICH job on more than one node) can hang in
# MPI_Finalize after the report line (docs/mpich.md): under bounded-job such a
# job ends a minute after the line instead of at --time. From the checkout, or
# where the package installs it; without either the job runs unbounded.
bound=()
for b in "${SLURM_SUBMIT_DIR:-$PWD}/scripts/bounded-job" /usr/libexec/heat2d/bounded-job; do
    if [ -x "$b" ]; then bound=("$b" --) && break; fi
done

# Form 1: srun starts the ranks itself. Debian's Open MPI and MPICH both speak
# PMIx/PMI2 to Slurm; `srun --mpi=list` shows what this cluster offers.
"${bound[@]}" srun --mpi=pmix --cpu-bind=cores "$heat2d"

# Form 2: mpirun inside the allocation. Open MPI reads the node list and the
# task count from Slurm, so -np and a hostfile are not needed. Use this form
# instead of form 1 when srun has no MPI plugin that matches the library.
# "${bound[@]}" mpirun --bind-to core "$heat2d"

date -u +%Y-%m-%dT%H:%M:%SZ
# The output file then holds, from rank 0 only, one line such as
#   It took me 5432100.000000 clicks (5432.100098 seconds).
# A click is a millisecond; the seconds are computed in single precision.
