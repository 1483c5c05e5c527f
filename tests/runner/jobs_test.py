"""heat2d_run.jobs's pure parts: which processes are a job's, from a process
table; the names of the shared-memory segments a session directory tells;
the parsing of /proc/PID/stat; output lines found behind a launcher's tag.
The ending of real jobs is tests/scripts/bounded_job_test.sh's."""

import os
import tempfile
import unittest

from heat2d_run import jobs

OWN_SID = 100


def proc(ppid, sid, state="S"):
    return jobs.Proc(ppid, sid, state, 0, "p")


class MembersTest(unittest.TestCase):
    # pid -> (ppid, sid, state). The owner (100) runs in its own session with
    # an unrelated child (101); its launcher 200 is a session of its own.
    base = {1: (0, 1, "S"), 100: (1, OWN_SID, "S"), 101: (100, OWN_SID, "S"),
            200: (100, 200, "S"), 900: (1, 900, "S")}

    cases = [
        # what, table beyond the base, roots, marked, exclude, members
        ("the launcher and its descendants to any depth",
         {201: (200, 200, "S"), 202: (201, 202, "S"), 203: (202, 203, "R")},
         [200], set(), (), [200, 201, 202, 203]),
        ("ranks left in the session of an ended launcher (Open MPI)",
         {210: (1, 200, "R"), 211: (1, 200, "R")},
         [200], set(), (), [200, 210, 211]),
        ("marked ranks outside the owner's session (MPICH), with their children",
         {300: (1, 300, "R"), 301: (300, 300, "S")},
         [200], {300}, (), [200, 300, 301]),
        ("marked processes of the owner's own session are not the job's",
         {102: (100, OWN_SID, "S")},
         [200], {101, 102}, (), [200]),
        ("the excluded (the watcher, the owner) are not, though marked",
         {400: (1, 400, "S")},
         [200], {400}, {400}, [200]),
        ("zombies have ended, their children not",
         {201: (200, 200, "Z"), 202: (201, 200, "S")},
         [200], set(), (), [200, 202]),
        ("no launcher: the marked ones alone",
         {300: (1, 300, "R"), 301: (300, 300, "S")},
         [], {300}, (), [300, 301]),
        ("a launcher gone leaves no member of its own",
         {}, [250], set(), (), []),
        ("a marked pid no longer in the table is none",
         {}, [], {555}, (), []),
    ]

    def test_members(self):
        for what, extra, roots, marked, exclude, want in self.cases:
            with self.subTest(what):
                table = {pid: proc(*row) for pid, row in {**self.base, **extra}.items()}
                got = jobs.select_members(table, roots, marked, OWN_SID, exclude)
                self.assertEqual(got, want)


class SessionFilesTest(unittest.TestCase):
    # contact.txt as Open MPI 4.1's mpirun writes it: the job family's id
    # (0x62320000), ".0;", its contact URIs.
    contact = "1647443968.0;tcp://192.0.2.2:42721;tcp6://[fd00::2]:51271\n"
    entries = ["0", "1", "2", "10", "contact.txt", "hwloc.sm", "pmix_dstor_ds21_3788", "01"]

    def test_segment_job_ids(self):
        cases = [
            ("jobs 1, 2 and 10 of the family", self.contact, self.entries,
             ["62320001", "62320002", "6232000a"]),
            ("the daemons' job 0 has no segments", self.contact, ["0"], []),
            ("no family in contact.txt", "tcp://192.0.2.2:42721\n", self.entries, []),
            ("an empty contact.txt", "", self.entries, []),
            ("a family without its .0", "1647443968;tcp://x\n", self.entries, []),
        ]
        for what, contact, entries, want in cases:
            with self.subTest(what):
                self.assertEqual(jobs.segment_job_ids(contact, entries), want)

    def test_session_directories(self):
        uid = os.geteuid()
        with tempfile.TemporaryDirectory() as tmp:
            session = os.path.join(tmp, f"ompi.host.{uid}")
            os.makedirs(os.path.join(session, "pid.42", "0"))
            os.makedirs(os.path.join(tmp, "elsewhere"))
            os.symlink(os.path.join(tmp, "elsewhere"), os.path.join(session, "pid.43"))
            os.makedirs(os.path.join(tmp, f"ompi.host.{uid + 1}", "pid.44"))
            with open(os.path.join(session, "pid.42", "contact.txt"), "w") as f:
                f.write(self.contact)
            cases = [("the launcher's own directory", 42, [os.path.join(session, "pid.42")]),
                     ("a link is no session directory", 43, []),
                     ("another user's directory is not ours", 44, []),
                     ("another launcher's pid", 4, [])]
            for what, pid, want in cases:
                with self.subTest(what):
                    self.assertEqual(jobs.session_files(pid, tmp), want)


