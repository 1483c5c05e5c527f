"""Checks rank-meter's facts lines in a file of standard error.

    facts_check.py [--place] FILE COUNT CONDITIONS

Finds every line that holds the marker "heat2d-rank-facts: " (anywhere in the
line, as a launcher's tags put text before it), and checks that there are
COUNT of them, that each is the marker, one JSON object and nothing else to
the line's end, that the object has exactly the keys of the facts line in
their order with values of their kinds (with --place, those of the line of
`rank-meter --facts`), and that CONDITIONS (Python expressions, one a line)
hold, with `facts` the objects in rank order (in the file's order where they
have no rank) and `f` the first. Prints what is wrong and exits 1 then.
"""
import json
import sys

MARKER = "heat2d-rank-facts: "
NUMBER = (int, float)
OPTIONAL_NUMBER = NUMBER + (type(None),)
OPTIONAL_COUNT = (int, type(None))
OPTIONAL_TEXT = (str, type(None))
KINDS = [
    ("schema", (int,)), ("label", OPTIONAL_TEXT), ("rank", OPTIONAL_COUNT), ("host", (str,)),
    ("pid", OPTIONAL_COUNT), ("program", (str,)), ("sha256", OPTIONAL_TEXT),
    ("refused", (bool,)), ("cpus", (str,)), ("cores", (list,)),
    ("cpu_quota_cores", OPTIONAL_NUMBER), ("start", OPTIONAL_NUMBER), ("end", OPTIONAL_NUMBER),
    ("elapsed_seconds", OPTIONAL_NUMBER), ("cpu_seconds", OPTIONAL_NUMBER),
    ("max_rss_bytes", OPTIONAL_COUNT), ("busy_seconds", OPTIONAL_NUMBER),
    ("steal_seconds", OPTIONAL_NUMBER), ("exit_status", OPTIONAL_COUNT),
    ("signal", OPTIONAL_COUNT), ("host_facts", (dict,)),
]
PLACE_KINDS = [
    ("schema", (int,)), ("host", (str,)), ("cpus", (str,)), ("cores", (list,)),
    ("cpu_quota_cores", OPTIONAL_NUMBER), ("host_facts", (dict,)),
]
HOST_KINDS = [
    ("cpu", OPTIONAL_TEXT), ("cpus_online", OPTIONAL_COUNT), ("cores_online", OPTIONAL_COUNT),
    ("l2_bytes_per_core", OPTIONAL_COUNT), ("memory_bytes", OPTIONAL_COUNT),
    ("os", OPTIONAL_TEXT), ("kernel", OPTIONAL_TEXT),
]


def shape_problems(obj, kinds, where):
    """What is wrong with the keys, their order and their values' kinds."""
    keys = [k for k, _ in kinds]
    if list(obj) != keys:
        return [f"{where}: keys {list(obj)}, expected {keys}"]
    return [f"{where}: {k} = {obj[k]!r} is not of {[t.__name__ for t in kind]}"
            for k, kind in kinds
            if not isinstance(obj[k], kind) or (isinstance(obj[k], bool) and bool not in kind)]


def read_facts(path, kinds):
    """The facts objects of the file, and what is wrong with their lines."""
    facts, problems = [], []
    with open(path, errors="replace") as file:
        for number, line in enumerate(file, 1):
            if MARKER not in line:
                continue
            where = f"{path}:{number}"
            if not line.endswith("\n") or line.count(MARKER) != 1:
                problems.append(f"{where}: not one facts line to the line's end")
                continue
            try:
                obj = json.loads(line.split(MARKER, 1)[1])
            except ValueError as e:
                problems.append(f"{where}: no JSON object after the marker ({e})")
                continue
            if not isinstance(obj, dict):
                problems.append(f"{where}: not a JSON object")
                continue
            wrong = shape_problems(obj, kinds, where)
            if not wrong:
                wrong = shape_problems(obj["host_facts"], HOST_KINDS, where + " host_facts")
            problems += wrong
            facts.append(obj)
    return facts, problems


def main():
    args = sys.argv[1:]
    place = args[:1] == ["--place"]
    path, count, conditions = args[place], int(args[place + 1]), args[place + 2]
    facts, problems = read_facts(path, PLACE_KINDS if place else KINDS)
    if len(facts) != count:
        problems.append(f"{len(facts)} facts lines, expected {count}")
    if not problems:
        facts.sort(key=lambda f: -1 if f.get("rank") is None else f["rank"])
        scope = {"facts": facts, "f": facts[0] if facts else None}
        for condition in (c.strip() for c in conditions.splitlines()):
            if condition and not eval(condition, scope):
                problems.append(f"not true: {condition}")
    for p in problems:
        print(p)
    if problems and facts:
        print("facts:", json.dumps(facts))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
