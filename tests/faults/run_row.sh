# shellcheck shell=bash
# Runs one row of the fault and transport table (matrix.txt):
#   run_row.sh LIBRARY TRANSPORT MODE RANKS CASE
# LIBRARY is the build's MPI library (openmpi or mpich); CASE is NXxNYxPASSES
# for the probe, a message length in doubles for the send modes, or the program
# for the allocation mode. CTest gives the launcher and the programs in the
# environment (see tests/CMakeLists.txt and tests/faults/CMakeLists.txt).
#
# Every job runs under a time limit, and its programs run through links in a
# directory of this run only (tests/lib/check.sh), so that afterwards any
# process whose command line still names that directory, or that carries the
# job's mark in its environment, is one this run left behind: it is killed
# and the row fails.
source "$(dirname "$0")/../lib/check.sh"

library=$1
transport=$2
mode=$3
ranks=$4
case_=$5
here=$(cd "$(dirname "$0")" && pwd)
wrapper="$here/rank_wrapper.sh"

if [ "$library" != "$HEAT2D_MPI_FLAVOUR" ]; then
    echo "FAIL: row is for $library, this build uses $HEAT2D_MPI_FLAVOUR"
    exit 1
fi

probe=$HEAT2D_PROBE
helper=$FAULT_HELPER

# Launcher flags and environment of each transport.
transport_flags=()
transport_env=()
bounded=0
bounded_job="$here/../../scripts/runner/bounded-job"
case "$library/$transport" in
*/default) ;;
openmpi/tcp) transport_flags=(--mca btl "tcp,self" --mca btl_tcp_if_include lo) ;;
openmpi/rndv)
    # An eager limit of 56 bytes, headers included, is too small even for a
    # message of one double (seen with the unsafe exchange): every message
    # over TCP waits for its receive, so every send is synchronous.
    transport_flags=(--mca btl "tcp,self" --mca btl_tcp_if_include lo --mca btl_tcp_eager_limit 56)
    ;;
openmpi/nosinglecopy) transport_flags=(--mca btl_vader_single_copy_mechanism none) ;;
mpich/tcp)
    # UCX's TCP transport on the loopback device only (by default it would
    # also use every other interface of the machine).
    transport_env=("UCX_TLS=tcp,self" UCX_NET_DEVICES=lo)
    # MPICH 4.0.2 on UCX 1.13 over TCP can hang in MPI_Finalize after a
    # complete run (docs/mpich.md); no setting of the two libraries prevents
    # it. The jobs run through scripts/runner/bounded-job, as users are told to run
    # MPICH over TCP: it ends a job that has not ended a few seconds after its
    # complete output (one digest per rank, which rank 0 prints only once
    # every rank is done with its passes).
    bounded=1
    ;;
mpich/rndv) transport_env=(UCX_RNDV_THRESH=0) ;;
*)
    echo "FAIL: no transport '$transport' for $library"
    exit 1
    ;;
esac

# Flags that let every rank of a failing job run to its own end, rather than
# the launcher killing the rest as soon as one rank fails.
if [ "$library" = openmpi ]; then
    no_cleanup=(--mca orte_abort_on_non_zero_status 0)
else
    no_cleanup=(-disable-auto-cleanup)
fi

# run_job SECONDS NP [LAUNCHER FLAGS...] -- PROGRAM [ARGS...]: one job under
# the launcher with this row's transport; output in $work/out and $work/err,
# exit status in $status (124 when the time limit ended it). On a bounded
# transport the job runs through scripts/runner/bounded-job with a grace of 5 s after
# its last digest line; $ended_by_bound tells whether it had to end the job,
# and a job of this table that takes over 30 s that way fails.
run_job() {
    local seconds=$1 np=$2
    shift 2
    local flags=()
    while [ "$1" != "--" ]; do
        flags+=("$1")
        shift
    done
    shift
    local bound=()
    if [ "$bounded" -eq 1 ]; then
        bound=("$bounded_job" --grace 5 --lines "$np" --pattern '^rank [0-9]+ digest [0-9a-f]{16}$' --)
    fi
    local start=$SECONDS
    # shellcheck disable=SC2086 # split on purpose: a list of words
    start_limited "$seconds" env "${transport_env[@]}" "${bound[@]}" $HEAT2D_LAUNCH \
        ${HEAT2D_NP_FLAG:--np} "$np" "${transport_flags[@]}" "${flags[@]}" "$@" \
        </dev/null >"$work/out" 2>"$work/err"
    wait "$job_pid"
    status=$?
    ended_by_bound=0
    if grep -q '^bounded-job: ended the job after its complete output' "$work/err"; then
        ended_by_bound=1
        if [ $((SECONDS - start)) -gt 30 ]; then
            fail "bounded-job took $((SECONDS - start)) s to end the job"
        fi
    fi
    if ! check_nothing_left "$leftover_wait"; then
        fail "processes left running after the job"
        return 1
    fi
    check_no_files "the job"
}

