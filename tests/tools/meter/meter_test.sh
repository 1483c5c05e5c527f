# shellcheck shell=bash
# rank-meter: it runs its program as its child and ends as the child did
# (an exit status, a death by a signal, SIGKILL included, leaving a core of
# the child's but none of its own), passes on the
# signals of a job's end, takes its child with it when it is killed, refuses
# a program whose SHA-256 is not the pinned one and runs nothing then; and
# after every run it prints one facts line on stderr (never anything on
# stdout) whose JSON has every key in order, the program's SHA-256 as
# sha256sum gives it, the rank from the launcher, its CPUs and cores, and
# the CPU time of a busy child. --facts alone prints the facts of its own
# place on stdout and runs nothing. Under the launchers, with their tags
# before each line, every rank has its own line; bound ranks one core each.
# Bad command lines end with status 2 and run nothing. Nothing here is
# timed: the bounds on CPU time are loose.
#
#   meter_test.sh [PART...]   PART: run, signals, launchers (default: all)
source "$(dirname "$0")/../../lib/check.sh"
facts_check="$(dirname "$0")/facts_check.py"
[ -n "${HEAT2D_RANK_METER:-}" ] || { fail "\$HEAT2D_RANK_METER is not set"; finish; }

# facts_are WHAT COUNT CONDITIONS [FILE [--place]]: FILE (default
# $work/err) holds COUNT facts lines (with --place, of `rank-meter --facts`)
# that meet CONDITIONS (facts_check.py: `facts` in rank order, `f` the
# first).
facts_are() {
    if python3 "$facts_check" ${5:+"$5"} "${4:-$work/err}" "$2" "$3" >"$work/why" 2>&1; then
        return 0
    fi
    cat "$work/why"
    fail "$1"
    return 1
}

# returncode FILE COMMAND [ARGS...]: COMMAND's end as Python sees it in
# FILE: its exit status, or minus the signal it died of; its stdout and
# stderr as run_for leaves them.
returncode() {
    local file=$1
    shift
    run_for 60 python3 -c '
import subprocess, sys
r = subprocess.run(sys.argv[2:])
open(sys.argv[1], "w").write(str(r.returncode))' "$file" "$@"
}

sh_sha=$(sha256sum "$(command -v sh)" | cut -d' ' -f1)

