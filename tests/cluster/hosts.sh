# Test hosts made of Linux namespaces, for running heat2d jobs across
# "machines" on one machine. Source it (bash), then:
#
#   cluster_up N          hosts h1..hN (2 to 4): each its own network, host
#                         name and mount namespace (own /tmp and /dev/shm),
#                         address 198.18.0.K/24 on its eth0, h1..hN in its
#                         /etc/hosts; all joined by one bridge in a namespace
#                         of their own ("the switch"). Installs cluster_down as
#                         a trap on EXIT, INT and TERM.
#   on_host K CMD...      runs CMD (argv as given, environment inherited) on
#                         host K, as the host's own process.
#   cluster_down          ends every process on the hosts and the switch and
#                         removes the namespaces, links and state.
#   cluster_processes     pids of all processes on the hosts other than the
#                         namespace holders (empty when idle); the switch's
#                         own (the link delays) are not counted.
#   cluster_wait_idle S   waits up to S seconds for cluster_processes to be
#                         empty; lists, kills and fails (status 1) otherwise.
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
# its state directory included.

CLUSTER_SUBNET=${CLUSTER_SUBNET:-198.18.0}
# Paths under /tmp or /dev/shm that the hosts must see as on a shared file
# system (a build tree or work directory there); other paths are shared as
# they are.
CLUSTER_SHARE=${CLUSTER_SHARE:-}
cluster_state=""
cluster_hosts=0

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
    local stat
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
    stat=${stat##*) }
    set -- $stat
    echo "$2"
}

# _cluster_holder NAME UNSHARE_FLAGS SETUP: starts a namespace holder that runs
# SETUP (sh) inside the new namespaces, then waits until the shell that made
# it ends, and on the way out kills every other process in its network
# namespace. Prints the holder's pid once SETUP is done.
_cluster_holder() {
    local name=$1 flags=$2 setup=$3 ready="$cluster_state/$1.ready" waited
    # shellcheck disable=SC2086
    setsid unshare $flags --fork --kill-child sh -c "
        set -e
        $setup
        set +e
        touch '$ready'
        me=\$(readlink /proc/self/ns/net)
        while kill -0 $$ 2>/dev/null && [ ! -e '$cluster_state/$name.stop' ]; do sleep 0.5; done
        for d in /proc/[0-9]*; do
            p=\${d#/proc/}
            [ \"\$p\" = \$\$ ] || [ \"\$p\" = \$PPID ] && continue
            [ \"\$(readlink \$d/ns/net 2>/dev/null)\" = \"\$me\" ] && kill -9 \$p 2>/dev/null
        done
        # With its shell gone, nothing will read the cluster's state again.
        kill -0 $$ 2>/dev/null || rm -rf '$cluster_state'
        exit 0
    " </dev/null >"$cluster_state/$name.log" 2>&1 &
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
    echo "$pid"
}

# _sw CMD...: a command in the switch's namespace.
_sw() { nsenter --target "$(cat "$cluster_state/switch.pid")" --net -- "$@"; }

cluster_up() {
    local n=$1 k j pid
    if [ "$n" -lt 2 ] || [ "$n" -gt 4 ]; then
        echo "cluster_up: 2 to 4 hosts, not $n" >&2
        return 1
    fi
    [ -z "$cluster_state" ] || cluster_down
    cluster_state=$(mktemp -d "${CLUSTER_STATE_ROOT:-/run}/heat2d-cluster.$$.XXXXXX") || return 1
    export CLUSTER_STATE=$cluster_state
    # The EXIT trap keeps the one the caller had (a work directory's removal).
    local prev
    prev=$(trap -p EXIT | sed "s/^trap -- //; s/ EXIT\$//")
    [ -n "$prev" ] && eval "prev=$prev"
    trap "cluster_down; $prev" EXIT
    trap 'cluster_down; trap - INT; kill -INT $$' INT
    trap 'cluster_down; trap - TERM; kill -TERM $$' TERM

    {
        echo "127.0.0.1 localhost"
        for ((k = 1; k <= n; k++)); do echo "$CLUSTER_SUBNET.$k h$k"; done
    } >"$cluster_state/hosts"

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
    nsenter --target "$(cat "$cluster_state/h$k.pid")" --net --uts --mount -- "$@"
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
        [ "$skip" -eq 1 ] || echo "$p"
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
    # The namespaces go with their last process, and with them every link,
    # address, bridge and tap device in them.
    rm -rf "$cluster_state"
    cluster_state=""
    cluster_hosts=0
}
