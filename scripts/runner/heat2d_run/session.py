"""A run's session: its temporary directory, the guard whose watcher ends
its jobs and removes that directory if the runner is killed outright (also
with its whole process group), and the signals that stop it. A signal is
noted, never acted on where it lands: the launcher gets it from
jobs.run_bounded while a launch runs, and the runner's own flow looks at
it between its steps, so that a run writes one record whatever comes
when."""

import os
import shutil
import signal
import sys
import tempfile

from . import jobs
from .text import NAME, Refusal

STOPPING = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class Signals:
    """The first of SIGINT, SIGTERM and SIGHUP to reach the runner. Each
    that comes is noted, also while jobs.run_bounded has its own handlers
    in place (through the wake-up descriptor, which every handled signal
    writes its number to); a SIGHUP during a launch becomes the SIGTERM
    that run_bounded passes on to the launcher."""

    def __init__(self):
        self.first = None
        self.launching = False
        self._read, self._write = os.pipe()
        for fd in (self._read, self._write):
            os.set_blocking(fd, False)
        self._before_fd = signal.set_wakeup_fd(self._write, warn_on_full_buffer=False)
        self._before = {sig: signal.signal(sig, self._note) for sig in STOPPING}

    def _note(self, sig, frame):
        if self.first is None:
            self.first = signal.Signals(sig)
        if sig == signal.SIGHUP and self.launching:
            os.kill(os.getpid(), signal.SIGTERM)

    def for_launcher(self):
        """The stopping signal that came, as a launch passes it on (a SIGHUP
        as SIGTERM), or None."""
        sig = self.poll()
        return signal.SIGTERM if sig == signal.SIGHUP else sig

    def poll(self):
        """The first stopping signal that came, or None."""
        try:
            numbers = os.read(self._read, 256)
        except BlockingIOError:
            numbers = b""
        for number in numbers:
            if self.first is None and number in STOPPING:
                self.first = signal.Signals(number)
        return self.first

    def blocked(self):
        """A context in which no stopping signal interrupts (they wait)."""
        return _Blocked()

    def close(self):
        signal.set_wakeup_fd(self._before_fd)
        for sig, before in self._before.items():
            signal.signal(sig, before if before is not None else signal.SIG_DFL)
        os.close(self._read)
        os.close(self._write)


class _Blocked:
    def __enter__(self):
        signal.pthread_sigmask(signal.SIG_BLOCK, STOPPING)

    def __exit__(self, *exc):
        signal.pthread_sigmask(signal.SIG_UNBLOCK, STOPPING)


class Session:
    """The temporary directory, the guard and the signals of one run."""

    def __init__(self):
        # The signals first: one that comes while the directory and the
        # watcher are made is noted, and the run stops at its next step.
        self.signals = Signals()
        base = os.environ.get("TMPDIR") or "/tmp"
        try:
            self.tmp = tempfile.mkdtemp(prefix=f"{NAME}.", dir=base)
        except OSError:
            self.signals.close()
            raise Refusal(f"cannot make a temporary directory in {base} (TMPDIR)", 1) from None
        self.guard = jobs.Guard(NAME, paths=[self.tmp])

    def close(self):
        # The directory goes while the watcher still guards it, and both
        # before the signals' own handling ends: a stopping signal from then
        # on ends the runner at once, and must find nothing left behind.
        shutil.rmtree(self.tmp, ignore_errors=True)
        self.guard.close()
        self.signals.close()

    def die_of(self, sig):
        """Ends the runner by SIG, as whoever started it should see it."""
        self.close()
        sys.stdout.flush()
        signal.signal(sig, signal.SIG_DFL)
        signal.pthread_sigmask(signal.SIG_UNBLOCK, [sig])
        os.kill(os.getpid(), sig)
        return 128 + sig
