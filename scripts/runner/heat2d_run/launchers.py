"""The MPI launchers the runner starts its jobs with, each kind with its
own rank flag, binding option and extras: Open MPI's mpirun, MPICH's
Hydra (mpiexec), Slurm's srun. The kind comes from the launcher's
--version. The user's launcher options go on every launch; a rank count
among them is refused (N is the count), a hostfile or host list is noted
for the slots, a binding option of the user's own replaces the runner's."""

import os
import re
import shutil
import signal
import subprocess

from .text import Refusal


class UserOptions:
    """The launcher options given after N, as the runner reads them."""

    def __init__(self, words, hostfile=None, hosts=None, binding=False, oversubscribe=False):
        self.words = words
        self.hostfile = hostfile
        self.hosts = hosts
        self.binding = binding
        self.oversubscribe = oversubscribe

    def noting(self, own):
        """These options with what OWN (the launcher's own, given with it in
        --launcher or HEAT2D_LAUNCHER) notes where these note nothing."""
        self.hostfile = self.hostfile or own.hostfile
        self.hosts = self.hosts or own.hosts
        self.binding = self.binding or own.binding
        self.oversubscribe = self.oversubscribe or own.oversubscribe
        return self


class Launcher:
    """A launcher of one kind: WORDS (the program and options of its own)."""

    kind = None
    title = None
    rank_options = ()
    binding_options = ()
    hostfile_options = ()
    host_options = ()
    hydra_slots = False  # a host without a count has one slot (Hydra's rule)
    # The signal that ends a job whose output is complete: the launcher
    # passes it on to every rank, whose meter passes it on to its program
    # and, once the program has ended, tells its facts.
    ending_signal = signal.SIGTERM

    def __init__(self, words, path, version):
        self.words = list(words)
        self.path = path
        self.version = version

    def rank_args(self, ranks):
        raise NotImplementedError

    def binding_args(self):
        raise NotImplementedError

    def extra_args(self, oversubscribe, mpi_library, user_words):
        return []

    def command(self, ranks, user, oversubscribe, mpi_library, program_words):
        """The launch of PROGRAM_WORDS on RANKS ranks."""
        binding = [] if user.binding or oversubscribe else self.binding_args()
        return (self.words + self.rank_args(ranks) + binding
                + self.extra_args(oversubscribe, mpi_library, user.words) + user.words
                + program_words)

    # --- the user's options -----------------------------------------------------

    def _option(self, word, names):
        """The option of NAMES that WORD is (NAME or NAME=VALUE), or None."""
        for name in names:
            if word == name or word.startswith(name + "="):
                return name
        return None

    def scan(self, words):
        """The user's launcher options WORDS: refuses a rank count, notes a
        hostfile, a host list, a binding and --oversubscribe (taken out: the
        runner's own option, added again where the kind needs it)."""
        user = UserOptions([])
        k = 0
        while k < len(words):
            word = words[k]
            value = words[k + 1] if k + 1 < len(words) else None
            if self._option(word, self.rank_options):
                shown = word if "=" in word or value is None else f"{word} {value}"
                raise Refusal(f"'{shown}': the number of ranks is N; give it there and only there")
            if word in ("--oversubscribe", "-oversubscribe"):
                user.oversubscribe = True
                k += 1
                continue
            took = self._note(user, word, value)
            user.words += words[k:k + took]
            k += took
        return user

    def _note(self, user, word, value):
        """Notes what WORD (and VALUE) say; the number of words it takes."""
        for names, attribute in ((self.hostfile_options, "hostfile"), (self.host_options, "hosts")):
            name = self._option(word, names)
            if name is None:
                continue
            if word != name:
                setattr(user, attribute, word.split("=", 1)[1])
                return 1
            if value is None:
                raise Refusal(f"{word} needs a value")
            setattr(user, attribute, value)
            return 2
        if self._option(word, self.binding_options):
            user.binding = True
        return 1

    def environment(self):
        """What the launcher needs in its environment beyond the runner's."""
        if os.geteuid() == 0:
            # Open MPI refuses to start as root without both of these.
            return {"OMPI_ALLOW_RUN_AS_ROOT": "1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM": "1"}
        return {}


class OpenMpi(Launcher):
    kind = "openmpi"
    title = "Open MPI's mpirun"
    rank_options = ("-np", "--np", "-n", "--n", "-c")
    binding_options = ("--bind-to", "-bind-to", "--cpu-set", "--cpu-list", "--rankfile", "-rf")
    hostfile_options = ("--hostfile", "-hostfile", "--machinefile", "-machinefile",
                        "--default-hostfile")
    host_options = ("--host", "-host", "-H")

    def rank_args(self, ranks):
        return ["-np", str(ranks)]

    def binding_args(self):
        return ["--bind-to", "core"]

    def extra_args(self, oversubscribe, mpi_library, user_words):
        # More ranks than slots: Open MPI wants to be told.
        return ["--oversubscribe"] if oversubscribe else []


