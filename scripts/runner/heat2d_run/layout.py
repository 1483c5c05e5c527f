"""Where the runner finds its parts, relative to itself: in an install,
heat2d-run in bin/, the programs beside it, rank-meter in
libexec/heat2d/, the data (the kept runs, the version) in share/heat2d/;
in a checkout, scripts/runner/heat2d-run, the programs of --programs (a
build tree), the data in the checkout's own files."""

import os
import re


class Layout:
    """The places of one runner, from the directory it lies in."""

    def __init__(self, entry_dir):
        self.entry_dir = os.path.realpath(entry_dir)
        top = os.path.normpath(os.path.join(self.entry_dir, "..", ".."))
        self.checkout = top if os.path.isfile(os.path.join(top, "data", "known-digests")) \
            and os.path.isfile(os.path.join(top, "CMakeLists.txt")) else None
        prefix = os.path.dirname(self.entry_dir)
        self.share = os.path.join(prefix, "share", "heat2d")
        self.libexec = os.path.join(prefix, "libexec", "heat2d")

    def kept_runs(self):
        """The kept records of timed full runs."""
        if self.checkout:
            return os.path.join(self.checkout, "data", "full-runs.jsonl")
        return os.path.join(self.share, "full-runs.jsonl")

    def default_programs(self):
        """The programs' directory when none is given: beside the runner
        (an install); a checkout has none there."""
        return None if self.checkout else self.entry_dir

    def meter_places(self, programs_dir):
        """Where rank-meter may be, in order: beside the programs, then
        libexec/heat2d beside the runner's bin/."""
        places = [os.path.join(programs_dir, "rank-meter")] if programs_dir else []
        return places + [os.path.join(self.libexec, "rank-meter")]

    def configured_version(self):
        """(version, the file it is from) of the project as installed with
        the runner (share/heat2d/version) or as the checkout's
        CMakeLists.txt names it; (None, None) when neither says."""
        if self.checkout:
            path = os.path.join(self.checkout, "CMakeLists.txt")
            pattern = re.compile(r"^project\(heat2d VERSION ([0-9][0-9.]*)", re.M)
        else:
            path = os.path.join(self.share, "version")
            pattern = re.compile(r"^([0-9][0-9.]*)\s*$", re.M)
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                found = pattern.search(f.read())
        except OSError:
            return None, None
        return (found.group(1), path) if found else (None, None)
