"""Launcher kinds from their --version (the real mpirun.openmpi and
mpiexec.mpich, a stand-in srun that prints Slurm's), and the command line
of a launch for each kind: the rank flag, the binding (none when the user
binds or oversubscribes), srun's MPI plugin from the programs' library,
the user's options after, rank counts refused by name, a hostfile and
host list noted for the slots."""

import os
import shutil
import stat
import tempfile
import unittest

from heat2d_run import launchers
from heat2d_run.text import Refusal

METERED = ["rank-meter", "--sha256", "PIN", "--label", "job", "--", "/bin/heat2d"]


def stand_in_srun(directory):
    path = os.path.join(directory, "srun")
    with open(path, "w") as f:
        f.write('#!/bin/sh\n[ "$1" = --version ] && echo "slurm 22.05.8" && exit 0\nexit 1\n')
    os.chmod(path, stat.S_IRWXU)
    return path


class KindTest(unittest.TestCase):
    def test_kinds_from_version(self):
        directory = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, directory)
        cases = [("mpirun.openmpi", launchers.OpenMpi, r"^Open MPI 4\."),
                 ("mpiexec.mpich", launchers.Hydra, r"^MPICH 4\.[0-9.]+ \(Hydra\)$"),
                 (stand_in_srun(directory), launchers.Srun, r"^Slurm 22\.05\.8$")]
        for word, kind, version in cases:
            with self.subTest(word):
                found = launchers.detect([word, "--some-option"], "--launcher")
                self.assertIsInstance(found, kind)
                self.assertRegex(found.version, version)
                self.assertEqual(found.words, [word, "--some-option"])

    def test_unknown_launchers_refused(self):
        for words, said in ((["/bin/echo"], "names no launcher the runner knows"),
                            (["no-such-launcher-here"], "no launcher 'no-such-launcher-here'")):
            with self.subTest(words), self.assertRaisesRegex(Refusal, said):
                launchers.detect(words, "HEAT2D_LAUNCHER")


def launcher(kind, words=None):
    return kind(words or [kind.kind], "/usr/bin/x", "test")


class CommandTest(unittest.TestCase):
    CASES = [
        # what | kind | user options | oversubscribe | library | the words before the meter
        ("Open MPI", launchers.OpenMpi, ["--mca", "btl", "self"], False, "Open MPI 4.1.4",
         ["openmpi", "-np", "3", "--bind-to", "core", "--mca", "btl", "self"]),
        ("Open MPI, oversubscribed", launchers.OpenMpi, [], True, None,
         ["openmpi", "-np", "3", "--oversubscribe"]),
        ("Open MPI, the user's binding", launchers.OpenMpi, ["--bind-to", "hwthread"], False,
         None, ["openmpi", "-np", "3", "--bind-to", "hwthread"]),
        ("Open MPI, tagged output", launchers.OpenMpi, ["--tag-output", "--timestamp-output"],
         False, None,
         ["openmpi", "-np", "3", "--bind-to", "core", "--tag-output", "--timestamp-output"]),
        ("Hydra", launchers.Hydra, ["-l", "-f", "hosts"], False, "MPICH 4.0.2",
         ["hydra", "-n", "3", "-bind-to", "core", "-l", "-f", "hosts"]),
        ("Hydra, oversubscribed", launchers.Hydra, [], True, None, ["hydra", "-n", "3"]),
        ("srun, Open MPI", launchers.Srun, ["--label"], False, "Open MPI 4.1.4",
         ["srun", "--ntasks=3", "--cpu-bind=cores", "--mpi=pmix", "--kill-on-bad-exit=1",
          "--label"]),
        ("srun, MPICH", launchers.Srun, [], False, "MPICH 4.0.2",
         ["srun", "--ntasks=3", "--cpu-bind=cores", "--mpi=pmi2", "--kill-on-bad-exit=1"]),
        ("srun, the user's plugin and binding", launchers.Srun, ["--mpi=none", "--cpu-bind=none"],
         False, "MPICH 4.0.2",
         ["srun", "--ntasks=3", "--kill-on-bad-exit=1", "--mpi=none", "--cpu-bind=none"]),
        ("srun, a stand-in's unknown library", launchers.Srun, [], False, None,
         ["srun", "--ntasks=3", "--cpu-bind=cores", "--kill-on-bad-exit=1"]),
    ]

    def test_command_lines(self):
        for what, kind, options, over, library, want in self.CASES:
            with self.subTest(what):
                la = launcher(kind)
                user = la.scan(options)
                words = la.command(3, user, over or user.oversubscribe, library, METERED)
                self.assertEqual(words, want + METERED)

    def test_the_users_options(self):
        cases = [
            (launchers.OpenMpi, ["--hostfile", "h", "--host", "a:2,b"], "h", "a:2,b", False),
            (launchers.OpenMpi, ["--hostfile=h2", "-H", "c"], "h2", "c", False),
            (launchers.OpenMpi, ["--oversubscribe", "--cpu-list", "0-3"], None, None, True),
            (launchers.Hydra, ["-f", "h", "-hosts", "a,b"], "h", "a,b", False),
            (launchers.Srun, ["--cpu-bind=none", "--nodes=2"], None, None, True),
        ]
        for kind, words, hostfile, hosts, binding in cases:
            with self.subTest(words=words):
                user = launcher(kind).scan(words)
                self.assertEqual((user.hostfile, user.hosts), (hostfile, hosts))
                self.assertEqual(user.binding or user.oversubscribe, binding)
                self.assertNotIn("--oversubscribe", user.words)

    def test_rank_counts_refused_by_name(self):
        openmpi, hydra, srun = launchers.OpenMpi, launchers.Hydra, launchers.Srun
        cases = [(openmpi, ["-np", "4"], "'-np 4'"),
                 (openmpi, ["--mca", "btl", "self", "--np", "4"], "'--np 4'"),
                 (openmpi, ["-n", "4"], "'-n 4'"), (openmpi, ["-c", "4"], "'-c 4'"),
                 (openmpi, ["--np=4"], "'--np=4'"), (hydra, ["-np", "4"], "-np 4"),
                 (srun, ["--ntasks=4"], "'--ntasks=4'"), (srun, ["-n", "4"], "-n 4")]
        for kind, words, said in cases:
            with self.subTest(words=words), self.assertRaisesRegex(Refusal, said):
                launcher(kind).scan(words)
        # srun's -c is its CPUs a task, not a rank count.
        self.assertEqual(launcher(launchers.Srun).scan(["-c", "2"]).words, ["-c", "2"])


if __name__ == "__main__":
    unittest.main()