# wait_for_ranks: rank_pids, the job's ranks ($probe's processes) once all
# $ranks run, or as many as there are after 30 s.
wait_for_ranks() {
    rank_pids=()
    for _ in $(seq 300); do
        mapfile -t rank_pids < <(pgrep -f -- "^$probe ")
        [ "${#rank_pids[@]}" -ge "$ranks" ] && break
        sleep 0.1
    done
}

seconds_since() { # seconds_since MS: the time since now_ms said MS, as S.S
    local d=$(($(now_ms) - $1))
    echo "$((d / 1000)).$((d % 1000 / 100))"
}

parse_case() { # NXxNYxPASSES into nx, ny, passes
    IFS=x read -r nx ny passes <<<"$case_"
    if [ -z "$passes" ]; then
        echo "FAIL: case '$case_' is not NXxNYxPASSES"
        exit 1
    fi
    probe_args=(--nx "$nx" --ny "$ny" --passes "$passes")
}

# The serial reference's digests for this case, in $work/expected.
reference_digests() {
    "$PROBE_REFERENCE" "$ranks" "${probe_args[@]}" >"$work/expected" ||
        fail "probe-reference failed"
}

# Checks the last probe job: status 0, one digest line per rank, equal to the
# reference.
check_digests() {
    local what=$1 how=""
    [ "$ended_by_bound" -eq 1 ] && how=" (MPI_Finalize hung; bounded-job ended the job)"
    if [ "$status" -ne 0 ]; then
        fail "$what: exit status $status"
    elif [ "$(grep -c '^rank [0-9]* digest [0-9a-f]\{16\}$' "$work/out")" -ne "$ranks" ]; then
        fail "$what: expected $ranks digest lines"
    elif ! grep '^rank [0-9]* digest ' "$work/out" | diff "$work/expected" - >"$work/diff"; then
        cat "$work/diff"
        fail "$what: digests differ from the reference"
    elif [ "$ended_by_bound" -eq 0 ] && ! cmp -s "$work/expected" "$work/out"; then
        # Only a job that had to be ended adds the launcher's banner about it.
        fail "$what: output other than the digests"
    else
        pass "$what$how"
    fi
}

what="$library $transport $mode np=$ranks $case_"

case $mode in
digests)
    # The probe's fields equal the serial reference's bit for bit.
    parse_case
    reference_digests
    run_job 120 "$ranks" -- "$probe" "${probe_args[@]}" && check_digests "$what"
    ;;

repeat)
    # Five runs of the same job give the same digests, the reference's, and
    # each ends (on a bounded transport: by itself or through bounded-job).
    parse_case
    reference_digests
    for run in 1 2 3 4 5; do
        run_job 120 "$ranks" -- "$probe" "${probe_args[@]}" && check_digests "$what: run $run"
    done
    ;;

