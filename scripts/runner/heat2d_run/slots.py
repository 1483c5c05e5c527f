"""The slots a job may fill: the physical cores this process may run on
(its affinity mask's CPUs grouped into cores by their hardware threads,
limited by its cgroup's CPU quota), the slots of a hostfile or host list
given to the launcher, or the tasks of the Slurm allocation it runs in."""

import math
import os
import re

from .text import Refusal, cpu_set, plural

SLURM_COUNTS = re.compile(r"^([0-9]+)(?:\(x([0-9]+)\))?$")


class Slots:
    """A count of slots (None: not known here) and where it comes from."""

    def __init__(self, count, source):
        self.count = count
        self.source = source

    def __repr__(self):
        return f"Slots({self.count!r}, {self.source!r})"


# --- this host's cores ---------------------------------------------------------


def physical_cores(cpus, sysfs="/sys/devices/system/cpu"):
    """The physical cores that CPUS touch, each the frozenset of its
    hardware threads (topology/thread_siblings_list; a CPU without that
    file is a core of its own)."""
    cores = set()
    for cpu in cpus:
        path = os.path.join(sysfs, f"cpu{cpu}", "topology", "thread_siblings_list")
        try:
            with open(path, encoding="ascii") as f:
                siblings = frozenset(cpu_set(f.read().strip()))
        except (OSError, UnicodeDecodeError):
            siblings = frozenset()
        cores.add(siblings if cpu in siblings else frozenset([cpu]))
    return cores


def _cgroup_paths(proc_cgroup):
    """(v2 path, v1 cpu path) of the process, from /proc/self/cgroup."""
    v2 = v1 = None
    try:
        with open(proc_cgroup, encoding="ascii", errors="replace") as f:
            for line in f:
                ident, controllers, path = (line.rstrip("\n").split(":", 2) + ["", ""])[:3]
                if ident == "0" and controllers == "":
                    v2 = path
                elif "cpu" in controllers.split(","):
                    v1 = path
    except OSError:
        pass
    return v2, v1


def _up_to_root(mount, path):
    """The cgroup directories from PATH's up to the mount's root."""
    parts = [p for p in (path or "").split("/") if p]
    return [os.path.join(mount, *parts[:k]) for k in range(len(parts), -1, -1)]


def _read(path):
    """The words of a cgroup file of numbers; None when it has none."""
    try:
        with open(path, encoding="ascii") as f:
            words = f.read().split()
    except (OSError, UnicodeDecodeError):
        return None
    return words if words and all(re.fullmatch(r"-?[0-9]+|max", w) for w in words) else None


def _v2_quota(directory):
    words = _read(os.path.join(directory, "cpu.max"))
    if not words or words[0] == "max" or len(words) < 2:
        return None
    quota, period = int(words[0]), int(words[1])
    return quota / period if period > 0 else None


def _v1_quota(directory):
    quota = _read(os.path.join(directory, "cpu.cfs_quota_us"))
    period = _read(os.path.join(directory, "cpu.cfs_period_us"))
    if not quota or not period or int(quota[0]) < 0 or int(period[0]) <= 0:
        return None
    return int(quota[0]) / int(period[0])


def cpu_quota(cgroup_root="/sys/fs/cgroup", proc_cgroup="/proc/self/cgroup"):
    """This process's CPU quota in cores, the smallest along its cgroup's
    path up to the root (v2 cpu.max, v1 cpu.cfs_quota_us over
    cpu.cfs_period_us); None when there is none."""
    v2, v1 = _cgroup_paths(proc_cgroup)
    quotas = []
    if v2 is not None:
        for mount in (cgroup_root, os.path.join(cgroup_root, "unified")):
            quotas += [q for d in _up_to_root(mount, v2) if (q := _v2_quota(d)) is not None]
    if v1 is not None:
        for mount in (os.path.join(cgroup_root, "cpu"), os.path.join(cgroup_root, "cpu,cpuacct")):
            quotas += [q for d in _up_to_root(mount, v1) if (q := _v1_quota(d)) is not None]
    return min(quotas) if quotas else None


