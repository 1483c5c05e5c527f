"""What the runner says and how: its messages on standard error, the
refusals that stop a run before anything starts, and the forms it writes
moments, sizes and cpu lists in (durations and the clock are every
script's, in records)."""

import datetime
import re
import sys
import time

NAME = "heat2d-run"


class Refusal(Exception):
    """A command line, setting or fact that stops the run before anything
    starts (exit status 2 for a command line or setting, else STATUS)."""

    def __init__(self, message, status=2):
        super().__init__(message)
        self.status = status


class Stop(Exception):
    """A phase that ended the run (a check that failed, memory too small):
    said already; the runner exits with STATUS."""

    def __init__(self, status):
        super().__init__(status)
        self.status = status


def say(text, stream=None):
    """One line on standard error, after the runner's name."""
    print(f"{NAME}: {text}", file=stream or sys.stderr, flush=True)


def when(epoch):
    """A moment as the start and end lines say it: "Sun 03 Jan 20:53 UTC"."""
    return time.strftime("%a %d %b %H:%M %Z", time.localtime(epoch))


def iso(epoch):
    """A moment as the record keeps it, in UTC to the second."""
    if epoch is None:
        return None
    moment = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc)
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


def mib(n):
    return f"{n / 2**20:,.0f} MiB"


def cpu_set(text):
    """The CPUs of a cpu list ("0-2,5") as a set."""
    cpus = set()
    for part in str(text or "").split(","):
        part = part.strip()
        if re.fullmatch(r"[0-9]+-[0-9]+", part):
            low, high = map(int, part.split("-"))
            cpus.update(range(low, high + 1))
        elif part.isdigit():
            cpus.add(int(part))
    return cpus


def cpu_text(cpus):
    """A set of CPUs as a cpu list, "0-2,5"."""
    runs = []
    for cpu in sorted(cpus):
        if runs and cpu == runs[-1][1] + 1:
            runs[-1][1] = cpu
        else:
            runs.append([cpu, cpu])
    return ",".join(str(a) if a == b else f"{a}-{b}" for a, b in runs)


def plural(count, word):
    return f"{count} {word}{'' if count == 1 else 's'}"