order)
    # Placements and start orders change nothing: ranks bound to cores in
    # reverse order, other mapping and ranking policies, and ranks that start
    # last-first.
    parse_case
    reference_digests
    cpus=$(nproc)
    slots=()
    for ((r = 0; r < ranks; r++)); do
        slots+=($(((ranks - 1 - r) % cpus)))
    done
    variants=()
    if [ "$library" = openmpi ]; then
        for ((r = 0; r < ranks; r++)); do
            echo "rank $r=localhost slot=${slots[r]}"
        done >"$work/rankfile"
        variants+=("--rankfile $work/rankfile"
            "--map-by slot --rank-by slot --bind-to none"
            "--map-by core --rank-by core --bind-to core:overload-allowed")
    else
        variants+=("-bind-to user:$(
            IFS=,
            echo "${slots[*]}"
        )"
            "-bind-to core"
            "-bind-to none")
    fi
    for v in "${variants[@]}"; do
        # shellcheck disable=SC2086 # split on purpose: a list of words
        run_job 120 "$ranks" $v -- "$probe" "${probe_args[@]}" && check_digests "$what: $v"
    done
    run_job 120 "$ranks" -- bash "$wrapper" stagger 0.3 "$probe" "${probe_args[@]}" &&
        check_digests "$what: reverse start order"
    ;;

cross)
    # The other MPI library's probe computes the same digests.
    parse_case
    reference_digests
    run_job 120 "$ranks" -- "$probe" "${probe_args[@]}" && check_digests "$what: this library"
    cp "$work/out" "$work/ours"
    # shellcheck disable=SC2086 # split on purpose: a list of words
    limited 120 $HEAT2D_PEER_LAUNCH $HEAT2D_PEER_NP_FLAG "$ranks" "$HEAT2D_PEER_PROBE" \
        "${probe_args[@]}" </dev/null >"$work/out" 2>"$work/err"
    status=$?
    ended_by_bound=0
    check_nothing_left "$leftover_wait" || fail "processes left running after the other library's job"
    check_no_files "the other library's job"
    check_digests "$what: other library ($HEAT2D_PEER_PROBE)"
    if cmp -s "$work/ours" "$work/out"; then
        pass "$what: both libraries agree"
    else
        fail "$what: the two libraries' digests differ"
    fi
    ;;

send-completes | send-deadlocks)
    # A plain MPI_Send then MPI_Recv on both ranks: it completes while the
    # library buffers the send and deadlocks when every send waits for its
    # receive. A deadlock here is what proves that a transport forces
    # synchronous sends.
    count=$case_
    if [ "$mode" = send-completes ]; then
        run_job 120 "$ranks" -- "$helper" unsafe-exchange "$count"
        if [ "$status" -eq 0 ] && grep -qx "exchanged $count" "$work/out"; then
            pass "$what: completed"
        else
            fail "$what: exit status $status, expected completion"
        fi
    else
        # A deadlock counts when both ranks had reached their send and the job
        # then made no progress for 10 seconds; the same exchange completes in
        # a fraction of a second when it can. The 10 s start once each rank
        # has left its own record of reaching the send (a file, which does
        # not wait for the launcher's forwarding), not at launch: a slow
        # start-up, such as the sanitizer build's on a loaded machine, must
        # not count against the exchange. Getting there has its own, generous
        # bound, reported on its own.
        reach_limit=120
        stuck_for=10
        mkdir "$work/marks"
        # shellcheck disable=SC2086 # split on purpose: a list of words
        start_limited $((reach_limit + stuck_for + 30)) env "${transport_env[@]}" $HEAT2D_LAUNCH \
            ${HEAT2D_NP_FLAG:--np} "$ranks" "${transport_flags[@]}" "$helper" unsafe-exchange \
            "$count" "$work/marks" </dev/null >"$work/out" 2>"$work/err"
        job=$job_pid
        launched=$(now_ms)
        reach_by=$((launched + $(job_seconds "$reach_limit") * 1000))
        while [ ! -e "$work/marks/sending.0" ] || [ ! -e "$work/marks/sending.1" ]; do
            if ! kill -0 "$job" 2>/dev/null || [ "$(now_ms)" -ge "$reach_by" ]; then
                break
            fi
            sleep 0.1
        done
        since_launch=$(seconds_since "$launched")
        reached=$(find "$work/marks" -name 'sending.*' | wc -l)
        if [ "$reached" -ne 2 ]; then
            if kill -0 "$job" 2>/dev/null; then
                fail "$what: $reached of 2 ranks reached their send within $since_launch s"
            else
                wait "$job"
                fail "$what: the job ended (status $?) before both ranks reached their send"
            fi
        else
            echo "both ranks at their send $since_launch s after the launch"
            # Counted in sleeps, each at least 0.1 s: at least 10 s in all.
            ticks=0
            while kill -0 "$job" 2>/dev/null && [ "$ticks" -lt $((stuck_for * 10)) ]; do
                sleep 0.1
                ticks=$((ticks + 1))
            done
            if ! kill -0 "$job" 2>/dev/null; then
                wait "$job"
                fail "$what: the exchange ended (status $?) $((ticks / 10)) s after both" \
                    "ranks reached their send; expected a deadlock"
            elif grep -q exchanged "$work/out"; then
                fail "$what: the exchange completed but the job did not end"
            else
                pass "$what: both ranks stuck in the exchange for $stuck_for s"
            fi
        fi
        # The job, if still there, is ended through timeout (SIGTERM, then
        # SIGKILL) and must leave nothing behind.
        note_job_files
        kill -TERM "$job" 2>/dev/null
        wait "$job"
        check_nothing_left "$leftover_wait" || fail "$what: processes left running after the job"
        check_no_files "$what"
    fi
    ;;

