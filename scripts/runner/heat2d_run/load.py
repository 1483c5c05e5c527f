"""The other work on the job's cores, host by host, from the job's rank
meters: each meter counts the busy and steal time of the CPUs of its mask
over its run (/proc/stat) and the CPU time of its rank; what the masks
were busy with beyond the ranks' own time is someone else's. And, on the
launching host, the work beside the job's cores, which slows the job too
(the memory bus, the shared caches) but takes none of its cores."""

from .placement import by_host
from .text import cpu_set, cpu_text

# Other work and steal over the job that make a busy machine: the system's
# own daemons and the launcher take a few per cent of a core at the most
# (heat2d-bench judges its estimate's sample by the same margin, and the
# runner reads its judgement as it gives it).
BUSY_MARGIN_CORES = 0.5


def busy(cores):
    """Whether CORES of other work or steal (None: not known) make a busy
    machine."""
    return (cores or 0) > BUSY_MARGIN_CORES


def _total(values):
    return None if any(v is None for v in values) else sum(values)


def host_load(facts):
    """One host's load over the job from its ranks' FACTS."""
    masks = {}
    for f in facts:
        # Ranks bound to the same mask each counted its busy time: once.
        mask = f.get("cpus") or ""
        busiest = masks.get(mask, {}).get("busy_seconds") or 0
        if mask not in masks or (f.get("busy_seconds") or 0) > busiest:
            masks[mask] = f
    busy = _total([m.get("busy_seconds") for m in masks.values()])
    steal = _total([m.get("steal_seconds") for m in masks.values()])
    own = _total([f.get("cpu_seconds") for f in facts])
    elapsed = max((f.get("elapsed_seconds") or 0 for f in facts), default=0)
    cpus = set().union(*(cpu_set(m) for m in masks))
    known = None not in (busy, own, steal) and elapsed > 0
    return {
        "ranks": len(facts), "job_cpus": cpu_text(cpus), "elapsed_seconds": round(elapsed, 3),
        "busy_seconds": busy, "rank_cpu_seconds": own, "steal_seconds": steal,
        "other_cores": round(max(busy - own, 0.0) / elapsed, 3) if known else None,
        "steal_cores": round(steal / elapsed, 3) if known else None,
    }


def job_load(rank_facts):
    """host -> its load over the job."""
    return {host: host_load(facts) for host, facts in by_host(rank_facts).items()}


def stat_ticks(path="/proc/stat"):
    """(busy, steal) ticks of the whole machine: busy being user, nice,
    system, irq and softirq, as the meters count them."""
    try:
        with open(path, encoding="ascii") as f:
            fields = f.readline().split()
    except OSError:
        return None
    if len(fields) < 9 or fields[0] != "cpu":
        return None
    user, nice, system, _idle, _iowait, irq, softirq, steal = map(int, fields[1:9])
    return user + nice + system + irq + softirq, steal


def beside_job(start, end, seconds, here_load, clock_ticks):
    """The launching host's work beside the job's cores over SECONDS, from
    its /proc/stat at START and END, less the busy time on the job's cores
    there (HERE_LOAD, None when no rank ran here)."""
    if start is None or end is None or seconds <= 0:
        return {"other_cores": None, "steal_cores": None}
    busy = (end[0] - start[0]) / clock_ticks
    on_job = (here_load or {}).get("busy_seconds") or 0
    return {"other_cores": round(max(busy - on_job, 0.0) / seconds, 3),
            "steal_cores": round((end[1] - start[1]) / clock_ticks / seconds, 3)}
