"""heat2d-run: the whole sequence of a benchmark run (options, slots, the
pre-run check, memory, the estimate, the job, the record, the verdict),
in one of three modes: the full run, --quick (the check and the estimate
alone) and --launch (a program started as the runner starts its jobs)."""

import os
import sys

from . import options, plan as planning, programs as found, results
from .console import Console
from .layout import Layout
from .modes import FullRun, LaunchRun, QuickRun
from .text import Refusal, Stop, say

MODES = {"full": FullRun, "quick": QuickRun, "launch": LaunchRun}


def version_line(opts, layout):
    """The runner's version: the project's, from heat2d's build stamp, or
    from the file installed with the runner (the checkout's CMakeLists.txt)."""
    try:
        directory, _ = planning.programs_dir(opts, layout)
        heat2d = os.path.join(directory, "heat2d")
        stamp = found.read_stamp(heat2d)
    except Refusal:
        stamp = None
    if stamp and stamp.get("version"):
        return f"heat2d-run {stamp['version']} (from the build stamp of {heat2d})"
    number, source = layout.configured_version()
    if number:
        return f"heat2d-run {number} (from {source})"
    return "heat2d-run: version unknown (no stamped heat2d, no version file)"


def main(argv, entry_dir):
    layout = Layout(entry_dir)
    try:
        opts = options.parse(argv, os.environ)
    except Refusal as refusal:
        say(str(refusal))
        print(options.USAGE, file=sys.stderr)
        return refusal.status
    if opts.help:
        print(options.HELP, end="")
        return 0
    if opts.version:
        print(version_line(opts, layout))
        return 0
    mode = MODES[opts.mode](opts, layout, version_line(opts, layout))
    try:
        mode.settle(os.environ)
        if mode.writes_record:
            results.check(mode.results_path)
    except Refusal as refusal:
        say(str(refusal))
        if refusal.status == 2:
            print(options.USAGE, file=sys.stderr)
        return refusal.status
    try:
        return mode.run(Console())
    except Refusal as refusal:
        say(str(refusal))
        return refusal.status
    except Stop as stop:
        return stop.status