kill)
    # One rank killed with SIGKILL mid-run: the whole job ends, non-zero,
    # within 30 seconds, and leaves nothing running. The job runs without a
    # time limit of its own, which would only stand in the way of the kill;
    # every wait here is bounded (30 s for the ranks to start, 2 s of passes,
    # 30 s for the job's end and its leftovers), far below the row's budget.
    parse_case
    # shellcheck disable=SC2086 # split on purpose: a list of words
    env "$job_mark" TMPDIR="$job_tmp" "${transport_env[@]}" $HEAT2D_LAUNCH ${HEAT2D_NP_FLAG:--np} "$ranks" \
        "${transport_flags[@]}" "$probe" "${probe_args[@]}" </dev/null >"$work/out" 2>"$work/err" &
    launcher=$!
    wait_for_ranks
    # The launcher's own helpers (Hydra's proxy) do not name this run's
    # directory: note them now, to check afterwards that they are gone too.
    helpers=()
    for pid in $(pgrep -P "$launcher"); do
        helpers+=("$pid:$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)")
    done
    victim=""
    middle=$((ranks / 2))
    for pid in "${rank_pids[@]}"; do
        if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null |
            grep -Eqx "(OMPI_COMM_WORLD_RANK|PMI_RANK)=$middle"; then
            victim=$pid
        fi
    done
    if [ "${#rank_pids[@]}" -ne "$ranks" ] || [ -z "$victim" ]; then
        fail "$what: expected $ranks running ranks, saw ${#rank_pids[@]}"
    else
        # Let the passes run a while: the kill lands in the middle of the loop.
        sleep 2
        kill -0 "$launcher" 2>/dev/null || fail "$what: the job ended before the kill"
        note_job_files
        kill -9 "$victim"
        start=$SECONDS
        while kill -0 "$launcher" 2>/dev/null && [ $((SECONDS - start)) -lt 30 ]; do
            sleep 0.1
        done
        if kill -0 "$launcher" 2>/dev/null; then
            kill -9 "$launcher"
            wait "$launcher"
            fail "$what: the launcher still ran 30 s after rank $middle was killed"
        else
            wait "$launcher"
            status=$?
            if [ "$status" -eq 0 ]; then
                fail "$what: the job ended with status 0"
            elif grep -q digest "$work/out"; then
                fail "$what: the job printed digests"
            else
                pass "$what: ended with status $status $((SECONDS - start)) s after the kill"
            fi
        fi
    fi
    if check_nothing_left $((30 - (SECONDS - ${start:-$SECONDS}))); then
        pass "$what: nothing left running"
    else
        fail "$what: processes left running"
    fi
    for entry in "${helpers[@]}"; do
        pid=${entry%%:*}
        if [ "$pid:$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" = "$entry" ]; then
            kill -9 "$pid"
            fail "$what: the launcher's helper $entry was left running"
        fi
    done
    check_no_files "$what" && pass "$what: no file left"
    ;;

