# The probe's --help (the bench's is checked in bench_test.sh): status 0,
# printed once (by rank 0) on stdout, before and without any MPI work, and it
# says what the digest means.
source "$(dirname "$0")/../lib/check.sh"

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
    if [ "$status" -ne 0 ]; then
        fail "$what: exit status $status"
    elif [ "$(grep -c '^usage: ' "$work/out")" -ne 1 ]; then
        fail "$what: expected the usage line exactly once"
    elif [ -n "$missing" ]; then
        fail "$what: text lacks:$missing"
    elif grep -Eq '^rank [0-9]+ digest' "$work/out"; then
        fail "$what: ran the job"
    elif [ -s "$work/err" ]; then
        fail "$what: wrote on stderr"
    else
        pass "$what"
    fi
done <<'CASES'
heat2d-probe|--help|FNV-1a digest bit.for.bit --nx --ny --passes
heat2d-probe|-h|FNV-1a digest bit.for.bit --nx --ny --passes
CASES
finish
