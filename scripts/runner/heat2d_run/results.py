"""The results file: one JSON line a run, appended under a lock. Where it
is (--results, HEAT2D_RESULTS, XDG_DATA_HOME, ~/.local/share), and that it
can take the record, are settled before anything starts: a file that is
not a regular one (a device such as /dev/full, a FIFO, a socket, a
directory), a read-only file system or one with less than 1 MiB free is
refused then. A last line without its newline (a record torn by a crash)
is ended before the next record, which so never joins it."""

import errno
import fcntl
import json
import os
import stat

from .text import Refusal

ROOM_BYTES = 1 << 20


def default_path(env):
    """The results file when --results gives none."""
    if "HEAT2D_RESULTS" in env:
        if not env["HEAT2D_RESULTS"]:
            raise Refusal("HEAT2D_RESULTS is empty: name a results file (or unset it for the "
                          "default)")
        return env["HEAT2D_RESULTS"]
    # One file for all of a user's runs, outside any source tree, in the
    # home directory that a cluster's nodes share. A relative XDG_DATA_HOME
    # is not one (the XDG base directory rules): it would put records
    # wherever a run starts.
    data_home = env.get("XDG_DATA_HOME", "")
    if os.path.isabs(data_home):
        return os.path.join(data_home, "heat2d", "runs.jsonl")
    if env.get("HOME"):
        return os.path.join(env["HOME"], ".local", "share", "heat2d", "runs.jsonl")
    raise Refusal("no results file: HOME is not set; give --results FILE or HEAT2D_RESULTS")


def _kind(mode):
    for test, name in ((stat.S_ISDIR, "a directory"), (stat.S_ISFIFO, "a FIFO"),
                       (stat.S_ISSOCK, "a socket"), (stat.S_ISCHR, "a character device"),
                       (stat.S_ISBLK, "a block device")):
        if test(mode):
            return name
    return "not a regular file"


def _open(path):
    """PATH opened to read its end and append, created if need be; never
    blocks (a FIFO without a reader fails at once) and never takes a
    terminal. OSError when it cannot, or when it is no regular file."""
    fd = os.open(path, os.O_RDWR | os.O_APPEND | os.O_CREAT | os.O_NONBLOCK | os.O_NOCTTY
                 | os.O_CLOEXEC, 0o644)
    mode = os.fstat(fd).st_mode
    if not stat.S_ISREG(mode):
        os.close(fd)
        raise OSError(errno.EINVAL, f"{_kind(mode)}, not a regular file")
    return fd


def _room(fd, statvfs):
    """Why the file system of FD cannot take records, or None."""
    facts = statvfs(fd)
    if facts.f_flag & os.ST_RDONLY:
        return "its file system is read-only"
    free = facts.f_bavail * facts.f_frsize
    if free < ROOM_BYTES:
        return f"its file system has {free:,} bytes free, less than 1 MiB"
    return None


def check(path, statvfs=os.fstatvfs):
    """Refuses PATH before anything starts unless a record can go there."""
    try:
        st = os.stat(path)
    except FileNotFoundError:
        st = None
    except OSError as error:
        raise Refusal(f"the results file {path}: {error.strerror}") from None
    if st is not None and not stat.S_ISREG(st.st_mode):
        raise Refusal(f"the results file {path} is {_kind(st.st_mode)}, not a regular file")
    try:
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        fd = _open(path)
    except OSError as error:
        raise Refusal(f"cannot append to the results file {path}: "
                      f"{error.strerror or error}") from None
    try:
        why = _room(fd, statvfs)
    finally:
        os.close(fd)
    if why:
        raise Refusal(f"the results file {path}: {why}")


def record_line(record):
    return json.dumps(record, separators=(", ", ": ")) + "\n"


def append(path, record):
    """Appends RECORD under a lock (two runs that end at once both keep
    theirs whole); a torn last line is ended first. OSError when it
    cannot."""
    line = record_line(record).encode()
    fd = _open(path)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        size = os.fstat(fd).st_size
        if size and os.pread(fd, 1, size - 1) != b"\n":
            line = b"\n" + line
        while line:
            line = line[os.write(fd, line):]
        os.fsync(fd)
    finally:
        os.close(fd)
