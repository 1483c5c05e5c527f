"""The scripts' one reader of JSON lines and one form of a duration: the
objects of a file among other lines, with a note for each line that looks
like one and is not; the records of a kind and of the schemas a reader
takes, the others of the kind noted with their line; the object in a
tagged line; durations and the clock at their boundaries."""

import io
import os
import tempfile
import unittest

from heat2d_run import records

RUN = '{"record": "heat2d-run", "schema": 2, "ranks": 4}'
LINES = [
    "heat2d-run: started",               # 1: a log's line
    RUN,                                  # 2
    '  {"record": "heat2d-run", "schema": 1}  ',  # 3: blanks around it
    '{"record": broken',                  # 4: not JSON
    '{"tool": "heat2d-bench", "schema": 7}',  # 5: another kind
    '{"record": "heat2d-run", "schema": 9}',  # 6: another schema
    "[1, 2]",                             # 7: JSON, but no object
    "",                                   # 8
]


class ObjectsTest(unittest.TestCase):
    def test_objects_with_their_line_numbers_and_a_note_for_broken_lines(self):
        notes = []
        found = list(records.objects(LINES, "runs.jsonl", notes.append))
        self.assertEqual([n for n, _ in found], [2, 3, 5, 6])
        self.assertEqual(found[0][1], {"record": "heat2d-run", "schema": 2, "ranks": 4})
        self.assertEqual(len(notes), 1)
        self.assertRegex(notes[0], r"^runs\.jsonl:4: not valid JSON \(.+\), skipped$")

    def test_records_of_a_kind_and_its_schemas(self):
        cases = [
            # what | kind | schemas | line numbers kept | notes beyond the broken line
            ("runs of schemas 1 and 2", ("record", "heat2d-run"), (1, 2), [2, 3],
             ["runs.jsonl:6: schema 9"]),
            ("runs of any schema", ("record", "heat2d-run"), None, [2, 3, 6], []),
            ("benches", ("tool", "heat2d-bench"), range(3, 8), [5], []),
            ("a kind none is of", ("record", "other"), (1,), [], []),
        ]
        for what, kind, schemas, kept, said in cases:
            with self.subTest(what):
                notes = []
                found = list(records.of_kind(LINES, "runs.jsonl", kind, notes.append, schemas,
                                             lambda s: f"schema {s}"))
                self.assertEqual([n for n, _ in found], kept)
                self.assertEqual(notes[1:], said)

    def test_from_a_file_and_from_standard_input(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "runs.jsonl")
            with open(path, "w") as f:
                f.write("\n".join(LINES))
            read = records.from_file(path, lambda name, lines: (name, list(lines)))
            self.assertEqual(read, (path, [line + "\n" for line in LINES[:-1]]))
            with self.assertRaises(OSError):
                records.from_file(os.path.join(tmp, "none.jsonl"), lambda name, lines: None)
        stdin = records.sys.stdin
        records.sys.stdin = io.StringIO(RUN + "\n")
        try:
            got = records.from_file("-", lambda name, lines: (name, list(lines)))
        finally:
            records.sys.stdin = stdin
        self.assertEqual(got, ("<stdin>", [RUN + "\n"]))

    def test_the_object_in_a_tagged_line(self):
        cases = [
            ("[1,0]<stdout>:" + RUN, None, {"record": "heat2d-run", "schema": 2, "ranks": 4}),
            ("0: " + RUN + " and words", None, {"record": "heat2d-run", "schema": 2, "ranks": 4}),
            ('facts: {"a": 1} {"b": 2}', 7, {"a": 1}),
            ("no object here", None, None),
            ("[0] {broken", None, None),
            ("[0] [1, 2]", 4, None),
        ]
        for line, start, want in cases:
            with self.subTest(line):
                self.assertEqual(records.object_in(line, start), want)


class DurationTest(unittest.TestCase):
    CASES = [
        # seconds | duration | clock
        (0, "0 s", "0:00:00"),
        (42.9, "42 s", "0:00:42"),
        (59, "59 s", "0:00:59"),
        (60, "1 min 0 s", "0:01:00"),
        (725, "12 min 5 s", "0:12:05"),
        (3599, "59 min 59 s", "0:59:59"),
        (3600, "1 h 0 min", "1:00:00"),
        (33600, "9 h 20 min", "9:20:00"),
        (90061, "25 h 1 min", "25:01:01"),
    ]

    def test_durations_and_the_clock(self):
        for seconds, duration, clock in self.CASES:
            with self.subTest(seconds=seconds):
                self.assertEqual(records.duration(seconds), duration)
                self.assertEqual(records.clock(seconds), clock)


if __name__ == "__main__":
    unittest.main()
