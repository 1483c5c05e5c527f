"""The verdict as a function of a run's record: a record that counts, and
the same record changed in one way for each reason a result does not
count (the job, the check, the build and its pins, the cores, the other
work on them, the time), plus the busy machine and the ended-after-output
notes, which do not stop it counting. The end-to-end tests run stand-ins,
which carry no build stamp and so never count: this table is where a
result that counts is tested."""

import copy
import unittest

from heat2d_run.verdict import verdict

PIN = "a" * 64
STAMP = {"program": "heat2d", "version": "1.0.0", "commit": "9b26ae6", "tree": "clean",
         "build_type": "Release", "compiler": "GNU 12.2.0",
         "flags": "-O3 -ffp-contract=off -march=native", "kernel_path": "avx2",
         "mpi_library": "Open MPI 4.1.4"}


def rank(k, cpus, cores, host="n1"):
    return {"rank": k, "host": host, "cpus": cpus, "cores": cores, "sha256": PIN, "refused": False,
            "exit_status": 0, "signal": None}


def counting():
    """A record of two hosts, two ranks each on cores of their own."""
    return {
        "ranks": 4, "slots": 4, "oversubscribed": False,
        "programs": {"heat2d": {"path": "/usr/bin/heat2d", "sha256": PIN, "stamp": STAMP},
                     "heat2d-probe": {"path": "/usr/bin/heat2d-probe", "sha256": "b" * 64,
                                      "stamp": dict(STAMP, program="heat2d-probe")}},
        "check": {"outcome": "match", "text": "every rank matched the serial reference"},
        "estimate": {"seconds": 5000.0, "floor_seconds": 2000.0},
        "exit_status": 0, "launcher_status": 0, "stopped_by": None, "ended_after_output": False,
        "seconds_after_output": 0.1, "report_line": "It took me ...", "seconds": 5400.0,
        "elapsed_seconds": 5410.0, "report_wall_seconds": 5409.0,
        "rank_facts": [rank(0, "0", ["0,8"]), rank(1, "1", ["1,9"]),
                       rank(2, "0", ["0,8"], "n2"), rank(3, "1", ["1,9"], "n2")],
        "host_load": {"n1": {"other_cores": 0.02, "steal_cores": 0.0},
                      "n2": {"other_cores": 0.1, "steal_cores": 0.0}},
        "launch_host_load": {"host": "n1", "other_cores": 0.1, "steal_cores": 0.0},
    }


def changed(path, value):
    """A change to the counting record: PATH (keys and indices) to VALUE."""
    def change(r):
        target = r
        for key in path[:-1]:
            target = target[key]
        target[path[-1]] = value
    return change


def together(*changes):
    def change(r):
        for c in changes:
            c(r)
    return change