# run: what the child is given, how it ends, what the line says.
check_run() {
    # Exit status, stdout and stderr passed through; argv[0] as given; the
    # environment unchanged; a script run from its descriptor too.
    # shellcheck disable=SC2016 # the script's own $1
    printf '#!/bin/sh\necho "script $1"\nexit 4\n' >"$work/script"
    chmod +x "$work/script"
    printf 'not a program\n' >"$work/garbage"
    chmod +x "$work/garbage"
    printf '#!/bin/sh\nexit 0\n' >"$work/unrunnable"
    # case | want status | want stdout | meter arguments (eval'd)
    while IFS='|' read -r name want out args; do
        [ -n "$name" ] || continue
        eval "argv=($args)"
        # shellcheck disable=SC2154 # argv is set by the eval above
        run_for 30 env HEAT2D_METER_TEST=value "$HEAT2D_RANK_METER" "${argv[@]}"
        if [ "$status" -ne "$want" ] || [ "$(cat "$work/out")" != "$out" ]; then
            fail "$name: status $status (want $want), stdout '$(cat "$work/out")' (want '$out')"
        elif facts_are "$name: facts" 1 "f['exit_status'] == $want and f['signal'] is None
                f['refused'] is False and f['schema'] == 1"; then
            pass "$name"
        fi
    done <<'CASES'
exit status 3|3||-- sh -c 'exit 3'
argv and environment|0|sh,x,y z,value|-- sh -c 'head -c 3 /proc/$$/cmdline | tr "\0" ,; echo "$0,$1,$HEAT2D_METER_TEST"' x 'y z'
program without --|0|ok|sh -c 'echo ok'
script by its path|4|script one|-- "$work/script" one
no such program|127||-- no-such-program-of-heat2d
no such path|127||-- "$work/none"
a directory|126||-- "$work"
not executable|126||-- "$work/unrunnable"
not a program: the child's exec fails|127||-- "$work/garbage"
CASES
    # The facts of a plain run: the program as found in PATH and its
    # SHA-256 as sha256sum gives it, the child's pid, the CPUs and the cores
    # behind them, a label, the host's facts.
    # shellcheck disable=SC2016 # the child's own $$
    run_for 30 taskset -c 0 "$HEAT2D_RANK_METER" --label=check -- sh -c 'echo $$ >"$1"' sh "$work/pid"
    core0=$(tr -d '\n' </sys/devices/system/cpu/cpu0/topology/thread_siblings_list 2>/dev/null ||
        echo 0)
    [ "$status" -eq 0 ] && facts_are "facts of a run" 1 "
        f['label'] == 'check' and f['program'] == '$(command -v sh)'
        f['sha256'] == '$sh_sha' and f['pid'] == $(cat "$work/pid" 2>/dev/null || echo 0)
        f['cpus'] == '0' and f['cores'] == ['$core0']
        f['host'] == '$(hostname)' and f['host_facts']['cpus_online'] == $(getconf _NPROCESSORS_ONLN)
        f['host_facts']['kernel'] == '$(uname -r) $(uname -m)'
        all(f[k] is not None for k in ('start', 'end', 'elapsed_seconds', 'cpu_seconds', 'max_rss_bytes'))
        f['start'] <= f['end']" && pass "facts of a run"
    # The facts of its own place: the same CPUs, cores and host, on stdout
    # alone; nothing run.
    run_for 30 taskset -c 0 "$HEAT2D_RANK_METER" --facts
    if [ "$status" -ne 0 ] || [ -s "$work/err" ]; then
        fail "--facts: status $status, stderr '$(cat "$work/err")'"
    elif facts_are "--facts" 1 "
        f['cpus'] == '0' and f['cores'] == ['$core0'] and f['host'] == '$(hostname)'
        f['host_facts']['cpus_online'] == $(getconf _NPROCESSORS_ONLN)" "$work/out" --place; then
        pass "--facts: its own place on stdout"
    fi
    # A child that spins until it has taken half a second of CPU time (on a
    # loaded machine that may take longer): its CPU time, at most its elapsed
    # time, and the busy time of its CPU, which holds its own.
    run_for 60 taskset -c 0 "$HEAT2D_RANK_METER" -- python3 -c '
import time
while time.process_time() < 0.5:
    pass'
    [ "$status" -eq 0 ] && facts_are "a spinning child's CPU time" 1 "
        0.45 < f['cpu_seconds'] < f['elapsed_seconds'] + 0.05
        abs(f['end'] - f['start'] - f['elapsed_seconds']) < 0.5
        f['busy_seconds'] > 0.4 and f['steal_seconds'] >= 0
        f['max_rss_bytes'] > 10**6" && pass "a spinning child's CPU time"
    # The rank, from the first of the launchers' variables that is a whole
    # number.
    while IFS='|' read -r vars want; do
        # shellcheck disable=SC2086 # split on purpose: a list of words
        run_for 30 env -u OMPI_COMM_WORLD_RANK -u PMI_RANK -u PMIX_RANK -u SLURM_PROCID $vars \
            "$HEAT2D_RANK_METER" -- true
        facts_are "rank from '$vars'" 1 "f['rank'] == $want" && pass "rank $want from '$vars'"
    done <<'CASES'
OMPI_COMM_WORLD_RANK=3 PMI_RANK=5|3
OMPI_COMM_WORLD_RANK=x PMI_RANK=5|5
PMIX_RANK=7 SLURM_PROCID=2|7
SLURM_PROCID=12|12
SLURM_PROCID=-1 PMI_RANK=1.5|None
|None
CASES
    check_refusal
    check_command_lines
}

