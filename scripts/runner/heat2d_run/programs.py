"""The programs a run starts: heat2d, heat2d-probe, heat2d-bench and the
rank-meter each rank runs them under. Each is found, its build stamp read
from the file itself (the marker, a one-line JSON object, a NUL; a program
without one is a stand-in: it runs, but its result never counts) and its
SHA-256 taken once, at the start: the pin that every rank's meter checks
before it runs the program, so that the job runs the very file the run
checked."""

import hashlib
import json
import mmap
import os
import shutil

from .text import Refusal

STAMP_MARKER = b"heat2d-build-stamp:"
STAMP_LIMIT = 4096  # a stamp is one short line


def read_stamp(path):
    """The build stamp of the program at PATH, or None (a stand-in)."""
    try:
        with open(path, "rb") as f:
            if os.fstat(f.fileno()).st_size == 0:
                return None
            with mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
                start = data.find(STAMP_MARKER)
                if start < 0:
                    return None
                start += len(STAMP_MARKER)
                end = data.find(b"\0", start, start + STAMP_LIMIT)
                if end < 0:
                    return None
                text = data[start:end]
    except (OSError, ValueError):
        return None
    try:
        stamp = json.loads(text.decode("utf-8"))
    except (UnicodeDecodeError, json.JSONDecodeError):
        return None
    return stamp if isinstance(stamp, dict) else None


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


class Program:
    """One program of the run: its path, its pin and its stamp."""

    def __init__(self, name, path):
        self.name = name
        self.path = path
        try:
            self.sha256 = sha256(path)
        except OSError as error:
            raise Refusal(f"{path}: {error.strerror}") from None
        self.stamp = read_stamp(path)

    @property
    def stand_in(self):
        return self.stamp is None

    def build(self):
        """The stamp without the program's own name: what two programs of
        one build share."""
        return {k: v for k, v in (self.stamp or {}).items() if k != "program"}

    def facts(self):
        return {"path": self.path, "sha256": self.sha256, "stamp": self.stamp}


def _executable(path):
    return os.path.isfile(path) and os.access(path, os.X_OK)


def find_program(directory, name, named_by):
    path = os.path.join(directory, name)
    if not _executable(path):
        raise Refusal(f"{named_by}: {directory} holds no program {name}")
    return Program(name, os.path.abspath(path))


def find_meter(places):
    for path in places:
        if _executable(path):
            return Program("rank-meter", os.path.abspath(path))
    raise Refusal("no rank-meter, which every rank runs its program under: looked at "
                  + ", ".join(places))


def find_command(word):
    """A program to run as --launch's: a path, or a name in PATH."""
    path = word if "/" in word else shutil.which(word)
    if not path or not _executable(path):
        raise Refusal(f"--launch: no program '{word}' (a path, or a name in PATH)")
    return Program(os.path.basename(path), os.path.abspath(path))
