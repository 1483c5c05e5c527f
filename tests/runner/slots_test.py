"""Slots: this host's, the physical cores of rank-meter --facts limited by
its CPU quota rounded down (the cores and the quota themselves are the
C++ reader's, tests/tools/common/host_facts_test.cpp), and a meter that
gives none; hostfiles in both forms, host lists and Slurm's task
counts."""

import json
import os
import tempfile
import unittest

from heat2d_run import slots
from heat2d_run.text import Refusal


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


class Tree:
    """A temporary directory with files laid out by a dict, removed when
    the test ends."""

    def __init__(self, test, files):
        self.dir = tempfile.TemporaryDirectory()
        test.addCleanup(self.dir.cleanup)
        for name, text in files.items():
            write(os.path.join(self.dir.name, name), text)

    def path(self, name=""):
        return os.path.join(self.dir.name, name)


def facts(cpus, cores, quota):
    """A place as rank-meter --facts tells it."""
    return {"schema": 1, "host": "n1", "cpus": cpus, "cores": cores, "cpu_quota_cores": quota,
            "host_facts": {}}


class LocalSlotsTest(unittest.TestCase):
    EIGHT_THREADS = facts("0-7", ["0,4", "1,5", "2,6", "3,7"], None)

    def test_slots_are_cores_limited_by_the_quota_rounded_down(self):
        for quota, want in ((None, 4), (2.5, 2), (8.0, 4), (0.5, 0)):
            with self.subTest(quota=quota):
                found = slots.place_slots(dict(self.EIGHT_THREADS, cpu_quota_cores=quota))
                self.assertEqual(found.count, want)
                self.assertIn("8 CPUs, 4 cores", found.source)
                self.assertEqual("CPU quota" in found.source, quota is not None)

    def meter(self, script):
        tree = Tree(self, {"rank-meter": "#!/bin/sh\n" + script})
        os.chmod(tree.path("rank-meter"), 0o755)
        return tree.path("rank-meter")

    def test_the_place_from_the_meter(self):
        line = "heat2d-rank-facts: " + json.dumps(self.EIGHT_THREADS)
        meter = self.meter(f"[ \"$*\" = --facts ] || exit 9\necho '{line}'\n")
        found = slots.local_slots(meter)
        self.assertEqual((found.count, found.source.startswith("the physical cores")), (4, True))

    def test_a_meter_that_gives_no_facts(self):
        cases = [
            # what | the meter's script | said
            ("an error", "echo 'rank-meter: no such option' >&2\nexit 2\n",
             r"gave no facts of this host \(status 2: rank-meter: no such option\)"),
            ("another line", "echo hello\n",
             r"gave no facts of this host \(status 0: nothing said"),
        ]
        for what, script, said in cases:
            with self.subTest(what):
                with self.assertRaisesRegex(Refusal, said) as caught:
                    slots.local_slots(self.meter(script))
                self.assertEqual(caught.exception.status, 1)
        with self.assertRaisesRegex(Refusal, "--facts: No such file"):
            slots.local_slots("/nonexistent/rank-meter")


class HostfileTest(unittest.TestCase):
    CASES = [
        # what | hostfile | Hydra's rule | count (None: not known) | source or refusal
        ("Open MPI slots", "node1 slots=2\n# a comment\nnode2 max_slots=4 slots=1\n", False, 3,
         "(2 hosts)"),
        ("max_slots alone", "node1 max_slots=4\n", False, 4, "(1 host)"),
        ("Hydra counts", "node1:2\nnode2\n", True, 3, "(2 hosts)"),
        ("Open MPI host without slots", "node1\n", False, None, "as many as its cores"),
        ("a bad count", "node1 slots=two\n", False, Refusal, "no whole number of slots"),
        ("no host", "# nothing\n", False, Refusal, "names no host"),
    ]

    def test_hostfiles(self):
        for what, text, hydra, count, said in self.CASES:
            with self.subTest(what):
                tree = Tree(self, {"hosts": text})
                if count is Refusal:
                    with self.assertRaisesRegex(Refusal, said):
                        slots.hostfile_slots(tree.path("hosts"), hydra)
                    continue
                found = slots.hostfile_slots(tree.path("hosts"), hydra)
                self.assertEqual(found.count, count)
                self.assertIn(said, found.source)

    def test_host_lists_and_slurm(self):
        self.assertEqual(slots.host_list_slots("node1:2,node2", False).count, 3)
        self.assertIsNone(slots.host_list_slots("node1", False).count)
        self.assertEqual(slots.host_list_slots("node1", True).count, 1)
        with self.assertRaisesRegex(Refusal, "no whole number"):
            slots.host_list_slots("node1:x", True)
        env = {"SLURM_JOB_ID": "7", "SLURM_TASKS_PER_NODE": "2(x3),1"}
        self.assertEqual(slots.slurm_slots(env).count, 7)
        self.assertIsNone(slots.slurm_slots({"SLURM_TASKS_PER_NODE": "2"}))
        with self.assertRaisesRegex(Refusal, "not a list of task counts"):
            slots.slurm_slots({"SLURM_JOB_ID": "7", "SLURM_TASKS_PER_NODE": "two"})


if __name__ == "__main__":
    unittest.main()