kill-launcher)
    # The launcher killed outright (SIGKILL) mid-run of a job that would take
    # hours, the job run as users are told to run one: through
    # scripts/runner/bounded-job. Open MPI's ranks then end by themselves but leave
    # their shared memory in /dev/shm and the launcher's session directory;
    # bounded-job must end every rank and remove those. It ends with the
    # launcher's status, 137, within 30 s, and nothing is left.
    parse_case
    # shellcheck disable=SC2086 # split on purpose: a list of words
    start_limited 60 env "${transport_env[@]}" "$bounded_job" -- $HEAT2D_LAUNCH \
        ${HEAT2D_NP_FLAG:--np} "$ranks" "${transport_flags[@]}" "$probe" "${probe_args[@]}" \
        </dev/null >"$work/out" 2>"$work/err"
    wait_for_ranks
    bounded_pid=$(pgrep -P "$job_pid")
    launcher=$(ps -o pid=,sid= --ppid "${bounded_pid:-0}" | awk '$1 == $2 { print $1 }')
    if [ "${#rank_pids[@]}" -ne "$ranks" ] || [ -z "$launcher" ]; then
        fail "$what: expected $ranks running ranks under a launcher, saw ${#rank_pids[@]}"
    else
        # Passes under way, the ranks' shared memory made.
        sleep 2
        note_job_files
        kill -9 "$launcher"
        start=$SECONDS
        wait "$job_pid"
        status=$?
        if [ "$status" -ne 137 ]; then
            fail "$what: bounded-job ended with status $status, not the launcher's 137"
        elif [ $((SECONDS - start)) -gt 30 ]; then
            fail "$what: bounded-job took $((SECONDS - start)) s to end"
        else
            pass "$what: bounded-job ended with status 137 $((SECONDS - start)) s after the kill"
        fi
    fi
    if check_nothing_left "$leftover_wait"; then
        pass "$what: nothing left running"
    else
        fail "$what: processes left running"
    fi
    check_no_files "$what" && pass "$what: no file left"
    ;;

alloc)
    # Address space limited below the grid's size but above what MPI needs
    # to start: every rank ends through the uncaught std::bad_alloc of its
    # grid allocation (abort, status 134), with no report line. The run-time's
    # message names the exception demangled, or by its mangled name when
    # demangling it needs memory that is not there any more.
    limit_kb=600000
    bad_alloc="(std::bad_alloc|St9bad_alloc)"
    case $case_ in
    heat2d)
        # The real program: two grids of 5003 rows x 10000 doubles per rank
        # at np=2, 0.8 GB.
        program=$HEAT2D
        args=()
        ;;
    probe)
        # 1003 rows of 10^6 doubles per grid: 8 GB.
        program=$probe
        args=(--nx 1000 --ny 1000000)
        ;;
    *)
        echo "FAIL: unknown allocation case '$case_'"
        exit 1
        ;;
    esac
    # As launched normally: the job ends non-zero, without a report line.
    mkdir "$work/ranks"
    run_job 120 "$ranks" -- bash "$wrapper" limit "$limit_kb" "$work/ranks" "$program" "${args[@]}"
    if [ "$status" -eq 0 ] || [ "$status" -eq 124 ]; then
        fail "$what: job exit status $status"
    elif grep -q -e 'It took me' -e digest "$work/out"; then
        fail "$what: printed a report line"
    elif ! grep -Eqs "$bad_alloc" "$work"/ranks/err.*; then
        fail "$what: no std::bad_alloc"
    else
        pass "$what: job ended with status $status"
    fi
    # With the launcher told not to end the other ranks when one fails (under
    # which Open MPI's own status is 0), every rank ends on its own through
    # the same uncaught exception.
    rm -rf "$work/ranks"
    mkdir "$work/ranks"
    run_job 120 "$ranks" "${no_cleanup[@]}" -- bash "$wrapper" limit "$limit_kb" "$work/ranks" \
        "$program" "${args[@]}"
    if [ "$status" -eq 124 ]; then
        fail "$what: the job hung"
    elif grep -q -e 'It took me' -e digest "$work/out"; then
        fail "$what: printed a report line"
    else
        for ((r = 0; r < ranks; r++)); do
            rank_status=$(cat "$work/ranks/status.$r" 2>/dev/null)
            if [ "$rank_status" != 134 ]; then
                fail "$what: rank $r ended with status '${rank_status:-none}', not 134 (abort)"
            elif ! grep -Eq "terminate called after throwing an instance of '$bad_alloc'" \
                "$work/ranks/err.$r"; then
                cat "$work/ranks/err.$r"
                fail "$what: rank $r did not end through an uncaught std::bad_alloc"
            else
                pass "$what: rank $r ended through std::bad_alloc"
            fi
        done
    fi
    ;;

