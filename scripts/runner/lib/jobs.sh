# shellcheck shell=bash
# Ending an MPI job so that nothing of it is left on this host: no process, no
# shared-memory file in /dev/shm, no session directory of the launcher. Sourced
# (bash) by scripts/run-heat2d, which starts each job's launcher in a session
# of its own (setsid), until the runner (heat2d-run) takes its place; the
# same piece in Python, heat2d_run/jobs.py beside this directory, serves
# bounded-job and the runner. Unlike that one's, this watcher is a subshell of
# the owner, in its process group: a kill of the whole group takes it too.
#
#   job_guard [PATH...]
#                      marks every process this shell starts from now on (an
#                      environment variable of its own, which the launcher and
#                      its ranks on this host inherit) and starts a watcher
#                      that, if the shell is killed outright (SIGKILL: no trap
#                      runs), ends its jobs as job_end does and removes PATHs
#                      (the shell's temporary directories); call it after the
#                      shell's EXIT trap is set, which it keeps, after ending
#                      the watcher (job_unguard)
#   job_end PID [GRACE] [SIGNAL]
#                      ends the job whose launcher is PID: SIGNAL (default
#                      TERM) to the launcher, which passes it on to the ranks
#                      on every host and removes their files; once the
#                      launcher is gone, or after GRACE seconds (default 10),
#                      job_tidy, which says so in the second case
#   job_tidy PID [WHY] once the launcher PID has ended (or to end it): what
#                      is left of its job on this host is stopped, its files
#                      noted, killed (said on standard error after WHY, when
#                      given), and the files removed, and so is what the
#                      launcher itself left (Open MPI's session directory and
#                      the shared-memory segments of its jobs); removed files
#                      are always said
#
# What each library leaves on this machine (Open MPI 4.1.4, MPICH 4.0.2 on UCX
# 1.13): Open MPI's mpirun, on SIGINT or SIGTERM, ends its ranks on every host
# and removes their files. When mpirun is killed outright, its ranks on this
# host each end on their own within a second (every rank is a process group of
# its own, so a kill of mpirun's group does not take them) but leave their 4 MB
# vader_segment.* files in /dev/shm and mpirun's session directory,
# TMPDIR/ompi.HOST.UID/pid.PID; the daemons on other hosts remove their own.
# MPICH's launcher and ranks leave nothing when either is killed (each rank and
# proxy a session of its own), but for a UCX shared-memory file now and then
# when the job is stopped while its ranks start up.
#
# The job's processes on this host are the launcher, its descendants, the
# processes of its session (Open MPI's ranks once mpirun is gone), and those
# that carry this shell's mark outside this shell's session (MPICH's ranks
# once their proxy is gone). job_name (default: the script's name) starts
# every message on standard error.