# what | change | failed | a reason that contains (or a note / busy text)
CASES = [
    ("job status 137, no report line",
     together(changed(["exit_status"], 137), changed(["report_line"], None),
              changed(["seconds"], None)),
     ["job"], "the job ended with status 137, without its report line"),
    ("status 3 after the report line", changed(["exit_status"], 3), ["job"],
     "the job ended with status 3, its report line"),
    ("stopped by SIGTERM",
     together(changed(["exit_status"], 143), changed(["stopped_by"], "TERM"),
              changed(["report_line"], None), changed(["seconds"], None)),
     ["job"], "status 143 (stopped by SIGTERM), without its report line"),
    ("no report line", together(changed(["report_line"], None), changed(["seconds"], None)),
     ["job"], "without its report line"),
    ("the check found other bits",
     changed(["check"], {"outcome": "differ", "text": "other bits than the serial reference"}),
     ["check"], "other bits than the serial reference"),
    ("the check failed", changed(["check"], {"outcome": "failed", "text": "status 139"}),
     ["check"], "status 139"),
    ("the check skipped",
     changed(["check"], {"outcome": "skipped", "text": "the pre-run check was skipped"}),
     ["check"], "skipped"),
    ("a stand-in heat2d", changed(["programs", "heat2d", "stamp"], None), ["build"],
     "carries no build stamp: a stand-in"),
    ("heat2d's stamp names another program",
     changed(["programs", "heat2d", "stamp"], dict(STAMP, program="heat2d-bench")), ["build"],
     "stamped as 'heat2d-bench'"),
    ("the stamp differs from the probe's",
     changed(["programs", "heat2d-probe", "stamp"],
             dict(STAMP, program="heat2d-probe", commit="1111111")),
     ["build"], "commit '9b26ae6' against '1111111'"),
    ("built from a modified tree",
     together(changed(["programs", "heat2d", "stamp"], dict(STAMP, tree="modified")),
              changed(["programs", "heat2d-probe", "stamp"],
                      dict(STAMP, program="heat2d-probe", tree="modified"))),
     ["build"], "differ from their commit 9b26ae6 (a modified tree)"),
    ("another build type",
     together(changed(["programs", "heat2d", "stamp"], dict(STAMP, build_type="RelWithDebInfo")),
              changed(["programs", "heat2d-probe", "stamp"],
                      dict(STAMP, program="heat2d-probe", build_type="RelWithDebInfo"))),
     ["build"], "built as RelWithDebInfo"),
    ("flags of the site's own beyond -m",
     together(changed(["programs", "heat2d", "stamp"],
                      dict(STAMP, flags="-O3 -funroll-loops -ffp-contract=off -march=native")),
              changed(["programs", "heat2d-probe", "stamp"],
                      dict(STAMP, program="heat2d-probe",
                           flags="-O3 -funroll-loops -ffp-contract=off -march=native"))),
     ["build"], "not as the project builds it"),
    ("a checked probe without a stamp", changed(["programs", "heat2d-probe", "stamp"], None),
     ["build"], "heat2d-probe carries no build stamp"),
    ("a meter refused", changed(["rank_facts", 2, "refused"], True), ["build"],
     "the meters of rank(s) 2 refused heat2d"),
    ("a meter ran another file", changed(["rank_facts", 1, "sha256"], "c" * 64), ["build"],
     "rank(s) 1 ran another heat2d"),
    ("a rank without facts", lambda r: r["rank_facts"].pop(3), ["build", "cores"],
     "no meter's facts from rank(s) 3"),
    ("sibling threads shared",
     together(changed(["rank_facts", 0, "cpus"], "0"),
              changed(["rank_facts", 0, "cores"], ["0,8"]),
              changed(["rank_facts", 1, "cpus"], "8"),
              changed(["rank_facts", 1, "cores"], ["0,8"])),
     ["cores"], "n1 ran 2 ranks on 1 core (0,8)"),
    ("two ranks on one core of three",
     lambda r: r["rank_facts"].extend([rank(4, "4", ["4"], "n3"), rank(5, "4", ["4"], "n3"),
                                       rank(6, "5-6", ["5", "6"], "n3")])
     or r.update(ranks=7, slots=7),
     ["cores"], "ranks 4, 5 of n3 were bound to 1 core (4)"),
    ("siblings of one core, a third rank apart",
     lambda r: r["rank_facts"].extend([rank(4, "4", ["4,12"], "n3"), rank(5, "12", ["4,12"], "n3"),
                                       rank(6, "5-6", ["5,13", "6,14"], "n3")])
     or r.update(ranks=7, slots=7),
     ["cores"], "ranks 4, 5 of n3 were bound to 1 core (4,12): hardware threads of one core"),
    ("four ranks on three cores in two sets",
     lambda r: r.update(rank_facts=[rank(0, "0-1", ["0", "1"]), rank(1, "1-2", ["1", "2"]),
                                    rank(2, "0-1", ["0", "1"]), rank(3, "1-2", ["1", "2"]),
                                    rank(4, "5-8", ["5", "6", "7", "8"])],
                        ranks=5, slots=5, host_load={"n1": {"other_cores": 0.0}}),
     ["cores"], "ranks 0, 1, 2, 3 of n1 were bound to 3 cores (0-2)"),
    ("a competitor on the job's cores", changed(["host_load", "n2", "other_cores"], 0.9),
     ["load"], "other work took 0.90 cores of the job's cores on n2"),
    ("other work on the job's cores not known", changed(["host_load", "n1", "other_cores"], None),
     ["load"], "not known"),
    ("below the floor", changed(["seconds"], 1999.0), ["time"], "below the floor of 2000 s"),
    ("a report longer than the wall time", changed(["seconds"], 5412.0), ["time"],
     "longer than the job's wall time of 5409 s"),
    ("a report far below the wall time", changed(["seconds"], 4700.0), ["time"],
     "far below the job's wall time"),
    ("no estimate", changed(["estimate"], None), ["time"], "no estimate"),
    ("an estimate without a floor", changed(["estimate", "floor_seconds"], None), ["time"],
     "no floor"),
    ("oversubscribed", together(changed(["oversubscribed"], True), changed(["slots"], 3)),
     ["cores"], "4 ranks on 3 slots (--oversubscribe)"),
    ("the job did not run (the check stopped it)",
     together(changed(["exit_status"], None), changed(["report_line"], None),
              changed(["seconds"], None), changed(["rank_facts"], []), changed(["host_load"], {}),
              changed(["check"], {"outcome": "differ", "text": "other bits"})),
     ["job", "check"], "the job did not run"),
]