class Hydra(Launcher):
    kind = "hydra"
    title = "MPICH's Hydra"
    rank_options = ("-n", "-np", "--n", "--np")
    binding_options = ("-bind-to", "--bind-to", "-binding")
    hostfile_options = ("-f", "-hostfile", "--hostfile", "-machinefile", "--machinefile")
    host_options = ("-hosts", "--hosts", "-host", "--host")
    hydra_slots = True

    def rank_args(self, ranks):
        return ["-n", str(ranks)]

    def binding_args(self):
        return ["-bind-to", "core"]


class Srun(Launcher):
    kind = "srun"
    title = "Slurm's srun"
    rank_options = ("-n", "--ntasks")
    binding_options = ("--cpu-bind", "--cpu_bind")
    # srun turns a SIGTERM (or SIGHUP, SIGQUIT) into a SIGKILL of every task,
    # which leaves the meters no time to tell their facts; SIGUSR1 it passes
    # on as it is.
    ending_signal = signal.SIGUSR1

    def rank_args(self, ranks):
        return [f"--ntasks={ranks}"]

    def binding_args(self):
        return ["--cpu-bind=cores"]

    def mpi_plugin(self, mpi_library):
        """srun's MPI plugin for the programs' library: pmix for Open MPI,
        pmi2 for MPICH (whose Debian build does not speak Slurm's pmix)."""
        library = mpi_library or ""
        if library.startswith("Open MPI"):
            return "pmix"
        if library.startswith("MPICH"):
            return "pmi2"
        return None

    def extra_args(self, oversubscribe, mpi_library, user_words):
        plugin = self.mpi_plugin(mpi_library)
        # A rank that dies ends the step at once: the others would wait for
        # its rows until the time limit.
        extra = ["--kill-on-bad-exit=1"]
        own = self.words + user_words
        if plugin and not any(w == "--mpi" or w.startswith("--mpi=") for w in own):
            extra.insert(0, f"--mpi={plugin}")
        if oversubscribe:
            extra.append("--overcommit")
        return extra


KINDS = (OpenMpi, Hydra, Srun)


def kind_of(version_text):
    """(class, library and version) of a launcher from its --version."""
    found = re.search(r"\((?:Open MPI|OpenRTE)\)\s+(\S+)", version_text)
    if found or "Open MPI" in version_text:
        # "mpirun (Open MPI) 4.1.4"
        return OpenMpi, f"Open MPI {found.group(1) if found else '?'}"
    if "HYDRA" in version_text:
        found = re.search(r"^\s*Version:\s*(\S+)", version_text, re.M)
        return Hydra, f"MPICH {found.group(1) if found else '?'} (Hydra)"
    found = re.search(r"^\s*slurm(?:-wlm)?\s+(\S+)", version_text, re.I | re.M)
    if found:
        return Srun, f"Slurm {found.group(1)}"
    lines = [line for line in version_text.splitlines() if line.strip()]
    return None, lines[0].strip() if lines else ""


def default_words(env, mpi_library):
    """The launcher when none is named: the one of the programs' MPI
    library, else mpirun; and why."""
    library = mpi_library or ""
    if library.startswith("Open MPI") and shutil.which("mpirun.openmpi"):
        return ["mpirun.openmpi"], "the programs' MPI library, Open MPI"
    if library.startswith("MPICH") and shutil.which("mpiexec.mpich"):
        return ["mpiexec.mpich"], "the programs' MPI library, MPICH"
    return ["mpirun"], "no launcher named, none of the programs' MPI library"


def detect(words, named_by):
    """The launcher WORDS (named by NAMED_BY, for the messages), its kind
    from its --version."""
    path = shutil.which(words[0])
    if path is None:
        raise Refusal(f"{named_by}: no launcher '{words[0]}' (not found, or not executable)")
    try:
        done = subprocess.run(words[:1] + ["--version"], capture_output=True, text=True,
                              timeout=30, stdin=subprocess.DEVNULL, errors="replace",
                              check=False)
    except (OSError, subprocess.SubprocessError) as error:
        raise Refusal(f"{named_by}: {words[0]} --version did not run: {error}") from None
    kind, version = kind_of(done.stdout + "\n" + done.stderr)
    if kind is None:
        raise Refusal(f"{named_by}: {words[0]} --version names no launcher the runner knows "
                      f"(Open MPI's mpirun, MPICH's Hydra, Slurm's srun): '{version}'")
    return kind(words, path, version)
