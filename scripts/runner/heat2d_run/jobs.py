"""Ending an MPI job so that nothing of it is left on this host: no process,
no shared-memory file in /dev/shm, no session directory of the launcher.

    guard = Guard(name, paths=[...])
        marks every process started from now on (the environment variable
        HEAT2D_JOB_<pid>_<start>=1, which a launcher and its ranks on this
        host inherit) and starts a watcher that, once this process is gone
        without guard.close() (killed outright: SIGKILL, or with its whole
        process group), ends its jobs as Job.end does and removes PATHS
    job = Job.start(argv, stdout=..., stderr=..., env=None)
        the launcher in a session of its own
    job.end(grace=10, signal=SIGTERM)
        SIGNAL to the launcher, which passes it on to the ranks on every host
        and removes their files; once it is gone, or after GRACE seconds,
        job.tidy(), which says so in the second case
    job.tidy(why=None)
        what is left of the job on this host is stopped, its files noted,
        killed (said after WHY, when given), and the files removed, and so
        is what the launcher itself left (Open MPI's session directory and
        the shared-memory segments of its jobs); removed files are said
    run_bounded(argv, pattern, ...)
        the loop of bounded-job: a job that has not ended GRACE seconds
        after its complete output is ended

What each library leaves on this machine (Open MPI 4.1.4, MPICH 4.0.2 on UCX
1.13): Open MPI's mpirun, on SIGINT or SIGTERM, ends its ranks on every host
and removes their files. When mpirun is killed outright, its ranks on this
host each end on their own within a second (every rank is a process group of
its own, so a kill of mpirun's group does not take them) but leave their 4 MB
vader_segment.* files in /dev/shm and mpirun's session directory,
TMPDIR/ompi.HOST.UID/pid.PID; the daemons on other hosts remove their own.
MPICH's launcher and ranks leave nothing when either is killed (each rank and
proxy a session of its own), but for a UCX shared-memory file now and then
when the job is stopped while its ranks start up.

The job's processes on this host are the launcher, its descendants, the
processes of its session (Open MPI's ranks once mpirun is gone), and those
that carry the guard's mark outside the owner's session (MPICH's ranks once
their proxy is gone). The watcher is a session of its own, and no child of
the owner: a kill of the owner's whole process group (timeout -s KILL, a CI
runner ending a step) leaves it to end the jobs. Every message on standard
error begins with the guard's name.
"""

import collections
import glob
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import time

# heat2d's report line, wherever a launcher's tag puts it in the line.
REPORT_PATTERN = r"It took me [0-9]+\.[0-9]{6} clicks \([0-9]+\.[0-9]{6} seconds\)\.$"

SHM = "/dev/shm/"

Proc = collections.namedtuple("Proc", "ppid sid state start comm")

Bounded = collections.namedtuple(
    "Bounded", "status ended_after_output launcher_status complete_at seconds_after_output")


# --- the processes of this host ------------------------------------------------


def parse_stat(text):
    """A line of /proc/PID/stat as a Proc; None if it is none."""
    # The command name, in parentheses, may hold any character.
    head, _, rest = text.rpartition(")")
    fields = rest.split()
    try:
        return Proc(int(fields[1]), int(fields[3]), fields[0], int(fields[19]),
                    head.partition("(")[2])
    except (IndexError, ValueError):
        return None


