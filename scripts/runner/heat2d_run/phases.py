"""The launches of a run, each through jobs.run_bounded (the job's end
and tidy-up, and the bound on a job that outlives its complete output,
as MPICH's MPI_Finalize may over TCP): the pre-run check, the estimate's
bench, the job (its progress line on a terminal, its output relayed), or
--launch's program. Each gives back what its launcher said: the lines of
its standard output, those of its standard error (the meters' apart), its
status and the meters' facts."""

import os
import re
import threading
import time

from . import jobs
from .console import Discard, ErrorCapture, Output
from .readers import BENCH_MARKER, CHECK_MARKER
from .records import clock

NEVER = re.compile(r"(?!)")


class Launched:
    """What one launch gave."""

    def __init__(self, label, bounded, out_lines, capture, started, ended, stopped_by):
        self.label = label
        self.bounded = bounded
        self.status = bounded.status
        self.out_lines = out_lines
        self.err_lines = capture.lines
        self.facts = [f for f in capture.facts if f.get("label") == label]
        self.started = started
        self.ended = ended
        self.stopped_by = stopped_by

    def tail(self, lines=20):
        return self.err_lines[-lines:]


def launch(session, console, plan, label, program, args, pattern, grace, show, relay=False,
           lines=1):
    """Launches PROGRAM with ARGS under LABEL; its standard output relayed
    to the user (RELAY) or kept, its standard error shown (SHOW) or kept."""
    out_lines = []
    os.environ.update(plan.environment())
    words = plan.command(label, program, args)
    signals = session.signals
    started = time.time()
    with ErrorCapture(console, show) as capture:
        signals.launching = True
        try:
            bounded = jobs.run_bounded(words, pattern, lines=lines, grace=grace,
                                       out=Output(console) if relay else Discard(),
                                       err=console, on_line=out_lines.append,
                                       ending=plan.launcher.ending_signal,
                                       noted=signals.for_launcher)
        finally:
            signals.launching = False
    return Launched(label, bounded, out_lines, capture, started, time.time(), signals.poll())


def check(session, console, plan, probe):
    return launch(session, console, plan, "check", probe, ["--check", "--json"],
                  CHECK_MARKER, 10, show=False)


def bench(session, console, plan, program, seconds):
    return launch(session, console, plan, "estimate", program,
                  ["--seconds", str(seconds), "--json"], BENCH_MARKER, 10, show=False)


# The complete output of the package's programs as --launch runs them:
# heat2d's report line, the check's record, the bench's record, one digest
# line per rank from heat2d-probe; after it a job has the grace to end (a
# minute for heat2d's, as the run's job; ten seconds for a tool's, as the
# check's and the estimate's).
DIGEST_LINE = r"rank [0-9]+ digest [0-9a-f]{16}$"


def completion(program, args, ranks):
    """(pattern, lines, grace) of PROGRAM's complete output with ARGS on
    RANKS ranks, told by its build stamp; a program without one (or a mode
    of no such output) is never bounded."""
    name = (program.stamp or {}).get("program")
    if name == "heat2d":
        return jobs.REPORT_PATTERN, 1, 60
    if name == "heat2d-probe" and "--check" in args:
        return (CHECK_MARKER, 1, 10) if "--json" in args else (NEVER, 1, 60)
    if name == "heat2d-probe":
        return DIGEST_LINE, ranks, 10
    if name == "heat2d-bench" and "--json" in args:
        return BENCH_MARKER, 1, 10
    return NEVER, 1, 60


def run_command(session, console, plan, program, args):
    """--launch's program: bounded after its complete output where it is one
    of the package's, since MPICH's ranks may hang in MPI_Finalize after it
    (docs/mpich.md) as a job's may."""
    pattern, lines, grace = completion(program, args, plan.ranks)
    return launch(session, console, plan, "launch", program, args, pattern, grace, show=True,
                  relay=True, lines=lines)


class Progress:
    """The progress line of a job on a terminal, rewritten every INTERVAL
    seconds in a thread of its own: the time so far and, with an
    estimate, the time left."""

    def __init__(self, console, interval, estimate_seconds):
        self.console = console
        self.interval = interval
        self.estimate = estimate_seconds
        self.started = time.time()
        self._done = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def text(self, now):
        elapsed = int(now - self.started)
        text = f"running: {clock(elapsed)} elapsed"
        if self.estimate is not None:
            whole = round(self.estimate)
            if elapsed <= whole:
                share = 100 * elapsed // whole if whole > 0 else 100
                text += f", about {clock(whole - elapsed)} left ({share} %)"
            else:
                text += f", {clock(elapsed - whole)} past the estimate"
        return text

    def _run(self):
        while not self._done.is_set():
            self.console.progress(self.text(time.time()))
            self._done.wait(self.interval)

    def __enter__(self):
        if self.console.tty:
            self._thread.start()
        return self

    def __exit__(self, *exc):
        self._done.set()
        if self._thread.is_alive():
            self._thread.join()
        self.console.end_progress()


def job(session, console, plan, heat2d, interval, estimate_seconds):
    """The job: heat2d on the plan's ranks, its output relayed as it
    comes, bounded at a minute after its report line."""
    with Progress(console, interval, estimate_seconds):
        return launch(session, console, plan, "job", heat2d, [], jobs.REPORT_PATTERN, 60,
                      show=True, relay=True)
