# shellcheck shell=bash
# scripts/runner/bounded-job with stand-in jobs (shell commands): a job that
# ends by itself keeps its status and output, also a non-zero one after its
# complete output; one that outlives its complete output is ended after the
# grace, with status 0 and a note with the launcher's status, also when it
# ignores SIGTERM and leaves a child behind; a launcher whose orphan keeps its
# output open does not hold it up, and the orphan goes; one that has not
# completed its output is never ended by it; a bad command line is refused by
# name and runs nothing. Real MPI jobs: heat2d-small passes through whole;
# output tagged by the launcher (rank, time stamp) still completes a job; and
# a job stopped every way (SIGTERM or Ctrl-C to bounded-job, SIGKILL of its
# launcher, of bounded-job itself or of its whole process group, a launcher
# that ignores SIGTERM) ends with every rank and leaves no file behind. After
# every job no process and no file of it may be left (tests/lib/check.sh).
source "$(dirname "$0")/../lib/check.sh"
bounded="$(cd "$(dirname "$0")/../.." && pwd)/scripts/runner/bounded-job"
report='It took me 12.000000 clicks (0.012000 seconds).'

# bj NAME [ARGS...]: bounded-job as a job of this run under a 60 s limit,
# output in $work/NAME.*, status in $status, milliseconds taken in $took_ms
# and as seconds in $took; a check fails if it leaves a process or a file
# behind.
bj() {
    local name=$1 start
    start=$(now_ms)
    shift
    limited 60 "$bounded" "$@" </dev/null >"$work/$name.out" 2>"$work/$name.err"
    status=$?
    took_ms=$(($(now_ms) - start))
    took=$(printf '%d.%03d' $((took_ms / 1000)) $((took_ms % 1000)))
    check_nothing_left "$leftover_wait" || fail "$name: processes left running"
    check_no_files "$name"
}
noted() {
    grep -Eq '^bounded-job: ended the job after its complete output \(launcher status [0-9]+\)$' \
        "$work/$1.err"
}

