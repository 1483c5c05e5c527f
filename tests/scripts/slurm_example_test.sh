# examples/slurm/heat2d.sbatch outside Slurm, with a stand-in srun that only
# prints its command line: the program it starts (HEAT2D_PROGRAM, heat2d in
# PATH), the MPI plugin it picks from the program's library or takes from
# HEAT2D_SRUN_MPI, the line that says which, and its refusals. The jobs on
# real Slurm daemons are rows of the cluster table.
source "$(dirname "$0")/../lib/check.sh"
script="$(dirname "$0")/../../examples/slurm/heat2d.sbatch"

case $HEAT2D_MPI_FLAVOUR in
openmpi) plugin=pmix library="Open MPI" ;;
mpich) plugin=pmi2 library=MPICH ;;
esac
mkdir -p "$work/bin"
cat >"$work/bin/srun" <<'EOF'
#!/bin/sh
echo "srun $*"
EOF
chmod +x "$work/bin/srun"
ln -s "$HEAT2D_PROBE" "$work/bin/heat2d-probe"
ln -s "$HEAT2D" "$work/bin/heat2d"

# run_script VAR=VALUE... -- ARGS...: the script as a batch job would run it.
run_script() {
    local vars=()
    while [ "$1" != -- ]; do
        vars+=("$1")
        shift
    done
    shift
    env PATH="$work/bin:$PATH" SLURM_JOB_NUM_NODES=2 SLURM_NTASKS=4 SLURM_JOB_NODELIST='n[1-2]' \
        "${vars[@]}" bash "$script" "$@" </dev/null >"$work/out" 2>"$work/err"
    status=$?
}

# what | environment | arguments | status | line expected on stdout (0) or
# stderr (1); a status of 1 also means srun never ran.
auto="$library, from the program's libraries"
while IFS='|' read -r what vars args want line; do
    [ -n "$what" ] || continue
    eval "vars=($vars)"
    eval "args=($args)"
    eval "line=\"$line\""
    run_script "${vars[@]}" -- "${args[@]}"
    if [ "$status" -ne "$want" ]; then
        fail "$what: status $status, expected $want"
    elif [ "$want" -eq 0 ] && ! grep -qxF "$line" "$work/out"; then
        fail "$what: no line '$line'"
    elif [ "$want" -ne 0 ] && ! grep -qF "$line" "$work/err"; then
        fail "$what: no message '$line'"
    elif [ "$want" -ne 0 ] && grep -q '^srun' "$work/out"; then
        fail "$what: srun ran all the same"
    else
        pass "$what"
    fi
done <<'CASES'
plugin from the library|HEAT2D_PROGRAM="$HEAT2D_PROBE"|--nx 3 --passes 2|0|heat2d: srun --mpi=$plugin ($auto)
srun gets it and the arguments|HEAT2D_PROGRAM="$HEAT2D_PROBE"|--nx 3 --passes 2|0|srun --mpi=$plugin --cpu-bind=cores $HEAT2D_PROBE --nx 3 --passes 2
a program found in PATH|HEAT2D_PROGRAM=heat2d-probe|--passes 1|0|srun --mpi=$plugin --cpu-bind=cores $work/bin/heat2d-probe --passes 1
heat2d by default, no arguments|||0|srun --mpi=$plugin --cpu-bind=cores $work/bin/heat2d
override pmi2|HEAT2D_PROGRAM="$HEAT2D_PROBE" HEAT2D_SRUN_MPI=pmi2||0|heat2d: srun --mpi=pmi2 (HEAT2D_SRUN_MPI)
override pmix|HEAT2D_PROGRAM="$HEAT2D_PROBE" HEAT2D_SRUN_MPI=pmix||0|srun --mpi=pmix --cpu-bind=cores $HEAT2D_PROBE
unknown override|HEAT2D_PROGRAM="$HEAT2D_PROBE" HEAT2D_SRUN_MPI=pmi||1|HEAT2D_SRUN_MPI=pmi: use pmix (Open MPI) or pmi2 (MPICH)
no MPI library|HEAT2D_PROGRAM=/bin/true||1|cannot tell the MPI library of /bin/true; set HEAT2D_SRUN_MPI
no such program|HEAT2D_PROGRAM="$work/none"||1|cannot tell the MPI library of $work/none
override without a library|HEAT2D_PROGRAM=/bin/true HEAT2D_SRUN_MPI=pmi2||0|srun --mpi=pmi2 --cpu-bind=cores /bin/true
CASES
finish
