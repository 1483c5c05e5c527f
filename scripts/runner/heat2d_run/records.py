"""The JSON lines of heat2d's files and programs' output, and the forms
of a duration, read and said one way by every script: the runner,
compare-runs, compare-bench, scaling and the studies. A file of records
holds JSON lines among other lines (a terminal log kept with them); a
record is a JSON object of a kind, told by one key ("record":
"heat2d-run", "tool": "heat2d-bench"), and of a schema. Scripts outside
scripts/runner import this module by putting scripts/runner on sys.path,
found from their own file."""

import json
import sys


def object_in(line, start=None):
    """The JSON object that begins at LINE[START] (default: at the line's
    first '{'), whatever follows it; None where there is none."""
    start = line.find("{") if start is None else start
    if start < 0:
        return None
    try:
        value, _ = json.JSONDecoder().raw_decode(line, start)
    except json.JSONDecodeError:
        return None
    return value if isinstance(value, dict) else None


def objects(lines, name, note):
    """(line number, object) of each of LINES that is one JSON object: one
    that begins with '{' (after blanks) but is no valid JSON is said to
    NOTE ("NAME:N: not valid JSON (why), skipped"); any other line (a
    log's) is passed over."""
    for number, line in enumerate(lines, 1):
        line = line.strip()
        if not line.startswith("{"):
            continue
        try:
            value = json.loads(line)
        except json.JSONDecodeError as error:
            note(f"{name}:{number}: not valid JSON ({error.msg}), skipped")
            continue
        if isinstance(value, dict):
            yield number, value


def of_kind(lines, name, kind, note, schemas=None, other_schema=None):
    """(line number, record) of each record of KIND, a (key, value) pair,
    among LINES, whose "schema" is one of SCHEMAS (None: any); a record of
    the kind but of another schema is said to NOTE as
    "NAME:N: " + OTHER_SCHEMA(its schema) and skipped. Objects of another
    kind are passed over."""
    key, value = kind
    for number, record in objects(lines, name, note):
        if record.get(key) != value:
            continue
        if schemas is not None and record.get("schema") not in schemas:
            note(f"{name}:{number}: {other_schema(record.get('schema'))}")
            continue
        yield number, record


def from_file(path, read):
    """READ(name, lines) over the lines of the file PATH ('-': standard
    input, named "<stdin>" in notes); OSError where it cannot be opened."""
    if path == "-":
        return read("<stdin>", sys.stdin)
    with open(path, encoding="utf-8", errors="replace") as stream:
        return read(path, stream)


def ignore(_message):
    """A NOTE for readers that pass over what they cannot read, unsaid."""


def duration(seconds):
    """A length of time in whole seconds as people say it: "9 h 20 min",
    "12 min 5 s", "42 s"."""
    s = int(seconds)
    if s >= 3600:
        return f"{s // 3600} h {s % 3600 // 60} min"
    if s >= 60:
        return f"{s // 60} min {s % 60} s"
    return f"{s} s"


def cell(value, style):
    """A figure in a table: '-' for one not known (null)."""
    return "-" if value is None else format(value, style)


def duration_cell(seconds):
    """A length of time in a table, rounded to whole seconds; '-' for none."""
    return "-" if seconds is None else duration(round(seconds))


def clock(seconds):
    """H:MM:SS, as a clock counts a run's time."""
    s = int(seconds)
    return f"{s // 3600}:{s % 3600 // 60:02d}:{s % 60:02d}"