# Case table: name | bounded-job arguments before "--" | job (sh) | expected
# status | ended by bounded-job (1/0) | seconds taken: at least, and less
# than (a job that ends by itself takes less than its grace).
cases=(
    "self|--grace 2|echo '$report'; exit 3|3|0|0|2"
    "fails-after|--grace 3|echo '$report'; sleep 1; exit 3|3|0|1|3"
    "failing-early|--grace 2|echo 'abort'; exit 1|1|0|0|2"
    "hangs-after|--grace 2|echo '$report'; exec sleep 100|0|1|2|6"
    "ignores-term|--grace 1|trap '' TERM; sleep 300 & echo '$report'; while :; do sleep 1; done|0|1|11|16"
    "lines|--grace 1 --lines 2 --pattern ^done\$|echo done; sleep 3; echo done; exec sleep 100|0|1|4|8"
    "orphan|--grace 1|echo '$report'; (sleep 300 &); exit 4|4|0|4|13"
    "partial|--grace 1|printf 'It took me 1'; sleep 1.5; printf '2.000000 clicks (0.012000 seconds).\n'; exec sleep 100|0|1|2|6"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name args job want_status want_noted least most <<<"$c"
    # shellcheck disable=SC2086 # split on purpose: a list of words
    bj "$name" $args -- sh -c "$job"
    got_noted=0
    noted "$name" && got_noted=1
    if [ "$status" -ne "$want_status" ] || [ "$got_noted" -ne "$want_noted" ] ||
        [ "$took_ms" -lt $((least * 1000)) ] || [ "$took_ms" -ge $((most * 1000)) ]; then
        fail "$name: status $status (want $want_status), ended by bounded-job $got_noted" \
            "(want $want_noted), $took s (want $least s to under $most s)"
    else
        pass "$name: status $status in $took s"
    fi
done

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

# A job whose output is not complete is not ended: still running 4 s after a
# grace of 1 s, when this test's limit ends bounded-job (SIGTERM), which
# ends the job.
limited 4 "$bounded" --grace 1 -- sh -c 'echo started; exec sleep 300' </dev/null >"$work/open.out" 2>&1
status=$?
if [ "$status" -eq 124 ] && [ "$(cat "$work/open.out")" = started ]; then
    pass "incomplete output: the job was left to run"
else
    fail "incomplete output: status $status: $(cat "$work/open.out")"
fi
check_nothing_left "$leftover_wait" || fail "incomplete output: processes left running"

# Wrong use: status 2, a message that names what is wrong, nothing run.
while IFS='|' read -r what args message; do
    [ -n "$what" ] || continue
    rm -f "$work/ran"
    # shellcheck disable=SC2086 # split on purpose: a list of words
    bj refused $args
    if [ "$status" -eq 2 ] && grep -qF -- "$message" "$work/refused.err" && [ ! -e "$work/ran" ]; then
        pass "$what: refused ($(head -n 1 "$work/refused.err"))"
    else
        fail "$what: status $status, ran: $([ -e "$work/ran" ] && echo yes || echo no): $(cat "$work/refused.err")"
    fi
done <<CASES
grace without a value|--grace|bounded-job: --grace needs a value
lines without a value|--lines 2 --lines|bounded-job: --lines needs a value
pattern without a value|--pattern|bounded-job: --pattern needs a value
grace not a number|--grace 1x -- touch $work/ran|--grace must be a whole number of seconds, not '1x'
grace past 7 digits|--grace 18446744073709551617 -- touch $work/ran|--grace must be a whole number of seconds
lines zero|--lines 0 -- touch $work/ran|--lines must be a whole number from 1, not '0'
an unknown option|--gracee 5 touch $work/ran|unknown option '--gracee'
a pattern that is no regular expression|--pattern a(b -- touch $work/ran|--pattern 'a(b' is not a valid extended regular expression
no launcher|--grace 5 --|no launcher given
CASES

# A real job under the launcher: the report line passes through, status 0.
# shellcheck disable=SC2086 # split on purpose: a list of words
bj mpi -- $HEAT2D_LAUNCH ${HEAT2D_NP_FLAG:--np} 2 "$HEAT2D_SMALL"
if [ "$status" -eq 0 ] && grep -Eq '^It took me [0-9]+\.0{6} clicks \([0-9.]+ seconds\)\.$' "$work/mpi.out"; then
    pass "heat2d-small through bounded-job: status 0, report line"
else
    fail "heat2d-small: status $status: $(cat "$work/mpi.out" "$work/mpi.err")"
fi

# Output that the launcher tags with the rank or the time: each of 2 ranks
# prints its line and would then sleep for minutes, so only a pattern found
# behind the tag ends the job, 1 s later. Each tagging option of the
# launcher, with the default pattern (the report line) and with a pattern
# anchored at the start (one digest line per rank).
case $HEAT2D_MPI_FLAVOUR in
openmpi) tag_options=(--tag-output --timestamp-output "--tag-output --timestamp-output") ;;
mpich) tag_options=(-l -prepend-rank) ;;
esac
# shellcheck disable=SC2016 # expanded by each rank's shell
digest_line='echo "rank ${OMPI_COMM_WORLD_RANK:-$PMI_RANK} digest 0123456789abcdef"'
for tags in "${tag_options[@]}"; do
    for line in report digest; do
        if [ "$line" = report ]; then
            args=(--grace 1 --lines 2)
            rank=("echo '$report'; exec sleep 100")
            want=$report
        else
            args=(--grace 1 --lines 2 --pattern '^rank [0-9]+ digest [0-9a-f]{16}$')
            rank=("$digest_line; exec sleep 100")
            want="digest 0123456789abcdef"
        fi
        # shellcheck disable=SC2086 # split on purpose: a list of words
        bj tagged "${args[@]}" -- $HEAT2D_LAUNCH ${HEAT2D_NP_FLAG:--np} 2 $tags sh -c "${rank[@]}"
        # The lines came out tagged: none begins with the rank's own text.
        tagged=$(grep -cF -- "$want" "$work/tagged.out")
        if [ "$status" -eq 0 ] && noted tagged && [ "$tagged" -eq 2 ] &&
            ! grep -q -- "^${want%% *} " "$work/tagged.out"; then
            pass "$tags, the $line line: ended, status 0 in $took s"
        else
            fail "$tags, the $line line: status $status, $tagged tagged lines:" \
                "$(cat "$work/tagged.out" "$work/tagged.err")"
        fi
    done
