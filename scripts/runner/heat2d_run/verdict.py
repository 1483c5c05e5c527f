"""The verdict: whether a run's result counts, as a function of its record
alone. It counts only when all of these hold, each for a reason:

  job    the job ended with status 0 and its report line (or the runner
         ended it after its complete report line because MPI_Finalize
         did not return, which is said);
  check  the pre-run check matched;
  build  heat2d carries a build stamp, the same as the checked probe's
         but for the program's name, of sources that were those of their
         commit (not a modified tree), built as the project builds it (a
         Release build whose -O and -f flags are the project's own; the
         instruction set, -m, is the site's to choose), and every rank's
         meter ran the file the run pinned;
  cores  every rank had a physical core of its own (the job's meters:
         hardware threads of one core are one core), within the slots;
  load   other work took no more than a quarter of a core on any host's
         job cores;
  time   the reported time is at or above the estimate's floor and within
         reach of the job's wall time.

Work beside the job's cores and steal on them are said beside the verdict
(a busy machine: slower than a quiet one), counting or not."""

from .load import busy
from .placement import placement_faults

# What a counting build's flags hold but for its -m flags (the instruction
# set and its tuning, the site's choice): the project's Release flags.
PROJECT_FLAGS = {"-O3", "-ffp-contract=off"}
OTHER_WORK_LIMIT_CORES = 0.25
# The report against the job's wall time: never above it (but for the
# clocks' rounding), and not far below (MPI's start-up and the set-up are
# outside the timed passes).
REPORT_ABOVE_WALL_SECONDS = 2
REPORT_WALL_SHARE = 0.9
REPORT_BELOW_WALL_SECONDS = 120


def job_reasons(r):
    if r.get("exit_status") is None:
        return ["the job did not run"]
    if r["exit_status"] != 0 or r.get("report_line") is None:
        stop = f" (stopped by SIG{r['stopped_by']})" if r.get("stopped_by") else ""
        line = "its report line" if r.get("report_line") else "without its report line"
        return [f"the job ended with status {r['exit_status']}{stop}, {line}"]
    return []


def check_reasons(r):
    check = r.get("check") or {}
    return [] if check.get("outcome") == "match" else [check.get("text") or "no pre-run check"]


def _stamp_differences(heat2d, probe):
    keys = sorted((set(heat2d) | set(probe)) - {"program"})
    return [f"{k} {heat2d.get(k)!r} against {probe.get(k)!r}" for k in keys
            if heat2d.get(k) != probe.get(k)]


def stamp_reasons(r):
    programs = r.get("programs") or {}
    heat2d = programs.get("heat2d") or {}
    stamp = heat2d.get("stamp")
    if stamp is None:
        return [f"{heat2d.get('path', 'heat2d')} carries no build stamp: a stand-in, not a "
                "build of heat2d"]
    if stamp.get("program") != "heat2d":
        return [f"{heat2d.get('path')} is stamped as {stamp.get('program')!r}, not heat2d"]
    if stamp.get("tree") == "modified":
        return [f"heat2d was built from sources that differ from their commit "
                f"{stamp.get('commit')} (a modified tree): not heat2d as it stands"]
    flags = {w for w in (stamp.get("flags") or "").split() if not w.startswith("-m")}
    if stamp.get("build_type") != "Release" or flags != PROJECT_FLAGS:
        return [f"heat2d was built as {stamp.get('build_type')} with {stamp.get('flags')!r}, not "
                f"as the project builds it (Release, {' '.join(sorted(PROJECT_FLAGS))} and the "
                "site's -m flags)"]
    probe = (programs.get("heat2d-probe") or {}).get("stamp")
    if (r.get("check") or {}).get("outcome") == "match" and probe is None:
        return ["the checked heat2d-probe carries no build stamp to set heat2d's beside"]
    if probe is not None:
        differences = _stamp_differences(stamp, probe)
        if differences:
            return ["heat2d is not of the checked probe's build: " + "; ".join(differences)]
    return []


def _missing_ranks(r):
    seen = {f.get("rank") for f in r.get("rank_facts") or []}
    return [k for k in range(r.get("ranks") or 0) if k not in seen]


