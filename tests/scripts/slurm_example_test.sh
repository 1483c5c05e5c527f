# shellcheck shell=bash
# examples/slurm/heat2d.sbatch outside Slurm, with a stand-in srun that
# answers --version as Slurm 22.05 does, logs each launch and runs its ranks
# here through the build's launcher (the count from --ntasks=N, srun's own
# options dropped). The script finds heat2d-run (HEAT2D_RUNNER, PATH, the
# staged runner of the checkout the job was submitted from, or refuses
# clearly) and runs it with srun as the launcher, the user's HEAT2D_LAUNCHER
# kept; the runner then gives srun the MPI plugin of the programs' library
# from their build stamp (a user's --mpi in HEAT2D_LAUNCHER instead), runs a
# tool with --launch on the job's tasks, refuses bad settings (the old
# script's HEAT2D_PROGRAM and HEAT2D_SRUN_MPI by name) before srun runs, and
# for the job does the check, the estimate, the record with the job id and
# node list and the verdict last; a check that finds other bits or ranks
# that do not fit stop it, and a SIGTERM during the job ends it with one
# record that says so. The job is always a stand-in (a real one takes
# hours); the check is the build's real probe, the estimate its real bench
# on a small grid. The jobs on real Slurm daemons are rows of the cluster
# table.
source "$(dirname "$0")/../lib/check.sh"
source "$(dirname "$0")/../lib/record.sh"
checkout=$(cd "$(dirname "$0")/../.." && pwd)
script="$checkout/examples/slurm/heat2d.sbatch"
runner="$checkout/scripts/runner/heat2d-run"
results="$work/runs.jsonl"
unset HEAT2D_LAUNCHER HEAT2D_PROGRAMS HEAT2D_RUNNER HEAT2D_RUN_LAUNCHER HEAT2D_RUN_PROGRAMS

# (other_plugin: in the cases' text, which eval expands.)
# shellcheck disable=SC2034 # read in the cases' text
case $HEAT2D_MPI_FLAVOUR in
openmpi) plugin=pmix other_plugin=pmi2 library="Open MPI" ;;
mpich) plugin=pmi2 other_plugin=pmix library=MPICH ;;
esac
cat >"$work/bin/srun" <<EOF
#!/bin/bash
if [ "\$1" = --version ]; then
    echo "slurm 22.05.8"
    exit 0
