# shellcheck shell=bash
# Larger fault checks of heat2d-run (scripts/runner/heat2d-run) with real MPI
# jobs of the build's library, whose programs are stand-ins (--programs):
# heat2d and heat2d-bench both run heat2d-probe on a small grid for hours,
# so a job lasts until it is stopped, seconds later; the pre-run check is
# the real probe's; every rank runs under the rank meter:
#
#   large_checks.sh [--jobs N] [--record FILE] [CHECK...]
#
#   sigterm     SIGTERM to heat2d-run during the estimate and during the job,
#               its standard error on a pipe and on a terminal (a pty)
#   abnormal    N jobs (default 50) stopped abnormally in a row, in turn:
#               SIGKILL of the MPI launcher, SIGKILL of heat2d-run, and
#               SIGTERM to heat2d-run under a launcher that ignores it (so
#               that heat2d-run's fallback ends the job)
#   memory-cap  heat2d-run 2 in a memory cgroup capped below what two ranks
#               take: refused, with the figures, before the estimate
#
# Default: sigterm and abnormal. After every job: the exit status expected
# (143 for a SIGTERM, 137 for a SIGKILL), no process of the job left, no file
# of it in /dev/shm, no session directory and no temporary directory (its
# TMPDIR is this run's, tests/lib/check.sh). The count of files in /dev/shm
# and of processes on the machine before and after all the jobs is printed
# (others' jobs change them too). --record appends one JSON line of the
# results to FILE. CTest gives the launcher and the programs in the
# environment (tests/CMakeLists.txt).
source "$(dirname "$0")/../lib/check.sh"
here=$(cd "$(dirname "$0")" && pwd)
heat2d_run="$here/../../scripts/runner/heat2d-run"

usage="usage: large_checks.sh [--jobs N] [--record FILE] [sigterm] [abnormal] [memory-cap]"
jobs=50
record=""
checks=()
while [ $# -gt 0 ]; do
    case $1 in
    --jobs | --record)
        if [ $# -lt 2 ]; then
            echo "$1 needs a value; $usage" >&2
            exit 2
        fi
        [ "$1" = --jobs ] && jobs=$2 || record=$2
        shift 2
        ;;
    sigterm | abnormal | memory-cap) checks+=("$1"); shift ;;
    *)
        echo "unknown argument '$1'; $usage" >&2
        exit 2
        ;;
    esac
done
if ! [[ $jobs =~ ^[1-9][0-9]{0,3}$ ]]; then
    echo "--jobs must be a whole number from 1 to 9999, not '$jobs'" >&2
    exit 2