memcheck)
    # valgrind's memcheck on a short probe job finds no invalid read or write
    # in heat2d's code. MPI's own reports are left aside: a report counts as
    # ours when its first frame outside the C and C++ run-time libraries lies
    # in our program or our sources. The helper's deliberate overread must be
    # caught that way, which proves the check.
    #
    # valgrind 3.19 knows no AVX-512 instruction: both programs are portable
    # builds (HEAT2D_MEMCHECK_PROBE and HEAT2D_MEMCHECK_HELPER, see
    # faults/CMakeLists.txt), whose code is the same but for the vector
    # kernel (which the sanitizer build checks).
    parse_case
    reference_digests
    vg_probe=$HEAT2D_MEMCHECK_PROBE
    vg_helper=$HEAT2D_MEMCHECK_HELPER
    for program in "$vg_probe" "$vg_helper"; do
        if objdump -d --no-show-raw-insn "$program" | grep -q '%zmm'; then
            fail "$what: $(readlink -f "$program") holds AVX-512 instructions"
        fi
    done
    vg_flags=(-q --fullpath-after= --error-limit=no)
    supp=/usr/share/openmpi/openmpi-valgrind.supp
    if [ "$library" = openmpi ] && [ -f "$supp" ]; then
        vg_flags+=(--suppressions="$supp")
    fi
    # ours_in LOGS...: the first line of every invalid access in our code
    # (valgrind names a program by its link or by the file behind it).
    ours_in() {
        awk -v src="$HEAT2D_SOURCE_DIR/" \
            -v bins="$vg_probe $vg_helper $(readlink -f "$vg_probe") $(readlink -f "$vg_helper")" \
            -f "$here/valgrind_ours.awk" "$@"
    }

    rm -f "$work"/vg.*
    run_job 120 2 -- valgrind "${vg_flags[@]}" --log-file="$work/vg.%p" "$vg_helper" overread
    if [ "$(ours_in "$work"/vg.* | grep -c 'Invalid read')" -ne 2 ]; then
        cat "$work"/vg.*
        fail "$what: the deliberate overread was not reported on both ranks"
    else
        pass "$what: the check catches a deliberate overread ($(basename "$(readlink -f "$vg_helper")"))"
    fi

    rm -f "$work"/vg.*
    run_job 180 "$ranks" -- valgrind "${vg_flags[@]}" --log-file="$work/vg.%p" "$vg_probe" \
        "${probe_args[@]}"
    check_digests "$what: digests under valgrind ($(basename "$(readlink -f "$vg_probe")"))"
    logs=("$work"/vg.*)
    if [ "${#logs[@]}" -ne "$ranks" ]; then
        fail "$what: expected $ranks valgrind logs, found ${#logs[@]}"
    elif [ -n "$(ours_in "${logs[@]}")" ]; then
        cat "${logs[@]}"
        fail "$what: invalid reads or writes in heat2d code"
    else
        pass "$what: no invalid read or write in heat2d code"
    fi
    ;;

sanitizer-canary)
    # The sanitizer build catches our own faults under the launcher with the
    # suite's suppressions in force: an overread and a leak in the helper.
    run_job 60 "$ranks" -- "$helper" overread
    if [ "$status" -ne 0 ] && grep -q 'AddressSanitizer: heap-buffer-overflow' "$work/err"; then
        pass "$what: overread reported"
    else
        fail "$what: overread not reported (status $status)"
    fi
    run_job 60 "$ranks" -- "$helper" leak
    if [ "$status" -ne 0 ] && grep -q 'LeakSanitizer: detected memory leaks' "$work/err" &&
        grep -q 'heat2d::allocate_doubles' "$work/err"; then
        pass "$what: leak reported"
    else
        fail "$what: leak not reported (status $status)"
    fi
    ;;

*)
    echo "FAIL: unknown mode '$mode'"
    exit 1
    ;;
esac
finish