def local_slots(cpus=None, sysfs="/sys/devices/system/cpu", cgroup_root="/sys/fs/cgroup",
                proc_cgroup="/proc/self/cgroup"):
    """The physical cores this process may run on, limited by its CPU
    quota rounded down."""
    cpus = os.sched_getaffinity(0) if cpus is None else cpus
    cores = physical_cores(cpus, sysfs)
    quota = cpu_quota(cgroup_root, proc_cgroup)
    source = (f"the physical cores this process may run on (its CPU affinity: "
              f"{plural(len(cpus), 'CPU')}, {plural(len(cores), 'core')}")
    count = len(cores)
    if quota is not None:
        source += f"; its cgroup's CPU quota: {quota:g} cores"
        count = min(count, math.floor(quota))
    return Slots(count, source + ")")


# --- hostfiles, host lists, Slurm ------------------------------------------------


def _hostfile_line_slots(words, hydra_kind):
    """The slots of one hostfile line's words, or None: as many as the
    host's cores (Open MPI's host without slots=)."""
    hydra = re.fullmatch(r"[^:]+:([0-9]+)", words[0])
    if hydra:
        return int(hydra.group(1))
    counts = [w.split("=", 1)[1] for key in ("slots=", "max_slots=") for w in words[1:]
              if w.startswith(key)]
    if counts:
        if not counts[0].isdigit():
            raise ValueError
        return int(counts[0])
    return 1 if hydra_kind else None


def hostfile_slots(path, hydra_kind):
    """Slots of a hostfile: Open MPI's "host slots=N" or Hydra's "host:N"
    lines. A host without a count has one slot for Hydra; for Open MPI it
    has as many as the host has cores, which only that host knows."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError as error:
        raise Refusal(f"hostfile {path}: {error.strerror}") from None
    total, hosts = 0, 0
    for line in lines:
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        hosts += 1
        try:
            slots = _hostfile_line_slots(words, hydra_kind)
        except ValueError:
            raise Refusal(f"hostfile {path}: '{line.strip()}' has no whole number of slots") \
                from None
        if slots is None:
            return Slots(None, f"hostfile {path} (a host without slots= has as many as its cores)")
        total += slots
    if hosts == 0:
        raise Refusal(f"hostfile {path} names no host")
    return Slots(total, f"slots of hostfile {path} ({plural(hosts, 'host')})")


def host_list_slots(hosts, hydra_kind):
    """Slots of a host list, "n1:16,n2:16" (--host, -H, Hydra's -hosts): a
    host without a count has one, but a lone one under Open MPI has as many
    as its cores, which only it knows."""
    entries = [h.strip() for h in hosts.split(",") if h.strip()]
    if not entries:
        raise Refusal(f"host list '{hosts}' names no host")
    total = 0
    for entry in entries:
        count = entry.partition(":")[2]
        if count and not count.isdigit():
            raise Refusal(f"host list '{hosts}': '{entry}' has no whole number of slots")
        if not count and len(entries) == 1 and not hydra_kind:
            return Slots(None, f"host list {hosts} (a lone host without a count has as many "
                               "as its cores)")
        total += int(count) if count else 1
    return Slots(total, f"slots of the host list {hosts}")


def slurm_slots(env):
    """Tasks of the Slurm allocation around us, "2(x3),1" = 7, or None."""
    counts = env.get("SLURM_TASKS_PER_NODE") or env.get("SLURM_JOB_CPUS_PER_NODE")
    if not env.get("SLURM_JOB_ID") or not counts:
        return None
    total = 0
    for part in counts.split(","):
        match = SLURM_COUNTS.fullmatch(part.strip())
        if not match:
            raise Refusal(f"SLURM_TASKS_PER_NODE={counts}: not a list of task counts")
        total += int(match.group(1)) * int(match.group(2) or 1)
    return Slots(total, f"the tasks of Slurm job {env['SLURM_JOB_ID']}")


def count_slots(hostfile, hosts, hydra_kind, env):
    """The slots for a job with these launcher options, in this environment."""
    if hostfile:
        return hostfile_slots(hostfile, hydra_kind)
    if hosts:
        return host_list_slots(hosts, hydra_kind)
    return slurm_slots(env) or local_slots()