fi
[ ${#checks[@]} -gt 0 ] || checks=(sigterm abnormal)

launcher=$(command -v "${HEAT2D_LAUNCH%% *}") || {
    echo "FAIL: no launcher '${HEAT2D_LAUNCH%% *}'"
    exit 1
}
programs="$work/programs"
mkdir "$programs"
# Each stand-in the stand-in program of machine code (a rank meter runs no
# script) beside the script it runs.
for name in heat2d heat2d-bench; do
    ln -s "$HEAT2D_RUNNER_STAND_IN" "$programs/$name"
    printf '# A stand-in for %s: a real MPI job that would run for hours.\nexec %q --nx 20 --ny 1000 --passes 2000000000\n' \
        "$name" "$HEAT2D_PROBE" >"$programs/$name.sh"
done
ln -s "$HEAT2D_PROBE" "$programs/heat2d-probe"
ln -s "$HEAT2D_RANK_METER" "$programs/rank-meter"
# A launcher that ignores SIGTERM: the real one runs as its child.
printf '#!/bin/bash\ntrap "" TERM\n%q "$@"\n' "$launcher" >"$work/deaf-launcher"
chmod +x "$work/deaf-launcher"

# The terminal: COMMAND with standard input and error on a new pty,
# standard output in OUT; exits with its status (128 + N for signal N).
cat >"$work/pty.py" <<'PY'
import fcntl, os, select, subprocess, sys, termios, time
out, cmd = sys.argv[1], sys.argv[2:]
master, slave = os.openpty()
with open(out, "wb") as o:
    p = subprocess.Popen(cmd, stdin=slave, stdout=o, stderr=slave, start_new_session=True,
                         preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
os.close(slave)
shown, deadline = b"", time.time() + 100
while time.time() < deadline:
    if select.select([master], [], [], 0.5)[0]:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # every holder of the pty is gone
            break
        if not chunk:
            break
        shown += chunk
code = p.wait()
open(out + ".tty", "wb").write(shown)
sys.exit(128 - code if code < 0 else code)
PY

# named NAME: the processes of this run whose name is NAME.
named() {
    local p
    for p in $(job_processes); do
        [ "$(cat "/proc/$p/comm" 2>/dev/null)" = "${1:0:15}" ] && echo "$p"
    done
}

# start_run TTY LAUNCHER ARGS...: heat2d-run ARGS as a job of this run with
# the stand-ins and LAUNCHER, standard error on a pty (TTY = tty) or a pipe;
# sets run_pid (heat2d-run's) once the job's two ranks run, or fails.
start_run() {
    local tty=$1 run_launcher=$2 parent
    shift 2
    local cmd=(env HEAT2D_PROGRAMS="$programs" HEAT2D_LAUNCHER="$run_launcher" "$heat2d_run" "$@")
    rm -f "$work/run.out" "$work/run.err" "$work/run.out.tty"
    if [ "$tty" = tty ]; then
        start_limited 120 python3 "$work/pty.py" "$work/run.out" "${cmd[@]}"
    else
        # Both outputs on pipes, their readers started by the shell that
        # becomes heat2d-run, so that they are waited for as its job's.
        # shellcheck disable=SC2016 # expanded by that shell
        start_limited 120 bash -c 'exec "$@" > >(exec cat >"$0.out") 2> >(exec cat >"$0.err")' \
            "$work/run" "${cmd[@]}" </dev/null
    fi
    run_pid=""
    for _ in $(seq 300); do
        [ "$(pgrep -fc -- "^$HEAT2D_PROBE ")" -ge 2 ] && break
        sleep 0.1
    done
    parent=$(pgrep -P "$job_pid")
    [ "$tty" = tty ] && parent=$(pgrep -P "$parent")
    run_pid=$parent
    if [ "$(pgrep -fc -- "^$HEAT2D_PROBE ")" -ne 2 ] || [ -z "$run_pid" ]; then
        fail "heat2d-run $*: its job's two ranks did not start"
        return 1
    fi
    # Passes under way, the ranks' shared memory made.
    sleep 1
    note_job_files
}

# end_run WHAT STATUS: waits for the job started by start_run; checks its
# status, and that nothing of it is left.
end_run() {
    local what=$1 want=$2
    wait "$job_pid"
    status=$?
    # What the terminal showed, as lines: each clearing of the progress line
    # ends a line.
    [ -e "$work/run.out.tty" ] && sed 's/\r\x1b\[K/\n/g; s/\r//g' "$work/run.out.tty" >"$work/run.err"
    cp "$work/run.out" "$work/out" 2>/dev/null
    cp "$work/run.err" "$work/err" 2>/dev/null
    local ok=1
    if [ "$status" -ne "$want" ]; then
        fail "$what: status $status, not $want"
        ok=0
    fi
    check_nothing_left "$leftover_wait" || { fail "$what: processes left"; ok=0; }
    check_no_files "$what" || ok=0
    [ "$ok" -eq 1 ] && pass "$what: status $status, no process, no file, no temporary directory left"
    return $((1 - ok))
}

results=()

check_sigterm() {
    local tty phase args what
    for tty in pipe tty; do
        for phase in estimate job; do
            args=(2)
            [ "$phase" = job ] && args=(--no-estimate 2)
            what="SIGTERM during the $phase, standard error on a $([ "$tty" = tty ] && echo terminal || echo pipe)"
            start_run "$tty" "$launcher" "${args[@]}" || { wait "$job_pid"; continue; }
            kill -TERM "$run_pid"
            local ok=1
            end_run "$what" 143 || ok=0
            if ! grep -q '^heat2d-run: SIGTERM: \(the job was \)\?stopped$' "$work/err"; then
                fail "$what: no line 'heat2d-run: SIGTERM: the job was stopped' (or, before the job, 'stopped')"
                ok=0
            fi
            results+=("\"sigterm-$phase-$tty\": \"$([ "$ok" -eq 1 ] && echo ok || echo failed)\"")
        done
    done
}

check_abnormal() {
    local j how want run_launcher victim failed=0 start=$SECONDS
    local ways=(kill-launcher kill-heat2d-run deaf-launcher)
    for ((j = 0; j < jobs; j++)); do
        how=${ways[j % 3]}
        run_launcher=$launcher want=137
        [ "$how" = deaf-launcher ] && run_launcher=$work/deaf-launcher want=143
        if ! start_run pipe "$run_launcher" --no-estimate 2; then
            wait "$job_pid"
            failed=$((failed + 1))
            continue
        fi
        case $how in
        kill-launcher)
            victim=$(named "${launcher##*/}")
            # shellcheck disable=SC2086 # one pid a word
            kill -KILL $victim
            ;;
        kill-heat2d-run) kill -KILL "$run_pid" ;;
        deaf-launcher) kill -TERM "$run_pid" ;;
        esac
        end_run "job $((j + 1)) of $jobs ($how)" "$want" || failed=$((failed + 1))
    done
    results+=("\"abnormal_jobs\": $jobs, \"abnormal_failed\": $failed, \"abnormal_seconds\": $((SECONDS - start))")
}