def read_stat(pid):
    """Process PID's /proc/PID/stat as a Proc; None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            return parse_stat(f.read().decode(errors="replace"))
    except OSError:
        return None


def running(proc):
    """Whether a Proc runs: a zombie has ended (its parent has not reaped it yet)."""
    return proc is not None and proc.state not in ("Z", "X")


def alive(pid):
    return running(read_stat(pid))


def _pids():
    return [int(name) for name in os.listdir("/proc") if name.isdigit()]


def process_table():
    """Every process of this host: pid -> Proc."""
    table = {}
    for pid in _pids():
        proc = read_stat(pid)
        if proc is not None:
            table[pid] = proc
    return table


def marked_pids(mark):
    """The processes whose environment holds MARK=1 (those this user may read)."""
    entry = f"{mark}=1".encode()
    found = set()
    for pid in _pids():
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if entry in f.read().split(b"\0"):
                    found.add(pid)
        except OSError:
            continue
    return found


def select_members(table, roots, marked, own_sid, exclude=()):
    """The live processes of the jobs whose launchers are ROOTS, from TABLE
    (pid -> Proc): the launchers, the processes of their sessions, the MARKED
    ones outside OWN_SID (but EXCLUDE), and the descendants of all of these,
    to any depth; sorted pids."""
    member = set(roots)
    member.update(p for p in marked
                  if p in table and table[p].sid != own_sid and p not in exclude)
    member.update(p for p, proc in table.items() if proc.sid in roots)
    children = collections.defaultdict(list)
    for pid, proc in table.items():
        children[proc.ppid].append(pid)
    todo = list(member)
    while todo:
        for child in children[todo.pop()]:
            if child not in member:
                member.add(child)
                todo.append(child)
    return sorted(p for p in member if p in table and running(table[p]))


# --- the files a job leaves -------------------------------------------------------


def shm_files(pid):
    """The files in /dev/shm that process PID maps or holds open (those
    already removed aside)."""
    paths = set()
    try:
        with open(f"/proc/{pid}/maps", "rb") as f:
            for line in f:
                fields = line.decode(errors="surrogateescape").rstrip("\n").split(None, 5)
                if len(fields) == 6 and fields[5].startswith(SHM):
                    paths.add(fields[5])
    except OSError:
        pass
    try:
        fds = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        fds = []
    for fd in fds:
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith(SHM):
            paths.add(target)
    return {p for p in paths if not p.endswith(" (deleted)")}


def held_files(paths):
    """Those of PATHS that a live process still maps or holds open."""
    wanted = set(paths)
    held = set()
    if wanted:
        for pid in _pids():
            held |= shm_files(pid) & wanted
    return held


def segment_job_ids(contact, jobs):
    """The ids, in hex as Open MPI's vader segments name them
    (vader_segment.HOST.UID.JOB.RANK), of the jobs of a session directory
    whose contact.txt begins with CONTACT and that holds the entries JOBS:
    the job family (the number before ".0;") plus each job's number."""
    family = re.match(r"([0-9]+)\.0;", contact)
    if not family:
        return []
    return [format(int(family.group(1)) + int(job), "x")
            for job in jobs if re.fullmatch(r"[1-9][0-9]*", job)]


def session_files(pid, tmpdir=None):
    """What Open MPI's launcher PID left once it is gone: its session
    directory under TMPDIR, and the vader segments of its jobs."""
    uid = os.geteuid()
    tmpdir = tmpdir or os.environ.get("TMPDIR") or "/tmp"
    found = []
    for directory in sorted(glob.glob(f"{glob.escape(tmpdir)}/ompi.*.{uid}/pid.{pid}")):
        if os.path.islink(directory) or not os.path.isdir(directory) \
                or os.stat(directory).st_uid != uid:
            continue
        found.append(directory)
        try:
            with open(os.path.join(directory, "contact.txt"), errors="replace") as f:
                contact = f.readline()
        except OSError:
            contact = ""
        for job in segment_job_ids(contact, os.listdir(directory)):
            found += sorted(glob.glob(f"{SHM}vader_segment.*.{uid}.{job}.*"))
    return found


# --- whose jobs, and what is said ----------------------------------------------------


class _Scope:
    """Whose jobs these are: the name that starts every message, the mark of
    the owner's jobs and the owner's session."""

    def __init__(self, name, mark=None, owner=None):
        self.name = name
        self.mark = mark
        self.owner = owner if owner is not None else os.getpid()
        self.own_sid = os.getsid(self.owner)

    def say(self, text, err=None):
        line = f"{self.name}: {text}"
        try:
            print(line, file=err or sys.stderr, flush=True)
        except (OSError, ValueError):
            pass
        return line

    def members(self, roots):
        """The live processes of the jobs of ROOTS (none: the marked ones
        alone), and the process table they come from."""
        marked = marked_pids(self.mark) if self.mark else set()
        table = process_table()
        exclude = {os.getpid(), self.owner}
        return select_members(table, roots, marked, self.own_sid, exclude), table


