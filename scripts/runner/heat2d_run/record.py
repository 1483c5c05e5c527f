"""The run's record (one JSON line, schema 2; docs/run-record.md says
every key): what ran (the programs with their paths, pins and stamps,
the launcher, the command), where (each host's facts, each rank's binding
from the job's own meters), how it went (the check, the estimate, the
job's status and report line, the figure of merit, the other work on the
job's cores), and the verdict with its reasons."""

import os
import socket

from . import load as load_module
from .placement import by_host
from .readers import report
from .text import iso
from .verdict import verdict

SCHEMA = 2
PASSES = 999_999
CELLS = 10_000 * 10_000
RANK_KEYS = ("rank", "host", "pid", "cpus", "cores", "cpu_quota_cores", "sha256", "refused",
             "exit_status", "signal", "elapsed_seconds", "cpu_seconds", "busy_seconds",
             "steal_seconds", "max_rss_bytes")


def figures(seconds):
    """The figure of merit beside the report's seconds."""
    if not seconds:
        return {"cell_updates_per_second": None, "pass_milliseconds": None}
    return {"cell_updates_per_second": round(CELLS * PASSES / seconds),
            "pass_milliseconds": round(1000 * seconds / PASSES, 6)}


def ranks_facts(facts):
    ordered = sorted(facts, key=lambda f: (f.get("rank") is None, f.get("rank") or 0))
    return [{k: f.get(k) for k in RANK_KEYS} for f in ordered]


def placement(facts):
    hosts = by_host(facts)
    return {"hosts": list(hosts), "ranks_per_host": {h: len(fs) for h, fs in hosts.items()},
            "host_facts": {h: fs[0].get("host_facts") for h, fs in hosts.items()}}


def job_part(job, heat2d, estimate):
    """The job's keys: none ran (JOB None) or what its launch gave."""
    if job is None:
        keys = ("start", "end", "elapsed_seconds", "report_wall_seconds", "exit_status",
                "launcher_status", "seconds_after_output", "stopped_by", "report_line",
                "clicks", "seconds", "actual_over_estimate", "max_rss_bytes")
        return {**dict.fromkeys(keys), "ended_after_output": False, **figures(None)}
    found = report(job.out_lines)
    seconds = found[2] if found else None
    b = job.bounded
    return {
        "start": iso(job.started), "end": iso(job.ended),
        "elapsed_seconds": round(job.ended - job.started, 3),
        "report_wall_seconds": round(b.complete_at - job.started, 3) if b.complete_at else None,
        "exit_status": job.status, "launcher_status": b.launcher_status,
        "ended_after_output": bool(b.ended_after_output),
        "seconds_after_output": None if b.seconds_after_output is None
        else round(b.seconds_after_output, 3),
        "stopped_by": job.stopped_by.name[3:] if job.stopped_by else None,
        "report_line": found[0] if found else None,
        "clicks": found[1] if found else None, "seconds": seconds, **figures(seconds),
        "actual_over_estimate": round(seconds / estimate["seconds"], 3)
        if estimate and seconds is not None and estimate["seconds"] else None,
        "max_rss_bytes": max((f.get("max_rss_bytes") or 0 for f in job.facts), default=None)
        or None,
    }


def load_part(job, stat_start, stat_end):
    if job is None:
        return {"host_load": {}, "launch_host_load": None}
    loads = load_module.job_load(job.facts)
    here = socket.gethostname()
    beside = load_module.beside_job(stat_start, stat_end, job.ended - job.started,
                                    loads.get(here), os.sysconf("SC_CLK_TCK"))
    return {"host_load": loads, "launch_host_load": {"host": here, **beside}}


def compose(run):
    """The record of RUN (main.FullRun's state after the job, or after a
    check that stopped it)."""
    plan, progs = run.plan, run.programs
    heat2d = progs["heat2d"]
    facts = run.job.facts if run.job else []
    record = {
        "record": "heat2d-run", "schema": SCHEMA, "runner": "heat2d-run",
        "runner_version": run.version,
        "command": plan.text("job", heat2d), "launcher": plan.launcher.path,
        "launcher_kind": plan.launcher.kind, "launcher_version": plan.launcher.version,
        "ranks": plan.ranks, "slots": plan.slots.count, "slots_source": plan.slots.source,
        "oversubscribed": plan.oversubscribed,
        "programs": {name: p.facts() for name, p in [*progs.items(), ("rank-meter", plan.meter)]},
        "version": (heat2d.stamp or {}).get("version"),
        "build": heat2d.build() if heat2d.stamp else None,
        "mpi_library": (heat2d.stamp or {}).get("mpi_library"),
        "check": run.check_facts, "estimate": run.estimate, "memory": run.memory,
        "slurm_job_id": os.environ.get("SLURM_JOB_ID"),
        "slurm_nodelist": os.environ.get("SLURM_JOB_NODELIST"),
        **job_part(run.job, heat2d, run.estimate),
        **placement(facts), "rank_facts": ranks_facts(facts),
        **load_part(run.job, run.stat_start, run.stat_end),
    }
    record["verdict"] = verdict(record)
    return record
