# shellcheck shell=bash
# check_rejections TOOL PROGRAM NAME: every row of rejected_options.txt for
# TOOL (probe or bench), run under the launcher and, for the status itself,
# on a process started without it; NAME is the program's name in its error
# line. Source after tests/lib/check.sh.
# shellcheck disable=SC2154 # status and work are check.sh's
check_rejections() {
    local tool=$1 program=$2 name=$3 for np what args direct
    while IFS='|' read -r for np what args; do
        [ "$for" = "$tool" ] || [ "$for" = both ] || continue
        # shellcheck disable=SC2086 # split on purpose: a list of words
        run_for 60 "$program" $args
        direct=$status
        # shellcheck disable=SC2086 # split on purpose: a list of words
        launch "$np" "$program" $args
        if [ "$status" -eq 0 ] || [ "$direct" -ne 2 ]; then
            fail "$name $what: status $status under the launcher, $direct alone"
        elif ! grep -q '^usage: ' "$work/err" || [ "$(grep -c "^$name: " "$work/err")" -ne 1 ]; then
            fail "$name $what: expected one error line and the usage line"
        elif [ -s "$work/out" ]; then
            fail "$name $what: printed on stdout"
        else
            pass "$name $what"
        fi
    done < <(grep -v '^#' "$(dirname "${BASH_SOURCE[0]}")/rejected_options.txt")
}
