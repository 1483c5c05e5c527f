"""The runner's three modes, each a sequence of phases:

  FullRun    check, memory, estimate, job, record, verdict
  QuickRun   check, memory, a minute's estimate and what the full run will
             take; no job, no record
  LaunchRun  one program on N ranks, as the runner starts its jobs

Each settles what it needs before anything starts (settle), then runs in a
session (run). A signal stops the phase under way; the full run then
writes the record of what it got, once, and dies of the signal."""

import os
import time

from . import check as checking, estimate as estimating, load, memory
from . import phases, plan as planning, programs as found, readers, record as recording
from . import results
from .records import duration
from .session import Session
from .text import Stop, when

EX_TEMPFAIL = 75  # the run ended, but its record could not be kept


def stamp_text(program):
    s = program.stamp
    if s is None:
        return f"{program.name}: no build stamp (a stand-in)"
    return (f"{program.name} {s.get('version')} (commit {s.get('commit')}, {s.get('tree')} "
            f"tree; {s.get('build_type')}, {s.get('compiler')}, {s.get('flags')}; kernel path "
            f"{s.get('kernel_path')}; {s.get('mpi_library')})")


class Mode:
    writes_record = False

    def __init__(self, opts, layout, version):
        self.opts = opts
        self.layout = layout
        self.version = version.split(" ", 2)[1] if version.startswith("heat2d-run ") else None
        self.results_path = None

    def wanted(self):
        return []

    def settle(self, env):
        self.plan, self.programs = planning.settle(self.opts, self.layout, env, self.wanted())

    def run(self, console):
        self.console = console
        self.session = Session()
        try:
            status = self.phases()
        except Stop as stop:
            status = stop.status
        sig = self.session.signals.poll()
        if sig is not None:
            return self.session.die_of(sig)
        self.session.close()
        return status

    def stopped(self, what="stopped"):
        """Stops the run when a signal came (dies of it in run)."""
        sig = self.session.signals.poll()
        if sig is not None:
            self.console.say(f"{sig.name}: {what}")
            raise Stop(128 + sig)


class LaunchRun(Mode):
    """--launch [N] -- PROGRAM ARGS: the program on N ranks, each under its
    meter, with the runner's rank flag, binding, environment and end."""

    def settle(self, env):
        self.program = found.find_command(self.opts.command[0])
        self.plan, self.programs = planning.settle(self.opts, self.layout, env, [],
                                                   self.program)

    def phases(self):
        done = phases.run_command(self.session, self.console, self.plan, self.program,
                                  self.opts.command[1:])
        return done.status


class CheckedRun(Mode):
    """The phases before the job, shared by the full run and --quick."""

    def header(self):
        p, slots = self.plan, self.plan.slots
        count = "unknown" if slots.count is None else slots.count
        self.console.say(f"heat2d on {p.ranks} ranks ({count} slots: {slots.source}), "
                         f"{p.launcher.version} ({p.launcher.path}; {p.launcher_why})")
        if p.oversubscribed:
            self.console.say(f"warning: {p.ranks} ranks on {count} slots (--oversubscribe): "
                             "the result will not count")
        for program in self.programs.values():
            self.console.say(f"program: {program.path}: {stamp_text(program)}")
        self.console.say(f"rank meter: {p.meter.path}")

    def refuse_memory(self, record):
        """Stops the run where the check found that the ranks of a host do
        not fit in its memory or its cgroup."""
        self.memory = memory.hosts(record)
        if self.memory is None:
            self.console.say("warning: the pre-run check's record has no memory verdict: the "
                             "ranks' memory is not checked")
            return
        short = memory.shortfalls(self.memory)
        if short:
            for line in short:
                self.console.say(f"out of memory: {line}")
            self.console.say(f"the job's grids do not fit ({memory.BASIS}): fewer ranks per "
                             "host, or hosts with more memory")
            raise Stop(1)

    def run_check(self):
        """The pre-run check; True when it matched."""
        self.console.say(f"pre-run check: heat2d-probe --check on the same {self.plan.ranks} "
                         "ranks and hosts (--no-check skips it)")
        done = phases.check(self.session, self.console, self.plan, self.programs["heat2d-probe"])
        self.stopped()
        record = readers.check_record(done.out_lines)
        self.check_result, text = checking.outcome(record, done.status)
        self.check_facts = {**checking.facts(record, done.status, self.check_result),
                            "text": text}
        if self.check_result != "match":
            for line in done.tail():
                self.console.write(line + "\n")
            self.console.say(text)
            return False
        self.console.say(f"pre-run check: {text}")
        note = checking.known_note(record)
        if note:
            self.console.say(f"pre-run check: {note}")
        self.refuse_memory(record)
        return True

    def run_estimate(self, seconds, without=""):
        self.console.say(f"estimating the run's length: heat2d-bench at {self.plan.ranks} ranks, "
                         f"passes for about {seconds} s after its warm-up (about {seconds + 20} s;"
                         " --no-estimate skips it)")
        done = phases.bench(self.session, self.console, self.plan, self.programs["heat2d-bench"],
                            seconds)
        self.stopped()
        bench = readers.bench_record(done.out_lines)
        est = estimating.from_bench(bench) if done.status == 0 else None
        if est is None:
            for line in done.tail():
                self.console.write(line + "\n")
            self.console.say(f"heat2d-bench failed (status {done.status}): no estimate{without}")
            return None
        for line in estimating.lines(bench, est):
            self.console.say(line)
        self.console.say(estimating.pace(self.machine(done.facts), self.kept_runs()))
        return est

    def machine(self, facts):
        """(cpu, cores, L2 a core) of the first rank's host, from its meter."""
        first = min(facts, key=lambda f: f.get("rank") or 0, default={})
        host = first.get("host_facts") or {}
        return host.get("cpu"), host.get("cores_online"), host.get("l2_bytes_per_core")

    def kept_runs(self):
        paths = [self.layout.kept_runs()] + ([self.results_path] if self.results_path else [])
        return [p for p in paths if os.path.isfile(p)]


