"""The runner's command line and settings:

  heat2d-run [options] [N [options] [launcher options...]]
  heat2d-run [options] --launch [N] [launcher options...] -- PROGRAM [ARGS...]

Its own options go before N or just after it; what follows goes to the
launcher. The settings of the environment are read here too, and the old
ones that are gone are refused by name with what replaced them."""

import re
import shlex

from .text import Refusal

USAGE = ("usage: heat2d-run [--quick] [--launcher CMD] [--programs DIR] [--no-check] "
         "[--no-estimate] [--oversubscribe] [--results FILE] [--help] [--version] "
         "[N [launcher options...]] | --launch [N] [launcher options...] -- PROGRAM [ARGS...]")

HELP = USAGE + """
Runs heat2d's full benchmark job on N ranks (default: the slots there are),
after the pre-run check of the build and nodes and a minute's estimate, and
appends the run's record to the results file; the verdict, last, says whether
the result counts. What follows N goes to the launcher (--hostfile hosts, ...).

--quick           the check, memory and a minute's estimate; says what the full
                  run will take, then ends (no job, no record)
--launcher CMD    the MPI launcher, with options of its own (default:
                  HEAT2D_LAUNCHER, else the programs' MPI library's: mpirun.openmpi
                  or mpiexec.mpich, else mpirun); Open MPI, Hydra or srun
--programs DIR    heat2d, heat2d-probe and heat2d-bench from DIR (default:
                  HEAT2D_PROGRAMS, else beside heat2d-run)
--launch [N] -- PROGRAM [ARGS...]
                  runs PROGRAM on N ranks (default: the slots there are) as the
                  runner starts its jobs, and nothing else
--no-check        no pre-run check (the result will not count)
--no-estimate     no estimate (the result will not count: no floor)
--oversubscribe   N beyond the slots (the result will not count)
--results FILE    the results file (default: HEAT2D_RESULTS, else
                  $XDG_DATA_HOME/heat2d/runs.jsonl or ~/.local/share/heat2d/runs.jsonl)
--help, --version this text; the runner's version

Environment: HEAT2D_LAUNCHER, HEAT2D_PROGRAMS, HEAT2D_RESULTS,
HEAT2D_ESTIMATE_SECONDS (the estimate's sample, default 60),
HEAT2D_RUN_INTERVAL (seconds between progress updates on a terminal, default 2).
"""

# The settings of the runner's forerunners (run-heat2d's, the Slurm
# example's), which a user's environment may still hold: each would now be
# ignored, so it is refused with what does its work.
GONE = {"HEAT2D_RUN_LAUNCHER": "name the launcher with --launcher CMD or HEAT2D_LAUNCHER",
        "HEAT2D_RUN_PROGRAMS": "give the programs' directory with --programs DIR or "
                               "HEAT2D_PROGRAMS",
        "HEAT2D_PROGRAM": "run a tool with --launch [N] -- PROGRAM [ARGS...], and give the "
                          "full run's programs with --programs DIR or HEAT2D_PROGRAMS",
        "HEAT2D_SRUN_MPI": "srun's MPI plugin is that of the programs' library (their build "
                           "stamp); name another in the launcher, "
                           "HEAT2D_LAUNCHER=\"srun --mpi=pmi2\"",
        "HEAT2D_BOUNDED_JOB": "the runner ends a job that hangs after its output itself",
        "HEAT2D_BOUND_GRACE": "the runner ends a job that hangs after its output itself, 60 s "
                              "after heat2d's report line",
        "HEAT2D_RUN_RECORD": "the runner writes the record itself"}
MOST_RANKS = 10000


class Options:
    """What the command line and the environment ask for."""

    def __init__(self):
        self.mode = "full"  # "full", "quick", "launch"; see main.MODES
        self.help = False
        self.version = False
        self.ranks = None
        self.launcher = None  # (words, what named them) or None
        self.programs = None  # (directory, what named it) or None
        self.check = True
        self.estimate = True
        self.oversubscribe = False
        self.results = None
        self.launcher_options = []
        self.command = []  # --launch's PROGRAM ARGS
        self.sample_seconds = 60
        self.interval = 2.0


def ranks_of(text, least):
    """N from TEXT: digits only, few enough for a grid of 10,000 rows."""
    if text == "":
        raise Refusal("N is empty: give a number of processes, or none for the slots there are")
    if not re.fullmatch(r"[0-9]+", text):
        raise Refusal(f"N must be a whole number of processes, not '{text}'")
    # Past 10,000 ranks every rank would still hold a row of the grid, and
    # only its overreach grow.
    if int(text) > MOST_RANKS:
        raise Refusal(f"N={text}: more ranks than the grid's 10,000 rows")
    n = int(text)
    if n < least:
        raise Refusal(f"heat2d needs at least {least} processes, not {n}" if least == 2
                      else f"--launch needs at least {least} process, not {n}")
    return n


