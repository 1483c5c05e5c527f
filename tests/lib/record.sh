# shellcheck shell=bash
# The script tests' look at a run's record:
#   record_is CHECKS...
# the last record (JSON line) of the results file $results against python
# expressions over r, the record; prints each that does not hold, and
# fails when any does not.
record_is() {
    if [ -z "${results:-}" ] || [ ! -s "$results" ]; then
        echo "record: no results file '${results:-}' (results) with a record"
        return 1
    fi
    /usr/bin/python3 - "$results" "$@" <<'PY'
import json, sys
r = json.loads(open(sys.argv[1]).read().splitlines()[-1])
bad = [c for c in sys.argv[2:] if not eval(c, {"r": r})]
for c in bad:
    print(f"record: not {c}")
sys.exit(1 if bad else 0)
PY
}
