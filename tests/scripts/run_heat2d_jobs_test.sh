# shellcheck shell=bash
# heat2d-run on real small jobs: the build's launcher, the real
# heat2d-probe --check, heat2d-bench on a small grid for the estimate and
# heat2d's own driver on a small grid (heat2d-small) for the job, each rank
# under its meter. The record and its verdict for a job of programs the
# check vouches for and for each reason one does not count that a real job
# can show (a killed rank, ranks bound to one core, a process that spins on
# a core of the job's, an oversubscribed run),
# slots from the affinity with OMP_NUM_THREADS=1, a refusal beyond the
# slots of the affinity or a hostfile, and ranks whose host's memory cgroup
# cannot hold them, refused with the check's own figures before the
# estimate. heat2d-small carries no build
# stamp, so no job here counts (the verdict's table holds the one that
# does, tests/runner/verdict_test.py): each job's verdict is checked for
# the reasons it must and must not give.
source "$(dirname "$0")/../lib/check.sh"
source "$(dirname "$0")/../lib/record.sh"
heat2d_run="$(cd "$(dirname "$0")/../.." && pwd)/scripts/runner/heat2d-run"
launcher=${HEAT2D_LAUNCH%% *}
results="$work/runs.jsonl"
host=$(hostname)
unset HEAT2D_RUN_LAUNCHER HEAT2D_RUN_PROGRAMS

# program DIR NAME SCRIPT: NAME in DIR, the stand-in program of machine code
# (a rank meter runs no script) that runs SCRIPT.
program() {
    ln -s "$HEAT2D_RUNNER_STAND_IN" "$1/$2"
    printf '%s\n' "$3" >"$1/$2.sh"
}

# programs DIR [HEAT2D] [PROBE]: a programs directory for --programs:
# heat2d-small as heat2d (or the script HEAT2D), the build's probe (or the
# script PROBE), the bench with a small grid, a short warm-up and the
# runner's --seconds, and the rank meter.
programs() {
    mkdir -p "$1"
    if [ -n "${2:-}" ]; then program "$1" heat2d "$2"; else ln -s "$HEAT2D_SMALL" "$1/heat2d"; fi
    if [ -n "${3:-}" ]; then program "$1" heat2d-probe "$3"; else ln -s "$HEAT2D_PROBE" "$1/heat2d-probe"; fi
    program "$1" heat2d-bench "exec $(printf %q "$HEAT2D_BENCH") --nx 20 --ny 400 --warmup 8 \"\$@\""
    ln -s "$HEAT2D_RANK_METER" "$1/rank-meter"
}
programs "$work/plain"
# A rank killed (SIGKILL) as it starts: rank 1 of either library.
# shellcheck disable=SC2016 # the stand-in's own variables
programs "$work/killed" 'rank=${OMPI_COMM_WORLD_RANK:-${PMI_RANK:-}}
[ "$rank" = 1 ] && kill -KILL $$
exec '"'$HEAT2D_SMALL'"

# A hostfile of this host with 2 slots, and every rank bound to core 0, in
# the launcher's own options (a binding of the user's: the runner adds none).
# shellcheck disable=SC2034 # the table below names them in its arguments
case $HEAT2D_MPI_FLAVOUR in
openmpi)
    echo "localhost slots=2" >"$work/hosts"
    hostfile=(--hostfile "$work/hosts")
    one_core=(--cpu-set 0 --bind-to core)
    ;;
mpich)
    echo "localhost:2" >"$work/hosts"
    hostfile=(-f "$work/hosts")
    one_core=(-bind-to "user:0,0")
    ;;
esac

# what | programs | before the runner | arguments | status (a pattern) |
# record checks | a reason the verdict gives. Everything runs here; the
# estimate is a second's sample of the small grid. The ranks are bound by
# the runner's binding option (none when oversubscribed: under taskset
# they share the one core, a second reason then).
while IFS='|' read -r what dir prefix args want checks line; do
    [ -n "$what" ] || continue
    eval "prefix=($prefix)"
    eval "args=($args)"
    eval "checks=($checks)"
    rm -f "$results"
    run_for 120 env HEAT2D_PROGRAMS="$work/$dir" HEAT2D_LAUNCHER="$launcher" \
        HEAT2D_RESULTS="$results" HEAT2D_ESTIMATE_SECONDS=1 "${prefix[@]}" "$heat2d_run" "${args[@]}"
    verdict=$(tail -n 1 "$work/err")
    # shellcheck disable=SC2053 # want is a pattern
    if [[ $status != $want ]]; then
        fail "$what: status $status, not $want"
    elif ! problems=$(record_is "${checks[@]}"); then
        echo "$problems"
        tail -n 1 "$results"
        fail "$what: the record"
    elif ! grep -Eq -- "^heat2d-run: verdict: the result does not count: (.*)?$line(; .*)?( \(busy machine: .*\))?$" <<<"$verdict"; then
        fail "$what: the last line is '$verdict'"
    else
        pass "$what: $verdict"
    fi