fi
echo "srun \$*" >>"$work/launches"
ntasks=1
while [[ \$1 == -* ]]; do
    case \$1 in
    --ntasks=*) ntasks=\${1#*=} ;;
    esac
    shift
done
exec $HEAT2D_LAUNCH ${HEAT2D_NP_FLAG:--np} "\$ntasks" "\$@"
EOF
chmod +x "$work/bin/srun"

# program DIR NAME SCRIPT: NAME in DIR, the stand-in program of machine code
# (a rank meter runs no script) that runs SCRIPT.
program() {
    ln -s "$HEAT2D_RUNNER_STAND_IN" "$1/$2"
    printf '%s\n' "$3" >"$1/$2.sh"
}
# The job: a report line from rank 0 after FAKE_JOB_SLEEP seconds, in which
# a SIGTERM ends it and its sleep.
# shellcheck disable=SC2016 # the job's own variables
job_script='rank=${OMPI_COMM_WORLD_RANK:-${PMI_RANK:-0}}
[ "$rank" = 0 ] && touch '"'$work/job-running'"'
trap '"'kill \"\$sleeper\"; exit 143'"' TERM
sleep "${FAKE_JOB_SLEEP:-0}" &
sleeper=$!
wait "$sleeper"
[ "$rank" = 0 ] && echo "It took me 12.000000 clicks (0.012000 seconds)."
exit 0'
# $work/job: the stand-in job beside the build's probe, its bench on a
# small grid, and the rank meter.
mkdir "$work/job" "$work/fake" "$work/lone"
program "$work/job" heat2d "$job_script"
ln -s "$HEAT2D_PROBE" "$work/job/heat2d-probe"
program "$work/job" heat2d-bench "exec $(printf %q "$HEAT2D_BENCH") --nx 20 --ny 400 --warmup 8 \"\$@\""
ln -s "$HEAT2D_RANK_METER" "$work/job/rank-meter"
# $work/fake: the same job beside a stand-in probe whose check finds other
# bits (FAKE_REFERENCE=differ) or the ranks short of memory (FAKE_SHORT=1).
program "$work/fake" heat2d "$job_script"
# shellcheck disable=SC2016 # the probe's own variables
program "$work/fake" heat2d-probe '[ "$*" = "--check --json" ] || exit 2
reference=${FAKE_REFERENCE:-match}
[ "${OMPI_COMM_WORLD_RANK:-${PMI_RANK:-0}}" = 0 ] || { [ "$reference" = match ]; exit; }
mem=100000000000 fits=true short=""
[ -n "${FAKE_SHORT:-}" ] && mem=1000000000 fits=false short="\"available_bytes\""
memory="{\"host\": \"n1\", \"ranks\": 2, \"bytes_per_rank\": 805340622, \"needed_bytes\": 1610681244, \"available_bytes\": $mem, \"cgroup_room_bytes\": null, \"fits\": $fits, \"short_of\": [$short]}"
echo "{\"tool\": \"heat2d-probe\", \"check_schema\": 3, \"ranks\": 2, \"reference\": \"$reference\", \"known\": \"match\", \"cases\": [{\"name\": \"overflow\", \"reference\": \"$reference\", \"known\": \"match\", \"differing_ranks\": [0], \"known_differing_ranks\": []}], \"rank_info\": [{\"rank\": 0, \"host\": \"n1\", \"cpus\": \"0\", \"mem_available_bytes\": $mem}, {\"rank\": 1, \"host\": \"n1\", \"cpus\": \"1\", \"mem_available_bytes\": $mem}], \"full_run_bytes_per_rank\": 805340622, \"memory\": [$memory], \"reference_build\": {\"flags\": \"-O2\", \"compiler\": \"stand-in\"}, \"seconds\": 0.1}"
[ "$reference" = match ]'
program "$work/fake" heat2d-bench 'exit 3'
ln -s "$HEAT2D_RANK_METER" "$work/fake/rank-meter"
ln -s "$HEAT2D_RUNNER_STAND_IN" "$work/lone/heat2d"
# A runner that says how it was started, for the script's search for one.
mkdir -p "$work/named" "$work/submit/build/release/stage/bin" "$work/empty"
# shellcheck disable=SC2016 # the stand-in's own variables
printf '#!/bin/sh\necho "runner $0 [$*] HEAT2D_LAUNCHER=$HEAT2D_LAUNCHER"\n' >"$work/named/heat2d-run"
cp "$work/named/heat2d-run" "$work/submit/build/release/stage/bin/heat2d-run"
chmod +x "$work/named/heat2d-run" "$work/submit/build/release/stage/bin/heat2d-run"
no_runner_path=/usr/bin:/bin
if PATH=$no_runner_path command -v heat2d-run >/dev/null; then
    fail "heat2d-run is installed in $no_runner_path: the search for the runner cannot be tested here"
    finish
fi

stand_in_pin=$(sha256sum "$HEAT2D_RUNNER_STAND_IN" | cut -d' ' -f1)
# shellcheck disable=SC2034 # the pins of the cases' text
probe_pin=$(sha256sum "$HEAT2D_PROBE" | cut -d' ' -f1)
# shellcheck disable=SC2034 # a pin of the cases' text
true_pin=$(sha256sum /bin/true | cut -d' ' -f1)
meter="$work/job/rank-meter"
srun_words="srun --ntasks=2 --cpu-bind=cores --mpi=$plugin --kill-on-bad-exit=1"

# run_script VAR=VALUE... -- ARGS...: the script as a batch job of two
# tasks on two nodes would run it (-uNAME: without NAME), under a time
# limit, from a directory of its own; the launches in $work/launches.
run_script() {
    local vars=(PATH="$work/bin:$PATH" SLURM_JOB_ID=42 SLURM_JOB_NUM_NODES=2
        SLURM_TASKS_PER_NODE='1(x2)' SLURM_JOB_NODELIST='n[1-2]' HEAT2D_RESULTS="$results"
        HEAT2D_ESTIMATE_SECONDS=1 HEAT2D_RUNNER="$runner" HEAT2D_PROGRAMS="$work/job") unset=() k
    while [ "$1" != -- ]; do
        if [[ $1 == -u* ]]; then
            unset+=("$1")
            for k in "${!vars[@]}"; do
                [[ ${vars[k]} == "${1#-u}="* ]] && unset 'vars[k]'
            done
        else
            vars+=("$1")
        fi
        shift
    done
    shift
    rm -f "$results" "$work/launches"
    (cd "$work" && limited 120 env "${unset[@]}" "${vars[@]}" bash "$script" "$@") \
        </dev/null >"$work/out" 2>"$work/err"
    status=$?
    touch "$work/launches"
}

# The probe's digests for the tools' cases, from the serial reference.
reference=$("$PROBE_REFERENCE" 2 --nx 3 --ny 20 --passes 2)

# case | environment | arguments | status | a line of stdout (status 0:
# @digests, stdout the reference's digests; @none, no stdout) or of stderr
# (else) | the launch srun logs ("-": none; srun never ran).
while IFS='|' read -r what vars args want line launch; do
    [ -n "$what" ] || continue
    eval "vars=($vars)"
    eval "args=($args)"
    eval "line=\"$line\""
    eval "launch=\"$launch\""
    run_script "${vars[@]}" -- "${args[@]}"
    if [ "$status" -ne "$want" ]; then
        fail "$what: status $status, expected $want"
    elif [ "$line" = @digests ] && [ "$(cat "$work/out")" != "$reference" ]; then
        fail "$what: digests differ from the reference's"
    elif [ "$line" = @none ] && [ -s "$work/out" ]; then
        fail "$what: output on stdout"
    elif [ "$want" -eq 0 ] && [[ $line != @* ]] && ! grep -qxF -- "$line" "$work/out"; then
        fail "$what: no line '$line'"
    elif [ "$want" -ne 0 ] && ! grep -qF -- "$line" "$work/err"; then
        fail "$what: no message '$line'"
    elif [ "$launch" = - ] && [ -s "$work/launches" ]; then
        fail "$what: srun ran all the same: $(cat "$work/launches")"
    elif [ "$launch" != - ] && [ "$(cat "$work/launches")" != "$launch" ]; then
        fail "$what: srun ran '$(cat "$work/launches")', not '$launch'"
    else
        pass "$what"
    fi
done <<'CASES'
the runner HEAT2D_RUNNER names, srun by default|HEAT2D_RUNNER=$work/named/heat2d-run|--quick --results 'a b'|0|runner $work/named/heat2d-run [--quick --results a b] HEAT2D_LAUNCHER=srun|-
the user's launcher kept|HEAT2D_RUNNER=$work/named/heat2d-run HEAT2D_LAUNCHER='srun --mpi=pmi2'||0|runner $work/named/heat2d-run [] HEAT2D_LAUNCHER=srun --mpi=pmi2|-
the runner in PATH|-uHEAT2D_RUNNER PATH=$work/named:$work/bin:$no_runner_path||0|runner $work/named/heat2d-run [] HEAT2D_LAUNCHER=srun|-
the checkout's staged runner|-uHEAT2D_RUNNER PATH=$work/bin:$no_runner_path SLURM_SUBMIT_DIR=$work/submit||0|runner $work/submit/build/release/stage/bin/heat2d-run [] HEAT2D_LAUNCHER=srun|-
no runner|-uHEAT2D_RUNNER PATH=$work/bin:$no_runner_path SLURM_SUBMIT_DIR=$work/empty||1|heat2d: no heat2d-run at $work/empty/build/release/stage/bin/heat2d-run: install the package on the nodes, or build it with scripts/run-heat2d in the checkout the job is submitted from (or set HEAT2D_RUNNER)|-
a runner that is not there|HEAT2D_RUNNER=$work/none||1|heat2d: no heat2d-run at $work/none:|-
a tool: srun's plugin from the probe's stamp||--launch -- "$HEAT2D_PROBE" --nx 3 --ny 20 --passes 2|0|@digests|$srun_words $meter --sha256 $probe_pin --label launch -- $HEAT2D_PROBE --nx 3 --ny 20 --passes 2
a tool found in PATH||--launch -- heat2d-probe --nx 3 --ny 20 --passes 2|0|@digests|$srun_words $meter --sha256 $probe_pin --label launch -- $work/bin/heat2d-probe --nx 3 --ny 20 --passes 2
HEAT2D_LAUNCHER's plugin over the stamp's|HEAT2D_LAUNCHER="srun --mpi=$other_plugin"|--launch -- "$HEAT2D_PROBE" --nx 3 --ny 20 --passes 2|0|@digests|srun --mpi=$other_plugin --ntasks=2 --cpu-bind=cores --kill-on-bad-exit=1 $meter --sha256 $probe_pin --label launch -- $HEAT2D_PROBE --nx 3 --ny 20 --passes 2
no stamp: srun's own plugin, the tasks of 2+1|SLURM_TASKS_PER_NODE=2,1|--launch -- /bin/true|0|@none|srun --ntasks=3 --cpu-bind=cores --kill-on-bad-exit=1 $meter --sha256 $true_pin --label launch -- /bin/true
the old script's program|HEAT2D_PROGRAM=heat2d-probe|--launch -- /bin/true|2|heat2d-run: HEAT2D_PROGRAM is no longer read: run a tool with --launch [N] -- PROGRAM [ARGS...]|-
the old script's plugin|HEAT2D_SRUN_MPI=pmi2||2|heat2d-run: HEAT2D_SRUN_MPI is no longer read: srun's MPI plugin is that of the programs' library (their build stamp); name another in the launcher, HEAT2D_LAUNCHER=\"srun --mpi=pmi2\"|-
one task|SLURM_TASKS_PER_NODE=1||2|heat2d-run: the tasks of Slurm job 42: 1 slot(s), and heat2d needs at least 2 processes|-
tasks that are no count|SLURM_TASKS_PER_NODE=abc||2|heat2d-run: SLURM_TASKS_PER_NODE=abc: not a list of task counts|-
more ranks than tasks||3|2|heat2d-run: 3 ranks, but there are 2 slots: the tasks of Slurm job 42|-
srun's own task count||2 --ntasks=4|2|heat2d-run: '--ntasks=4': the number of ranks is N|-
an argument for the job||--nx 3|2|heat2d-run: unknown option '--nx' (launcher options go after N)|-
--results without a file||--results|2|heat2d-run: --results needs a file name|-
an empty HEAT2D_RESULTS|HEAT2D_RESULTS=||2|heat2d-run: HEAT2D_RESULTS is empty: name a results file|-
a sample that is no number|HEAT2D_ESTIMATE_SECONDS=0||2|heat2d-run: HEAT2D_ESTIMATE_SECONDS=0: whole seconds from 1 to 3600|-
no probe for the check|HEAT2D_PROGRAMS=$work/lone||2|heat2d-run: HEAT2D_PROGRAMS=$work/lone: $work/lone holds no program heat2d-probe|-
CASES

stand_in_verdict="^heat2d-run: verdict: the result does not count: $work/job/heat2d carries no build stamp: a stand-in, not a build of heat2d"

# The job: the check on its tasks with the real probe, the estimate with
# its expected end, the job, its record with the job id and node list, the
# verdict last; every launch with the plugin of the probe's stamp.
run_script --
missing=""
for want in "^heat2d-run: heat2d on 2 ranks \\(2 slots: the tasks of Slurm job 42\\), Slurm 22\\.05\\.8 \\($work/bin/srun; HEAT2D_LAUNCHER\\)\$" \
    '^heat2d-run: pre-run check: every rank matched the serial reference \(2 ranks, ' \
    "^heat2d-run: estimate: .* for the whole run \\(.*\\); expected end about [A-Z][a-z]{2} [0-9]{2} [A-Z][a-z]{2} [0-9]{2}:[0-9]{2}" \
    '^heat2d-run: finished after [0-9]+ s \(estimate [0-9a-z ]+, actual / estimate [0-9.-]+\), exit status 0$' \
    "^heat2d-run: record: appended to $results\$"; do
    grep -Eq -- "$want" "$work/err" || missing+=" [$want]"
done
launched=$(sed -E 's/ --sha256 [0-9a-f]{64} --label ([a-z]+) -- .*/ \1/' "$work/launches" | paste -sd';')
if [ "$status" -ne 0 ] || [ -n "$missing" ]; then
    fail "the job: status $status, standard error lacks$missing"
elif [ "$launched" != "$srun_words $meter check;$srun_words $meter estimate;$srun_words $meter job" ]; then
    cat "$work/launches"
    fail "the job: srun launched '$launched', not the check, the estimate and the job with --mpi=$plugin"
elif [ "$(cat "$work/out")" != "It took me 12.000000 clicks (0.012000 seconds)." ]; then
    fail "the job: standard output is not the report line alone"
elif ! tail -n 1 "$work/err" | grep -Eq "$stand_in_verdict"; then
    fail "the job: the verdict of a stand-in is not the last line"
elif ! problems=$(record_is 'r["runner"] == "heat2d-run" and r["slurm_job_id"] == "42"' \
    'r["slurm_nodelist"] == "n[1-2]" and r["ranks"] == 2 and r["slots"] == 2' \
    'r["slots_source"] == "the tasks of Slurm job 42" and r["launcher_version"] == "Slurm 22.05.8"' \
    "r['launcher'] == '$work/bin/srun' and r['launcher_kind'] == 'srun'" \
    "r['command'] == '$srun_words $meter --sha256 $stand_in_pin --label job -- $work/job/heat2d'" \
    "r['programs']['heat2d-probe']['stamp']['mpi_library'].startswith('$library')" \
    'r["check"]["outcome"] == "match" and r["estimate"]["seconds"] > 0' \
    'r["report_line"] == "It took me 12.000000 clicks (0.012000 seconds)." and r["exit_status"] == 0' \
    "[f['sha256'] for f in r['rank_facts']] == ['$stand_in_pin'] * 2" \
    'r["verdict"]["counts"] is False and "build" in r["verdict"]["failed"]'); then
    echo "$problems"
    fail "the job: its record"
else
    pass "the job: check, estimate and its expected end, record with the job id and nodes, verdict last"
fi

# --no-check --no-estimate: the job alone, no stamp among its programs (srun
# then uses its own default plugin), its record in a results file whose
# name begins with a dash, and a verdict that says why it does not count.
run_script -- --no-check --no-estimate --results -dash.jsonl
if [ "$status" -eq 0 ] &&
    [ "$(cat "$work/launches")" = "srun --ntasks=2 --cpu-bind=cores --kill-on-bad-exit=1 $meter --sha256 $stand_in_pin --label job -- $work/job/heat2d" ] &&
    results="$work/-dash.jsonl" record_is '{"check", "build", "time"} <= set(r["verdict"]["failed"]) and r["estimate"] is None' >/dev/null &&
    tail -n 1 "$work/err" | grep -q 'verdict: the result does not count: .*the pre-run check was skipped (--no-check)'; then
    pass "--no-check --no-estimate: the job alone, srun's own plugin; it does not count"
else
    fail "--no-check --no-estimate: status $status"
fi
rm -f -- "$work/-dash.jsonl"

# A check that finds other bits: the job never starts, the record says why;
# ranks that do not fit: refused with the figures before the estimate, no
# record.
run_script HEAT2D_PROGRAMS="$work/fake" FAKE_REFERENCE=differ --
if [ "$status" -eq 1 ] && [ "$(grep -c -- '--label check' "$work/launches")" -eq 1 ] &&
    [ "$(wc -l <"$work/launches")" -eq 1 ] &&
    record_is 'r["verdict"]["failed"][:2] == ["job", "check"] and r["exit_status"] is None' >/dev/null &&
    tail -n 1 "$work/err" | grep -q '^heat2d-run: verdict: the result does not count: the job did not run; the pre-run check computed other bits than the serial reference: overflow (rank(s) 0)'; then
    pass "other bits: the job stops after the check, the verdict says why"
else
    fail "other bits: status $status"
fi
run_script HEAT2D_PROGRAMS="$work/fake" FAKE_SHORT=1 --
if [ "$status" -eq 1 ] && [ "$(wc -l <"$work/launches")" -eq 1 ] && [ ! -s "$results" ] &&
    grep -q '^heat2d-run: out of memory: n1: 2 rank(s) x 768 MiB = 1,536 MiB needed, 954 MiB memory available$' "$work/err" &&
    ! grep -q estimating "$work/err"; then
    pass "memory: refused with the figures before the estimate"
else
    fail "memory: status $status"
fi

# SIGTERM during the job, as Slurm's time limit sends it to the batch
# script, which is the runner: the job ends, its one record says it was
# stopped, and the runner dies of the signal.
rm -f "$results" "$work/job-running"
env -C "$work" PATH="$work/bin:$PATH" SLURM_JOB_ID=42 SLURM_TASKS_PER_NODE='1(x2)' \
    SLURM_JOB_NODELIST='n[1-2]' HEAT2D_RESULTS="$results" HEAT2D_RUNNER="$runner" \
    HEAT2D_PROGRAMS="$work/job" FAKE_JOB_SLEEP=60 TMPDIR="$job_tmp" "$job_mark" \
    bash "$script" --no-check --no-estimate </dev/null >"$work/out" 2>"$work/err" &
pid=$!
for ((i = 0; i < 200; i++)); do
    [ -e "$work/job-running" ] && break
    sleep 0.1
done
sleep 0.2
kill -TERM "$pid"
wait "$pid"
status=$?
if [ "$status" -eq 143 ] && [ "$(wc -l <"$results")" -eq 1 ] &&
    record_is 'r["stopped_by"] == "TERM" and r["exit_status"] == 143' >/dev/null &&
    grep -q '^heat2d-run: SIGTERM: the job was stopped$' "$work/err" &&
    tail -n 1 "$work/err" | grep -q '^heat2d-run: verdict: the result does not count: the job ended with status 143 (stopped by SIGTERM)'; then
    pass "SIGTERM during the job: one record says so, status 143"
else
    fail "SIGTERM during the job: status $status"
fi
finish
