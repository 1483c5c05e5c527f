"""Whether the ranks of each host fit in its memory and its cgroup: before
the check, the grids alone for ranks that all run here; after it, the
check's own figures from every host."""

import collections
import os
import socket

from .text import mib

# A cgroup "limit" this large is none (cgroup v1 writes 2^63 rounded to pages).
NO_LIMIT = 1 << 60


def grid_bytes(ranks):
    """The two grids of a rank of heat2d at p = RANKS, by its own rule of
    rows: floor(10000 / p) + 3 rows of 10,000 doubles each, the quotient
    taken in the program's order (src/problem/run_parameters.cpp)."""
    nx = int((1.0 / ranks) / 1e-4)
    return 2 * (nx + 3) * 10000 * 8


def meminfo_available(path="/proc/meminfo"):
    try:
        with open(path, encoding="ascii") as f:
            for line in f:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return None


def _number(path):
    try:
        with open(path, encoding="ascii") as f:
            text = f.read().strip()
    except OSError:
        return None
    return int(text) if text.isdigit() else None


def own_cgroup_room(proc_cgroup="/proc/self/cgroup", root="/sys/fs/cgroup"):
    """(limit, usage) of this process's memory cgroup, v2 or v1; None for
    the limit where there is none."""
    with open(proc_cgroup, encoding="ascii") as f:
        entries = [line.rstrip("\n").split(":", 2) for line in f]
    for _, controllers, path in entries:
        if controllers == "":
            base, files = root, ("memory.max", "memory.current")
        elif "memory" in controllers.split(","):
            base, files = os.path.join(root, "memory"), ("memory.limit_in_bytes",
                                                         "memory.usage_in_bytes")
        else:
            continue
        # Inside a container the own path may not show: its root is the cgroup.
        for directory in (base + path, base):
            limit_file = os.path.join(directory, files[0])
            limit = _number(limit_file)
            if limit is not None or os.path.exists(limit_file):
                usage = _number(os.path.join(directory, files[1])) or 0
                return (limit if limit is not None and limit < NO_LIMIT else None), usage
    return None, 0


def local_facts(ranks):
    """The grids of RANKS ranks all on this host, against what it has."""
    limit, usage = own_cgroup_room()
    return [{"host": socket.gethostname(), "ranks": ranks, "bytes_per_rank": grid_bytes(ranks),
             "available_bytes": meminfo_available(),
             "cgroup_room_bytes": None if limit is None else limit - usage,
             "basis": "the grids alone, before the check"}]


def check_facts(check):
    """Per host of the check's ranks: what its ranks take, the least
    memory available and the least room left in a cgroup, as they saw it."""
    hosts = collections.OrderedDict()
    for info in check.get("rank_info") or []:
        h = hosts.setdefault(info.get("host", "?"), {"ranks": 0, "available": None, "cgroup": None})
        h["ranks"] += 1
        available = info.get("mem_available_bytes")
        if isinstance(available, int):
            h["available"] = available if h["available"] is None else min(h["available"], available)
        limit = info.get("cgroup_memory_limit_bytes")
        if isinstance(limit, int) and limit < NO_LIMIT:
            room = limit - (info.get("cgroup_memory_usage_bytes") or 0)
            h["cgroup"] = room if h["cgroup"] is None else min(h["cgroup"], room)
    per_rank = check.get("full_run_bytes_per_rank")
    return [{"host": host, "ranks": h["ranks"], "bytes_per_rank": per_rank,
             "available_bytes": h["available"], "cgroup_room_bytes": h["cgroup"],
             "basis": "the pre-run check's figures"} for host, h in hosts.items()]


def shortfalls(facts):
    """A line for each host whose ranks do not fit."""
    lines = []
    for f in facts:
        if not isinstance(f["bytes_per_rank"], int):
            continue
        need = f["ranks"] * f["bytes_per_rank"]
        for have, what in ((f["available_bytes"], "memory available"),
                           (f["cgroup_room_bytes"], "room left in its cgroup's limit")):
            if have is not None and need > have:
                lines.append(f"{f['host']}: {f['ranks']} rank(s) x {mib(f['bytes_per_rank'])} = "
                             f"{mib(need)} needed, {mib(have)} {what}")
    return lines
