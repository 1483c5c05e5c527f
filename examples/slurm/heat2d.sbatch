#!/bin/bash
# heat2d as a Slurm batch job: one rank per core on whole nodes, the report
# line in heat2d-<jobid>.out. Submit it with the package installed on every
# node, or from a checkout on a file system the nodes share in which
# scripts/run-heat2d has built heat2d (it stages the runner in
# build/release/stage):
#
#   sbatch examples/slurm/heat2d.sbatch
#   sbatch --nodes=4 --ntasks-per-node=32 examples/slurm/heat2d.sbatch
#   sbatch examples/slurm/heat2d.sbatch --quick
#   sbatch examples/slurm/heat2d.sbatch --results runs.jsonl
#
# The job is heat2d-run's, on the allocation's tasks (man heat2d-run): the
# pre-run check on the job's own nodes and ranks, the memory each node's
# ranks will take against what the node and its cgroup have, a minute's
# estimate with the expected end, the job, the run's record (with the job id
# and the node list) appended to the results file, and the verdict as the
# last line on standard error. Its arguments are heat2d-run's: --quick ends
# after the estimate (a first job to size --time), --launch -- PROGRAM ARGS
# runs a tool on the job's tasks instead (heat2d-probe --nx 20 --ny 101
# --passes 30, to compare the nodes' digests).
#
# srun starts the ranks (HEAT2D_LAUNCHER, default srun): the runner adds the
# task count, --cpu-bind=cores, --kill-on-bad-exit=1 and the MPI plugin of
# the programs' library (pmix for Open MPI, pmi2 for MPICH); `srun --mpi=list`
# shows what a cluster offers, and HEAT2D_LAUNCHER="srun --mpi=pmix" names
# one. Where srun has no plugin the library speaks, HEAT2D_LAUNCHER=mpirun
# starts them with the library's own launcher inside the allocation.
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
# with network transports). 1 GB per rank is ample down to P = 2; the runner
# refuses, with the figures, ranks that their node cannot hold.
#SBATCH --mem-per-cpu=1G
# The run makes 999,999 passes over 10^8 cells: from half an hour to hours.
# `sbatch examples/slurm/heat2d.sbatch --quick` says how long on these nodes;
# put that here, plus a margin.
#SBATCH --time=48:00:00
#SBATCH --output=heat2d-%j.out

# The runner: HEAT2D_RUNNER, else the package's, else the one staged in the
# checkout the job was submitted from.
runner=${HEAT2D_RUNNER:-}
if [ -z "$runner" ]; then
    runner=$(command -v heat2d-run) || runner="${SLURM_SUBMIT_DIR:-$PWD}/build/release/stage/bin/heat2d-run"
fi
if [ ! -x "$runner" ]; then
    echo "heat2d: no heat2d-run at $runner: install the package on the nodes, or build it with" \
        "scripts/run-heat2d in the checkout the job is submitted from (or set HEAT2D_RUNNER)" >&2
    exit 1
fi
export HEAT2D_LAUNCHER=${HEAT2D_LAUNCHER:-srun}
# The runner itself is the batch job: Slurm's SIGTERM at the time limit or
# on scancel reaches it, and it ends the job, writes the record and says so.
exec "$runner" "$@"
# The output file then holds, from rank 0 only, one line such as
#   It took me 5432100.000000 clicks (5432.100098 seconds).
# A click is a millisecond; the seconds are computed in single precision.
# The lines on standard error (the same file, unless --error says otherwise)
# end with the verdict, e.g.
#   heat2d-run: verdict: the result counts (…)
