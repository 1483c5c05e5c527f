"""The readers of a launcher's output find their lines behind any tag:
real jobs of a script that prints the pre-run check's record, the bench's
record, heat2d's report line and a meter's facts line, under Open MPI's
mpirun with --tag-output and --timestamp-output and MPICH's Hydra with
-l; srun's --label as its lines look; and whole runs of heat2d-run on
stand-ins under those launchers and tags, which find the check, the
estimate, the report line and every rank's meter."""

import json
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

from heat2d_run import readers
from stand_ins import StandIns

CHECK = {"tool": "heat2d-probe", "check_schema": 3, "reference": "match", "cases": []}
BENCH = {"tool": "heat2d-bench", "full_run_seconds_estimate": 12.5}
FACTS = {"schema": 1, "label": "job", "rank": 0, "cpus": "0", "cores": ["0"]}
REPORT = "It took me 1234.000000 clicks (1.234000 seconds)."

SCRIPT = f"""#!/bin/sh
rank=${{OMPI_COMM_WORLD_RANK:-${{PMI_RANK:-0}}}}
echo 'heat2d-rank-facts: {json.dumps(FACTS)}' >&2
[ "$rank" = 0 ] || exit 0
echo '{json.dumps(CHECK)}'
echo '{json.dumps(BENCH)}'
echo '{REPORT}'
"""

LAUNCHES = [
    ("mpirun --tag-output", ["mpirun.openmpi", "-np", "2", "--tag-output"], "[1,0]<stdout>:"),
    ("mpirun --timestamp-output", ["mpirun.openmpi", "-np", "2", "--timestamp-output"],
     "<stdout>:"),
    ("mpirun, both", ["mpirun.openmpi", "-np", "2", "--tag-output", "--timestamp-output"],
     "[1,0]<stdout>:"),
    ("mpiexec.mpich -l", ["mpiexec.mpich", "-n", "2", "-l"], "[0] "),
]


class TaggedTest(unittest.TestCase):
    def setUp(self):
        directory = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, directory)
        self.script = os.path.join(directory, "lines")
        with open(self.script, "w") as f:
            f.write(SCRIPT)
        os.chmod(self.script, stat.S_IRWXU)

    def found(self, out, err):
        return (readers.check_record(out), readers.bench_record(out), readers.report(out),
                [readers.meter_facts(line) for line in err if readers.METER_MARKER in line])

    def test_real_launchers(self):
        for what, words, tag in LAUNCHES:
            if shutil.which(words[0]) is None:
                self.fail(f"{words[0]} is not installed (scripts/install-deps test)")
            with self.subTest(what):
                done = subprocess.run(words + [self.script], capture_output=True, text=True,
                                      timeout=60, stdin=subprocess.DEVNULL)
                self.assertEqual(done.returncode, 0, done.stderr)
                out, err = done.stdout.splitlines(), done.stderr.splitlines()
                self.assertTrue(any(line.startswith(tag) or tag in line for line in out), out)
                check, bench, report, facts = self.found(out, err)
                self.assertEqual((check, bench), (CHECK, BENCH))
                self.assertEqual(report, (REPORT, 1234.0, 1.234))
                self.assertEqual(facts, [FACTS, FACTS])

    def test_srun_labels_and_plain_lines(self):
        for tag in ("0: ", " 12: ", ""):
            with self.subTest(tag=tag):
                out = [tag + json.dumps(CHECK), tag + json.dumps(BENCH), tag + REPORT]
                check, bench, report, facts = self.found(
                    out, [tag + "heat2d-rank-facts: " + json.dumps(FACTS)])
                self.assertEqual((check, bench, report[0], facts), (CHECK, BENCH, REPORT, [FACTS]))

    def test_lines_that_are_not_theirs(self):
        self.assertIsNone(readers.check_record(['{"tool": "heat2d-probe"}', "check_schema"]))
        self.assertIsNone(readers.report(["It took me 12 clicks (0.012 seconds).",
                                          REPORT + " and more"]))
        self.assertIsNone(readers.meter_facts("heat2d-rank-facts: {broken"))
        self.assertIsNone(readers.meter_facts("heat2d-rank-facts: " + json.dumps({"schema": 9})))


class TaggedRunTest(unittest.TestCase):
    def test_runs_under_tags(self):
        for what, words, _tag in LAUNCHES:
            with self.subTest(what):
                s = StandIns(self)
                done = s.run("2", *words[3:], launcher=words[0])
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertRegex(done.stdout, r"It took me 1234\.000000 clicks")
                self.assertNotIn("heat2d-rank-facts", done.stderr)
                r = s.records()[0]
                self.assertEqual(r["check"]["outcome"], "match", done.stderr)
                self.assertEqual(r["estimate"]["seconds"], 7371.5)
                self.assertEqual(r["seconds"], 1.234)
                self.assertEqual([f["rank"] for f in r["rank_facts"]], [0, 1])
                self.assertTrue(r["command"].startswith(" ".join(words[:1])))
                self.assertIn(" ".join(words[3:]), r["command"])


if __name__ == "__main__":
    unittest.main()