class StatTest(unittest.TestCase):
    def test_parse_stat(self):
        tail = " 0 -1 4194304 98 0 0 0 0 0 0 0 20 0 1 0 152047 3133440 396"
        cases = [
            ("a plain name", "17480 (cat) R 17436 17436 26196" + tail,
             jobs.Proc(17436, 26196, "R", 152047, "cat")),
            ("a name with spaces and parentheses", "7 (a) b (c) Z 6 6 5" + tail,
             jobs.Proc(6, 5, "Z", 152047, "a) b (c")),
            ("a line cut short", "7 (cat) R 6 6", None),
            ("no line", "", None),
        ]
        for what, text, want in cases:
            with self.subTest(what):
                self.assertEqual(jobs.parse_stat(text), want)


class LinesTest(unittest.TestCase):
    report = "It took me 12.000000 clicks (0.012000 seconds)."
    digest = "rank 1 digest 0123456789abcdef"
    # How each launcher tags a line of output, when asked to.
    tags = [("none", ""),
            ("Open MPI --tag-output", "[1,0]<stdout>:"),
            ("Open MPI --timestamp-output", "Sun Jan  3 20:09:46 2027<stdout>:"),
            ("Open MPI, both", "Sun Jan  3 20:09:46 2027[1,12]<stdout>:"),
            ("Open MPI, standard error", "[1,0]<stderr>:"),
            ("Hydra -l", "[0] "),
            ("srun --label", "0: "),
            ("srun --label, padded", " 3: ")]

    def test_found_behind_every_tag(self):
        patterns = [jobs.compile_pattern(jobs.REPORT_PATTERN),
                    jobs.compile_pattern(r"^rank [0-9]+ digest [0-9a-f]{16}$")]
        for what, tag in self.tags:
            for pattern, line in zip(patterns, [self.report, self.digest]):
                with self.subTest(what, line=line):
                    self.assertTrue(jobs.line_matches(pattern, tag + line))

    def test_not_found(self):
        anchored = jobs.compile_pattern(r"^rank [0-9]+ digest [0-9a-f]{16}$")
        report = jobs.compile_pattern(jobs.REPORT_PATTERN)
        cases = [
            ("more after the report line", report, self.report + " and more"),
            ("a report line cut short", report, "It took me 12.000000 clicks"),
            ("an anchored pattern within the line", anchored, "x " + self.digest),
            ("a tag's look within the line", anchored, "x[0] " + self.digest),
            ("a tag, then other output", anchored, "[1,0]<stdout>:rank one digest"),
        ]
        for what, pattern, line in cases:
            with self.subTest(what):
                self.assertFalse(jobs.line_matches(pattern, line))

    def test_posix_classes(self):
        pattern = jobs.compile_pattern(r"^rank [[:digit:]]+ digest [[:xdigit:]]{16}[[:space:]]*$")
        self.assertTrue(jobs.line_matches(pattern, "rank 12 digest 0123456789ABCDEF "))
        self.assertFalse(jobs.line_matches(pattern, "rank x digest 0123456789abcdef"))


if __name__ == "__main__":
    unittest.main()