_guard = None


def _scope():
    return _guard or _Scope(os.path.basename(sys.argv[0]) or "heat2d-run")


def _signal_all(pids, sig):
    for pid in pids:
        try:
            os.kill(pid, sig)
        except OSError:
            pass


def _wait_gone(pids, seconds):
    deadline = time.monotonic() + seconds
    while any(alive(p) for p in pids) and time.monotonic() < deadline:
        time.sleep(0.1)


def _remove(paths, scope, err):
    """Removes the files that no live process holds, and the session
    directories; says what it removed."""
    held = held_files(p for p in paths if p.startswith(SHM))
    removed = []
    for path in paths:
        if not path.startswith(SHM) and os.path.isdir(path):
            shutil.rmtree(path, ignore_errors=True)
            removed.append(path)
            try:
                os.rmdir(os.path.dirname(path))
            except OSError:
                pass
        elif os.path.lexists(path) and path not in held:
            try:
                os.unlink(path)
                removed.append(path)
            except OSError:
                pass
    if not removed:
        return []
    return [scope.say("removed what the job left: " + " ".join(removed), err)]


def _stop_members(roots, scope):
    """Stops what is left of the jobs of ROOTS, so that none of it starts
    another process or makes another file while the rest is looked at:
    (the processes left, their table, all those seen, their files)."""
    left, table = scope.members(roots)
    seen = set(roots)
    files = set()
    for _ in range(3):
        if not left:
            break
        _signal_all(left, signal.SIGSTOP)
        seen.update(left)
        for pid in left:
            files |= shm_files(pid)
        now, table = scope.members(roots)
        if now == left:
            break
        left = now
    return left, table, seen, files


def _tidy(leader, why, scope, err=None):
    roots = [leader] if leader else []
    left, table, seen, files = _stop_members(roots, scope)
    said = []
    if left:
        if why:
            names = ", ".join(f"{table[p].comm} ({p})" for p in left if p in table)
            said.append(scope.say(f"{why}: killing what is left of it on this host: {names}", err))
        _signal_all(left, signal.SIGKILL)
        _wait_gone(left, 5)
    for pid in seen:
        if not alive(pid):
            files.update(session_files(pid))
    return said + _remove(sorted(files), scope, err)


def _end(pid, grace, sig, scope, err=None):
    try:
        os.kill(pid, sig)
    except OSError:
        pass
    # The launcher's own clean-up: it ends once its ranks have, everywhere.
    deadline = time.monotonic() + grace
    while alive(pid) and time.monotonic() < deadline:
        time.sleep(0.1)
    why = None
    if alive(pid):
        why = f"the job had not ended {grace:g} s after {signal.Signals(sig).name}"
    return _tidy(pid, why, scope, err)


# --- a job ------------------------------------------------------------------------------


def shell_status(returncode):
    """A Popen return code as the shell tells it: 128 + N for signal N."""
    if returncode is None:
        return None
    return 128 - returncode if returncode < 0 else returncode


class Job:
    """A launcher started in a session of its own, and how it is ended."""

    def __init__(self, process, scope):
        self.process = process
        self.pid = process.pid
        self.err = None  # where its messages go (None: sys.stderr)
        self._scope = scope

    @classmethod
    def start(cls, argv, stdout=None, stderr=None, env=None):
        """ARGV with standard input from /dev/null, standard output and error
        as subprocess takes them, the guard's mark in ENV too."""
        scope = _scope()
        if env is not None and scope.mark:
            env = dict(env, **{scope.mark: "1"})
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                                   env=env, start_new_session=True)
        return cls(process, scope)

    def poll(self):
        return shell_status(self.process.poll())

    def wait(self, timeout=None):
        try:
            return shell_status(self.process.wait(timeout))
        except subprocess.TimeoutExpired:
            return None

    def end(self, grace=10, signal=signal.SIGTERM):
        _end(self.pid, grace, signal, self._scope, self.err)
        return self.wait()

    def tidy(self, why=None):
        return _tidy(self.pid, why, self._scope, self.err)


