"""The runner's records against docs/run-record.md, both ways: every key
of a record is in the table, every key of the table is in the records,
each value of a type the table says. The records are those of real runs
of stand-ins: one with the check and the estimate, one without either,
one that the check stopped, one whose job failed."""

import os
import re
import unittest

from stand_ins import StandIns

DOCS = os.environ.get("HEAT2D_DOCS") or os.path.join(os.path.dirname(__file__), "..", "..", "docs")
TYPES = {"string": str, "integer": int, "number": (int, float), "boolean": bool,
         "object": dict, "array": list, "null": type(None)}


def table():
    """path -> the set of its types, from docs/run-record.md."""
    rows = {}
    with open(os.path.join(DOCS, "run-record.md")) as f:
        for line in f:
            found = re.match(r"^\| `([^`]+)` \| ([a-z ]+) \|", line)
            if found:
                rows[found.group(1)] = set(found.group(2).split(" or "))
    return rows


def placeholder(documented, path):
    """The documented name of PATH's keys when they are names (NAME, HOST)."""
    for key in documented:
        found = re.match(re.escape(path) + r"\.([A-Z]+)(\.|$)", key)
        if found:
            return found.group(1)
    return None


def flatten(value, documented, path=""):
    """(path, value) of every key under VALUE, through the objects and
    arrays of objects whose keys the table lists."""
    if isinstance(value, list):
        for item in value:
            if isinstance(item, dict):
                yield from flatten(item, documented, path + "[]")
        return
    if not isinstance(value, dict):
        return
    if path and not any(k.startswith(path + ".") for k in documented):
        return
    name = placeholder(documented, path)
    for key, item in value.items():
        child = f"{path}.{name or key}" if path else key
        yield child, item
        yield from flatten(item, documented, child)


def of_type(value, types):
    if isinstance(value, bool):
        return "boolean" in types
    return any(isinstance(value, TYPES[t]) for t in types)


class RecordKeysTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.records = []
        runs = [((["2"], {}), None), ((["--no-check", "--no-estimate", "2"], {}), None),
                ((["2"], {"FAKE_STATUS": "3"}), None),
                ((["2"], {}), "[ \"${OMPI_COMM_WORLD_RANK:-${PMI_RANK:-0}}\" = 0 ] || exit 1\n"
                 "echo '{\"tool\": \"heat2d-probe\", \"check_schema\": 3, \"reference\": \"differ\""
                 ", \"cases\": [{\"name\": \"overflow\", \"reference\": \"differ\", "
                 "\"differing_ranks\": [1]}]}'\nexit 1\n")]
        for (args, env), probe in runs:
            s = StandIns(cls, ranks=2)
            if probe:
                with open(os.path.join(s.programs, "heat2d-probe.sh"), "w") as f:
                    f.write(probe)
            done = s.run(*args, env=env)
            records = s.records()
            if len(records) != 1:
                raise AssertionError(f"{args}: {len(records)} records; {done.stderr}")
            cls.records += records

    @classmethod
    def addCleanup(cls, function, *args):
        cls.addClassCleanup(function, *args)

    def test_every_key_of_the_records_is_in_the_table(self):
        documented = table()
        for k, r in enumerate(self.records):
            for path, value in flatten(r, documented):
                with self.subTest(record=k, key=path):
                    self.assertTrue(path in documented, f"{path}: not in docs/run-record.md")
                    self.assertTrue(of_type(value, documented[path]),
                                    f"{path} = {value!r}, not {documented[path]}")

    def test_every_key_of_the_table_is_in_the_records(self):
        documented = table()
        seen = {path for r in self.records for path, _ in flatten(r, documented)}
        self.assertEqual(sorted(set(documented) - seen), [])
        self.assertGreater(len(documented), 50)


if __name__ == "__main__":
    unittest.main()
