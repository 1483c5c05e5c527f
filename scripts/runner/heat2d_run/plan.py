"""What a run will launch, settled before anything starts: the launcher
and its kind, the user's launcher options, the slots and the rank count,
the programs with their pins, rank-meter; and the command line of each
launch:

  LAUNCHER <rank flag N> <binding> [extras] [user options]
      rank-meter --sha256 PIN --label LABEL -- PROGRAM ARGS"""

import os
import shlex

from . import launchers, programs as found, slots as slots_module
from .text import Refusal, say


class Plan:
    """The launches of one run."""

    def __init__(self, launcher, user, ranks, slots, oversubscribe, meter, mpi_library,
                 launcher_why):
        self.launcher = launcher
        self.user = user
        self.ranks = ranks
        self.slots = slots
        self.oversubscribe = oversubscribe
        self.meter = meter
        self.mpi_library = mpi_library
        self.launcher_why = launcher_why

    @property
    def oversubscribed(self):
        return self.slots.count is not None and self.ranks > self.slots.count

    def command(self, label, program, args=()):
        """The launch of PROGRAM (a programs.Program) with ARGS on the
        plan's ranks, each rank under its meter."""
        metered = [self.meter.path, "--sha256", program.sha256, "--label", label, "--",
                   program.path, *args]
        return self.launcher.command(self.ranks, self.user, self.oversubscribe,
                                     self.mpi_library, metered)

    def text(self, label, program, args=()):
        return shlex.join(self.command(label, program, args))

    def environment(self):
        return self.launcher.environment()


def programs_dir(opts, layout):
    """(directory, what named it) of the programs to run."""
    if opts.programs:
        directory, named_by = opts.programs
        if not os.path.isdir(directory):
            raise Refusal(f"{named_by}={directory}: no such directory")
        return os.path.abspath(directory), f"{named_by}={directory}"
    directory = layout.default_programs()
    if directory is None:
        raise Refusal("no programs beside scripts/runner/heat2d-run in a checkout: give "
                      "--programs DIR (a build tree), or run scripts/run-heat2d, which builds "
                      "and installs them")
    return directory, f"the programs beside {os.path.join(directory, 'heat2d-run')}"


def choose_launcher(opts, env, mpi_library):
    if opts.launcher:
        words, named_by = opts.launcher
        return words, named_by
    words, why = launchers.default_words(env, mpi_library)
    return words, f"the default launcher ({why})"


def settle(opts, layout, env, wanted, launched=None):
    """Everything a run needs, checked before anything starts; WANTED names
    the programs it runs (of heat2d, heat2d-probe, heat2d-bench), LAUNCHED
    is --launch's program (a programs.Program). The MPI library, which
    srun's plugin follows, is that of the first of them with a stamp."""
    directory, named_by = programs_dir(opts, layout) if wanted or opts.programs \
        else (None, None)
    progs = {name: found.find_program(directory, name, named_by) for name in wanted}
    meter = found.find_meter(layout.meter_places(directory))
    stamped = [p.stamp for p in [*progs.values(), launched] if p is not None and p.stamp]
    mpi_library = stamped[0].get("mpi_library") if stamped else None
    words, launcher_why = choose_launcher(opts, env, mpi_library)
    launcher = launchers.detect(words, launcher_why)
    # The launcher's own options count as the user's: a hostfile named in
    # HEAT2D_LAUNCHER holds the slots, a rank count there is refused.
    user = launcher.scan(opts.launcher_options).noting(launcher.scan(words[1:]))
    oversubscribe = opts.oversubscribe or user.oversubscribe
    slots = slots_module.count_slots(user.hostfile, user.hosts, launcher.hydra_slots, env,
                                     meter.path)
    ranks = opts.ranks if opts.ranks is not None else _default_ranks(slots)
    plan = Plan(launcher, user, ranks, slots, oversubscribe, meter, mpi_library, launcher_why)
    if plan.oversubscribed and not oversubscribe:
        say(f"{ranks} ranks, but there are {slots.count} slots: {slots.source}")
        raise Refusal("ranks that share cores take turns at them, and the time says nothing of "
                      "the machine; add --oversubscribe to run all the same (the result will "
                      "not count)")
    return plan, progs


def _default_ranks(slots):
    if slots.count is None:
        raise Refusal(f"no N, and the slots of {slots.source} are not known: give N")
    if slots.count < 2:
        raise Refusal(f"{slots.source}: {slots.count} slot(s), and heat2d needs at least 2 "
                      "processes")
    return slots.count