done <<'CASES'
a job of checked programs|plain||2|0|'"build" in r["verdict"]["failed"] and set(r["verdict"]["failed"]) <= {"build", "load", "time"}' 'r["check"]["outcome"] == "match" and r["check"]["status"] == 0' 'r["report_line"].startswith("It took me ") and r["clicks"] >= 0' 'r["estimate"]["seconds"] > 0 and r["actual_over_estimate"] is not None' 'r["programs"]["heat2d-probe"]["sha256"] and r["hosts"] == [r["launch_host_load"]["host"]] and len(r["rank_facts"]) == 2' 'all(f["cpus"] and f["cores"] and not f["refused"] for f in r["rank_facts"]) and len({f["cpus"] for f in r["rank_facts"]}) == 2' 'r["memory"][0]["bytes_per_rank"] > 8e8 and r["max_rss_bytes"] > 0'|carries no build stamp: a stand-in, not a build of heat2d
OMP_NUM_THREADS=1, two cores: N = 2|plain|OMP_NUM_THREADS=1 taskset -c 0,1|--no-estimate|0|'r["ranks"] == 2 and r["slots"] == 2' '"cores" not in r["verdict"]["failed"]' 'sorted(f["cpus"] for f in r["rank_facts"]) == ["0", "1"]'|carries no build stamp: a stand-in, not a build of heat2d
a rank killed|killed||--no-estimate 2|[1-9]*|'"job" in r["verdict"]["failed"]' 'r["report_line"] is None'|the job ended with status [0-9]+, without its report line
ranks bound to one core|plain||--no-estimate 2 "${one_core[@]}"|0|'"cores" in r["verdict"]["failed"]' 'all(f["cpus"] == "0" for f in r["rank_facts"])'|.* ran 2 ranks on 1 core \(0\)
a competitor on the job's own core|plain|taskset -c 0,1 sh -c "taskset -c 0 sh -c 'while :; do :; done' & spinner=\$!; \"\$@\"; s=\$?; kill \$spinner; exit \$s" sh|--no-estimate 2|0|'"load" in r["verdict"]["failed"]' 'r["host_load"][r["hosts"][0]]["other_cores"] > 0.25'|other work took [0-9.]+ cores of the job's cores on [^ ]+ \(more than 0.25 of a core\)
oversubscribed|plain|taskset -c 0|--no-estimate 2 --oversubscribe|0|'"cores" in r["verdict"]["failed"] and r["oversubscribed"]' 'r["slots"] == 1'|2 ranks on 1 slots \(--oversubscribe\)
CASES

# Refused before anything runs: N beyond the slots of the affinity or of a
# hostfile; no record.
while IFS='|' read -r what prefix args line; do
    [ -n "$what" ] || continue
    eval "prefix=($prefix)"
    eval "args=($args)"
    rm -f "$results"
    run_for 60 env HEAT2D_PROGRAMS="$work/plain" HEAT2D_LAUNCHER="$launcher" \
        HEAT2D_RESULTS="$results" "${prefix[@]}" "$heat2d_run" "${args[@]}"
    if [ "$status" -eq 2 ] && grep -Eq -- "$line" "$work/err" && [ ! -s "$results" ]; then
        pass "$what: refused"
    else
        fail "$what: status $status"
    fi
done <<'CASES'
one core, N = 2|taskset -c 0|2|^heat2d-run: 2 ranks, but there are 1 slots: the physical cores this process may run on \(its CPU affinity: 1 CPU, 1 core\)$
a hostfile of 2 slots, N = 3||3 "${hostfile[@]}"|^heat2d-run: 3 ranks, but there are 2 slots: slots of hostfile
CASES

# Memory: a cgroup whose limit (1 GB) is below what 2 ranks of the full grid
# take (two grids of 5003 x 10,000 doubles each, 0.8 GB a rank): the
# check's verdict refuses them before the estimate, with or without a
# hostfile (ranks that may run elsewhere).
cgroup=""
v1=$(awk '$3 == "cgroup" && $4 ~ /(^|,)memory(,|$)/ { print $2; exit }' /proc/mounts)
if [ -n "$v1" ] && [ -w "$v1/cgroup.procs" ] && mkdir "$v1/heat2d-test.$$" 2>/dev/null; then
    cgroup=$v1/heat2d-test.$$
    echo 1000000000 >"$cgroup/memory.limit_in_bytes"
elif v2=$(awk '$3 == "cgroup2" { print $2; exit }' /proc/mounts) && [ -n "$v2" ] &&
    grep -qw memory "$v2/cgroup.subtree_control" 2>/dev/null && mkdir "$v2/heat2d-test.$$" 2>/dev/null; then
    cgroup=$v2/heat2d-test.$$
    echo 1000000000 >"$cgroup/memory.max"
fi
if [ -z "$cgroup" ]; then
    echo "note: no memory cgroup can be made here (not root, or no writable memory controller): the cgroup cases did not run"
else
    trap 'rmdir "$cgroup" 2>/dev/null; cleanup' EXIT
    while IFS='|' read -r what args line; do
        [ -n "$what" ] || continue
        eval "args=($args)"
        rm -f "$results"
        # shellcheck disable=SC2016 # expanded by sh, in the cgroup
        run_for 60 env HEAT2D_PROGRAMS="$work/plain" HEAT2D_LAUNCHER="$launcher" \
            HEAT2D_RESULTS="$results" sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$cgroup" \
            "$heat2d_run" "${args[@]}"
        if [ "$status" -eq 1 ] && grep -Eq -- "^heat2d-run: out of memory: $host: 2 rank\(s\) x [0-9]+ MiB = 1,[0-9]{3} MiB needed, [0-9,]+ MiB room left in its cgroup's limit$" "$work/err" &&
            grep -q -- "$line" "$work/err" && ! grep -q 'estimating' "$work/err" && [ ! -s "$results" ]; then
            pass "a memory cgroup of 1 GB, $what: refused with the figures"
        else
            fail "a memory cgroup of 1 GB, $what: status $status"
        fi
    done <<'CASES'
2 ranks here|2|(the pre-run check's figures)
2 ranks by a hostfile|2 "${hostfile[@]}"|(the pre-run check's figures)
CASES
    rmdir "$cgroup" || fail "the memory cgroup $cgroup could not be removed"
fi
finish