# --- the guard and its watcher ------------------------------------------------------------


class Guard(_Scope):
    """Marks the jobs this process starts from now on, and watches over them
    from a process of its own until close()."""

    def __init__(self, name, paths=()):
        global _guard
        owner = os.getpid()
        started = read_stat(owner).start
        super().__init__(name, f"HEAT2D_JOB_{owner}_{started}", owner)
        self.started = started
        self.paths = list(paths)
        os.environ[self.mark] = "1"
        self._control, self._done = _start_watcher(self)
        _guard = self

    def close(self):
        """Ends the watcher, and waits a little for it to be gone."""
        if self._control is None:
            return
        try:
            os.write(self._control, b"q")
        except OSError:
            pass
        os.close(self._control)
        self._control = None
        deadline = time.monotonic() + 5
        while (left := deadline - time.monotonic()) > 0:
            if select.select([self._done], [], [], left)[0] and not os.read(self._done, 1):
                break
        os.close(self._done)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def owner_here(self):
        """Whether the owner still runs: the same pid and start time."""
        proc = read_stat(self.owner)
        return running(proc) and proc.start == self.started


def _start_watcher(guard):
    """Forks the watcher, a grandchild in a session of its own (no session
    leader, so it never takes a terminal); returns the owner's ends of the
    pipes to it: one to close it by, one that ends when it has."""
    control_r, control_w = os.pipe()
    done_r, done_w = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.setsid()
            if os.fork() == 0:
                _quiet(keep=(control_r, done_w))
                _watch(guard, control_r)
        finally:
            os._exit(0)
    os.close(control_r)
    os.close(done_w)
    os.waitpid(pid, 0)
    return control_w, done_r


def _quiet(keep):
    """The watcher hears no signal but SIGKILL, reads and writes nothing of
    the owner's but its standard error (what it does after a kill is said
    there), and holds none of the owner's other files open."""
    for sig in signal.valid_signals():
        if sig not in (signal.SIGKILL, signal.SIGSTOP):
            try:
                signal.signal(sig, signal.SIG_IGN)
            except (OSError, ValueError):
                pass
    null = os.open(os.devnull, os.O_RDWR)
    os.dup2(null, 0)
    os.dup2(null, 1)
    for name in os.listdir("/proc/self/fd"):
        if int(name) > 2 and int(name) not in keep:
            try:
                os.close(int(name))
            except OSError:
                pass


def _watch(guard, control):
    """Waits for the owner to close the guard (a byte on CONTROL) or to be
    gone (CONTROL closes with it, or its pid ends or is reused), and in the
    second case ends its jobs."""
    while guard.owner_here():
        if control is None:
            time.sleep(1)
        elif select.select([control], [], [], 1)[0]:
            if os.read(control, 1):
                return
            control = None
    guard.name += " (after it was killed)"
    for path in guard.paths:
        shutil.rmtree(path, ignore_errors=True)
    # Its jobs' launchers: the marked processes whose parent is not one.
    left, table = guard.members([])
    for pid in [p for p in left if table[p].ppid not in left]:
        _end(pid, 10, signal.SIGTERM, guard)
    _tidy(None, None, guard)


# --- output lines ------------------------------------------------------------------------

# What a launcher puts before each line of output when asked to: Open MPI's
# --tag-output "[1,0]<stdout>:", --timestamp-output "Sun Jan  3 20:09:46
# 2027<stdout>:" (both: the date, then the rank), Hydra's -l "[0] ", srun's
# --label "0: " (padded to the widest rank).
_TAG = re.compile(r"[^<]*<std(?:out|err)>:|\[[0-9]+\] | *[0-9]+: ")

