# shellcheck shell=bash
# A one-process job cannot trade rows: heat2d ends in the first exchange with
# the MPI library's invalid-rank error, non-zero, no report. (The tools refuse
# such a job as soon as MPI starts: tests/tools/common/rejected_options.txt.)
source "$(dirname "$0")/../lib/check.sh"

# Each library's own wording. MPICH's also names the job size: rank 1 of a
# job whose ranks must be "less than 1".
case ${HEAT2D_MPI_FLAVOUR:-openmpi} in
openmpi) invalid_rank='MPI_ERR_RANK: invalid rank' ;;
mpich) invalid_rank='Invalid rank has value 1 but must be nonnegative and less than 1' ;;
*)
    echo "FAIL: unknown MPI library '$HEAT2D_MPI_FLAVOUR'"
    exit 1
    ;;
esac

# Open MPI 4.1 sometimes loses a rank's error text on its way to mpirun when
# few cores are free (mpirun then logs an ORTE_ERROR_LOG from show_help.c
# instead). Such a run says nothing about heat2d, so it is run again, a few
# times at most; any other outcome counts at once.
lost_message() {
    [ "${HEAT2D_MPI_FLAVOUR:-openmpi}" = openmpi ] &&
        ! grep -Fq "$invalid_rank" "$work/err" "$work/out" &&
        grep -q 'ORTE_ERROR_LOG: .*show_help\.c' "$work/err"
}

# check_single WHAT SECONDS PROGRAM [ARGS...]: PROGRAM on one process, within
# SECONDS a try.
check_single() {
    local what=$1 seconds=$2 tries=1
    shift 2
    launch_for "$seconds" 1 "$@"
    while lost_message && [ "$tries" -lt 5 ]; do
        echo "note: $what: Open MPI lost the error text; running it again"
        tries=$((tries + 1))
        launch_for "$seconds" 1 "$@"
    done
    if [ "$status" -eq 0 ]; then
        fail "$what: exit status 0"
    elif [ "$status" -eq 124 ]; then
        fail "$what: not ended within $seconds s"
    elif ! grep -Fq "$invalid_rank" "$work/err" "$work/out"; then
        fail "$what: no '$invalid_rank' error"
    elif grep -Eq 'It took me|digest' "$work/out"; then
        fail "$what: printed a report or digest line"
    else
        pass "$what"
    fi
}

check_single "heat2d-small -np 1" 120 "$HEAT2D_SMALL"
# The real program: full-size setup (about 1.6 GB) and then the first pass,
# which under the sanitizers, among the suite's other tests, took up to
# 2.5 minutes.
check_single "heat2d -np 1" 360 "$HEAT2D"
finish
