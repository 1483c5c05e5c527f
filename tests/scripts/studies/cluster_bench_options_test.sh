# shellcheck shell=bash
# scripts/studies/cluster-bench's command line: a count that is not a number
# in its range, a latency that is not a number of milliseconds, or a missing
# value is refused with status 2 and a message that names it, before any test
# host is made.
source "$(dirname "$0")/../../lib/check.sh"
cluster_bench="$(dirname "$0")/../../../scripts/studies/cluster-bench"

while IFS='|' read -r what args message; do
    [ -n "$what" ] || continue
    # shellcheck disable=SC2086 # split on purpose: a list of words
    run_for 30 "$cluster_bench" $args
    if [ "$status" -eq 2 ] && grep -qF -- "cluster-bench: $message" "$work/err" &&
        grep -q '^usage: cluster-bench ' "$work/err" && [ ! -s "$work/out" ]; then
        pass "$what: refused ($(head -n 1 "$work/err"))"
    else
        fail "$what: status $status: $(cat "$work/err")"
    fi
done <<'CASES'
nothing||HOSTS and LATENCY_MS are needed
no latency|2|HOSTS and LATENCY_MS are needed
ranks per host without a value|--ranks-per-host|--ranks-per-host needs a value
ranks per host not a number|--ranks-per-host two 2 0|--ranks-per-host must be a whole number from 1 to 999, not 'two'
ranks per host zero|--ranks-per-host 0 2 0|--ranks-per-host must be a whole number from 1 to 999, not '0'
ranks per host as arithmetic|--ranks-per-host 1+1 2 0|--ranks-per-host must be a whole number from 1 to 999, not '1+1'
hosts not a number|two 0|HOSTS must be a whole number from 2 to 8, not 'two'
one host|1 0|HOSTS must be a whole number from 2 to 8, not '1'
nine hosts|9 0|HOSTS must be a whole number from 2 to 8, not '9'
latency a word|2 fast|LATENCY_MS must be a number of milliseconds, 0 or more, not 'fast'
latency negative|2 -1|LATENCY_MS must be a number of milliseconds, 0 or more, not '-1'
latency in exponent form|2 1e3|LATENCY_MS must be a number of milliseconds, 0 or more, not '1e3'
CASES
finish