# A pinned SHA-256: the wrong one refuses and runs nothing; the right one,
# in either case, runs.
check_refusal() {
    local wrong
    wrong=$(printf '%064d' 0)
    run_for 30 "$HEAT2D_RANK_METER" --sha256 "$wrong" -- sh -c "touch '$work/ran'"
    if [ "$status" -ne 126 ] || [ -e "$work/ran" ] || [ -s "$work/out" ]; then
        fail "wrong sha256: status $status (want 126), or it ran, or wrote on stdout"
    elif ! grep -qxF "rank-meter: sh is not the program this run pinned (sha256 $sh_sha, expected $wrong)" "$work/err"; then
        fail "wrong sha256: no message naming both digests"
    elif facts_are "wrong sha256: facts" 1 "f['refused'] is True and f['exit_status'] == 126
            f['sha256'] == '$sh_sha' and f['pid'] is None and f['start'] is None"; then
        pass "wrong sha256: refused, nothing run"
    fi
    run_for 30 "$HEAT2D_RANK_METER" --sha256 "${sh_sha^^}" --label job -- sh -c "touch '$work/ran'"
    if [ "$status" -eq 0 ] && [ -e "$work/ran" ] &&
        facts_are "pinned sha256: facts" 1 "f['refused'] is False and f['label'] == 'job'"; then
        pass "pinned sha256 (upper case): run"
    else
        fail "pinned sha256: status $status, or it did not run"
    fi
}

# Bad command lines: status 2, a message, nothing run, no facts; --help and
# --version on stdout.
check_command_lines() {
    rm -f "$work/ran"
    while IFS='|' read -r args words; do
        eval "argv=($args)"
        run_for 30 "$HEAT2D_RANK_METER" "${argv[@]}"
        if [ "$status" -ne 2 ] || [ -e "$work/ran" ] || grep -q heat2d-rank-facts "$work/err"; then
            fail "rank-meter $args: status $status (want 2), ran or printed facts"
        elif ! grep -qF -- "$words" "$work/err" || ! grep -q '^usage: rank-meter' "$work/err"; then
            fail "rank-meter $args: no '$words' and usage line on stderr"
        else
            pass "rank-meter $args: refused ($words)"
        fi
    done <<CASES
|no PROGRAM to run
--|no PROGRAM to run
--sha256 abc -- touch $work/ran|--sha256 takes 64 hex digits, not 'abc'
--sha256 $(printf 'g%.0s' {1..64}) -- touch $work/ran|--sha256 takes 64 hex digits
--label 'a b' -- touch $work/ran|--label takes a word
--label|--label needs a value
--frobnicate -- touch $work/ran|no option '--frobnicate'
--facts -- touch $work/ran|--facts takes no other option and no PROGRAM
--label job --facts|--facts takes no other option and no PROGRAM
CASES
    run_for 30 "$HEAT2D_RANK_METER" --help
    missing=""
    for word in "usage: rank-meter" --sha256 --label --facts --help --version heat2d-rank-facts \
        "standard error" 126 docs/rank-meter.md; do
        grep -qF -- "$word" "$work/out" || missing+=" '$word'"
    done
    if [ "$status" -ne 0 ] || [ -n "$missing" ] || [ -s "$work/err" ]; then
        fail "--help: status $status, missing$missing"
    else
        pass "--help"
    fi
    run_for 30 "$HEAT2D_RANK_METER" --version
    if [ "$status" -eq 0 ] && head -n 1 "$work/out" | grep -q '^rank-meter [0-9.]* (' &&
        [ "$(wc -l <"$work/out")" -eq 2 ]; then
        pass "--version"
    else
        fail "--version: status $status"
    fi
}

