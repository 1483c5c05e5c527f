"""Stand-in programs for the runner's end-to-end tests: a programs
directory whose heat2d, heat2d-probe and heat2d-bench are the stand-in
program of machine code (a rank meter runs no script) beside the bash
scripts they run, and the build's rank-meter (or its stand-in); the
runner started on them with a real launcher, and the processes and files
of its jobs found by a mark in their environment."""

import json
import os
import shutil
import subprocess
import tempfile

RUNNER = os.path.join(os.environ.get("HEAT2D_RUNNER_DIR")
                      or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                      "scripts", "runner"), "heat2d-run")
LAUNCHER = (os.environ.get("HEAT2D_LAUNCH") or "mpirun.openmpi").split()[0]

RANK = 'rank=${OMPI_COMM_WORLD_RANK:-${PMI_RANK:-0}}\n'

# heat2d: a line on standard error, FAKE_SLEEP seconds, the report line
# from rank 0, FAKE_STATUS.
HEAT2D = RANK + """echo "fake heat2d: a warning of the MPI library" >&2
sleep "${FAKE_SLEEP:-1}"
[ "$rank" = 0 ] && [ -z "${FAKE_NO_REPORT:-}" ] &&
    echo "It took me 1234.000000 clicks (1.234000 seconds)."
exit "${FAKE_STATUS:-0}"
"""


def probe_script(ranks):
    host = os.uname().nodename
    info = [{"rank": r, "host": host, "cpus": str(r), "mem_available_bytes": 10**11}
            for r in range(ranks)]
    memory = [{"host": host, "ranks": ranks, "bytes_per_rank": 805340622,
               "needed_bytes": ranks * 805340622, "available_bytes": 10**11,
               "cgroup_room_bytes": None, "fits": True, "short_of": []}]
    record = {"tool": "heat2d-probe", "check_schema": 3, "ranks": ranks, "reference": "match",
              "known": "match", "cases": [{"name": "overflow", "reference": "match",
                                           "known": "match", "differing_ranks": [],
                                           "known_differing_ranks": []}],
              "rank_info": info, "full_run_bytes_per_rank": 805340622, "memory": memory,
              "reference_build": {"flags": "-O2", "compiler": "GNU 12.2.0"}, "seconds": 0.5}
    return RANK + f"[ \"$rank\" = 0 ] || exit 0\necho '{json.dumps(record)}'\n"


BENCH_RECORD = {"tool": "heat2d-bench", "ranks": 2, "passes": 8152,
                "pass_seconds_trimmed_mean": 0.00737, "trimmed_passes": 3, "setup_seconds": 1.5,
                "full_run_seconds_estimate": 7371.5, "full_run_seconds_low": 7000.4,
                "full_run_seconds_high": 7700.6, "full_run_floor_seconds": 1.0,
                "other_cpu_cores": 0.1, "steal_cores": 0.0, "free_cores": 13,
                "machine_busy": False, "steal_busy": False, "sample_too_short": False}
BENCH = RANK + f"[ \"$rank\" = 0 ] || exit 0\necho '{json.dumps(BENCH_RECORD)}'\n"

# A real MPI job that runs far longer than any test: heat2d-probe on a
# small grid for 2e9 passes (its ranks make Open MPI's shared-memory files).
LONG_MPI_JOB = 'exec "$HEAT2D_PROBE" --nx 20 --ny 1000 --passes 2000000000\n'


class StandIns:
    """A programs directory of stand-ins in a temporary directory of the
    test (also its TMPDIR, results file and mark)."""

    def __init__(self, test, ranks=2, heat2d=HEAT2D):
        self.dir = tempfile.mkdtemp(prefix="runner-test.")
        test.addCleanup(self.cleanup)
        self.programs = os.path.join(self.dir, "programs")
        self.tmp = os.path.join(self.dir, "tmp")
        os.makedirs(self.programs)
        os.makedirs(self.tmp)
        self.results = os.path.join(self.dir, "runs.jsonl")
        self.mark = f"HEAT2D_RUNNER_TEST={self.dir}"
        scripts = {"heat2d": heat2d, "heat2d-probe": probe_script(ranks), "heat2d-bench": BENCH}
        for name, script in scripts.items():
            os.symlink(os.environ["HEAT2D_RUNNER_STAND_IN"], os.path.join(self.programs, name))
            with open(os.path.join(self.programs, name + ".sh"), "w") as f:
                f.write(script)
        os.symlink(os.environ["HEAT2D_RANK_METER"], os.path.join(self.programs, "rank-meter"))

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith("HEAT2D_RESULTS")}
        return dict(env, HEAT2D_RESULTS=self.results, TMPDIR=self.tmp, HEAT2D_ESTIMATE_SECONDS="1",
                    HEAT2D_RUNNER_TEST=self.dir, **extra)

    def command(self, *args, launcher=LAUNCHER):
        return [RUNNER, "--launcher", launcher, "--programs", self.programs, *args]

    def start(self, *args, env=None, **popen):
        return subprocess.Popen(self.command(*args), env=self.env(**(env or {})),
                                stdin=subprocess.DEVNULL, **popen)

    def run(self, *args, env=None, timeout=120, launcher=LAUNCHER):
        return subprocess.run(self.command(*args, launcher=launcher), env=self.env(**(env or {})),
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=timeout)

    def records(self):
        try:
            with open(self.results) as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []

    def processes(self):
        """The live processes that carry this test's mark."""
        entry = self.mark.encode()
        found = []
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                with open(f"/proc/{name}/environ", "rb") as f:
                    if entry not in f.read().split(b"\0"):
                        continue
                with open(f"/proc/{name}/stat") as f:
                    if f.read().rpartition(")")[2].split()[0] in "ZX":
                        continue
            except OSError:
                continue
            found.append(int(name))
        return found

    def shm_files(self):
        """The /dev/shm files the marked processes map now."""
        files = set()
        for pid in self.processes():
            try:
                with open(f"/proc/{pid}/maps") as f:
                    files |= {line.split(None, 5)[5].strip() for line in f
                              if len(line.split(None, 5)) == 6 and " /dev/shm/" in line}
            except OSError:
                continue
        return files

    def cleanup(self):
        for pid in self.processes():
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        shutil.rmtree(self.dir, ignore_errors=True)
