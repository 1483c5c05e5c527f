# shellcheck shell=bash
# Ranks inside the container image of scripts/suite/build-test-image, started by
# the host's launcher one container a rank (the hybrid model). Source it after
# tests/lib/check.sh, then:
#
#   image_open BUILD_DIR    finds the build tree's image (skips the test when
#                           it is not built), holds it against pruning while the
#                           test runs; sets image_dir and image.env's IMAGE,
#                           FLAVOUR, ...
#   podman_session          an image store of this test's own over the image's
#                           read-only one, with its state and locks under $work
#                           and the containers' cgroups under one parent
#   rank_command RUNTIME SLOTS
#                           sets rank_cmd: what the launcher starts for each
#                           rank, the program and its arguments to follow.
#                           RUNTIME: podman, ch-run (the image as a directory)
#                           or ch-sqfs (as a SquashFS file); SLOTS: ranks per
#                           host. Sets launch_opts, the launcher's own options
#                           that the runtime needs.
#   container_leftovers     prints what the jobs left: containers, mounts,
#                           cgroups, /dev/shm files (nothing when clean)
#   container_cleanup       removes all of it; runs on EXIT in any case
#
# Nothing goes to /var/lib/containers, /run or the default cgroups: podman and
# runc get their paths from the configuration made here. Every rank carries the
# job mark of check.sh, so that check.sh finds what a job left running, inside
# a container too.
image_dir=""
podman_dir=""
cgroup_parent=""
shm_dir=""
join_tag=""

image_open() {
    local reason
    if ! reason=$("$(dirname "${BASH_SOURCE[0]}")/../../scripts/suite/build-test-image" --check "$1"); then
        skip "$reason"
    fi
    image_dir=$reason
    # shellcheck source=/dev/null
    source "$image_dir/image.env"
    # A build of a newer image removes older ones only when it can take their
    # lock alone.
    exec 7<"$image_dir.lock"
    flock -s 7
    # shellcheck disable=SC2154 # work is check.sh's, sourced first
    join_tag="heat2d-ct.${work##*.}"
    trap 'container_cleanup; cleanup' EXIT
}

podman_session() {
    podman_dir="$work/podman"
    cgroup_parent="heat2d-ct.${work##*.}"
    mkdir -p "$podman_dir"
    cat >"$podman_dir/storage.conf" <<EOF
[storage]
driver = "overlay"
graphroot = "$podman_dir/graph"
runroot = "$podman_dir/run"
[storage.options]
additionalimagestores = ["$image_dir/store"]
EOF
    cat >"$podman_dir/containers.conf" <<EOF
[engine]
cgroup_manager = "cgroupfs"
runtime = "runc"
lock_type = "file"
tmp_dir = "$podman_dir/libpod"
events_logger = "none"
volume_path = "$podman_dir/volumes"
EOF
    export CONTAINERS_STORAGE_CONF="$podman_dir/storage.conf" CONTAINERS_CONF="$podman_dir/containers.conf"
    # The store made once, before the ranks' podman calls race to make it.
    podman images >/dev/null
}

