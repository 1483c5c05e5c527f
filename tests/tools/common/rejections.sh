# shellcheck shell=bash
# check_rejections TOOL PROGRAM NAME: every row of rejected_options.txt for
# TOOL (probe or bench), run under the launcher and, for the status itself,
# on a process started without it; the first row once more with rank 0 slow
# to start, as a loaded machine may start it: the others must not end the
# job before it has said why. NAME is the program's name in its error line.
# Source after tests/lib/check.sh.
# shellcheck disable=SC2154 # status and work are check.sh's
check_rejections() {
    local tool=$1 program=$2 name=$3 for np what args slow_done=
    # Rank 0 starts the program 2 s after the others.
    # shellcheck disable=SC2016 # the wrapper's own variables
    local slow_zero='[ "${OMPI_COMM_WORLD_RANK:-${PMI_RANK:-0}}" != 0 ] || sleep 2; exec "$0" "$@"'
    while IFS='|' read -r for np what args; do
        [ "$for" = "$tool" ] || [ "$for" = both ] || continue
        # shellcheck disable=SC2086 # split on purpose: a list of words
        run_for 60 "$program" $args
        if [ "$status" -ne 2 ]; then
            fail "$name $what: status $status alone"
            continue
        fi
        # shellcheck disable=SC2086 # split on purpose: a list of words
        launch "$np" "$program" $args
        check_refusal "$name" "$what"
        if [ -z "$slow_done" ]; then
            slow_done=1
            # shellcheck disable=SC2086 # split on purpose: a list of words
            launch "$np" sh -c "$slow_zero" "$program" $args
            check_refusal "$name" "$what, rank 0 slow to start"
        fi
    done < <(grep -v '^#' "$(dirname "${BASH_SOURCE[0]}")/rejected_options.txt")
}

# check_refusal NAME WHAT: the job just launched refused its command line:
# a failed status, one error line and the usage line, nothing on stdout.
check_refusal() {
    local name=$1 what=$2
    if [ "$status" -eq 0 ]; then
        fail "$name $what: status 0 under the launcher"
    elif ! grep -q '^usage: ' "$work/err" || [ "$(grep -c "^$name: " "$work/err")" -ne 1 ]; then
        fail "$name $what: expected one error line and the usage line"
    elif [ -s "$work/out" ]; then
        fail "$name $what: printed on stdout"
    else
        pass "$name $what"
    fi
}