# what | change | a note or busy text, None for none: the result still counts
COUNTING_CASES = [
    ("the report line at the wall time's edge", changed(["seconds"], 5410.5), None),
    ("well below the wall time but within reach", changed(["seconds"], 0.9 * 5409 - 119), None),
    ("at the floor", changed(["estimate", "floor_seconds"], 5400.0), None),
    ("the site's own instruction set",
     together(changed(["programs", "heat2d", "stamp"],
                      dict(STAMP, flags="-O3 -ffp-contract=off -march=x86-64-v3 -mtune=znver3")),
              changed(["programs", "heat2d-probe", "stamp"],
                      dict(STAMP, program="heat2d-probe",
                           flags="-O3 -ffp-contract=off -march=x86-64-v3 -mtune=znver3"))),
     None),
    ("a portable build", together(changed(["programs", "heat2d", "stamp", "flags"],
                                          "-O3 -ffp-contract=off"),
                                  changed(["programs", "heat2d-probe", "stamp", "flags"],
                                          "-O3 -ffp-contract=off")), None),
    ("busy beside the job's cores", changed(["launch_host_load", "other_cores"], 3.2),
     "busy machine: other work took 3.2 cores beside the job's on n1"),
    ("steal on a host's job cores", changed(["host_load", "n2", "steal_cores"], 0.8),
     "the virtual machine's host took 0.8 cores of n2's job cores (steal time)"),
    ("other work just under a quarter core", changed(["host_load", "n1", "other_cores"], 0.25),
     None),
    ("ended by the runner after the report line",
     together(changed(["ended_after_output"], True), changed(["launcher_status"], 143),
              changed(["seconds_after_output"], 70.2)),
     "the runner ended the job 70 s after its complete report line"),
    ("one rank bound to both threads of a core",
     together(changed(["rank_facts", 0, "cpus"], "0,8")), None),
]


class VerdictTest(unittest.TestCase):
    def test_a_record_that_counts(self):
        v = verdict(counting())
        self.assertEqual(v, {"counts": True, "failed": [], "reasons": [], "notes": [],
                             "busy": False, "text": "the result counts"})

    def test_each_reason_alone(self):
        for what, change, failed, reason in CASES:
            with self.subTest(what):
                r = copy.deepcopy(counting())
                change(r)
                v = verdict(r)
                self.assertFalse(v["counts"])
                self.assertEqual(v["failed"], failed, v["reasons"])
                self.assertTrue(any(reason in text for text in v["reasons"]), v["reasons"])
                self.assertTrue(v["text"].startswith("the result does not count: "))
                self.assertIn(reason, v["text"])

    def test_notes_beside_a_result_that_counts(self):
        for what, change, note in COUNTING_CASES:
            with self.subTest(what):
                r = copy.deepcopy(counting())
                change(r)
                v = verdict(r)
                self.assertTrue(v["counts"], v["reasons"])
                if note is None:
                    self.assertEqual(v["text"], "the result counts")
                else:
                    self.assertTrue(v["text"].startswith("the result counts ("), v["text"])
                    self.assertIn(note, v["text"])
                    self.assertEqual(v["busy"], note not in " ".join(v["notes"]))

    def test_reasons_add_up(self):
        r = counting()
        changed(["programs", "heat2d", "stamp"], None)(r)
        changed(["host_load", "n1", "other_cores"], 2.0)(r)
        changed(["estimate"], None)(r)
        self.assertEqual(verdict(r)["failed"], ["build", "load", "time"])


if __name__ == "__main__":
    unittest.main()