class QuickRun(CheckedRun):
    """--quick: what the full run would take, from the check and a
    minute's estimate."""

    def wanted(self):
        return ["heat2d-probe", "heat2d-bench"]

    def phases(self):
        self.header()
        if not self.run_check():
            raise Stop(1)
        est = self.run_estimate(self.opts.sample_seconds)
        if est is None:
            raise Stop(1)
        end = time.time() + est["seconds"]
        self.console.say(f"the full run: heat2d-run {self.plan.ranks} would take about "
                         f"{duration(est['seconds'])}, to about {when(end)} if started now")
        return 0


class FullRun(CheckedRun):
    """The benchmark run, its record and its verdict."""

    writes_record = True

    def __init__(self, *args):
        super().__init__(*args)
        self.check_result, self.check_facts, self.memory = "skipped", None, None
        self.estimate, self.job = None, None
        self.stat_start = self.stat_end = None

    def wanted(self):
        return (["heat2d"] + (["heat2d-probe"] if self.opts.check else [])
                + (["heat2d-bench"] if self.opts.estimate else []))

    def settle(self, env):
        self.results_path = self.opts.results or results.default_path(env)
        super().settle(env)

    def phases(self):
        self.header()
        self.console.say(f"command: {self.plan.text('job', self.programs['heat2d'])}")
        if self.opts.check:
            if not self.run_check():
                self.console.say("the run stops before its hours: a result from this build and "
                                 "these nodes would not count")
                self.keep_record(1)
                raise Stop(1)
        else:
            self.check_facts = {**checking.facts(None, None, "skipped"),
                                "text": "the pre-run check was skipped (--no-check)"}
            self.console.say("warning: no pre-run check (--no-check): the result will not count")
        if self.opts.estimate:
            self.estimate = self.run_estimate(self.opts.sample_seconds,
                                              "; running the job all the same")
        return self.run_job()

    def run_job(self):
        self.stat_start = load.stat_ticks()
        self.console.say(f"started {when(time.time())}")
        self.job = phases.job(self.session, self.console, self.plan, self.programs["heat2d"],
                              self.opts.interval, (self.estimate or {}).get("seconds"))
        self.stat_end = load.stat_ticks()
        elapsed = self.job.ended - self.job.started
        if self.job.stopped_by:
            self.console.say(f"{self.job.stopped_by.name}: the job was stopped")
            self.console.say(f"stopped after {duration(elapsed)}")
        else:
            self.console.say(self.summary(elapsed))
        return self.keep_record(self.job.status)

    def summary(self, elapsed):
        text = f"finished after {duration(elapsed)}"
        if self.estimate:
            ratio = elapsed / self.estimate["seconds"] if self.estimate["seconds"] else None
            text += (f" (estimate {duration(self.estimate['seconds'])}, actual / estimate "
                     f"{'-' if ratio is None else format(ratio, '.2f')})")
        return text + f", exit status {self.job.status}"

    def keep_record(self, status):
        """Appends the run's record and says the verdict, last; signals wait
        meanwhile, so that a run keeps one record whatever comes when."""
        with self.session.signals.blocked():
            record = recording.compose(self)
            try:
                results.append(self.results_path, record)
                self.console.say(f"record: appended to {self.results_path}")
            except OSError as error:
                self.console.say(f"record: cannot append to {self.results_path}: "
                                 f"{error.strerror or error}; the record, whole:")
                self.console.write(results.record_line(record))
                status = EX_TEMPFAIL
            self.console.say(f"verdict: {record['verdict']['text']}")
        return status