# check_core: a child that dumps core leaves its core, and the meter, which
# then dies of the same SIGSEGV, leaves none of its own (the Slurm rows read
# a rank's core to tell an MPI library's crash from another; a core of the
# meter's would be no rank's, and, of the same name, could replace the
# rank's). The child dumps in a directory of its own, the meter in the one
# it was started in.
check_core() {
    local pattern
    pattern=$(cat /proc/sys/kernel/core_pattern)
    if [[ $pattern == \|* || $pattern == */* ]]; then
        echo "note: core_pattern '$pattern' puts no core beside the process: the meter's own core is not looked for"
        return
    fi
    mkdir -p "$work/cores/child"
    # (A sanitizer build's meter would set the core limit to 0 for itself and
    # so for its child: ASAN_OPTIONS keeps it.)
    # shellcheck disable=SC2016 # the child's own $$
    (cd "$work/cores" && ulimit -c unlimited &&
        ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}disable_coredump=0 \
            limited 30 "$HEAT2D_RANK_METER" -- sh -c 'cd child && kill -SEGV $$') \
        >"$work/out" 2>"$work/err"
    if ! compgen -G "$work/cores/child/core*" >/dev/null; then
        fail "child dumped core: none in its directory (core_pattern '$pattern'), so the meter's cannot be told"
    elif compgen -G "$work/cores/core*" >/dev/null; then
        fail "child dumped core: the meter left a core of its own in $work/cores"
    else
        pass "child dumped core: its core is there, none of the meter's"
    fi
    rm -rf "$work/cores"
}

# signals: the child's death by a signal is the meter's; the job's signals
# reach the child; the child dies with the meter.
check_signals() {
    # The child kills itself: the meter dies of the same signal.
    for sig in KILL TERM SEGV; do
        returncode "$work/rc" "$HEAT2D_RANK_METER" -- sh -c "kill -$sig \$\$"
        number=$(kill -l "$sig")
        if [ "$(cat "$work/rc")" != "-$number" ]; then
            fail "child killed by SIG$sig: the meter ended with $(cat "$work/rc"), not -$number"
        elif facts_are "child killed by SIG$sig: facts" 1 "f['signal'] == $number and f['exit_status'] is None"; then
            pass "child killed by SIG$sig: so is the meter"
        fi
    done
    check_core
    # Each signal of a job's end, sent to the meter, reaches the child,
    # which says so in its exit status. (INT takes its default action back:
    # a job in the background starts with it ignored, and a child may not
    # catch what it was started ignoring.)
    for sig in TERM INT HUP USR1; do
        rm -f "$work/ready"
        start_limited 60 env --default-signal=INT "$HEAT2D_RANK_METER" -- sh -c \
            "trap 'exit 7' $sig; touch '$work/ready'; while :; do sleep 0.05; done" \
            >"$work/out" 2>"$work/err"
        for _ in $(seq 200); do
            [ -e "$work/ready" ] && break
            sleep 0.05
        done
        meter=$(pgrep -P "$job_pid" -f -- "$HEAT2D_RANK_METER")
        [ -n "$meter" ] && kill -"$sig" "$meter"
        wait "$job_pid"
        status=$?
        if [ -z "$meter" ] || [ "$status" -ne 7 ]; then
            fail "SIG$sig to the meter: status $status, not the child's 7"
        elif facts_are "SIG$sig to the meter: facts" 1 "f['exit_status'] == 7"; then
            pass "SIG$sig to the meter: passed on to the child"
        fi
    done
    # A child that outlives the signal that asks it to end (an MPI rank hung
    # in MPI_Finalize) is killed after the meter's grace, and the meter still
    # tells its facts before anyone kills it.
    rm -f "$work/ready"
    start_limited 60 "$HEAT2D_RANK_METER" -- sh -c \
        "trap '' USR1; touch '$work/ready'; while :; do sleep 0.05; done" >"$work/out" 2>"$work/err"
    for _ in $(seq 200); do
        [ -e "$work/ready" ] && break
        sleep 0.05
    done
    meter=$(pgrep -P "$job_pid" -f -- "$HEAT2D_RANK_METER")
    [ -n "$meter" ] && kill -USR1 "$meter"
    sent=$SECONDS
    wait "$job_pid"
    status=$?
    took=$((SECONDS - sent))
    if [ -z "$meter" ] || [ "$status" -ne 137 ] || [ "$took" -lt 4 ] || [ "$took" -gt 8 ]; then
        fail "a child deaf to SIGUSR1: status $status after ${took} s, not 137 after about 5 s"
    elif facts_are "a child deaf to SIGUSR1: facts" 1 "f['signal'] == 9 and f['exit_status'] is None"; then
        pass "a child deaf to SIGUSR1: killed after the grace, its facts told"
    fi
    check_nothing_left "$leftover_wait" || fail "signals: processes left running"
    # The meter killed with SIGKILL: its child dies with it.
    rm -f "$work/pid"
    start_limited 60 "$HEAT2D_RANK_METER" -- sh -c "echo \$\$ >'$work/pid.new'; mv '$work/pid.new' '$work/pid'; exec sleep 50" \
        >"$work/out" 2>"$work/err"
    for _ in $(seq 200); do
        [ -s "$work/pid" ] && break
        sleep 0.05
    done
    child=$(cat "$work/pid" 2>/dev/null)
    meter=$(pgrep -P "$job_pid" -f -- "$HEAT2D_RANK_METER")
    [ -n "$meter" ] && kill -KILL "$meter"
    wait "$job_pid"
    gone=no
    for _ in $(seq 100); do
        state=$(awk '{print $3}' "/proc/$child/stat" 2>/dev/null)
        if [ -n "$child" ] && { [ -z "$state" ] || [ "$state" = Z ]; }; then
            gone=yes
            break
        fi
        sleep 0.05
    done
    if [ -z "$meter" ] || [ -z "$child" ] || [ "$gone" != yes ]; then
        fail "SIGKILL to the meter: its child ($child) still runs"
        [ -n "$child" ] && kill -KILL "$child" 2>/dev/null
    else
        pass "SIGKILL to the meter: its child died with it"
    fi
}

# launchers: every rank's facts line found after the launcher's tags.
check_launchers() {
    local tag bind other other_np other_bind other_tag
    if [ "$HEAT2D_MPI_FLAVOUR" = openmpi ]; then
        tag=--tag-output bind=(--bind-to core)
        other=mpiexec.mpich other_np=-n other_tag=-l other_bind=(-bind-to core)
    else
        tag=-l bind=(-bind-to core)
        other=mpirun.openmpi other_np=-np other_tag=--tag-output other_bind=(--bind-to core)
    fi
    # The build's probe, a real MPI job, under the meter: its stdout is the
    # probe's own, and each rank's line is after its tag.
    launch 2 "$HEAT2D_PROBE" --nx 6 --ny 11 --passes 4
    cp "$work/out" "$work/expected"
    probe_sha=$(sha256sum "$HEAT2D_PROBE" | cut -d' ' -f1)
    # shellcheck disable=SC2086 # split on purpose: a list of words
    run_for 120 $HEAT2D_LAUNCH ${HEAT2D_NP_FLAG:--np} 2 $tag "$HEAT2D_RANK_METER" --label job -- \
        "$HEAT2D_PROBE" --nx 6 --ny 11 --passes 4
    if [ "$status" -ne 0 ] ||
        [ "$(sed 's/^.*\(rank [0-9]* digest\)/\1/' "$work/out" | sort)" != "$(sort "$work/expected")" ]; then
        fail "$tag: status $status, or not the probe's digests"
    elif facts_are "$tag: facts" 2 "[r['rank'] for r in facts] == [0, 1]
            all(r['label'] == 'job' and r['exit_status'] == 0 and r['sha256'] == '$probe_sha' for r in facts)
            facts[0]['pid'] != facts[1]['pid']"; then
        pass "$tag: a facts line for each rank"
    fi
    # Bound to a core each: one core per rank, its own.
    # shellcheck disable=SC2086 # split on purpose: a list of words
    run_for 120 $HEAT2D_LAUNCH ${HEAT2D_NP_FLAG:--np} 2 "${bind[@]}" "$HEAT2D_RANK_METER" -- true
    [ "$status" -eq 0 ] && facts_are "${bind[*]}: one core each" 2 "
        all(len(r['cores']) == 1 and r['cores'] == [r['cpus']] for r in facts)
        facts[0]['cores'] != facts[1]['cores']" &&
        pass "${bind[*]}: one core each"
    # The other library's launcher, with a child that is no MPI program.
    if ! command -v "$other" >/dev/null; then
        echo "no $other: not checked"
        return
    fi
    run_for 120 "$other" "$other_np" 2 "$other_tag" "${other_bind[@]}" "$HEAT2D_RANK_METER" -- sh -c 'exit 0'
    [ "$status" -eq 0 ] && facts_are "$other $other_tag: facts" 2 "[r['rank'] for r in facts] == [0, 1]
        all(len(r['cores']) == 1 for r in facts)" && pass "$other $other_tag: a facts line for each rank"
}

parts=("$@")
[ ${#parts[@]} -ne 0 ] || parts=(run signals launchers)
for part in "${parts[@]}"; do
    case $part in
    run) check_run ;;
    signals) check_signals ;;
    launchers) check_launchers ;;
    *) fail "no part '$part' (run, signals, launchers)" ;;
    esac
done
finish