# POSIX classes of extended regular expressions, which Python's re lacks.
_POSIX_CLASSES = {"[:digit:]": "0-9", "[:xdigit:]": "0-9A-Fa-f", "[:alpha:]": "A-Za-z",
                  "[:alnum:]": "0-9A-Za-z", "[:upper:]": "A-Z", "[:lower:]": "a-z",
                  "[:space:]": r" \t\n\r\f\v", "[:blank:]": r" \t",
                  "[:punct:]": r"!-/:-@\[-`{-~"}


def compile_pattern(text):
    """An extended regular expression (POSIX classes such as [[:digit:]]
    included) as Python's re takes it; re.error when it is none."""
    for name, chars in _POSIX_CLASSES.items():
        text = text.replace(name, chars)
    return re.compile(text)


def untagged(line):
    """LINE without a launcher's tag at its start; None when it has none."""
    tag = _TAG.match(line)
    return line[tag.end():] if tag else None


def line_matches(pattern, line):
    """Whether PATTERN (compiled) is found in LINE, or, a pattern anchored
    at the start (^) too, in what follows a launcher's tag."""
    if pattern.search(line):
        return True
    rest = untagged(line)
    return rest is not None and pattern.search(rest) is not None


# --- a bounded job ---------------------------------------------------------------------------


class _Interrupts:
    """SIGINT and SIGTERM to this process while a job runs, noted to go on
    to its launcher, and a pipe that wakes the loop for them. A signal
    ignored at the start stays ignored (as a shell's background job has
    SIGINT)."""

    def __enter__(self):
        self.signal = None
        self.wake, self._poke = os.pipe()
        os.set_blocking(self._poke, False)
        self._before = {}
        for sig in (signal.SIGINT, signal.SIGTERM):
            before = signal.getsignal(sig)
            if before is not signal.SIG_IGN:
                self._before[sig] = before
                signal.signal(sig, self._note)
        return self

    def _note(self, sig, frame):
        if self.signal is None:
            self.signal = signal.Signals(sig)
        try:
            os.write(self._poke, b"!")
        except OSError:
            pass

    def nap(self, seconds):
        if select.select([self.wake], [], [], seconds)[0]:
            os.read(self.wake, 64)

    def __exit__(self, *exc):
        for sig, before in self._before.items():
            signal.signal(sig, before if before is not None else signal.SIG_DFL)
        os.close(self.wake)
        os.close(self._poke)


class _Relay:
    """The job's standard output, passed on line by line as it comes and
    matched against the pattern; a line cut by a read is kept until the
    rest of it comes."""

    def __init__(self, stream, out, pattern, lines, on_line):
        self.stream = stream
        self.out = out
        self.pattern = pattern
        self.lines = lines
        self.on_line = on_line
        self.partial = b""
        self.seen = 0
        self.complete_at = None  # time.time() of the LINES-th match
        self.complete_clock = None  # the same on the monotonic clock
        self.open = True

    def read(self, seconds, wake=None):
        """Waits up to SECONDS for output, and passes on what came."""
        ready = select.select([self.stream] + ([wake] if wake is not None else []), [], [],
                              seconds)[0]
        if wake in ready:
            os.read(wake, 64)
        if self.stream not in ready:
            return
        chunk = os.read(self.stream.fileno(), 65536)
        if not chunk:
            self.close()
            return
        if b"\n" not in chunk:
            self.partial += chunk
            return
        *whole, self.partial = (self.partial + chunk).split(b"\n")
        for line in whole:
            self._line(line, b"\n")

    def close(self):
        if self.partial:
            self._line(self.partial, b"")
        self.partial = b""
        self.open = False
        self.stream.close()

    def drain(self, seconds):
        """What the job still writes, for SECONDS at most."""
        deadline = time.monotonic() + seconds
        while self.open and (left := deadline - time.monotonic()) > 0:
            self.read(left)
        if self.open:
            self.close()

    def _line(self, raw, end):
        self._write(raw + end)
        text = raw.decode(errors="replace")
        if self.on_line is not None:
            self.on_line(text)
        if line_matches(self.pattern, text):
            self.seen += 1
            if self.seen == self.lines:
                self.complete_at = time.time()
                self.complete_clock = time.monotonic()

    def _write(self, data):
        if self.out is None:
            return
        try:
            buffer = getattr(self.out, "buffer", None)
            if buffer is not None:
                self.out.flush()
                buffer.write(data)
                buffer.flush()
            else:
                self.out.write(data.decode(errors="replace"))
                self.out.flush()
        except BrokenPipeError:
            # Whoever read the output is gone; the job still runs to its end.
            self.out = None


