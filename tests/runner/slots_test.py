"""Slots: physical cores on fake sysfs trees (hardware threads grouped by
their sibling lists, a CPU without a topology a core of its own), the CPU
quota of cgroup v2 and v1 trees (the smallest along the path, rounded
down), hostfiles in both forms, host lists and Slurm's task counts."""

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


def sysfs(test, siblings):
    """cpuN/topology/thread_siblings_list for each N: text (None: no file)."""
    files = {f"cpu{n}/topology/thread_siblings_list": text
             for n, text in siblings.items() if text is not None}
    return Tree(test, files)


class CoresTest(unittest.TestCase):
    CASES = [
        # what | siblings of cpu N | the mask | cores
        ("one thread a core", {0: "0", 1: "1", 2: "2"}, {0, 1, 2}, {(0,), (1,), (2,)}),
        ("two threads a core, the whole machine", {0: "0,4", 1: "1,5", 4: "0,4", 5: "1,5"},
         {0, 1, 4, 5}, {(0, 4), (1, 5)}),
        ("two threads a core, one thread of each", {0: "0,4", 1: "1,5"}, {0, 1},
         {(0, 4), (1, 5)}),
        ("siblings as a range", {0: "0-1", 1: "0-1", 2: "2-3", 3: "2-3"}, {0, 1, 2, 3},
         {(0, 1), (2, 3)}),
        ("a CPU without a topology", {0: "0,1", 1: "0,1", 2: None}, {0, 1, 2}, {(0, 1), (2,)}),
    ]

    def test_cores(self):
        for what, siblings, mask, want in self.CASES:
            with self.subTest(what):
                tree = sysfs(self, siblings)
                found = slots.physical_cores(mask, tree.path())
                self.assertEqual({tuple(sorted(c)) for c in found}, want)


def cgroups(test, proc_cgroup, files):
    tree = Tree(test, {"proc/self/cgroup": proc_cgroup,
                       **{f"sys/fs/cgroup/{name}": text for name, text in files.items()}})
    return tree.path("sys/fs/cgroup"), tree.path("proc/self/cgroup"), tree


class QuotaTest(unittest.TestCase):
    V2 = "0::/user.slice/job\n"
    V1 = "4:memory:/\n3:cpu,cpuacct:/batch/job\n0::/\n"
    CASES = [
        # what | /proc/self/cgroup | files under /sys/fs/cgroup | quota in cores
        ("v2, none set", V2, {"user.slice/job/cpu.max": "max 100000\n"}, None),
        ("v2 on the own group", V2, {"user.slice/job/cpu.max": "250000 100000\n"}, 2.5),
        ("v2, the smallest on the path", V2,
         {"user.slice/job/cpu.max": "400000 100000\n", "user.slice/cpu.max": "150000 100000\n"},
         1.5),
        ("v1 cfs", V1, {"cpu,cpuacct/batch/job/cpu.cfs_quota_us": "300000\n",
                        "cpu,cpuacct/batch/job/cpu.cfs_period_us": "100000\n"}, 3.0),
        ("v1 without a quota", V1, {"cpu,cpuacct/batch/job/cpu.cfs_quota_us": "-1\n",
                                    "cpu,cpuacct/batch/job/cpu.cfs_period_us": "100000\n"}, None),
        ("v1, a parent's quota", V1, {"cpu/batch/cpu.cfs_quota_us": "50000\n",
                                      "cpu/batch/cpu.cfs_period_us": "100000\n"}, 0.5),
        ("no cgroup files", V2, {}, None),
    ]

    def test_quota(self):
        for what, proc, files, want in self.CASES:
            with self.subTest(what):
                root, proc_path, _tree = cgroups(self, proc, files)
                self.assertEqual(slots.cpu_quota(root, proc_path), want)

    def test_slots_are_cores_limited_by_the_quota_rounded_down(self):
        tree = sysfs(self, {n: f"{n % 4},{n % 4 + 4}" for n in range(8)})
        for files, want in (({}, 4), ({"user.slice/job/cpu.max": "250000 100000\n"}, 2),
                            ({"user.slice/job/cpu.max": "800000 100000\n"}, 4)):
            with self.subTest(files=files):
                root, proc_path, _tree = cgroups(self, self.V2, files)
                found = slots.local_slots(set(range(8)), tree.path(), root, proc_path)
                self.assertEqual(found.count, want)
                self.assertIn("8 CPUs, 4 cores", found.source)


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