job_name=${job_name:-${0##*/}}
job_mark=""
job_own_sid=$(ps -o sid= -p $$ | tr -d ' ')
job_tmp=${TMPDIR:-/tmp}

_job_say() { printf '%s: %s\n' "$job_name" "$*" >&2; }

# _job_alive PID: status 0 while PID runs (a zombie has ended).
_job_alive() {
    local stat
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
    stat=${stat##*) }
    [[ $stat != [ZX]* ]]
}

# _job_started PID: sets job_started to the process's start time (clock ticks
# since boot), which tells it apart from a later process of the same pid;
# empty once it has ended.
_job_started() {
    local stat
    job_started=""
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
    stat=${stat##*) }
    set -- $stat
    job_started=${20}
}

# _job_members PID...: the live processes of the jobs of these launchers on
# this host, one pid a line (see above).
_job_members() {
    local marked=""
    if [ -n "$job_mark" ]; then
        marked=$(grep -lsxzF -- "$job_mark" /proc/[0-9]*/environ | cut -d/ -f3 | paste -sd' ')
    fi
    ps -e -o pid=,ppid=,sid=,stat= | awk -v roots="$*" -v marked="$marked" -v own_sid="$job_own_sid" \
        -v self="$$" -v me="$BASHPID" '
        { parent[$1] = $2; sid[$1] = $3; state[$1] = $4; pids[NR] = $1 }
        END {
            n = split(roots, r, " ")
            for (i = 1; i <= n; i++) { member[r[i]] = 1; leader[r[i]] = 1 }
            n = split(marked, m, " ")
            for (i = 1; i <= n; i++)
                if (m[i] in sid && sid[m[i]] != own_sid && m[i] != self && m[i] != me) member[m[i]] = 1
            for (i = 1; i in pids; i++) if (sid[pids[i]] in leader) member[pids[i]] = 1
            # Descendants, to any depth: repeat until nothing is added.
            do {
                added = 0
                for (i = 1; i in pids; i++) {
                    p = pids[i]
                    if (!(p in member) && (parent[p] in member)) { member[p] = 1; added = 1 }
                }
            } while (added)
            for (p in member)
                if (p in state && state[p] !~ /^[ZX]/) print p
        }' | sort -n
}

# _job_files PID...: the files in /dev/shm that these processes map or hold
# open (those already removed aside), one a line.
_job_files() {
    local p
    for p in "$@"; do
        sed -n 's@^[^/]* \(/dev/shm/[^/]*\)$@\1@p' "/proc/$p/maps" 2>/dev/null
        find "/proc/$p/fd" -mindepth 1 -maxdepth 1 -lname '/dev/shm/*' -printf '%l\n' 2>/dev/null |
            grep -v ' (deleted)$'
    done | sort -u
}

# _job_held FILE...: those of the files that a live process still maps or
# holds open.
_job_held() {
    [ $# -gt 0 ] || return 0
    {
        # shellcheck disable=SC2062 # the patterns come from -f, these are files
        printf '%s\n' "$@" | grep -sFhof - /proc/[0-9]*/maps
        find /proc/[0-9]*/fd -mindepth 1 -maxdepth 1 -lname '/dev/shm/*' -printf '%l\n' 2>/dev/null
    } | sort -u | grep -xF -f <(printf '%s\n' "$@")
}

# _job_session_files PID: what Open MPI's launcher PID left once it is gone:
# its session directory, and the vader segments of its jobs, named after each
# job's id (the job family in contact.txt plus the job's number, in hex).
_job_session_files() {
    local dir family job uid
    uid=$(id -u)
    for dir in "$job_tmp"/ompi.*."$uid"/pid."$1"; do
        [ -d "$dir" ] && [ ! -L "$dir" ] && [ -O "$dir" ] || continue
        echo "$dir"
        family=$(sed -n '1s/^\([0-9]*\)\.0;.*/\1/p' "$dir/contact.txt" 2>/dev/null)
        [[ $family =~ ^[0-9]+$ ]] || continue
        for job in "$dir"/[0-9]*; do
            job=${job##*/}
            [[ $job =~ ^[1-9][0-9]*$ ]] || continue
            printf '%s\n' /dev/shm/vader_segment.*."$uid"."$(printf '%x' $((family + job)))".*
        done
    done | grep -v '\*'
}

# _job_remove PATH...: removes the files that no live process holds, and the
# session directories; says what it removed.
_job_remove() {
    local path held removed=() shm=()
    mapfile -t shm < <(printf '%s\n' "$@" | grep '^/dev/shm/')
    held=$(_job_held "${shm[@]}")
    for path in "$@"; do
        if [ -d "$path" ]; then
            rm -rf -- "$path" && removed+=("$path")
            rmdir -- "${path%/*}" 2>/dev/null
        elif [ -e "$path" ] && ! grep -qxF -- "$path" <<<"$held"; then
            rm -f -- "$path" && removed+=("$path")
        fi
    done
    [ ${#removed[@]} -eq 0 ] || _job_say "removed what the job left: ${removed[*]}"
}

job_tidy() {
    local leader=$1 why=${2:-} left now files=() seen=" $1 " p round waited
    # Stopped first, so that none of them starts another process or makes
    # another file while the others are looked at.
    left=$(_job_members "$leader")
    for ((round = 0; round < 3; round++)); do
        [ -n "$left" ] || break
        kill -STOP $left 2>/dev/null
        for p in $left; do seen+="$p "; done
        mapfile -t -O "${#files[@]}" files < <(_job_files $left)
        now=$(_job_members "$leader")
        [ "$now" = "$left" ] && break
        left=$now
    done
    if [ -n "$left" ]; then
        [ -z "$why" ] || _job_say "$why: killing what is left of it on this host:" \
            "$(ps -o pid=,comm= -p "$(echo $left | tr ' ' ,)" | awk '{ printf "%s%s (%s)", sep, $2, $1; sep = ", " }')"
        kill -KILL $left 2>/dev/null
        for ((waited = 0; waited < 50; waited++)); do
            left=$(for p in $left; do _job_alive "$p" && echo "$p"; done)
            [ -n "$left" ] || break
            sleep 0.1
        done
    fi
    for p in $seen; do
        _job_alive "$p" || mapfile -t -O "${#files[@]}" files < <(_job_session_files "$p")
    done
    [ ${#files[@]} -eq 0 ] || mapfile -t files < <(printf '%s\n' "${files[@]}" | sort -u)
    [ ${#files[@]} -eq 0 ] || _job_remove "${files[@]}"
    return 0
}

job_end() {
    local leader=$1 grace=${2:-10} signal=${3:-TERM} waited why=""
    kill -s "$signal" "$leader" 2>/dev/null
    # The launcher's own clean-up: it ends once its ranks have, everywhere.
    for ((waited = 0; waited < grace * 10; waited++)); do
        _job_alive "$leader" || break
        sleep 0.1
    done
    _job_alive "$leader" && why="the job had not ended $grace s after SIG$signal"
    job_tidy "$leader" "$why"
}

job_guard() {
    local owner=$$ started paths=("$@") prev
    _job_started "$owner"
    started=$job_started
    job_mark="HEAT2D_JOB_${owner}_${started}=1"
    # shellcheck disable=SC2163 # the variable named in job_mark
    export "$job_mark"
    (
        trap - EXIT
        trap '' INT TERM HUP
        trap 'exit 0' USR1
        # A second's nap without a process: a read that times out on a
        # pipe of its own, which a signal cuts short.
        exec {nap}<> <(:)
        # A zombie owner has ended too (its parent has not reaped it yet).
        while _job_alive "$owner" && _job_started "$owner" && [ "$job_started" = "$started" ]; do
            read -r -t 1 -u "$nap"
        done
        # The owner is gone. Its jobs' launchers: the marked processes
        # outside its session whose parent is not one of them.
        local members tops p
        rm -rf -- "${paths[@]}"
        members=$(_job_members)
        [ -n "$members" ] || exit 0
        tops=$(ps -o pid=,ppid= -p "$(echo $members | tr ' ' ,)" |
            awk -v m=" $(echo $members) " 'index(m, " " $2 " ") == 0 { print $1 }')
        job_name="$job_name (after it was killed)"
        for p in $tops; do job_end "$p" 10; done
        job_tidy ""
    ) </dev/null >/dev/null &
    job_watcher=$!
    # An owner that exits ends its watcher first, which so does not outlive
    # it; the EXIT trap it had runs after that.
    prev=$(trap -p EXIT | sed "s/^trap -- //; s/ EXIT\$//")
    [ -n "$prev" ] && eval "prev=$prev"
    # shellcheck disable=SC2064
    trap "job_unguard; $prev" EXIT
}

# job_unguard: ends the watcher of job_guard, as the shell exits normally.
job_unguard() {
    [ -n "${job_watcher:-}" ] || return 0
    kill -USR1 "$job_watcher" 2>/dev/null
    wait "$job_watcher" 2>/dev/null
    job_watcher=""
}
