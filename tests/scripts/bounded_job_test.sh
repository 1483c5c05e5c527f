# scripts/bounded-job with stand-in jobs (shell commands): a job that ends by
# itself keeps its status and output; one that outlives its complete output
# is ended after the grace, with status 0 and a note, also when it ignores
# SIGTERM and leaves a child behind; a launcher whose orphan keeps its output
# open does not hold it up; one that has not completed its output is never
# ended by it; and a real MPI job (heat2d-small) passes through whole.
source "$(dirname "$0")/../lib/check.sh"
bounded="$(dirname "$0")/../../scripts/bounded-job"
report='It took me 12.000000 clicks (0.012000 seconds).'

# bj NAME [ARGS...]: bounded-job under a 60 s limit, output in $work/NAME.*,
# status in $status, seconds taken in $took.
bj() {
    local name=$1 start=$SECONDS
    shift
    timeout -k 5 60 "$bounded" "$@" </dev/null >"$work/$name.out" 2>"$work/$name.err"
    status=$?
    took=$((SECONDS - start))
}
noted() { grep -q '^bounded-job: ended the job after its complete output' "$work/$1.err"; }

# Case table: name | bounded-job arguments before "--" | job (sh) | expected
# status | ended by bounded-job (1/0) | least and most seconds taken.
cases=(
    "self|--grace 2|echo '$report'; exit 3|3|0|0|1"
    "failing-early|--grace 2|echo 'abort'; exit 1|1|0|0|1"
    "hangs-after|--grace 2|echo '$report'; exec sleep 100|0|1|2|5"
    "ignores-term|--grace 1|trap '' TERM; sleep 1007 & echo '$report'; while :; do sleep 1; done|0|1|11|15"
    "lines|--grace 1 --lines 2 --pattern ^done\$|echo done; sleep 3; echo done; exec sleep 100|0|1|4|7"
    "orphan|--grace 1|echo '$report'; (sleep 1013 &); exit 4|4|0|4|12"
    "partial|--grace 1|printf 'It took me 1'; sleep 1.5; printf '2.000000 clicks (0.012000 seconds).\n'; exec sleep 100|0|1|2|5"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name args job want_status want_noted least most <<<"$c"
    # shellcheck disable=SC2086
    bj "$name" $args -- sh -c "$job"
    got_noted=0
    noted "$name" && got_noted=1
    if [ "$status" -ne "$want_status" ] || [ "$got_noted" -ne "$want_noted" ] ||
        [ "$took" -lt "$least" ] || [ "$took" -gt "$most" ]; then
        fail "$name: status $status (want $want_status), ended by bounded-job $got_noted" \
            "(want $want_noted), $took s (want $least to $most)"
    else
        pass "$name: status $status in $took s"
    fi
done

pkill -f '^sleep 1013$' 2>/dev/null

# Output passes through unchanged, the cut line and a last line without a
# newline included.
if [ "$(cat "$work/partial.out")" = "$report" ] && [ "$(cat "$work/self.out")" = "$report" ]; then
    pass "output passes through"
else
    fail "output changed: '$(cat "$work/partial.out")'"
fi
bj tail -- sh -c 'printf "one\ntwo"'
if [ "$status" -eq 0 ] && [ "$(od -c <"$work/tail.out" | head -1)" = "$(printf 'one\ntwo' | od -c | head -1)" ]; then
    pass "a last line without newline is kept"
else
    fail "last line: $(od -c <"$work/tail.out")"
fi

# The child that ignored SIGTERM went with the rest of the job.
if pgrep -f "^sleep 1007$" >/dev/null; then
    fail "ignores-term: the job's processes were left running"
    pkill -9 -f "^sleep 1007$"
else
    pass "ignores-term: nothing left running"
fi

# A job whose output is not complete is not ended: still running 4 s after a
# grace of 1 s (then this test ends it).
timeout -k 2 4 "$bounded" --grace 1 -- sh -c 'echo started; exec sleep 1009' >"$work/open.out" 2>&1
status=$?
if [ "$status" -eq 124 ] && ! grep -q 'bounded-job' "$work/open.out"; then
    pass "incomplete output: the job was left to run"
else
    fail "incomplete output: status $status: $(cat "$work/open.out")"
fi
pkill -f '^sleep 1009$' 2>/dev/null

# Wrong use.
bj usage --grace x -- true
[ "$status" -eq 2 ] && pass "bad grace refused" || fail "bad grace: status $status"

# A real job under the launcher: the report line passes through, status 0.
bj mpi -- $HEAT2D_LAUNCH ${HEAT2D_NP_FLAG:--np} 2 "$HEAT2D_SMALL"
if [ "$status" -eq 0 ] && grep -Eq '^It took me [0-9]+\.0{6} clicks \([0-9.]+ seconds\)\.$' "$work/mpi.out"; then
    pass "heat2d-small through bounded-job: status 0, report line"
else
    fail "heat2d-small: status $status: $(cat "$work/mpi.out" "$work/mpi.err")"
fi
finish
