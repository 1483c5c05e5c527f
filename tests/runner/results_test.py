"""The results file: where it is (HEAT2D_RESULTS, an absolute
XDG_DATA_HOME, else ~/.local/share; a relative XDG_DATA_HOME ignored),
what is refused before anything starts (a device such as /dev/full, a
FIFO, which must never block, a socket, a directory, a read-only
directory, a file system without room), and the appending: a torn last
line ended first, records never overwritten."""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

from heat2d_run import results
from heat2d_run.text import Refusal

RUNNER = os.environ.get("HEAT2D_RUNNER_DIR") or os.path.join(os.path.dirname(__file__), "..", "..",
                                                             "scripts", "runner")


def check_in_child(path, seconds=10):
    """results.check(PATH) in a child, so that a block shows as a timeout."""
    code = ("import sys; from heat2d_run import results; from heat2d_run.text import Refusal\n"
            "try:\n    results.check(sys.argv[1])\nexcept Refusal as r:\n"
            "    print(r); sys.exit(3)\n")
    return subprocess.run([sys.executable, "-c", code, path], capture_output=True, text=True,
                          timeout=seconds, env=dict(os.environ, PYTHONPATH=RUNNER))


class FakeStatvfs:
    def __init__(self, read_only=False, free=1 << 30):
        self.f_flag = os.ST_RDONLY if read_only else 0
        self.f_bavail, self.f_frsize = free // 4096, 4096

    def __call__(self, fd):
        return self


class ResultsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir, True)

    def test_default_path(self):
        cases = [
            ({"HEAT2D_RESULTS": "/r/runs.jsonl", "HOME": "/h"}, "/r/runs.jsonl"),
            ({"XDG_DATA_HOME": "/x", "HOME": "/h"}, "/x/heat2d/runs.jsonl"),
            ({"XDG_DATA_HOME": "relative/data", "HOME": "/h"}, "/h/.local/share/heat2d/runs.jsonl"),
            ({"XDG_DATA_HOME": "", "HOME": "/h"}, "/h/.local/share/heat2d/runs.jsonl"),
        ]
        for env, want in cases:
            with self.subTest(env=env):
                self.assertEqual(results.default_path(env), want)
        for env, said in (({"HEAT2D_RESULTS": ""}, "HEAT2D_RESULTS is empty"),
                          ({"XDG_DATA_HOME": "rel"}, "HOME is not set")):
            with self.subTest(env=env), self.assertRaisesRegex(Refusal, said):
                results.default_path(env)

    def test_refused_before_anything_starts(self):
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        sock = socket.socket(socket.AF_UNIX)
        self.addCleanup(sock.close)
        sock.bind(os.path.join(self.dir, "socket"))
        cases = [("/dev/full", "a character device"), (fifo, "a FIFO"),
                 (os.path.join(self.dir, "socket"), "a socket"), (self.dir, "a directory"),
                 ("/proc/heat2d-runs.jsonl", "cannot append")]
        for path, said in cases:
            with self.subTest(path):
                done = check_in_child(path)
                self.assertEqual(done.returncode, 3, done.stdout + done.stderr)
                self.assertIn(said, done.stdout)

    def test_a_read_only_directory(self):
        ro = os.path.join(self.dir, "ro")
        os.mkdir(ro)
        target = os.path.join(ro, "runs.jsonl")
        if os.geteuid() == 0:
            # Root writes through a directory's modes: a read-only mount.
            script = ('mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && '
                      'exec "$2" -c "$3" "$4"')
            code = ("import sys; from heat2d_run import results\n"
                    "try:\n    results.check(sys.argv[1])\nexcept Exception as r:\n"
                    "    print(r); sys.exit(3)\n")
            done = subprocess.run(["unshare", "--mount", "sh", "-c", script, "sh", ro,
                                   sys.executable, code, target], capture_output=True, text=True,
                                  timeout=20, env=dict(os.environ, PYTHONPATH=RUNNER))
            said = "Read-only file system"
        else:
            os.chmod(ro, 0o555)
            done = check_in_child(target)
            said = "Permission denied"
        self.assertEqual(done.returncode, 3, done.stdout + done.stderr)
        self.assertIn(said, done.stdout)
        self.assertFalse(os.path.exists(target))

    def test_file_system_facts(self):
        path = os.path.join(self.dir, "runs.jsonl")
        for fake, said in ((FakeStatvfs(read_only=True), "read-only"),
                           (FakeStatvfs(free=4096 * 10), "less than 1 MiB")):
            with self.subTest(said), self.assertRaisesRegex(Refusal, said):
                results.check(path, statvfs=fake)
        results.check(path, statvfs=FakeStatvfs())
        results.check(os.path.join(self.dir, "new", "dir", "runs.jsonl"))
        self.assertTrue(os.path.isdir(os.path.join(self.dir, "new", "dir")))

    def test_append(self):
        path = os.path.join(self.dir, "runs.jsonl")
        with open(path, "w") as f:
            f.write('{"record": "heat2d-run", "torn')
        results.append(path, {"n": 1})
        results.append(path, {"n": 2})
        with open(path) as f:
            lines = f.read().split("\n")
        self.assertEqual(lines[0], '{"record": "heat2d-run", "torn')
        self.assertEqual([json.loads(x) for x in lines[1:3]], [{"n": 1}, {"n": 2}])
        self.assertEqual(lines[3:], [""])
        for path in ("/dev/full", self.dir):
            with self.subTest(path), self.assertRaises(OSError):
                results.append(path, {"n": 3})


if __name__ == "__main__":
    unittest.main()
