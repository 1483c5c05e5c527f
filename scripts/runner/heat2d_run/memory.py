"""Whether the ranks of each host fit in its memory and its cgroup, as the
pre-run check judged it from what its ranks saw (heat2d-probe's record,
"memory": per host, the need of its ranks against the least memory
available and the least room left under a cgroup's limit, and the
figures it falls short of). The runner only reads and says it; a run whose
ranks do not fit stops before the estimate."""

from .text import mib

BASIS = "the pre-run check's figures"

# The check's name of each figure, and the runner's.
FIGURES = {"available_bytes": "memory available",
           "cgroup_room_bytes": "room left in its cgroup's limit"}


def hosts(check):
    """The check's verdict for each host, as the run's record keeps it;
    None when the record has none."""
    verdicts = check.get("memory")
    if not isinstance(verdicts, list):
        return None
    return [dict(h, basis=BASIS) for h in verdicts]


def shortfalls(verdicts):
    """A line for each host and each figure its ranks' need exceeds."""
    return [f"{h['host']}: {h['ranks']} rank(s) x {mib(h['bytes_per_rank'])} = "
            f"{mib(h['needed_bytes'])} needed, {mib(h[figure])} {FIGURES[figure]}"
            for h in verdicts for figure in h.get("short_of") or []]
