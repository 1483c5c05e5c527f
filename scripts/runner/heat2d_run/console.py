"""What the user sees while a run goes on: the runner's lines on standard
error; on a terminal, one progress line rewritten in place, which every
other line clears first, so that none lands behind it; the job's standard
output passed on to standard output. And the launchers' standard error,
taken from file descriptor 2 while a launch runs (the launcher inherits
it), so that the rank meters' lines are kept out of what is shown."""

import os
import sys
import threading

from .readers import METER_MARKER, meter_facts
from .text import NAME

CLEAR = "\r\033[K"


class Console:
    """The user's standard error (a descriptor of its own, apart from 2
    while a launch takes that) and the progress line on it."""

    def __init__(self):
        self.stream = os.fdopen(os.dup(2), "w", buffering=1, errors="replace", closefd=True)
        self.tty = self.stream.isatty()
        self.lock = threading.Lock()
        self.progressing = False  # a progress line may be on the screen

    def write(self, text, relayed=False):
        """Writes TEXT, whole lines, clearing the progress line first (a
        job's line RELAYED always starts a line of its own)."""
        with self.lock:
            if self.tty and (self.progressing or relayed):
                text = CLEAR + text
            try:
                self.stream.write(text)
                self.stream.flush()
            except (OSError, ValueError):
                pass

    def flush(self):
        pass

    def say(self, text):
        self.write(f"{NAME}: {text}\n")

    def progress(self, text):
        """Rewrites the progress line (on a terminal only)."""
        if not self.tty:
            return
        with self.lock:
            self.progressing = True
            self.stream.write(f"{CLEAR}{NAME}: {text}")
            self.stream.flush()

    def end_progress(self):
        with self.lock:
            if self.tty and self.progressing:
                self.stream.write(CLEAR)
                self.stream.flush()
            self.progressing = False


class Output:
    """The job's standard output for jobs.run_bounded: each line to
    standard output, the progress line cleared first."""

    def __init__(self, console):
        self.console = console

    def write(self, text):
        self.console.write("", relayed=True)
        try:
            sys.stdout.write(text)
            sys.stdout.flush()
        except BrokenPipeError:
            pass

    def flush(self):
        pass


class Discard:
    """An output kept (by on_line) but not shown."""

    def write(self, text):
        pass

    def flush(self):
        pass


class ErrorCapture:
    """File descriptor 2 taken over by a pipe while a launch runs: each line
    that comes is a meter's (kept as facts, never shown) or another (kept,
    and shown on the console when SHOW)."""

    def __init__(self, console, show):
        self.console = console
        self.show = show
        self.lines = []
        self.facts = []

    def __enter__(self):
        sys.stderr.flush()
        self._saved = os.dup(2)
        read_end, write_end = os.pipe()
        os.dup2(write_end, 2)
        os.close(write_end)
        self._thread = threading.Thread(target=self._read, args=(read_end,), daemon=True)
        self._thread.start()
        return self

    def _read(self, fd):
        with os.fdopen(fd, "rb") as stream:
            for raw in stream:
                self._line(raw.decode(errors="replace"))

    def _line(self, line):
        if METER_MARKER in line:
            facts = meter_facts(line)
            if facts is not None:
                self.facts.append(facts)
            return
        self.lines.append(line.rstrip("\n"))
        if self.show:
            self.console.write(line if line.endswith("\n") else line + "\n", relayed=True)

    def __exit__(self, *exc):
        sys.stderr.flush()
        os.dup2(self._saved, 2)
        os.close(self._saved)
        # The pipe ends once every process that holds it has: the launcher
        # and its ranks are gone by now (the job is tidied), so this is short.
        self._thread.join(10)
