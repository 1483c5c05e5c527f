"""The estimate of the full run from a minute of heat2d-bench at the job's
rank count: setup + 999,999 x the mean pass after the trim of rare
stalls, the spread over the sample's quarters, the floor no real run can
come near (half of 999,999 passes over the largest block at the fastest
in-cache time per cell), what made it slow (the bench's own judgement of
a busy machine and of its steal, read as it gives them), and how far such
estimates held on a machine of the same kind before (the kept runs and
the results file)."""

import collections
import time

from . import records
from .records import duration

KEYS = {"seconds": "full_run_seconds_estimate", "low_seconds": "full_run_seconds_low",
        "high_seconds": "full_run_seconds_high", "pass_seconds": "pass_seconds_trimmed_mean",
        "passes": "passes", "trimmed_passes": "trimmed_passes", "setup_seconds": "setup_seconds",
        "floor_seconds": "full_run_floor_seconds", "other_cpu_cores": "other_cpu_cores",
        "steal_cores": "steal_cores", "machine_busy": "machine_busy",
        "steal_busy": "steal_busy", "sample_too_short": "sample_too_short"}


def from_bench(bench):
    """The estimate's figures from heat2d-bench's record, or None."""
    if not bench or bench.get("full_run_seconds_estimate") is None:
        return None
    return {mine: bench.get(theirs) for mine, theirs in KEYS.items()}


def lines(bench, est):
    """What the runner says of the estimate: its line, then warnings."""
    whole = round(est["seconds"])
    low, high = est["low_seconds"], est["high_seconds"]
    spread = "no spread" if low is None or high is None else \
        f"{duration(round(low))} to {duration(round(high))} over the sample's quarters"
    end = time.strftime("%a %d %b %H:%M %Z", time.localtime(time.time() + whole))
    said = [f"estimate: {duration(whole)} for the whole run ({spread}; 999,999 passes at "
            f"{format(est['pass_seconds'] or 0, '.3g')} s, {est['trimmed_passes']} of "
            f"{est['passes']} passes trimmed, setup {format(est['setup_seconds'] or 0, '.2g')} s); "
            f"expected end about {end}"]
    if est["floor_seconds"] is None:
        said.append("warning: heat2d-bench gave no floor for the full run: the result will not "
                    "count")
    if est["machine_busy"]:
        said.append(f"warning: the machine is busy: other processes took "
                    f"{est['other_cpu_cores']:.1f} cores during the estimate, beyond the "
                    f"{bench.get('free_cores')} that the job leaves free; the estimate and the run "
                    "are slower than on a quiet machine")
    if est["steal_busy"]:
        said.append(f"warning: the virtual machine's host took {est['steal_cores']:.1f} cores "
                    "during the estimate (steal time): the estimate and the run are slower than "
                    "on a quiet host")
    if est["sample_too_short"]:
        said.append("warning: heat2d-bench says its sample was too short to trust")
    return said


# --- pace ----------------------------------------------------------------------


def machine_of(record):
    """(cpu, cores, L2 a core) of the machine a run record's job ran on: a
    CPU model's name alone ("AMD EPYC" in a virtual machine) can stand for
    machines ten times apart in speed."""
    if record.get("schema") == 1:
        m = record.get("machine") or {}
    else:
        hosts = record.get("hosts") or []
        m = (record.get("host_facts") or {}).get(hosts[0], {}) if hosts else {}
    return m.get("cpu"), m.get("cores_online"), m.get("l2_bytes_per_core")


def kind_text(here):
    """ "AMD EPYC, 15 cores, 512 KiB of L2 a core" """
    cpu, cores, l2 = here
    l2_text = f", {l2 // 1024:,} KiB of L2 a core" if isinstance(l2, int) else ""
    return f"{cpu}, {cores} cores{l2_text}"


def kept_records(paths):
    """(path, record) of the run records in PATHS, of any schema; what
    cannot be read is passed over (they only say how estimates held)."""
    for path in paths:
        try:
            found = records.from_file(path, lambda name, lines: list(records.of_kind(
                lines, name, ("record", "heat2d-run"), records.ignore)))
        except OSError:
            continue
        for _, record in found:
            yield path, record


def pace(here, paths):
    """How far estimates held on this kind of machine HERE (machine_of's):
    the full runs of the same kind that ended well, in PATHS."""
    held = collections.defaultdict(list)
    for path, r in kept_records(paths):
        if machine_of(r) == here and r.get("exit_status") == 0 and r.get("actual_over_estimate"):
            held[path].append(r["actual_over_estimate"])
    if not held:
        return (f"no timed full run of this kind of machine ({kind_text(here)}) in "
                f"{', '.join(paths) or 'no file'} to say how far the estimate holds")
    ratios = sorted(x for values in held.values() for x in values)
    spread = f"{ratios[0]:.2f}" if len(ratios) == 1 else f"{ratios[0]:.2f} to {ratios[-1]:.2f}"
    return (f"on this kind of machine ({kind_text(here)}) full runs took {spread} x their "
            f"estimate ({len(ratios)} run(s) in {', '.join(held)})")
