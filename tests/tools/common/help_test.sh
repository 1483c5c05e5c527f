# shellcheck shell=bash
# The tools' --help: status 0, printed once (by rank 0) on stdout, before and
# without any MPI work; brief (a screen at most: the usage line, a line or
# two of what the tool does, one line per option of the usage line, and where
# the details are), and saying what the tool's output is.
source "$(dirname "$0")/../../lib/check.sh"

max_help_lines=24

# tool | flag | words the text must contain (grep -E, all of them)
while IFS='|' read -r tool flag words; do
    [ -n "$tool" ] || continue
    var=${tool//-/_}
    var=${var^^}
    program=${!var:-}
    what="$tool $flag"
    if [ -z "$program" ]; then
        fail "$what: \$$var is not set"
        continue
    fi
    launch 2 "$program" "$flag"
    missing=""
    for word in $words; do
        grep -Eq -- "$word" "$work/out" || missing+=" $word"
    done
    # Each option of the usage line starts exactly one line of its own.
    unlisted=""
    for option in $(head -n 1 "$work/out" | grep -oE -- '--[a-z][a-z-]*'); do
        [ "$(grep -cE -- "^  $option( |$)" "$work/out")" -eq 1 ] || unlisted+=" $option"
    done
    if [ "$status" -ne 0 ]; then
        fail "$what: exit status $status"
    elif [ "$(grep -c '^usage: ' "$work/out")" -ne 1 ]; then
        fail "$what: expected the usage line exactly once"
    elif [ -n "$missing" ]; then
        fail "$what: text lacks:$missing"
    elif [ -n "$unlisted" ]; then
        fail "$what: no line of its own for:$unlisted"
    elif [ "$(wc -l <"$work/out")" -gt "$max_help_lines" ]; then
        fail "$what: $(wc -l <"$work/out") lines, more than $max_help_lines"
    elif grep -Eq '^rank [0-9]+ digest|^\{' "$work/out"; then
        fail "$what: ran the job"
    elif [ -s "$work/err" ]; then
        fail "$what: wrote on stderr"
    else
        pass "$what"
    fi
done <<'CASES'
heat2d-probe|--help|FNV-1a digest bit.for.bit man.heat2d-probe
heat2d-probe|-h|FNV-1a digest bit.for.bit man.heat2d-probe
heat2d-bench|--help|summary JSON.record man.heat2d-bench docs/bench.md
heat2d-bench|-h|summary JSON.record man.heat2d-bench docs/bench.md
CASES
finish
