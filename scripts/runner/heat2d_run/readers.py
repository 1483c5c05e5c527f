"""The lines the runner looks for in a launcher's output, each by its
marker anywhere in a line, so that a launcher's tag before it (Open MPI's
--tag-output or --timestamp-output, Hydra's -l, srun's --label) hides
nothing: the pre-run check's JSON record ('"check_schema"'), the bench's
('"tool": "heat2d-bench"'), heat2d's report line, and the rank meters'
facts ('heat2d-rank-facts: ' on standard error)."""

import re

from .records import object_in

METER_MARKER = "heat2d-rank-facts: "
REPORT_LINE = re.compile(r"It took me ([0-9]+\.[0-9]{6}) clicks \(([0-9]+\.[0-9]{6}) seconds\)\.$")
CHECK_MARKER = '"check_schema"'
BENCH_MARKER = '"tool": "heat2d-bench"'


def json_record(lines, marker):
    """The first JSON object of LINES in a line that holds MARKER, read from
    the line's first '{'."""
    for line in lines:
        line = line.rstrip("\r\n")
        if marker in line:
            record = object_in(line)
            if record is not None:
                return record
    return None


def check_record(lines):
    record = json_record(lines, CHECK_MARKER)
    return record if record is not None and "check_schema" in record else None


def bench_record(lines):
    return json_record(lines, BENCH_MARKER)


def report(lines):
    """(line, clicks, seconds) of heat2d's report line among LINES, or None."""
    for line in lines:
        found = REPORT_LINE.search(line.rstrip("\r\n"))
        if found:
            return found.group(0), float(found.group(1)), float(found.group(2))
    return None


def meter_facts(line):
    """The facts of a rank meter's line, or None for any other line."""
    at = line.find(METER_MARKER)
    if at < 0:
        return None
    facts = object_in(line.rstrip("\r\n"), at + len(METER_MARKER))
    return facts if facts is not None and facts.get("schema") == 1 else None
