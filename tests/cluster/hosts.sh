# shellcheck shell=bash
# Test hosts made of Linux namespaces, for running heat2d jobs across
# "machines" on one machine. Source it (bash), then:
#
#   cluster_up N [C]      hosts h1..hN (2 to 8): each its own network, host
#                         name and mount namespace (own /tmp and /dev/shm),
#                         address 198.18.0.K/24 on its eth0, h1..hN in its
#                         /etc/hosts; all joined by one bridge in a namespace
#                         of their own ("the switch"). With C > 0, each host
#                         has C cores of its own (see below); with C = 0, or
#                         without it, the hosts share all of the machine's.
#                         Installs cluster_down as a trap on EXIT, INT and
#                         TERM.
#   cluster_can_place N C status 0 when N hosts of C cores each can be had,
#                         with the reason otherwise on standard output.
#   on_host K CMD...      runs CMD (argv as given, environment inherited) on
#                         host K, as the host's own process, on its cores.
#   cluster_host_cpus K   the cores of host K (a cpu list, "4-5").
#   cluster_shared_cpus PLACEMENT
#                         reads the placement records of a job's ranks
#                         (tests/cluster/placement) and prints each core that
#                         ranks of two hosts may both run on; status 1 when
#                         there is one.
#   cluster_down          ends every process on the hosts and the switch and
#                         removes the namespaces, links and state.
#   cluster_processes     pids of all processes on the hosts other than the
#                         namespace holders (empty when idle); the switch's
#                         own (the link delays) and zombies (ended, not yet
#                         reaped) are not counted.
#   cluster_wait_idle S   waits up to S seconds for cluster_processes to be
#                         empty; lists, kills and fails (status 1) otherwise.
#   cluster_files_note    notes the files on every host's own /tmp and
#                         /dev/shm (its tmpfs; the shared paths bound into it
#                         are not looked into), before a job
#   cluster_files_left    after the job: the files that are new on a host
#                         since cluster_files_note, as "hK PATH" lines (an MPI
#                         library's shared-memory files, session directories),
#                         which it then removes
#   cluster_delay MS JIT  puts each host's link behind a vde2 wirefilter that
#                         delays every frame by MS ms ± JIT ms (uniform); a
#                         frame between two hosts crosses two such filters.
#   host_cut K / host_mend K
#                         drops (nftables, on the switch) / lets through again
#                         every frame to and from host K.
#
# tests/cluster/agent HOST CMD... starts commands on a host the way ssh would,
# for the MPI launchers. Nothing here sends traffic anywhere but between the
# hosts: their only addresses and routes are those of the test subnet, and the
# switch's bridge has no address at all.
#
# Processes are told apart by their network namespace: a process belongs to
# the cluster when its /proc/PID/ns/net is that of a host or of the switch.
# The functions work under the caller's set -e and pipefail as well.
#
# Each holder also watches the shell that made it, so that a harness killed
# outright (no trap runs) still leaves nothing behind within a second or two,
# its state directory and cpuset included.
#
# Cores: separate machines never share a core, but an MPI launcher that binds
# ranks (Open MPI binds each of 2 or fewer ranks to a core) places them as if
# each host had the machine to itself: every host's first rank on core 0,
# where busy-polling ranks of two hosts take turns at the scheduler's tick.
# So each host gets cores of its own: a cpuset cgroup (v1 or v2) when the
# machine lets us make one, which nothing inside can leave, else the CPU
# affinity of everything started on the host, which the MPI libraries read as
# the host's processors. Every process enters the host through on_host or the
# agent and so gets them; host K takes the K-th C cores of the pool
# (_cluster_pool: CLUSTER_CPUS, or those CTest holds for the test).

CLUSTER_SUBNET=${CLUSTER_SUBNET:-198.18.0}
# Paths under /tmp or /dev/shm that the hosts must see as on a shared file
# system (a build tree or work directory there); other paths are shared as
# they are.
CLUSTER_SHARE=${CLUSTER_SHARE:-}
cluster_state=""
cluster_hosts=0
CLUSTER_MAX_HOSTS=8