done

# A real job that would run for hours, stopped each way once its ranks run.
# What the ranks hold in /dev/shm is noted before the stop; afterwards no
# process and no file of the job may be left. Case table: name | how |
# expected status | a line bounded-job must write on standard error.
# shellcheck disable=SC2206 # split on purpose: the launcher's words
job=($HEAT2D_LAUNCH ${HEAT2D_NP_FLAG:--np} 2 "$HEAT2D_PROBE" --nx 20 --ny 1000 --passes 2000000000)
while IFS='|' read -r name how want_status want_line; do
    [ -n "$name" ] || continue
    args=(-- "${job[@]}")
    [ "$how" = ignoring ] && args=(--grace 1 --lines 1 --pattern '^ready$' -- sh -c \
        "trap '' TERM; echo ready; $(printf '%q ' "${job[@]}")")
    # A background job starts with SIGINT ignored: env gives it back.
    start=(env --default-signal=INT "$bounded")
    # A process group of its own, to be killed as a whole, as timeout -s KILL
    # or a CI runner ends one; the watcher must outlive it.
    [ "$how" = kill-group ] && start=(setsid "${start[@]}")
    start_limited 60 "${start[@]}" "${args[@]}" </dev/null >"$work/$name.out" 2>"$work/$name.err"
    ranks=()
    for _ in $(seq 300); do
        mapfile -t ranks < <(pgrep -f -- "^$HEAT2D_PROBE ")
        [ "${#ranks[@]}" -ge 2 ] && break
        sleep 0.1
    done
    bounded_pid=$(pgrep -P "$job_pid" -f -- "$bounded")
    launcher=$(ps -o pid=,sid= --ppid "$bounded_pid" | awk '$1 == $2 { print $1 }')
    if [ "${#ranks[@]}" -ne 2 ] || [ -z "$launcher" ]; then
        fail "$name: expected 2 running ranks under a launcher, saw ${#ranks[@]}"
    else
        # Passes under way, the ranks' shared memory made.
        sleep 1
        note_job_files
        case $how in
        term) kill -TERM "$bounded_pid" ;;
        int) kill -INT "$bounded_pid" ;;
        kill-launcher) kill -KILL "$launcher" ;;
        kill-bounded-job) kill -KILL "$bounded_pid" ;;
        kill-group) kill -KILL -- "-$bounded_pid" ;;
        ignoring) ;;
        esac
        wait "$job_pid"
        status=$?
        if [ "$status" -ne "$want_status" ]; then
            fail "$name: status $status, not $want_status: $(cat "$work/$name.err")"
        elif [ -n "$want_line" ] && ! grep -Eq -- "$want_line" "$work/$name.err"; then
            fail "$name: no line like '$want_line': $(cat "$work/$name.err")"
        else
            pass "$name: status $status"
        fi
    fi
    wait "$job_pid" 2>/dev/null
    if check_nothing_left "$leftover_wait"; then
        pass "$name: no process left"
    else
        fail "$name: processes left"
    fi
    check_no_files "$name" && pass "$name: no file left"
done <<'CASES'
sigterm|term|143|
ctrl-c|int|130|
launcher-killed|kill-launcher|137|
bounded-job-killed|kill-bounded-job|137|
group-killed|kill-group|137|
launcher-ignores-sigterm|ignoring|0|^bounded-job: the job had not ended 10 s after SIGTERM: killing what is left of it on this host: .*(sh \([0-9]+\), .*heat2d-probe|heat2d-probe.*, sh \([0-9]+\))
CASES
finish
