# scripts/run-heat2d with a stand-in launcher and bench (no real run): what
# reaches the launcher, standard output holding only the report line, the
# estimate from the bench's record (its spread, its trim, a busy machine's
# warning) and progress lines on standard error (rewritten in place on a
# terminal only), the end line with the run's time against the estimate, the
# job's exit status passed through, and a stop by signal or Ctrl-C that
# leaves no process of the job behind.
source "$(dirname "$0")/../lib/check.sh"
run_heat2d="$(cd "$(dirname "$0")/../.." && pwd)/scripts/run-heat2d"
fake="$work/fake"
mkdir -p "$fake"
report='It took me 1234.000000 clicks (1.234000 seconds).'

# The launcher: logs each launch (its arguments, quoted) and its process
# group, hands a heat2d-bench its arguments, and plays heat2d: a line on
# standard error, a wait in a child process, the report line, then the exit
# status or signal asked for.
cat >"$fake/mpirun" <<'EOF'
#!/usr/bin/env bash
if [ "$1" = --version ]; then
    printf '%s\n' "${FAKE_VERSION:-mpirun (Open MPI) 4.1.4}"
    exit 0
fi
printf '%q ' "$@" >>"$FAKE_DIR/launches"
echo >>"$FAKE_DIR/launches"
ps -o pgid= -p $$ | tr -d ' ' >"$FAKE_DIR/pgid"
for ((k = 1; k <= $#; k++)); do
    if [[ ${!k} == */heat2d-bench ]]; then
        exec "${@:k}"
    fi
done
echo "fake heat2d: a warning of the MPI library" >&2
sleep "${FAKE_SLEEP:-1}"
echo "It took me 1234.000000 clicks (1.234000 seconds)."
[ -n "${FAKE_SIGNAL:-}" ] && kill -s "$FAKE_SIGNAL" $$
exit "${FAKE_STATUS:-0}"
EOF
# The bench: a progress line, then $FAKE_RECORD or a record of a quiet
# machine whose estimate is 7371.5 s, from 7000.4 to 7700.6 s.
cat >"$fake/heat2d-bench" <<'EOF'
#!/usr/bin/env bash
echo "heat2d-bench: warm-up pass 64 of 150 (5 s)" >&2
[ -n "${FAKE_BENCH_STATUS:-}" ] && exit "$FAKE_BENCH_STATUS"
quiet='{"tool": "heat2d-bench", "ranks": 2, "passes": 8152, "pass_seconds_trimmed_mean": 0.00737, "trimmed_passes": 3, "setup_seconds": 1.5, "full_run_seconds_estimate": 7371.5, "full_run_seconds_low": 7000.4, "full_run_seconds_high": 7700.6, "other_cpu_cores": 0.1, "free_cores": 13, "machine_busy": false}'
echo "${FAKE_RECORD:-$quiet}"
EOF
printf '#!/bin/sh\nexit 99\n' >"$fake/heat2d"
chmod +x "$fake"/*
export FAKE_DIR=$fake HEAT2D_RUN_PROGRAMS=$fake HEAT2D_RUN_LAUNCHER=$fake/mpirun
cores=$(nproc)

# run ARGS...: the script with FAKE_* from the caller; out, err, status and
# the launches in $work.
run() {
    rm -f "$fake/launches" "$fake/pgid"
    timeout 60 "$run_heat2d" "$@" </dev/null >"$work/out" 2>"$work/err"
    status=$?
    touch "$fake/launches"
}

# leftovers: live processes still in the last job's process group (a killed
# child may stay a zombie until init reaps it; it runs nothing).
leftovers() {
    [ -s "$fake/pgid" ] || return 1
    ps -e -o pid=,pgid=,stat= | awk -v g="$(cat "$fake/pgid")" '$2 == g && $3 !~ /^Z/ { print $1; n++ } END { exit !n }'
}

# A normal run on a pipe: the bench at the same ranks and launcher options,
# then the job; the report line alone on standard output; one line before
# and one after, no progress line, no carriage return.
run 2 --mca btl 'self,vader' --tag-output
bench_line="-np 2 --mca btl self\\,vader --tag-output $fake/heat2d-bench --seconds 60 --json "
job_line="-np 2 --mca btl self\\,vader --tag-output $fake/heat2d "
if [ "$status" -ne 0 ]; then
    fail "normal run: status $status"
elif [ "$(cat "$work/out")" != "$report" ]; then
    fail "normal run: standard output is not the report line alone"
elif [ "$(sed -n 1p "$fake/launches")" != "$bench_line" ] ||
    [ "$(sed -n 2p "$fake/launches")" != "$job_line" ] || [ "$(wc -l <"$fake/launches")" -ne 2 ]; then
    cat "$fake/launches"
    fail "normal run: launches differ from the bench then the job, each with the options after N"
else
    pass "normal run: the bench, then the job, with the options after N; stdout the report line"
fi
missing=""
for want in 'heat2d on 2 ranks' 'Open MPI 4\.1\.4' "build: $fake" \
    "estimate: 2 h 2 min for the whole run \\(1 h 56 min to 2 h 8 min over the sample's quarters; 999,999 passes at 0\\.00737 s, 3 of 8152 passes trimmed, setup 1\\.5 s\\); expected end about [A-Z][a-z]{2} [0-9]{2} [A-Z][a-z]{2} [0-9]{2}:[0-9]{2}" \
    '^run-heat2d: started ' '^run-heat2d: finished after [0-9]+ s \(estimate 2 h 2 min, actual / estimate 0\.00\), exit status 0$' \
    '^fake heat2d: a warning'; do
    grep -Eq -- "$want" "$work/err" || missing+=" [$want]"
done
if [ -n "$missing" ]; then
    fail "normal run: standard error lacks$missing"
elif grep -q $'\r' "$work/err" || grep -q 'running:' "$work/err"; then
    fail "normal run: a progress line on a pipe"
elif grep -q 'machine is busy' "$work/err"; then
    fail "normal run: a warning about a quiet machine"
elif [ "$(grep -c 'started\|finished' "$work/err")" -ne 2 ]; then
    fail "normal run: not one line at the start and one at the end"
else
    pass "normal run: ranks, library, build, estimate and end time, start and end lines"
fi
if leftovers >/dev/null; then
    fail "normal run: processes of the job left behind"
fi

# Other records: a busy machine's warning, a sample without a spread, and a
# record without an estimate (the job runs all the same).
quiet='"tool": "heat2d-bench", "ranks": 2, "passes": 8152, "pass_seconds_trimmed_mean": 0.00737, "trimmed_passes": 0, "setup_seconds": 1.5'
while IFS='|' read -r what record want; do
    [ -n "$what" ] || continue
    FAKE_RECORD="{$quiet, $record}" run 2
    if [ "$status" -eq 0 ] && grep -Eq -- "$want" "$work/err" && [ "$(cat "$work/out")" = "$report" ]; then
        pass "record with $what"
    else
        fail "record with $what: status $status, no line like '$want'"
    fi
done <<'CASES'
a busy machine|"full_run_seconds_estimate": 7371.5, "full_run_seconds_low": 7000.4, "full_run_seconds_high": 7700.6, "other_cpu_cores": 2.34, "free_cores": 0, "machine_busy": true|^run-heat2d: warning: the machine is busy: other processes took 2\.3 cores during the estimate, beyond the 0 that the job leaves free;
no spread|"full_run_seconds_estimate": 7371.5, "full_run_seconds_low": null, "full_run_seconds_high": null, "other_cpu_cores": 0.1, "free_cores": 13, "machine_busy": false|estimate: 2 h 2 min for the whole run \(no spread; 999,999 passes at 0\.00737 s, 0 of 8152 passes trimmed
no estimate|"full_run_seconds_estimate": null, "full_run_seconds_low": null, "full_run_seconds_high": null, "other_cpu_cores": 0.1, "free_cores": 13, "machine_busy": false|heat2d-bench failed \(status 0\): no estimate; running the job all the same
CASES

# The end line sets the run's time against the estimate: here one of 2 s for
# a job of a second or two, whatever the two took.
FAKE_RECORD="{$quiet, \"full_run_seconds_estimate\": 2.2, \"full_run_seconds_low\": 1.9, \"full_run_seconds_high\": 2.4, \"other_cpu_cores\": 0.1, \"free_cores\": 13, \"machine_busy\": false}" run 2
end=$(sed -nE 's/^run-heat2d: finished after ([0-9]+) s \(estimate 2 s, actual \/ estimate ([0-9.]+)\), exit status 0$/\1 \2/p' "$work/err")
read -r took ratio <<<"$end"
if [ -n "$ratio" ] && [ "$ratio" = "$(awk -v t="$took" 'BEGIN { printf "%.2f", t / 2 }')" ]; then
    pass "end line: actual $took s / estimate 2 s = $ratio"
else
    fail "end line: '$end'"
fi

# --no-estimate, before N or just after it: no bench, no estimate.
for args in "--no-estimate 2" "2 --no-estimate"; do
    # shellcheck disable=SC2086
    run $args
    if [ "$status" -eq 0 ] && [ "$(cat "$fake/launches")" = "-np 2 $fake/heat2d " ] &&
        ! grep -q 'estimate' "$work/err" && grep -q 'finished after' "$work/err"; then
        pass "$args: the job alone"
    else
        cat "$fake/launches"
        fail "$args: status $status"
    fi
done

# A failing bench leaves the job to run without an estimate.
FAKE_BENCH_STATUS=1 run 2
if [ "$status" -eq 0 ] && [ "$(wc -l <"$fake/launches")" -eq 2 ] &&
    grep -q 'heat2d-bench failed' "$work/err" && [ "$(cat "$work/out")" = "$report" ]; then
    pass "failing bench: the job runs without an estimate"
else
    fail "failing bench: status $status"
fi

# The job's exit status, a signal's included, is the script's.
while read -r what env expected; do
    [ -n "$what" ] || continue
    # shellcheck disable=SC2086
    env $env "$run_heat2d" --no-estimate 2 </dev/null >"$work/out" 2>"$work/err"
    status=$?
    if [ "$status" -eq "$expected" ] && grep -q "exit status $expected\$" "$work/err"; then
        pass "exit status: $what gives $expected"
    else
        fail "exit status: $what gives $status, not $expected"
    fi
done <<'CASES'
zero     FAKE_STATUS=0      0
non-zero FAKE_STATUS=3      3
signal   FAKE_SIGNAL=KILL   137
CASES

# --oversubscribe beyond the core count, and only for Open MPI's launcher.
while IFS='|' read -r what version np expected; do
    [ -n "$what" ] || continue
    FAKE_VERSION=$version run --no-estimate "$np"
    if [ "$status" -ne 0 ]; then
        fail "$what: status $status"
    elif [ "$(grep -c -- --oversubscribe "$fake/launches")" -ne "$expected" ]; then
        cat "$fake/launches"
        fail "$what: --oversubscribe given $(grep -c -- --oversubscribe "$fake/launches") times"
    else
        pass "$what: --oversubscribe $expected time(s)"
    fi
done <<CASES
open-mpi-within-cores|mpirun (Open MPI) 4.1.4|$cores|0
open-mpi-beyond-cores|mpirun (Open MPI) 4.1.4|$((cores + 1))|1
mpich-beyond-cores|HYDRA build details:|$((cores + 1))|0
CASES

# Bad command lines: status 2, a message, nothing launched.
while IFS='|' read -r what args; do
    [ -n "$what" ] || continue
    # shellcheck disable=SC2086
    run $args
    if [ "$status" -eq 2 ] && [ -s "$work/err" ] && [ ! -s "$fake/launches" ]; then
        pass "$what: refused"
    else
        fail "$what: status $status"
    fi
done <<'CASES'
one process|1
zero processes|0
not a number|four
an option before N that is not ours|--hostfile hosts 4
CASES

# SIGTERM to the script mid-run: the job and its children end, the script
# dies of the same signal.
rm -f "$fake/launches" "$fake/pgid"
FAKE_SLEEP=30 "$run_heat2d" --no-estimate 2 </dev/null >"$work/out" 2>"$work/err" &
script_pid=$!
for ((i = 0; i < 100; i++)); do
    [ -s "$fake/pgid" ] && break
    sleep 0.1
done
sleep 0.3
kill -TERM "$script_pid"
wait "$script_pid"
status=$?
if [ "$status" -ne 143 ]; then
    fail "SIGTERM: status $status"
elif left=$(leftovers); then
    ps -o pid,pgid,args -p "$(tr '\n' , <<<"$left" | sed 's/,$//')"
    kill -KILL -- "-$(cat "$fake/pgid")"
    fail "SIGTERM: processes of the job left behind"
elif ! grep -q 'stopping the job' "$work/err" || ! grep -q 'stopped after' "$work/err"; then
    fail "SIGTERM: no stop message"
else
    pass "SIGTERM: the job stopped, nothing left behind"
fi

# On a terminal: standard error a pseudo-terminal, standard output a file.
# The progress line is rewritten in place; the job's own lines each start
# on a line of their own; Ctrl-C stops the job and clears the line.
/usr/bin/python3 - "$run_heat2d" "$work" "$fake" "$report" <<'PY' >"$work/check" 2>&1
import fcntl, os, re, select, signal, subprocess, sys, termios, time
script, work, fake, report = sys.argv[1:]
problems = []
def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        problems.append(what)

def on_terminal(args, env, interrupt_after=None, limit=30):
    """Runs the script with stdin and stderr on a new pty; returns its exit
    code (negative: signal), its standard output, and what the pty showed."""
    master, slave = os.openpty()
    out = open(os.path.join(work, "tty-out"), "w+b")
    p = subprocess.Popen([script] + args, stdin=slave, stdout=out, stderr=slave,
                         env={**os.environ, **env}, start_new_session=True,
                         preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(slave)
    shown, sent, deadline = b"", False, time.time() + limit
    while time.time() < deadline:
        if not select.select([master], [], [], 0.5)[0]:
            continue
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the pty closed: the script and all it started are gone
            break
        if not chunk:
            break
        shown += chunk
        if interrupt_after and not sent and shown.count(interrupt_after) >= 2:
            os.write(master, b"\x03")  # Ctrl-C, through the terminal's line discipline
            sent = True
    else:
        p.kill()
    code = p.wait()
    os.close(master)
    out.seek(0)
    return code, out.read().decode(), shown.decode(errors="replace")

code, out, shown = on_terminal(["2"], {"HEAT2D_RUN_INTERVAL": "0.3", "FAKE_SLEEP": "2"})
check(code == 0, f"terminal: exit status {code}")
check(out == report + "\n", "terminal: standard output holds the report line alone")
rewrites = re.findall(r"\r\x1b\[Krun-heat2d: running: (\d+):(\d\d):(\d\d) elapsed, about (\d+):(\d\d):(\d\d) left \(0 %\)", shown)
check(len(rewrites) >= 3, f"terminal: progress line rewritten in place ({len(rewrites)} times)")
# The bench's estimate, 7371.5 s, rounds to 7372: elapsed + left adds up to it.
sums = {3600 * (h + h2) + 60 * (m + m2) + s + s2 for h, m, s, h2, m2, s2 in
        (tuple(map(int, r)) for r in rewrites)}
check(sums == {7372}, f"terminal: elapsed + left = the estimate ({sums})")
check("\r\x1b[Kfake heat2d: a warning" in shown, "terminal: the job's own line clears the progress line first")
lines = shown.replace("\r\n", "\n").split("\n")
final = [l for l in lines if "finished after" in l]
last = [seg for seg in final[0].split("\r\x1b[K") if seg] if len(final) == 1 else []
check(len(last) >= 2 and final[0].startswith("\r\x1b[K") and "running:" in last[-2]
      and re.fullmatch(r"run-heat2d: finished after \d+ s \(estimate 2 h 2 min, actual / estimate 0\.00\), exit status 0", last[-1]),
      f"terminal: the end line takes the progress line's place ({final!r})")

code, out, shown = on_terminal(["--no-estimate", "2"], {"HEAT2D_RUN_INTERVAL": "0.2", "FAKE_SLEEP": "30"},
                               interrupt_after=b"running:")
check(code == -signal.SIGINT, f"Ctrl-C: the script ends by SIGINT (code {code})")
check(out == "", "Ctrl-C: no report line")
tail = shown.replace("\r\n", "\n").rstrip("\n").split("\n")[-2:]
check(len(tail) == 2 and tail[0].startswith("\r\x1b[K") and "SIGINT: stopping the job" in tail[0]
      and re.fullmatch(r"run-heat2d: stopped after \d+ s", tail[1]) is not None,
      f"Ctrl-C: the progress line cleared, then the stop lines ({tail!r})")
pgid = int(open(os.path.join(fake, "pgid")).read())
ps = subprocess.run(["ps", "-e", "-o", "pid=,pgid=,stat="], capture_output=True, text=True).stdout
left = [f[0] for f in map(str.split, ps.splitlines()) if int(f[1]) == pgid and not f[2].startswith("Z")]
for pid in left:
    os.kill(int(pid), signal.SIGKILL)
check(not left, f"Ctrl-C: no process of the job left behind ({left})")
sys.exit(1 if problems else 0)
PY
check_status=$?
cat "$work/check"
[ "$check_status" -eq 0 ] || fail "terminal cases"
finish