# cluster_can_run: status 0 when this machine can make the namespaces, with
# the reason otherwise on standard output.
cluster_can_run() {
    local tool
    if [ "$(id -u)" -ne 0 ]; then
        echo "not root: making network and mount namespaces needs root"
        return 1
    fi
    for tool in unshare nsenter ip nft vde_switch wirefilter; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "no $tool (scripts/install-deps installs it)"
            return 1
        fi
    done
    if ! timeout 10 unshare --net --uts --mount --fork sh -c \
        'hostname probe && mount -t tmpfs tmpfs /tmp && ip link add t0 type veth peer name t1 &&
         ip link add b0 type bridge && ip tuntap add t2 mode tap' >/dev/null 2>&1; then
        echo "this machine cannot make network namespaces with veth, bridge and tap links"
        return 1
    fi
    return 0
}

# _cluster_ns_of PID: the network namespace link of a process ("net:[N]").
_cluster_ns_of() { readlink "/proc/$1/ns/net" 2>/dev/null; }

# _cluster_ppid PID: the parent's pid.
_cluster_ppid() {
    local stat ppid
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
    stat=${stat##*) }
    read -r _ ppid _ <<<"$stat"
    echo "$ppid"
}

# _cluster_cpu_expand LIST: the cores of a cpu list ("0-2,5") one by one,
# "0 1 2 5".
_cluster_cpu_expand() {
    local part parts range out=()
    IFS=, read -r -a parts <<<"$1"
    for part in "${parts[@]}"; do
        if [[ $part =~ ^([0-9]+)-([0-9]+)$ ]]; then
            mapfile -t range < <(seq "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}")
            out+=("${range[@]}")
        elif [[ $part =~ ^[0-9]+$ ]]; then
            out+=("$part")
        fi
    done
    echo "${out[*]}"
}

# _cluster_pool: the cores the hosts are cut from, one by one: CLUSTER_CPUS,
# else the cores CTest holds for this test alone (its resource groups of
# "cpus", "id:N,slots:1" each), else all this shell may run on.
_cluster_pool() {
    local g var ids=()
    if [ -n "${CLUSTER_CPUS:-}" ]; then
        _cluster_cpu_expand "$CLUSTER_CPUS"
    elif [ -n "${CTEST_RESOURCE_GROUP_COUNT:-}" ]; then
        for ((g = 0; g < CTEST_RESOURCE_GROUP_COUNT; g++)); do
            var=CTEST_RESOURCE_GROUP_${g}_CPUS
            [[ ${!var:-} =~ id:([0-9]+) ]] && ids+=("${BASH_REMATCH[1]}")
        done
        printf '%s\n' "${ids[@]}" | sort -n | paste -sd' '
    else
        _cluster_cpu_expand "$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)"
    fi
}

cluster_can_place() {
    local n=$1 c=$2 pool
    [ "$c" -eq 0 ] && return 0
    read -r -a pool <<<"$(_cluster_pool)"
    if [ $((n * c)) -gt ${#pool[@]} ]; then
        echo "$n hosts of $c core(s) each need $((n * c)) cores of their own; there are ${#pool[@]} here"
        return 1
    fi
    if ! command -v taskset >/dev/null 2>&1; then
        echo "no taskset (util-linux) to give the hosts their cores"
        return 1
    fi
    return 0
}

# _cluster_cpuset_parent: the directory under which a cpuset cgroup for a
# host can be made (this shell's own cpuset cgroup, v1, or the v2 root with
# the cpuset controller), with "v1" or "v2" before it; nothing when there is
# none that we may write.
_cluster_cpuset_parent() {
    local dir rel
    dir=$(awk '$3 == "cgroup" && $4 ~ /(^|,)cpuset(,|$)/ { print $2; exit }' /proc/mounts)
    if [ -n "$dir" ]; then
        rel=$(awk -F: '$2 ~ /(^|,)cpuset(,|$)/ { print $3; exit }' /proc/self/cgroup)
        dir=$dir${rel%/}
        [ -w "$dir/cgroup.procs" ] && [ -r "$dir/cpuset.mems" ] && echo "v1 $dir"
        return 0
    fi
    # cgroup v2: only at the root, where processes and controllers may mix,
    # and only when the machine hands the cpuset controller down already
    # (turning it on would change the machine's cgroups beyond ours).
    dir=$(awk '$3 == "cgroup2" { print $2; exit }' /proc/mounts)
    if [ -n "$dir" ] && grep -qw cpuset "$dir/cgroup.subtree_control" 2>/dev/null; then
        echo "v2 $dir"
    fi
    return 0
}

# _cluster_give_cpus NAME CPUS: makes NAME's cpuset cgroup with CPUS when the
# machine allows it and notes the cores and the cgroup in the state.
_cluster_give_cpus() {
    local name=$1 cpus=$2 kind parent cg
    echo "$cpus" >"$cluster_state/$name.cpus"
    read -r kind parent < <(_cluster_cpuset_parent) || return 0
    cg="$parent/heat2d-cluster.${cluster_state##*.}.$$.$name"
    mkdir "$cg" 2>/dev/null || return 0
    if { [ "$kind" = v2 ] || cat "$parent/cpuset.mems" >"$cg/cpuset.mems"; } &&
        echo "$cpus" >"$cg/cpuset.cpus" 2>/dev/null; then
        echo "$cg" >"$cluster_state/$name.cgroup"
    else
        rmdir "$cg"
    fi
}

# _cluster_join_cmd NAME: shell words that move the shell running them (and
# so all it starts) onto NAME's cores, into its cpuset and its affinity, each
# followed by "&&"; nothing for a host without cores of its own. The hosts
# have a /sys of their own, without the machine's cgroups: the cpuset is
# reached through the switch holder's root, which is the machine's.
_cluster_join_cmd() {
    local f="$cluster_state/$1" via=""
    [ -e "$cluster_state/switch.pid" ] && via="/proc/$(cat "$cluster_state/switch.pid")/root"
    [ ! -e "$f.cgroup" ] || printf "echo \$\$ >'%s/cgroup.procs' && " "$via$(cat "$f.cgroup")"
    [ ! -e "$f.cpus" ] || printf "taskset -pc '%s' \$\$ >/dev/null && " "$(cat "$f.cpus")"
}

# _cluster_drop_cpus NAME: removes NAME's cpuset cgroup, once the processes
# in it are gone (up to 5 s).
_cluster_drop_cpus() {
    local f="$cluster_state/$1.cgroup" cg tries
    [ -e "$f" ] || return 0
    cg=$(cat "$f")
    for ((tries = 0; tries < 50; tries++)); do
        [ -d "$cg" ] || break
        rmdir "$cg" 2>/dev/null && break
        sleep 0.1
    done
    rm -f "$f"
}

cluster_host_cpus() { cat "$cluster_state/h$1.cpus" 2>/dev/null || echo "all"; }

# _cluster_holder NAME UNSHARE_FLAGS SETUP: starts a namespace holder that runs
# SETUP (sh) inside the new namespaces, on NAME's cores when it has its own,
# then waits until the shell that made it ends, and on the way out kills every
# other process in its network namespace. Prints the holder's pid (the
# unshare process, which is in the namespaces) once SETUP is done. A shell
# outside the namespaces waits for the holder and then removes its cpuset:
# the holder, inside it, cannot.
_cluster_holder() {
    local name=$1 flags=$2 setup=$3 ready="$cluster_state/$1.ready" waited drop=""
    [ -e "$cluster_state/$name.cgroup" ] && drop=$(cat "$cluster_state/$name.cgroup")
    cat >"$cluster_state/$name.sh" <<EOF
set -e
$(_cluster_join_cmd "$name") :
$setup
set +e
echo \$PPID >'$cluster_state/$name.holder'
touch '$ready'
me=\$(readlink /proc/self/ns/net)
while kill -0 $$ 2>/dev/null && [ ! -e '$cluster_state/$name.stop' ]; do sleep 0.5; done
for d in /proc/[0-9]*; do
    p=\${d#/proc/}
    [ "\$p" = \$\$ ] || [ "\$p" = \$PPID ] && continue
    [ "\$(readlink \$d/ns/net 2>/dev/null)" = "\$me" ] && kill -9 \$p 2>/dev/null
done
# With its shell gone, nothing will read the cluster's state again.
kill -0 $$ 2>/dev/null || rm -rf '$cluster_state'
exit 0
EOF
    # shellcheck disable=SC2086 # split on purpose: a list of words
    setsid sh -c "unshare $flags --fork --kill-child sh '$cluster_state/$name.sh'
        [ -z '$drop' ] || for i in \$(seq 50); do rmdir '$drop' 2>/dev/null && break; sleep 0.1; done" \
        </dev/null >"$cluster_state/$name.log" 2>&1 &
    local pid=$!
    for ((waited = 0; waited < 100; waited++)); do
        [ -e "$ready" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -e "$ready" ]; then
        echo "cluster: $name did not come up:" >&2
        cat "$cluster_state/$name.log" >&2
        return 1
    fi
    cat "$cluster_state/$name.holder"
}

# _sw CMD...: a command in the switch's namespace.
_sw() {
    sh -c "$(_cluster_join_cmd switch) exec nsenter --target \"\$0\" --net -- \"\$@\"" \
        "$(cat "$cluster_state/switch.pid")" "$@"
}

cluster_up() {
    local n=$1 cores=${2:-0} k j pid reason pool
    if [ "$n" -lt 2 ] || [ "$n" -gt "$CLUSTER_MAX_HOSTS" ]; then
        echo "cluster_up: 2 to $CLUSTER_MAX_HOSTS hosts, not $n" >&2
        return 1
    fi
    if ! reason=$(cluster_can_place "$n" "$cores"); then
        echo "cluster_up: $reason" >&2
        return 1
    fi
    [ -z "$cluster_state" ] || cluster_down
    cluster_state=$(mktemp -d "${CLUSTER_STATE_ROOT:-/run}/heat2d-cluster.$$.XXXXXX") || return 1
    export CLUSTER_STATE=$cluster_state
    # The EXIT trap keeps the one the caller had (a work directory's removal).
    local prev
    prev=$(trap -p EXIT | sed "s/^trap -- //; s/ EXIT\$//")
    [ -n "$prev" ] && eval "prev=$prev"
    # shellcheck disable=SC2064 # the caller's handler as it is now
    trap "cluster_down; $prev" EXIT
    trap 'cluster_down; trap - INT; kill -INT $$' INT
    trap 'cluster_down; trap - TERM; kill -TERM $$' TERM

    {
        echo "127.0.0.1 localhost"
        for ((k = 1; k <= n; k++)); do echo "$CLUSTER_SUBNET.$k h$k"; done
    } >"$cluster_state/hosts"
    # Host K takes the K-th C cores of the pool; the switch (the link delays'
    # processes), the rest, if any are left.
    if [ "$cores" -gt 0 ]; then
        read -r -a pool <<<"$(_cluster_pool)"
        for ((k = 1; k <= n; k++)); do
            _cluster_give_cpus "h$k" "$(echo "${pool[@]:$(((k - 1) * cores)):$cores}" | tr ' ' ,)"
        done
        [ ${#pool[@]} -gt $((n * cores)) ] &&
            echo "${pool[@]:$((n * cores))}" | tr ' ' , >"$cluster_state/switch.cpus"
    fi

    pid=$(_cluster_holder switch "--net" "ip link set lo up
        ip link add br0 type bridge
        ip link set br0 up") || return 1
    echo "$pid" >"$cluster_state/switch.pid"

    for ((k = 1; k <= n; k++)); do
        # The host's own /tmp and /dev/shm, a /sys that shows its own network
        # devices, and a boot id of its own: UCX (MPICH's transport) takes
        # processes of one boot id for processes of one machine and would
        # trade between hosts through shared memory instead of the network; paths of CLUSTER_SHARE under them
        # are bound back in from the machine's /tmp first.
        local share="" p
        for p in $CLUSTER_SHARE; do
            case $p in
            /tmp/* | /dev/shm/*)
                share+="mkdir -p '$p'; mount --bind '$cluster_state/h$k.root$p' '$p'
                "
                ;;
            esac
        done
        pid=$(_cluster_holder "h$k" "--net --uts --mount" "
            hostname h$k
            mkdir -p '$cluster_state/h$k.root/tmp' '$cluster_state/h$k.root/dev/shm'
            mount --bind /tmp '$cluster_state/h$k.root/tmp'
            mount --bind /dev/shm '$cluster_state/h$k.root/dev/shm'
            mount -t tmpfs -o mode=1777 tmpfs /tmp
            mount -t tmpfs -o mode=1777 tmpfs /dev/shm
            $share
            umount '$cluster_state/h$k.root/tmp' '$cluster_state/h$k.root/dev/shm'
            mount --bind '$cluster_state/hosts' /etc/hosts
            mount -t sysfs sysfs /sys
            cat /proc/sys/kernel/random/uuid >'$cluster_state/h$k.boot_id'
            mount --bind '$cluster_state/h$k.boot_id' /proc/sys/kernel/random/boot_id
            ip link set lo up") || return 1
        echo "$pid" >"$cluster_state/h$k.pid"
        _sw ip link add "h$k" type veth peer name eth0 netns "$pid" || return 1
        _sw ip link set "h$k" master br0 up || return 1
        on_host "$k" ip addr add "$CLUSTER_SUBNET.$k/24" dev eth0 || return 1
        on_host "$k" ip link set eth0 up || return 1
    done
    cluster_hosts=$n
    # Static neighbour entries: no ARP traffic, also once a link is delayed.
    local mac
    for ((k = 1; k <= n; k++)); do
        mac=$(on_host "$k" ip -o link show eth0 | sed -n 's/.*link\/ether \([0-9a-f:]*\).*/\1/p')
        for ((j = 1; j <= n; j++)); do
            [ "$j" -eq "$k" ] && continue
            on_host "$j" ip neigh replace "$CLUSTER_SUBNET.$k" lladdr "$mac" dev eth0 nud permanent ||
                return 1
        done
    done
    # Every host reaches every other before anything runs on them (a new link
    # takes a moment to carry frames).
    for ((k = 1; k <= n; k++)); do
        for ((j = 1; j <= n; j++)); do
            [ "$j" -eq "$k" ] || _cluster_reaches "$k" "$j" || return 1
        done
    done
}

# _cluster_reaches K J: waits up to 10 s until host K reaches host J (a
# connection to a closed port of J is refused).
_cluster_reaches() {
    local tries out
    for ((tries = 0; tries < 50; tries++)); do
        out=$(on_host "$1" timeout 2 bash -c "exec 3<>/dev/tcp/$CLUSTER_SUBNET.$2/1" 2>&1 || true)
        [[ $out == *"Connection refused"* ]] && return 0
        sleep 0.2
    done
    echo "cluster: h$1 cannot reach h$2" >&2
    return 1
}

on_host() {
    local k=$1
    shift
    _cluster_enter "$k" -- "$@"
}

# _cluster_enter K [NSENTER OPTIONS] -- CMD...: CMD in host K's namespaces
# and on its cores (on_host, and the agent with options of its own).
_cluster_enter() {
    local k=$1
    shift
    sh -c "$(_cluster_join_cmd "h$k") exec nsenter --target \"\$0\" --net --uts --mount \"\$@\"" \
        "$(cat "$cluster_state/h$k.pid")" "$@"
}

cluster_processes() {
    [ -n "$cluster_state" ] || return 0
    local f nss=() holders=() d p ns
    for f in "$cluster_state"/h*.pid; do
        [ -e "$f" ] || continue
        p=$(cat "$f")
        holders+=("$p")
        ns=$(_cluster_ns_of "$p") && nss+=("$ns")
    done
    [ ${#nss[@]} -eq 0 ] && return 0
    # One find for all processes' namespaces (a readlink each would take a
    # second on a busy machine).
    while read -r d ns; do
        [[ " ${nss[*]} " == *" $ns "* ]] || continue
        p=${d#/proc/}
        p=${p%%/*}
        # The holders: the unshare process, its shell and the shell's sleeps.
        local h skip=0 up=$p depth
        for ((depth = 0; depth < 3; depth++)); do
            for h in "${holders[@]}"; do
                [ "$up" = "$h" ] && skip=1
            done
            [ "$skip" -eq 1 ] && break
            up=$(_cluster_ppid "$up") || break
        done
        [ "$skip" -eq 1 ] && continue
        # A zombie has ended: only its parent's wait is missing (the
        # machine's init reaps orphans now and then, not at once).
        local stat=""
        read -r stat 2>/dev/null <"/proc/$p/stat" || continue
        stat=${stat##*) }
        [[ $stat == [ZX]* ]] || echo "$p"
    done < <(find /proc/[0-9]*/ns/net -maxdepth 0 -printf '%p %l\n' 2>/dev/null)
}

# wait_for_none SECONDS COMMAND...: runs COMMAND every 0.2 s until it prints
# nothing or SECONDS have passed; what it printed last is left in the
# caller's $left. Fails when that is not nothing.
wait_for_none() {
    local limit=$1 start=$SECONDS
    shift
    while left=$("$@") && [ -n "$left" ] && [ $((SECONDS - start)) -lt "$limit" ]; do
        sleep 0.2
    done
    [ -z "$left" ]
}

cluster_wait_idle() {
    local left
    wait_for_none "$1" cluster_processes && return 0
    echo "left running on the hosts:"
    ps -o pid,args -p "$(echo "$left" | paste -sd,)"
    local p
    for p in $left; do kill -9 "$p" 2>/dev/null || true; done
    return 1
}

# _cluster_files K: the files of host K's own /tmp and /dev/shm, two levels
# deep (Open MPI's session directory is /tmp/ompi.HOST.UID/pid.PID), sorted.
_cluster_files() {
    on_host "$1" find /tmp /dev/shm -xdev -mindepth 1 -maxdepth 2 2>/dev/null | sort
}

cluster_files_note() {
    local k
    for ((k = 1; k <= cluster_hosts; k++)); do
        _cluster_files "$k" >"$cluster_state/h$k.files"
    done
}

cluster_files_left() {
    local k new
    for ((k = 1; k <= cluster_hosts; k++)); do
        new=$(_cluster_files "$k" | comm -13 "$cluster_state/h$k.files" -)
        [ -n "$new" ] || continue
        # shellcheck disable=SC2001 # the host's name before every line
        echo "$new" | sed "s/^/h$k /"
        # shellcheck disable=SC2086 # split on purpose: a list of words
        on_host "$k" rm -rf -- $new
    done
}

cluster_delay() {
    local ms=$1 jitter=$2 k dir
    for ((k = 1; k <= cluster_hosts; k++)); do
        dir="$cluster_state/vde.h$k"
        mkdir -p "$dir" || return 1
        _sw ip link set "h$k" nomaster || return 1
        _sw ip link add "l$k" type bridge || return 1
        _sw ip tuntap add "a$k" mode tap || return 1
        _sw ip tuntap add "b$k" mode tap || return 1
        _sw ip link set "h$k" master "l$k" || return 1
        _sw ip link set "a$k" master "l$k" up || return 1
        _sw ip link set "b$k" master br0 up || return 1
        _sw ip link set "l$k" up || return 1
        # wirefilter reads commands on its standard input, which must stay
        # open; dpipe is not used, as it damages frames.
        _sw vde_switch --daemon --hub --tap "a$k" --sock "$dir/sw" </dev/null \
            >"$dir/switch.log" 2>&1 || return 1
        _sw setsid -f sh -c "sleep infinity | wirefilter -v '$dir/sw:tap://b$k' -d '$ms+${jitter}U'" \
            </dev/null >"$dir/wirefilter.log" 2>&1 || return 1
    done
    # Wait until frames pass: each host reaches the next one.
    for ((k = 1; k <= cluster_hosts; k++)); do
        _cluster_reaches "$k" $((k % cluster_hosts + 1)) || return 1
    done
}

host_cut() {
    local k=$1
    _sw nft add table bridge cut || return 1
    _sw nft add chain bridge cut forward '{ type filter hook forward priority 0; }' || return 1
    # On the port where the host's frames enter the switch's bridge: its veth,
    # or its tap once the links are delayed.
    local port="h$k"
    [ -d "$cluster_state/vde.h$k" ] && port="b$k"
    _sw nft add rule bridge cut forward iifname "$port" drop comment "\"h$k\"" &&
        _sw nft add rule bridge cut forward oifname "$port" drop comment "\"h$k\""
}

host_mend() {
    local k=$1 handle
    for handle in $(_sw nft -a list chain bridge cut forward 2>/dev/null |
        sed -n "s/.*comment \"h$k\" # handle \([0-9]*\)/\1/p"); do
        _sw nft delete rule bridge cut forward handle "$handle"
    done
}

cluster_down() {
    [ -n "$cluster_state" ] || return 0
    local f p waited
    # The holders kill everything in their namespaces on the way out.
    for f in "$cluster_state"/*.pid; do
        [ -e "$f" ] || continue
        touch "${f%.pid}.stop"
    done
    for f in "$cluster_state"/*.pid; do
        [ -e "$f" ] || continue
        p=$(cat "$f")
        for ((waited = 0; waited < 50; waited++)); do
            kill -0 "$p" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$p" 2>/dev/null || true
    done
    # Whatever outlived its holder (nothing, normally).
    for p in $(cluster_processes); do kill -9 "$p" 2>/dev/null || true; done
    # The cpusets, empty now (the shell that waited for each holder may have
    # removed them already).
    for f in "$cluster_state"/*.cgroup; do
        [ -e "$f" ] || continue
        f=${f##*/}
        _cluster_drop_cpus "${f%.cgroup}"
    done
    # The namespaces go with their last process, and with them every link,
    # address, bridge and tap device in them.
    rm -rf "$cluster_state"
    cluster_state=""
    cluster_hosts=0
}

cluster_shared_cpus() {
    local f host pid cpus c
    declare -A owner=()
    local shared_cores=()
    for f in "$@"; do
        read -r host pid cpus <"$f" || continue
        for c in $(_cluster_cpu_expand "$cpus"); do
            if [ -z "${owner[$c]:-}" ]; then
                owner[$c]=$host
            elif [[ " ${owner[$c]} " != *" $host "* ]]; then
                owner[$c]+=" $host"
                shared_cores+=("$c")
            fi
        done
    done
    [ ${#shared_cores[@]} -eq 0 ] && return 0
    for c in $(printf '%s\n' "${shared_cores[@]}" | sort -nu); do
        echo "core $c: ranks of ${owner[$c]// /, }"
    done
    return 1
}