def _value(words, k, name):
    """The value of option NAME at WORDS[k] (NAME VALUE or NAME=VALUE) and
    the words it took."""
    word = words[k]
    if word.startswith(name + "="):
        value, took = word[len(name) + 1:], 1
    elif k + 1 < len(words):
        value, took = words[k + 1], 2
    else:
        value, took = "", 1
    if value == "":
        raise Refusal(f"{name} needs {'a file name' if name == '--results' else 'a value'}")
    return value, took


FLAGS = {"--quick": ("mode", "quick"), "--no-check": ("check", False),
         "--no-estimate": ("estimate", False), "--oversubscribe": ("oversubscribe", True),
         "--help": ("help", True), "-h": ("help", True), "--version": ("version", True)}


def own_option(opts, words, k):
    """Takes one of the runner's options at WORDS[k]; the words it took
    (0: not one of them)."""
    word = words[k]
    if word in FLAGS:
        setattr(opts, *FLAGS[word])
        return 1
    if word == "--launch" and (k + 1 == len(words) or not words[k + 1].isdigit()):
        # No N: the slots there are, as for the full run.
        opts.mode = "launch"
        return 1
    for name in ("--results", "--launcher", "--programs", "--launch"):
        if word == name or word.startswith(name + "="):
            value, took = _value(words, k, name)
            if name == "--results":
                opts.results = value
            elif name == "--launcher":
                opts.launcher = (launcher_words(value, "--launcher"), "--launcher")
            elif name == "--programs":
                opts.programs = (value, "--programs")
            else:
                opts.mode = "launch"
                opts.ranks = ranks_of(value, 1)
            return took
    return 0


def launcher_words(text, named_by):
    try:
        words = shlex.split(text)
    except ValueError as error:
        raise Refusal(f"{named_by}='{text}': {error}") from None
    if not words:
        raise Refusal(f"{named_by} is empty: name the launcher (or unset it for the default)")
    return words


def _command_line(opts, words):
    k = 0
    while k < len(words):
        if words[k].startswith("-") and re.fullmatch(r"-[0-9]+", words[k]):
            raise Refusal(f"N must be a whole number of processes, at least 2, not '{words[k]}'")
        took = own_option(opts, words, k)
        if took == 0:
            break
        k += took
    if opts.mode == "launch":
        return _launch_rest(opts, words[k:])
    if k < len(words):
        if words[k].startswith("-"):
            raise Refusal(f"unknown option '{words[k]}' (launcher options go after N)")
        opts.ranks = ranks_of(words[k], 2)
        k += 1
        while k < len(words) and (took := own_option(opts, words, k)):
            k += took
    opts.launcher_options = words[k:]
    return opts


def _launch_rest(opts, words):
    """--launch [N] [launcher options...] -- PROGRAM [ARGS...]"""
    if "--" not in words:
        raise Refusal("--launch needs '-- PROGRAM [ARGS...]' after the launcher options")
    at = words.index("--")
    opts.launcher_options, opts.command = words[:at], words[at + 1:]
    if not opts.command:
        raise Refusal("--launch --: no program to run")
    return opts


def _environment(opts, env):
    for name, instead in GONE.items():
        if name in env:
            raise Refusal(f"{name} is no longer read: {instead}")
    if opts.launcher is None and "HEAT2D_LAUNCHER" in env:
        opts.launcher = (launcher_words(env["HEAT2D_LAUNCHER"], "HEAT2D_LAUNCHER"),
                         "HEAT2D_LAUNCHER")
    if opts.programs is None and env.get("HEAT2D_PROGRAMS"):
        opts.programs = (env["HEAT2D_PROGRAMS"], "HEAT2D_PROGRAMS")
    sample = env.get("HEAT2D_ESTIMATE_SECONDS", "60")
    # Decimal, leading zeros and all.
    if not re.fullmatch(r"[0-9]{1,4}", sample) or not 1 <= int(sample) <= 3600:
        raise Refusal(f"HEAT2D_ESTIMATE_SECONDS={sample}: whole seconds from 1 to 3600")
    opts.sample_seconds = int(sample)
    interval = env.get("HEAT2D_RUN_INTERVAL", "2")
    if not re.fullmatch(r"[0-9]+(\.[0-9]+)?", interval) or float(interval) <= 0:
        raise Refusal(f"HEAT2D_RUN_INTERVAL={interval}: a number of seconds above 0")
    opts.interval = float(interval)


def parse(argv, env):
    """The Options of ARGV in the environment ENV; Refusal when they cannot
    run."""
    opts = _command_line(Options(), list(argv))
    if opts.help or opts.version:
        return opts
    _environment(opts, env)
    if opts.mode == "quick" and not opts.check:
        raise Refusal("--quick runs the check and the estimate: --no-check has no place in it")
    if opts.mode == "quick" and not opts.estimate:
        raise Refusal("--quick is the check and the estimate: --no-estimate has no place in it")
    return opts