rank_command() {
    local runtime=$1 slots=$2 nproc own=""
    launch_opts=()
    # The test's own directory, wherever TMPDIR puts it; /tmp is shared anyway.
    [[ $work == /tmp/* ]] || own=$work
    case $runtime in
    podman)
        [ -n "$podman_dir" ] || podman_session
        # runc cannot raise a limit above podman's own: podman's default of
        # 1048576 open files exceeds this machine's hard limit, and it runs
        # with at most 32768 processes itself (more is refused, and so is
        # its default when only the open files are set).
        nproc=$(ulimit -Hu)
        if [ "$nproc" = unlimited ] || [ "$nproc" -gt 32768 ]; then
            nproc=32768
        fi
        rank_cmd=(podman run --rm --network host --ipc host --pid host
            --ulimit "nofile=$(ulimit -Hn):$(ulimit -Hn)" --ulimit "nproc=$nproc:$nproc"
            --cgroups no-conmon --cgroup-parent "/$cgroup_parent" -v /tmp:/tmp
            ${own:+-v "$own:$own"} --env HEAT2D_JOB_MARK)
        if [ "$FLAVOUR" = openmpi ]; then
            rank_cmd+=(--env 'OMPI_*' --env 'PMIX_*')
        else
            # podman passes no open file to the container: Hydra's ranks
            # reach its PMI on a port instead of an inherited PMI_FD.
            rank_cmd+=(--env 'PMI_*' --env 'MPI_*' --env 'MPIR_*' --env 'UCX_*')
            # shellcheck disable=SC2034 # for the script that sources this file
            launch_opts=(-pmi-port)
        fi
        rank_cmd+=("$IMAGE")
        ;;
    ch-run | ch-sqfs)
        # One user namespace for the ranks of a host (--join): in namespaces
        # of their own, the ranks could not read each other's memory (CMA,
        # UCX's shared memory).
        # ch-run binds the host's $TMPDIR, when set, at the guest's /tmp, but
        # Open MPI tells its ranks the host path of the job's session
        # directory: under $TMPDIR the ranks would make theirs elsewhere
        # (which nobody removes) and miss PMIx's store. Without TMPDIR the
        # guest's /tmp is the host's, and every path under it the same.
        rank_cmd=(env -u TMPDIR ch-run --join --join-ct="$slots" --join-tag="$join_tag"
            ${own:+-b "$own"})
        if [ "$runtime" = ch-sqfs ]; then
            mkdir -p "$work/mnt"
            rank_cmd+=(-m "$work/mnt" "$image_dir/heat2d.sqfs" --)
        else
            rank_cmd+=("$image_dir/root" --)
        fi
        ;;
    *)
        echo "FAIL: unknown runtime '$runtime'"
        exit 1
        ;;
    esac
}

# container_shm_dir: a directory in /dev/shm for Open MPI's shared-memory
# segments (exported as its backing directory), so that the test sees what a
# job leaves there.
container_shm_dir() {
    shm_dir=$(mktemp -d /dev/shm/heat2d-ct.XXXXXX)
    export OMPI_MCA_btl_vader_backing_directory=$shm_dir
}

container_leftovers() {
    local line d
    if [ -n "$podman_dir" ]; then
        podman ps -a --format '{{.ID}} {{.Names}} {{.Status}}' 2>/dev/null | sed 's/^/container: /'
        for d in $(_container_cgroups); do
            # The parent that runc made stays; anything in it is left over.
            find "$d" -mindepth 1 -type d -printf 'cgroup: %p\n'
            [ -s "$d/cgroup.procs" ] && echo "cgroup with processes: $d"
        done
    fi
    grep -F -e "$work" -e "$image_dir/" /proc/self/mountinfo 2>/dev/null | awk '{ print "mount: " $5 }'
    [ -z "$shm_dir" ] || find "$shm_dir" -mindepth 1 -printf '/dev/shm file: %p\n' 2>/dev/null
    for line in /dev/shm/*"$join_tag"*; do
        [ -e "$line" ] && echo "/dev/shm file: $line"
    done
    return 0
}

# _container_cgroups: the cgroup directories named after this test's parent,
# one per controller (cgroup v1) or one (v2).
_container_cgroups() {
    [ -n "$cgroup_parent" ] || return 0
    find /sys/fs/cgroup -maxdepth 2 -type d -name "$cgroup_parent" 2>/dev/null
}

container_cleanup() {
    local d m
    if [ -n "$podman_dir" ] && [ -e "$podman_dir/storage.conf" ]; then
        podman rm -fa -t 0 >/dev/null 2>&1
        podman unmount -a >/dev/null 2>&1
    fi
    # Deepest first: whatever is mounted under the test's directory.
    while read -r m; do
        umount -l "$m" 2>/dev/null
    done < <(grep -F "$work" /proc/self/mountinfo 2>/dev/null | awk '{ print $5 }' | sort -r)
    for d in $(_container_cgroups); do
        find "$d" -depth -type d -exec rmdir {} + 2>/dev/null
    done
    [ -z "$shm_dir" ] || rm -rf "$shm_dir"
    [ -z "$join_tag" ] || rm -f /dev/shm/*"$join_tag"*
    [ -z "$podman_dir" ] || rm -rf "$podman_dir"
    return 0
}