def pin_reasons(r):
    if r.get("exit_status") is None:
        return []
    pin = ((r.get("programs") or {}).get("heat2d") or {}).get("sha256")
    reasons = []
    missing = _missing_ranks(r)
    if missing:
        reasons.append("no meter's facts from rank(s) " + ", ".join(map(str, missing)))
    refused = [f.get("rank") for f in r.get("rank_facts") or [] if f.get("refused")]
    if refused:
        reasons.append("the meters of rank(s) " + ", ".join(map(str, refused))
                       + " refused heat2d: not the file the run pinned")
    other = [f.get("rank") for f in r.get("rank_facts") or []
             if not f.get("refused") and f.get("sha256") != pin]
    if other:
        reasons.append("rank(s) " + ", ".join(map(str, other)) + " ran another heat2d than the "
                       f"pinned one (sha256 {pin})")
    return reasons


def core_reasons(r):
    reasons = []
    if r.get("oversubscribed"):
        reasons.append(f"{r.get('ranks')} ranks on {r.get('slots')} slots (--oversubscribe)")
    if r.get("exit_status") is None:
        return reasons
    missing = _missing_ranks(r)
    if missing:
        reasons.append("the cores of rank(s) " + ", ".join(map(str, missing)) + " are not known")
    return reasons + placement_faults(r.get("rank_facts") or [])


def load_reasons(r):
    if r.get("exit_status") is None:
        return []
    reasons = []
    for host, load in (r.get("host_load") or {}).items():
        other = load.get("other_cores")
        if other is None:
            reasons.append(f"the other work on {host}'s job cores is not known")
        elif other > OTHER_WORK_LIMIT_CORES:
            reasons.append(f"other work took {other:.2f} cores of the job's cores on {host} "
                           f"(more than {OTHER_WORK_LIMIT_CORES} of a core)")
    return reasons


def wall_seconds(r):
    """The job's wall time up to its report line (else to its end)."""
    at_report = r.get("report_wall_seconds")
    return at_report if at_report is not None else r.get("elapsed_seconds")


def time_reasons(r):
    if r.get("exit_status") is None:
        return []
    est = r.get("estimate")
    if est is None:
        return ["no estimate (--no-estimate, or heat2d-bench failed): no floor to hold the time to"]
    seconds = r.get("seconds")
    if seconds is None:
        return []
    reasons = []
    floor = est.get("floor_seconds")
    if floor is None:
        reasons.append("the estimate gave no floor to hold the time to")
    elif seconds < floor:
        reasons.append(f"the reported {seconds:g} s is below the floor of {floor:g} s: no full run "
                       "of this program on these cores")
    wall = wall_seconds(r)
    if wall is not None and seconds > wall + REPORT_ABOVE_WALL_SECONDS:
        reasons.append(f"the reported {seconds:g} s is longer than the job's wall time of "
                       f"{wall:g} s")
    elif wall is not None and seconds < REPORT_WALL_SHARE * wall - REPORT_BELOW_WALL_SECONDS:
        reasons.append(f"the reported {seconds:g} s is far below the job's wall time of "
                       f"{wall:g} s")
    return reasons


def busy_text(r):
    parts = []
    beside = r.get("launch_host_load") or {}
    if busy(beside.get("other_cores")):
        parts.append(f"other work took {beside['other_cores']:.1f} cores beside the job's on "
                     f"{beside.get('host')}")
    for host, load in (r.get("host_load") or {}).items():
        if busy(load.get("steal_cores")):
            parts.append(f"the virtual machine's host took {load['steal_cores']:.1f} cores of "
                         f"{host}'s job cores (steal time)")
    return "busy machine: " + "; ".join(parts) + ": slower than on a quiet one" if parts else ""


def notes(r):
    if r.get("ended_after_output"):
        return [f"the runner ended the job {r.get('seconds_after_output') or 0:.0f} s after its "
                "complete report line: MPI_Finalize did not return (launcher status "
                f"{r.get('launcher_status')})"]
    return []


RULES = (("job", job_reasons), ("check", check_reasons), ("build", stamp_reasons),
         ("build", pin_reasons), ("cores", core_reasons), ("load", load_reasons),
         ("time", time_reasons))


def verdict(r):
    """The verdict on the run record R: {counts, failed, reasons, notes,
    busy, text}."""
    failed, reasons = [], []
    for name, rule in RULES:
        found = rule(r)
        if found:
            reasons += found
            if name not in failed:
                failed.append(name)
    said = notes(r)
    busy = busy_text(r)
    text = "the result counts" if not failed else "the result does not count: " + "; ".join(reasons)
    for extra in said + ([busy] if busy else []):
        text += f" ({extra})"
    return {"counts": not failed, "failed": failed, "reasons": reasons, "notes": said,
            "busy": bool(busy), "text": text}
