"""Where the job's ranks ran, from their meters' facts: whether every rank
had a physical core of its own. Cores, not CPUs: two hardware threads of
one core are one core (a rank's `cores` are the sibling lists of the
CPUs its mask touches)."""

import collections

from .text import cpu_set, cpu_text, plural


def crowded(sets):
    """Ranks (indices into SETS, each rank's cores) bound within fewer cores
    than they are, or None where every rank can have a core of its own.
    Each rank in turn takes a free core of its own, or one that an earlier
    rank can give up for another of its cores (a largest matching of ranks
    to cores); a rank that gets none, and the ranks whose cores it could
    reach that way, hold fewer cores than they are."""
    owner = {}

    def place(rank, seen):
        for core in sorted(sets[rank], key=lambda c: (c in owner, c)):
            if core not in seen:
                seen.add(core)
                if core not in owner or place(owner[core], seen):
                    owner[core] = rank
                    return True
        return False

    for rank in range(len(sets)):
        if not place(rank, set()):
            reached, todo = {rank}, [rank]
            while todo:
                for core in sets[todo.pop()]:
                    if owner[core] not in reached:
                        reached.add(owner[core])
                        todo.append(owner[core])
            return sorted(reached)
    return None


def core_key(siblings):
    """A core as a sortable key: the sorted tuple of its CPUs."""
    return tuple(sorted(cpu_set(siblings)))


def by_host(rank_facts):
    hosts = collections.OrderedDict()
    for facts in rank_facts:
        hosts.setdefault(facts.get("host") or "?", []).append(facts)
    return hosts


def _crowds(sets):
    """The sets of ranks bound within fewer cores than they are: each
    rank's own cores first; then, where none of them is crowded, any set
    of ranks (two bound to cores 0-1, two to 1-2: four on three)."""
    crowds = [[k for k, s in enumerate(sets) if s <= cores]
              for cores in sorted(set(sets), key=sorted)]
    crowds = [within for within in crowds
              if len(within) > len(frozenset().union(*(sets[k] for k in within)))]
    return crowds or [within for within in [crowded(sets)] if within]


def _crowd_text(host, ranks, cores, masks):
    cpus = set().union(*(set(core) for core in cores))
    text = (f"ranks {', '.join(map(str, ranks))} of {host} were bound to "
            f"{plural(len(cores), 'core')} ({cpu_text(cpus)})")
    apart = sum(len(m) for m in masks) == len(set().union(*masks))
    if apart:
        text += ": hardware threads of one core each, not cores of their own"
    return text


def host_faults(host, facts):
    """Where the ranks of one host had no core of their own."""
    sets = [frozenset(core_key(c) for c in (f.get("cores") or [])) for f in facts]
    union = frozenset().union(*sets)
    if len(facts) > len(union):
        cpus = set().union(*(set(core) for core in union))
        return [f"{host} ran {plural(len(facts), 'rank')} on {plural(len(union), 'core')} "
                f"({cpu_text(cpus)})"]
    faults = []
    for within in _crowds(sets):
        cores = frozenset().union(*(sets[k] for k in within))
        masks = [cpu_set(facts[k].get("cpus")) for k in within]
        faults.append(_crowd_text(host, [facts[k].get("rank") for k in within], cores, masks))
    return faults


def placement_faults(rank_facts):
    """Where ranks had no physical core to themselves: a host whose ranks'
    cores are fewer than its ranks, or a set of ranks bound within fewer
    cores than they are (two ranks on one core, or on two hardware threads
    of one, three on two...)."""
    faults = []
    for host, facts in by_host(rank_facts).items():
        faults += host_faults(host, facts)
    return faults
