"""The slots a job may fill: the physical cores this process may run on
(its affinity mask's CPUs grouped into cores by their hardware threads,
limited by its cgroup's CPU quota, as rank-meter --facts reads them), the
slots of a hostfile or host list given to the launcher, or the tasks of
the Slurm allocation it runs in."""

import math
import re
import subprocess

from .readers import meter_facts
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


def place_facts(meter):
    """This process's place as rank-meter --facts tells it: its CPUs, the
    physical cores behind them (hardware threads of one core are one), its
    cgroup's CPU quota and its host, read by the same code as the meters'
    and the check's facts of each rank."""
    try:
        done = subprocess.run([meter, "--facts"], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as error:
        raise Refusal(f"{meter} --facts: {getattr(error, 'strerror', None) or error}", 1) \
            from None
    facts = meter_facts(done.stdout) if done.returncode == 0 else None
    if facts is None:
        said = done.stderr.strip().splitlines()[-1:] or ["nothing said"]
        raise Refusal(f"{meter} --facts gave no facts of this host (status {done.returncode}: "
                      f"{said[0]}): the slots here are not known", 1)
    return facts


def place_slots(facts):
    """The physical cores of a place (rank-meter --facts'), limited by its
    CPU quota rounded down."""
    cpus, cores = cpu_set(facts.get("cpus")), facts.get("cores") or []
    quota = facts.get("cpu_quota_cores")
    source = (f"the physical cores this process may run on (its CPU affinity: "
              f"{plural(len(cpus), 'CPU')}, {plural(len(cores), 'core')}")
    count = len(cores)
    if quota is not None:
        source += f"; its cgroup's CPU quota: {quota:g} cores"
        count = min(count, math.floor(quota))
    return Slots(count, source + ")")


def local_slots(meter):
    """The slots of this host, from the facts of the rank-meter at METER."""
    return place_slots(place_facts(meter))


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


def count_slots(hostfile, hosts, hydra_kind, env, meter):
    """The slots for a job with these launcher options, in this environment;
    on this host, from the rank-meter at METER."""
    if hostfile:
        return hostfile_slots(hostfile, hydra_kind)
    if hosts:
        return host_list_slots(hosts, hydra_kind)
    return slurm_slots(env) or local_slots(meter)