def _bound(job, relay, grace, interrupts, ending):
    """The loop of run_bounded, until the launcher is gone and its output
    closed, the caller is interrupted, or the job outlives its complete
    output by GRACE seconds; whether it ended the job after its output, and
    when (monotonic clock) the launcher was gone or ended."""
    gone_at = None
    while job.poll() is None or relay.open:
        if interrupts.signal is not None:
            # Ctrl-C or a batch system's SIGTERM: the launcher gets the same.
            job.end(10, interrupts.signal)
            return False, time.monotonic()
        if relay.open:
            relay.read(1, interrupts.wake)
        else:
            interrupts.nap(0.2)
        now = time.monotonic()
        # A process the launcher left behind may hold its output open: once
        # the launcher is gone, read on for 5 s at most.
        if gone_at is None and job.poll() is not None:
            gone_at = now
        elif gone_at is not None and now - gone_at >= 5:
            break
        if relay.complete_clock is not None and now - relay.complete_clock >= grace \
                and job.poll() is None:
            job._scope.say(f"the job's output was complete, but it had not ended {grace:g} s later"
                           " (MPI_Finalize did not return; see docs/mpich.md): ending it", job.err)
            job.end(10, ending)
            return True, time.monotonic()
    return False, gone_at if gone_at is not None else time.monotonic()


def run_bounded(argv, pattern, lines=1, grace=60, out=None, err=None, on_line=None,
                ending=signal.SIGTERM, noted=None):
    """Runs the launcher ARGV (a Job) with its standard output passed on to
    OUT (default sys.stdout) line by line, each line given to ON_LINE too;
    once LINES lines have matched PATTERN (a string, compile_pattern's, or
    compiled) the job has GRACE seconds to end, or it is ended. Messages go
    to ERR (default sys.stderr). SIGINT or SIGTERM to this process go on to
    the launcher. Returns a Bounded: STATUS is bounded-job's exit status (the
    launcher's own when it ended by itself; 0, said, when it was ended after
    its complete output; 128 + N after signal N to this process). A job
    that outlives its complete output is ended with the signal ENDING.
    NOTED, when given, tells the signal the caller's own handlers took just
    before these were in place (or None): the launcher gets it at once."""
    if isinstance(pattern, str):
        pattern = compile_pattern(pattern)
    with _Interrupts() as interrupts:
        if noted is not None and interrupts.signal is None:
            interrupts.signal = noted()
        job = Job.start(argv, stdout=subprocess.PIPE)
        job.err = err
        relay = _Relay(job.process.stdout, out if out is not None else sys.stdout, pattern,
                       lines, on_line)
        ended, finished = _bound(job, relay, grace, interrupts, ending)
        launcher_status = job.wait()
        # Whatever the launcher left on this host, if it was killed or left a
        # process behind.
        job.tidy()
        relay.drain(5)
    after = None
    if relay.complete_clock is not None:
        after = max(0.0, finished - relay.complete_clock)
    if ended:
        job._scope.say("ended the job after its complete output"
                       f" (launcher status {launcher_status})", err)
        status = 0
    elif interrupts.signal is not None:
        status = 128 + interrupts.signal
    else:
        status = launcher_status
    return Bounded(status, ended, launcher_status, relay.complete_at, after)
