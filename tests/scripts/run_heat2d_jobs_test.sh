# scripts/run-heat2d on real small jobs: the build's launcher, the real
# heat2d-probe --check, heat2d-bench on a small grid for the estimate and
# heat2d's own driver on a small grid (heat2d-small) for the job. The record
# and its verdict for a job that counts and for each reason one does not
# that a real job can show (a killed rank, ranks bound to one core, an
# oversubscribed run), slots from the affinity with OMP_NUM_THREADS=1, a
# refusal beyond the slots of the affinity or a hostfile, and ranks whose
# host's memory cgroup cannot hold them, refused with the figures before
# the build and, from the check's own figures, before the estimate.
source "$(dirname "$0")/../lib/check.sh"
source "$(dirname "$0")/../lib/record.sh"
run_heat2d="$(cd "$(dirname "$0")/../.." && pwd)/scripts/run-heat2d"
launcher=${HEAT2D_LAUNCH%% *}
results="$work/runs.jsonl"
host=$(hostname)

# programs DIR [HEAT2D] [PROBE]: a programs directory for HEAT2D_RUN_PROGRAMS:
# heat2d-small as heat2d (or the script HEAT2D), the build's probe (or PROBE),
# and the bench with a small grid, a short warm-up and the script's --seconds.
programs() {
    mkdir -p "$1"
    printf '#!/bin/sh\n%s\n' "${2:-exec '$HEAT2D_SMALL'}" >"$1/heat2d"
    printf '#!/bin/sh\n%s\n' "${3:-exec '$HEAT2D_PROBE' \"\$@\"}" >"$1/heat2d-probe"
    printf '#!/bin/sh\nexec %q --nx 20 --ny 400 --warmup 8 "$@"\n' "$HEAT2D_BENCH" >"$1/heat2d-bench"
    chmod +x "$1"/*
}
programs "$work/plain"
# A rank killed (SIGKILL) as it starts: rank 1 of either library.
programs "$work/killed" 'rank=${OMPI_COMM_WORLD_RANK:-${PMI_RANK:-}}
[ "$rank" = 1 ] && kill -KILL $$
exec '"'$HEAT2D_SMALL'"
# Every rank of the check and of the job bound to core 0.
programs "$work/one-core" "exec taskset -c 0 '$HEAT2D_SMALL'" "exec taskset -c 0 '$HEAT2D_PROBE' \"\$@\""

# A hostfile of this host with 2 slots, in the launcher's own form.
case $HEAT2D_MPI_FLAVOUR in
openmpi)
    echo "localhost slots=2" >"$work/hosts"
    hostfile=(--hostfile "$work/hosts")
    ;;
mpich)
    echo "localhost:2" >"$work/hosts"
    hostfile=(-f "$work/hosts")
    ;;
esac

# what | programs | before the script | arguments | status (a pattern) |
# record checks | the verdict line. Everything runs here, so the check's
# ranks are on this host; the estimate is a second's sample of the small
# grid. Oversubscribed under taskset, Open MPI binds the ranks to cores of
# its own choosing, Hydra binds none and they share the one core: a second
# reason then.
while IFS='|' read -r what dir prefix args want checks line; do
    [ -n "$what" ] || continue
    eval "prefix=($prefix)"
    eval "args=($args)"
    eval "checks=($checks)"
    rm -f "$results"
    run_for 120 env HEAT2D_RUN_PROGRAMS="$work/$dir" HEAT2D_RUN_LAUNCHER="$launcher" \
        HEAT2D_RESULTS="$results" HEAT2D_ESTIMATE_SECONDS=1 "${prefix[@]}" "$run_heat2d" "${args[@]}"
    verdict=$(tail -n 1 "$work/err")
    # shellcheck disable=SC2053
    if [[ $status != $want ]]; then
        fail "$what: status $status, not $want"
    elif ! problems=$(record_is "${checks[@]}"); then
        echo "$problems"
        tail -n 1 "$results"
        fail "$what: the record"
    elif ! grep -Eq -- "^run-heat2d: verdict: $line( \(busy machine: .*\))?$" <<<"$verdict"; then
        fail "$what: the last line is '$verdict'"
    else
        pass "$what: $verdict"
    fi
done <<'CASES'
a job that counts|plain||2|0|'r["verdict"]["counts"]' 'r["check"]["outcome"] == "match" and r["check"]["status"] == 0' 'r["report_line"].startswith("It took me ") and r["clicks"] >= 0' 'r["estimate"]["seconds"] > 0 and r["actual_over_estimate"] is not None' 'r["build"]["kernel_path"] and r["build"]["compiler"] and r["version"].startswith("heat2d-probe ")' 'r["mpi_library"] and r["hosts"] == [r["machine"]["host"]] and len(r["rank_cores"]) == 2' 'all(c["cpus"] for c in r["rank_cores"]) and r["memory"][0]["bytes_per_rank"] > 8e8'|the result counts
OMP_NUM_THREADS=1, two cores: N = 2|plain|OMP_NUM_THREADS=1 taskset -c 0,1|--no-estimate|0|'r["ranks"] == 2 and r["slots"] == 2' 'r["verdict"]["counts"]'|the result counts
a rank killed|killed||--no-estimate 2|[1-9]*|'r["verdict"]["failed"] == ["job"]' 'r["report_line"] is None'|the result does not count: the job ended with status [0-9]+, without its report line
ranks bound to one core|one-core||--no-estimate 2|0|'r["verdict"]["failed"] == ["cores"]' 'all(c["cpus"] == "0" for c in r["rank_cores"])'|the result does not count: not every rank had a core to itself: .* ran 2 ranks on 1 core\(s\) \(0\)
oversubscribed|plain|taskset -c 0|--no-estimate 2 --oversubscribe|0|'r["verdict"]["failed"] == ["cores"] and r["oversubscribed"]' 'r["slots"] == 1'|the result does not count: not every rank had a core to itself: 2 ranks on 1 slots \(--oversubscribe\)(; .* ran 2 ranks on 1 core\(s\) \(0\))?
CASES

# Refused before anything runs: N beyond the slots of the affinity or of a
# hostfile; no record.
while IFS='|' read -r what prefix args line; do
    [ -n "$what" ] || continue
    eval "prefix=($prefix)"
    eval "args=($args)"
    rm -f "$results"
    run_for 60 env HEAT2D_RUN_PROGRAMS="$work/plain" HEAT2D_RUN_LAUNCHER="$launcher" \
        HEAT2D_RESULTS="$results" "${prefix[@]}" "$run_heat2d" "${args[@]}"
    if [ "$status" -eq 2 ] && grep -Eq -- "$line" "$work/err" && [ ! -s "$results" ]; then
        pass "$what: refused"
    else
        fail "$what: status $status"
    fi
done <<'CASES'
one core, N = 2|taskset -c 0|2|^run-heat2d: 2 ranks, but there are 1 slots: the cores this process may run on \(its CPU affinity\)$
a hostfile of 2 slots, N = 3||3 "${hostfile[@]}"|^run-heat2d: 3 ranks, but there are 2 slots: slots of hostfile
CASES

# Memory: a cgroup whose limit (1 GB) is below what 2 ranks of the full grid
# take (two grids of 5003 x 10,000 doubles each, 0.8 GB a rank). Without a
# hostfile the grids alone are refused before the build; with one (ranks
# that may run elsewhere) the check's figures are, before the estimate.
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
        run_for 60 env HEAT2D_RUN_PROGRAMS="$work/plain" HEAT2D_RUN_LAUNCHER="$launcher" \
            HEAT2D_RESULTS="$results" sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$cgroup" \
            "$run_heat2d" "${args[@]}"
        if [ "$status" -eq 1 ] && grep -Eq -- "^run-heat2d: out of memory: $host: 2 rank\(s\) x [0-9]+ MiB = 1,[0-9]{3} MiB needed, [0-9,]+ MiB room left in its cgroup's limit$" "$work/err" &&
            grep -q -- "$line" "$work/err" && ! grep -q 'estimating' "$work/err" && [ ! -s "$results" ]; then
            pass "a memory cgroup of 1 GB, $what: refused with the figures"
        else
            fail "a memory cgroup of 1 GB, $what: status $status"
        fi
    done <<'CASES'
2 ranks here|2|(the grids alone, before the build)
2 ranks by a hostfile|2 "${hostfile[@]}"|(the pre-run check's figures)
CASES
    rmdir "$cgroup" || fail "the memory cgroup $cgroup could not be removed"
fi
finish
