"""The runner under signals, on real jobs (the build's launcher) of
stand-ins: one record a run whatever comes when (a SIGTERM during the job,
one while the record waits for the results file's lock after the job's
end, one right after the job's end, one while the runner tidies up after
its verdict, a SIGHUP, one just before a launch), none for a run stopped
before its job, and nothing of the job left; and a kill of the runner's
whole process group (as timeout -s KILL kills), after which its watcher
ends the job: no launcher, rank or meter left, no shared-memory file, no
session directory."""

import fcntl
import io
import os
import select
import signal
import subprocess
import time
import unittest

from heat2d_run import jobs
from stand_ins import BENCH, LONG_MPI_JOB, StandIns

SLEEPING_BENCH = "sleep 30\n" + BENCH


def command_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return None


class Running:
    """A runner started in the background, its standard error read as it
    comes."""

    def __init__(self, stand_ins, *args, env=None):
        self.process = stand_ins.start(*args, env=env, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
        self.err = b""

    def wait_for(self, text, seconds=60):
        deadline = time.monotonic() + seconds
        while text.encode() not in self.err and time.monotonic() < deadline:
            if select.select([self.process.stderr], [], [], 0.2)[0]:
                chunk = os.read(self.process.stderr.fileno(), 65536)
                if not chunk:
                    break
                self.err += chunk
        if text.encode() not in self.err:
            raise AssertionError(f"no '{text}' from the runner: {self.err.decode()}")

    def finish(self, seconds=60):
        out, rest = self.process.communicate(timeout=seconds)
        self.err += rest
        return self.process.returncode, out.decode(), self.err.decode()


class SignalsTest(unittest.TestCase):
    def assert_nothing_left(self, s, seconds=20):
        deadline = time.monotonic() + seconds
        while s.processes() and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(s.processes(), [], "processes of the run left")
        self.assertEqual(os.listdir(s.tmp), [], "files left in TMPDIR")

    def test_stopped_during_the_job(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(sig.name):
                s = StandIns(self)
                run = Running(s, "--no-estimate", "2", env={"FAKE_SLEEP": "30"})
                run.wait_for("started")
                time.sleep(1.5)
                run.process.send_signal(sig)
                code, out, err = run.finish()
                self.assertEqual(code, -sig, err)
                self.assertIn(f"{sig.name}: the job was stopped", err)
                records = s.records()
                self.assertEqual(len(records), 1)
                self.assertEqual(records[0]["stopped_by"], sig.name[3:])
                self.assertTrue(records[0]["verdict"]["text"].startswith(
                    "the result does not count: the job ended with status"))
                self.assert_nothing_left(s)

    def test_a_sigterm_after_the_job_while_the_record_waits(self):
        s = StandIns(self)
        with open(s.results, "a") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            run = Running(s, "--no-estimate", "2", env={"FAKE_SLEEP": "0"})
            run.wait_for("finished after")
            run.process.send_signal(signal.SIGTERM)
            time.sleep(1)
            self.assertIsNone(run.process.poll(), "the runner did not wait for the lock")
            fcntl.flock(held, fcntl.LOCK_UN)
        code, out, err = run.finish()
        self.assertEqual(code, -signal.SIGTERM, err)
        records = s.records()
        self.assertEqual(len(records), 1, records)
        self.assertEqual((records[0]["exit_status"], records[0]["stopped_by"]), (0, None))
        self.assertIn("verdict: ", err.splitlines()[-1])
        self.assert_nothing_left(s)

    def test_a_sigterm_right_after_the_job(self):
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                s = StandIns(self)
                run = Running(s, "--no-estimate", "2", env={"FAKE_SLEEP": "0"})
                run.wait_for("finished after")
                run.process.send_signal(signal.SIGTERM)
                code, out, err = run.finish()
                self.assertEqual(len(s.records()), 1, err)
                self.assertIn(code, (0, -signal.SIGTERM))
                self.assert_nothing_left(s)

    def test_a_sigterm_while_the_runner_tidies(self):
        # The runner's watcher held up (SIGSTOP) from the job on, so that
        # after its verdict the runner waits for it to end; a SIGTERM then
        # must find the session's directory gone already.
        s = StandIns(self)
        run = Running(s, "--no-estimate", "2", env={"FAKE_SLEEP": "1"})
        run.wait_for("started")
        runner = command_name(run.process.pid)
        watchers = [p for p in s.processes()
                    if p != run.process.pid and command_name(p) == runner]
        self.assertEqual(len(watchers), 1, "no one watcher beside the runner")
        os.kill(watchers[0], signal.SIGSTOP)
        try:
            run.wait_for("verdict: ")
            time.sleep(1)
            run.process.send_signal(signal.SIGTERM)
            time.sleep(0.5)
        finally:
            os.kill(watchers[0], signal.SIGCONT)
        code, out, err = run.finish()
        self.assertIn(code, (0, -signal.SIGTERM), err)
        self.assertEqual(len(s.records()), 1, err)
        self.assert_nothing_left(s)

    def test_a_signal_noted_just_before_a_launch(self):
        # The runner's own handlers took it before the launch put its own in
        # place: the launcher gets it at once, not after its hours.
        started = time.monotonic()
        bounded = jobs.run_bounded(["sleep", "60"], jobs.REPORT_PATTERN, out=io.StringIO(),
                                   err=io.StringIO(), noted=lambda: signal.SIGTERM)
        self.assertEqual(bounded.status, 128 + signal.SIGTERM)
        self.assertLess(time.monotonic() - started, 20)

    def test_stopped_before_the_job_no_record(self):
        s = StandIns(self)
        with open(os.path.join(s.programs, "heat2d-bench.sh"), "w") as f:
            f.write(SLEEPING_BENCH)
        run = Running(s, "2")
        run.wait_for("estimating")
        time.sleep(1.5)
        run.process.send_signal(signal.SIGINT)
        code, out, err = run.finish()
        self.assertEqual(code, -signal.SIGINT, err)
        self.assertIn("SIGINT: stopped", err)
        self.assertNotIn("started", err)
        self.assertEqual(s.records(), [])
        self.assert_nothing_left(s)

    def test_a_kill_of_the_whole_process_group(self):
        # As timeout -s KILL or a CI runner kills: the runner's whole process
        # group, once its job's ranks run (and, under Open MPI, have made
        # their shared-memory files).
        s = StandIns(self, heat2d=LONG_MPI_JOB)
        runner = subprocess.Popen(s.command("2"), env=s.env(), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  start_new_session=True)
        self.addCleanup(runner.wait)
        self.addCleanup(lambda: runner.poll() is None and os.killpg(runner.pid, signal.SIGKILL))
        want_files = os.environ.get("HEAT2D_MPI_FLAVOUR", "openmpi") == "openmpi"
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            files = s.shm_files()
            ranks = [p for p in s.processes() if command_name(p) == "heat2d-probe"]
            if len(ranks) == 2 and (files or not want_files):
                break
            time.sleep(0.2)
        self.assertEqual(len(ranks), 2, "the job's two ranks did not run")
        self.assertTrue(files or not want_files,
                        "no shared-memory files of Open MPI's ranks to look for")
        os.killpg(runner.pid, signal.SIGKILL)
        killed = time.monotonic()
        self.assertEqual(runner.wait(30), -signal.SIGKILL)
        while s.processes() and time.monotonic() < killed + 20:
            time.sleep(0.2)
        self.assertEqual(s.processes(), [], "a launcher, rank, meter or watcher left")
        self.assertEqual([f for f in files if os.path.exists(f)], [],
                         "shared-memory files left")
        self.assertEqual(os.listdir(s.tmp), [], "a session or temporary directory left")
        self.assertEqual(s.records(), [])


if __name__ == "__main__":
    unittest.main()