# memory_cgroup_parent: "v1 DIR" or "v2 DIR", the memory cgroup under which
# one can be made for a job; nothing when there is none.
memory_cgroup_parent() {
    local mnt rel
    mnt=$(awk '$3 == "cgroup" && $4 ~ /(^|,)memory(,|$)/ { print $2; exit }' /proc/mounts)
    if [ -n "$mnt" ]; then
        rel=$(awk -F: '$2 ~ /(^|,)memory(,|$)/ { print $3; exit }' /proc/self/cgroup)
        [ -w "$mnt${rel%/}" ] && echo "v1 $mnt${rel%/}"
        return 0
    fi
    mnt=$(awk '$3 == "cgroup2" { print $2; exit }' /proc/mounts)
    rel=$(awk -F: '$1 == 0 { print $3; exit }' /proc/self/cgroup)
    grep -qw memory "$mnt${rel%/}/cgroup.subtree_control" 2>/dev/null && echo "v2 $mnt${rel%/}"
    return 0
}

check_memory_cap() {
    local kind parent cg cap=$((1 << 30)) limit_file what="2 ranks under a memory cap of 1 GiB"
    read -r kind parent < <(memory_cgroup_parent)
    if [ -z "${parent:-}" ]; then
        fail "$what: no memory cgroup to make here"
        return
    fi
    cg="$parent/heat2d-cap.$$"
    limit_file=memory.limit_in_bytes
    [ "$kind" = v2 ] && limit_file=memory.max
    if ! mkdir "$cg" || ! echo "$cap" >"$cg/$limit_file"; then
        fail "$what: could not make $cg"
        rmdir "$cg" 2>/dev/null
        return
    fi
    # shellcheck disable=SC2016 # expanded by sh, in the cgroup
    start_limited 60 sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' sh "$cg" \
        env HEAT2D_PROGRAMS="$programs" HEAT2D_LAUNCHER="$launcher" "$heat2d_run" 2 \
        </dev/null >"$work/out" 2>"$work/err"
    local waited
    for ((waited = 0; waited < 300; waited++)); do
        kill -0 "$job_pid" 2>/dev/null || break
        grep -q 'estimating' "$work/err" && break
        [ "$(pgrep -fc -- "^$HEAT2D_PROBE ")" -gt 0 ] && break
        sleep 0.1
    done
    if kill -0 "$job_pid" 2>/dev/null; then
        kill -TERM "$job_pid"
        wait "$job_pid"
        fail "$what: heat2d-run went on to the estimate"
        results+=('"memory-cap": "failed"')
    else
        wait "$job_pid"
        status=$?
        if [ "$status" -ne 0 ] && grep -Eiq '[0-9.]+ ?[KMGT]i?B.*[0-9.]+ ?[KMGT]i?B' "$work/err" &&
            ! grep -q 'estimating' "$work/err"; then
            pass "$what: refused before the estimate, status $status: $(grep -Ei '[KMGT]i?B' "$work/err" | head -n 1)"
            results+=('"memory-cap": "ok"')
        else
            fail "$what: status $status, no refusal with the figures"
            results+=('"memory-cap": "failed"')
        fi
    fi
    check_nothing_left "$leftover_wait" || fail "$what: processes left"
    check_no_files "$what"
    for ((waited = 0; waited < 50; waited++)); do
        rmdir "$cg" 2>/dev/null && break
        sleep 0.1
    done
}

shm_before=$(find /dev/shm -mindepth 1 -maxdepth 1 | wc -l)
processes_before=$(find /proc -mindepth 1 -maxdepth 1 -name '[0-9]*' | wc -l)
for check in "${checks[@]}"; do
    case $check in
    sigterm) check_sigterm ;;
    abnormal) check_abnormal ;;
    memory-cap) check_memory_cap ;;
    esac
done
shm_after=$(find /dev/shm -mindepth 1 -maxdepth 1 | wc -l)
processes_after=$(find /proc -mindepth 1 -maxdepth 1 -name '[0-9]*' | wc -l)
echo "files in /dev/shm: $shm_before before, $shm_after after; processes: $processes_before before, $processes_after after"
if [ -n "$record" ]; then
    printf '{"tool": "large_checks", "library": "%s", "launcher": "%s", "date": "%s", "cpu": "%s", "cores": %d, %s, "shm_files_before": %d, "shm_files_after": %d, "processes_before": %d, "processes_after": %d, "failures": %d}\n' \
        "$HEAT2D_MPI_FLAVOUR" "$launcher" "$(date -u +%Y-%m-%dT%H:%M:%SZ)" \
        "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)" "$(nproc)" \
        "$(printf '%s, ' "${results[@]}" | sed 's/, $//')" "$shm_before" "$shm_after" \
        "$processes_before" "$processes_after" "$failures" >>"$record"
fi
finish
