"""The black-box harness: the real programs on real files, as a user runs them,
and the machinery of the one runner (run.py) for every group of cases.

A group holds rows and checks. A row (Case) is a golden case: arguments, the
exact bytes expected on standard output and on standard error, the exit
status, the fixture (files, folders, symbolic links, preset catalog records)
and what the fixture must look like afterwards. Anything a row leaves out
must be empty, zero or unchanged: every fixture node keeps its stored record,
its mtime, its atime and its contents unless the row names a new value, and
no file appears that the fixture did not have. Each row runs in a fresh
temporary folder, which is the program's working directory; operands are
relative paths inside it. TZ and LC_ALL are pinned.

A check (Check) is a case that no row can describe (another program's lock,
refused system calls, a file system of its own, the whole time-zone
database): a function of the Setup, which says how to run the programs,
that returns its failures, or raises Skip with the reason it cannot run
here. It takes its folders from temporary_folder() and its programs'
environment from environment(), as the rows do.

What differs between the builds is data (BUILDS below); rows whose
expectation depends on the build take it from there.

The runner's command line, its groups and their facts are main()'s and
run.py's: the harness parses the arguments, probes the emulator, the user
attributes and the mounts, runs each group's cases and keeps the tally.
"""

import argparse
import calendar
import contextlib
import ctypes
import errno
import functools
import operator
import os
import signal
import shutil
import struct
import subprocess
import tempfile
import time
import traceback
from dataclasses import dataclass, replace
from datetime import datetime
from typing import Callable, Optional
from zoneinfo import ZoneInfo


# ---------------------------------------------------------------------------
# The builds and what tells them apart.

USAGE_HEAD = [
    b"Usage: Vornik [option...] file...\r\n",
    b"    -a attributes     # attributes (lowercase = 0, uppercase = 1)*\r\n",
    b"    -c creator        # file creator\r\n",
    b"    -d date           # creation date (mm/dd/[yy]yy [hh:mm[:ss] [AM | PM]])*\r\n",
    b"    -m date           # modification date (mm/dd/[yy]yy [hh:mm[:ss] [AM | PM]])*\r\n",
]
USAGE_LINK_OPTION = [
    b"\t-P\t\t\t\t  # perform action on symlink instead of following it\r\n",
]
USAGE_LETTERS = [
    b"    -t type           # file type\n\n\r",
    b"    Note: The following attributes may be used with the -a option:\r\n",
    b"        A   Alias file\n\r",
    b"        B   Bundle\n\r",
    b"        C   Custom icon*\n\r",
    b"        D   Desktop*\n\r",
    b"        E   Hidden extension*\n\r",
    b"        I   Inited*\n\r",
    b"        M   Shared (can run multiple times)\n\r",
    b"        N   No INIT resources\n\r",
    b"        L   Locked\n\r",
    b"        S   System (name locked)\n\r",
]
USAGE_NOTES = [
    b"    Note: Items marked with an asterisk (*) are allowed with folders\n\r",
    b"    Note: Period (.) represents the current date and time.\n\r",
]
USAGE_X86 = b"".join(
    USAGE_HEAD + USAGE_LINK_OPTION + USAGE_LETTERS
    + [b"        T   Stationery\n\r",
       b"        V   Invisible*\n\r",
       b"        Z   Busy*\n\n\r"]
    + USAGE_NOTES
    + [b"    Note: [yy]yy < 100 assumes 21st century, e.g. 20yy\n\r"])
USAGE_X86_EARLIER = USAGE_X86.replace(b"21st century", b"21th century")
USAGE_POWERPC = b"".join(
    USAGE_HEAD + USAGE_LETTERS
    + [b"        T   Stationary\n\r",
       b"        V   Invisible*\n\n\r"]
    + USAGE_NOTES
    + [b"    Note: [yy]yy < 100 assumes 21th century, e.g. 20yy\n\r"])


@dataclass(frozen=True)
class Build:
    name: str
    usage: bytes
    link_option: bool         # "-P" exists (act on a final symbolic link itself)
    busy_letters: bool        # Z and z exist; the extended area is read and written
    canonical_operands: bool  # each operand goes through realpath first
    version: str = ""         # the version the programs report (--expect-version)

    @property
    def letters(self):
        """The attribute letters of -a that this build has, in the order of
        the usage text."""
        return "".join(letter for letter in LETTERS if letter != "Z" or self.busy_letters)


BUILDS = {
    "x86": Build("x86", USAGE_X86, link_option=True, busy_letters=True,
                 canonical_operands=False),
    # Differs only in the usage text and in cutting the date argument in
    # place, which no user can see.
    "x86-earlier": Build("x86-earlier", USAGE_X86_EARLIER, link_option=True,
                         busy_letters=True, canonical_operands=False),
    "powerpc": Build("powerpc", USAGE_POWERPC, link_option=False, busy_letters=False,
                     canonical_operands=True),
}


# ---------------------------------------------------------------------------
# The stored record: attribute user.vornik.catalog, 44 bytes, big-endian.

RECORD_NAME = "user.vornik.catalog"
RECORD_LAYOUT = struct.Struct(">BBHHIH4s4sH6s8sH6s")
RECORD_FIELDS = ("version", "reserved", "flags", "created_high", "created_low",
                 "created_fraction", "type", "creator", "display",
                 "presentation_rest", "extended_head", "extended_flags",
                 "extended_rest")
assert RECORD_LAYOUT.size == 44

EPOCH_1904 = 2082844800  # seconds from 1904-01-01 to 1970-01-01

ZERO_FIELDS = dict(version=1, reserved=0, flags=0, created_high=0, created_low=0,
                   created_fraction=0, type=bytes(4), creator=bytes(4), display=0,
                   presentation_rest=bytes(6), extended_head=bytes(8),
                   extended_flags=0, extended_rest=bytes(6))

# A preset record with a distinct value in every byte, so that a shifted or
# swapped byte shows. Node flags: locked bit clear. Display flags hold some of
# the bits no letter names (0x022E). Extended flags: busy bit clear.
PRESET_FIELDS = dict(ZERO_FIELDS, flags=0xA5C2, created_high=0x1011,
                     created_low=0x12131415, created_fraction=0x1617,
                     type=b"1234", creator=b"5678", display=0x8A2E,
                     presentation_rest=b"\x40\x41\x42\x43\x44\x45",
                     extended_head=b"\x50\x51\x52\x53\x54\x55\x56\x57",
                     extended_flags=0x6D3F,
                     extended_rest=b"\x60\x61\x62\x63\x64\x65")


def _encode(fields):
    if "created" in fields:
        seconds = fields.pop("created")
        fields.update(created_high=seconds >> 32, created_low=seconds & 0xFFFFFFFF,
                      created_fraction=0)
    return RECORD_LAYOUT.pack(*(fields[name] for name in RECORD_FIELDS))


def record(**changes):
    """A record whose fields are zero except those named."""
    return _encode(dict(ZERO_FIELDS, **changes))


def preset(**changes):
    """The preset record with the fields named changed."""
    return _encode(dict(PRESET_FIELDS, **changes))


# The preset record's bytes, as golden rows write them out.
PRESET_BYTES = bytes.fromhex(
    "0100" "a5c2" "1011" "12131415" "1617" "31323334" "35363738" "8a2e" "404142434445"
    "5051525354555657" "6d3f" "606162636465")


def describe_record(value):
    if value is None:
        return "no record"
    if len(value) != RECORD_LAYOUT.size:
        return f"{len(value)} bytes"
    fields = dict(zip(RECORD_FIELDS, RECORD_LAYOUT.unpack(value)))
    return " ".join(f"{k}={v.hex() if isinstance(v, bytes) else hex(v)}"
                    for k, v in fields.items())


def stamp(instant):
    """An instant (seconds since 1970, universal) as seconds since 1904."""
    return instant + EPOCH_1904


def instant(zone, year, month, day, hour=0, minute=0, second=0):
    """The instant at which the wall clock of zone shows the given time."""
    return int(datetime(year, month, day, hour, minute, second,
                        tzinfo=ZoneInfo(zone)).timestamp())


def utc(year, month, day, hour=0, minute=0, second=0):
    return calendar.timegm((year, month, day, hour, minute, second))


# ---------------------------------------------------------------------------
# The attribute letters of -a, in the order of the usage text: the field of
# the record and the bit that each names. This is the tests' own table, kept
# apart from the program's; Z, the busy letter, exists only in the builds
# with a busy bit (Build.letters).

LETTERS = {"A": ("display", 0x8000), "B": ("display", 0x2000), "C": ("display", 0x0400),
           "D": ("display", 0x0001), "E": ("display", 0x0010), "I": ("display", 0x0100),
           "M": ("display", 0x0040), "N": ("display", 0x0080), "L": ("flags", 0x0001),
           "S": ("display", 0x1000), "T": ("display", 0x0800), "V": ("display", 0x4000),
           "Z": ("extended_flags", 0x0080)}
LETTER_FIELDS = ("flags", "display", "extended_flags")


def letter_bits(letters, field="display"):
    """The bits of the field that the letters name, all together."""
    return functools.reduce(operator.or_, (LETTERS[letter.upper()][1] for letter in letters
                                           if LETTERS[letter.upper()][0] == field), 0)


NAMED_DISPLAY = letter_bits(LETTERS)      # the display flags that a letter names
UNNAMED_DISPLAY = 0xFFFF & ~NAMED_DISPLAY  # and those that none does


def letter_fields(letters, base=None):
    """The record's three flag fields with exactly the letters set: base's
    bits that no letter names are kept (a record of zeros without base)."""
    base = base or ZERO_FIELDS
    return {field: base[field] & ~letter_bits(LETTERS, field) | letter_bits(letters, field)
            for field in LETTER_FIELDS}


def lettered(letters, **fields):
    """A record with exactly the letters set and the fields named, zero elsewhere."""
    return record(**dict(letter_fields(letters), **fields))


# ---------------------------------------------------------------------------
# Rows: fixture nodes, runs and expectations.

@dataclass
class Node:
    path: str
    kind: str  # "file", "dir" or "link"
    target: str = ""
    record: Optional[bytes] = None
    mode: Optional[int] = None
    data: bytes = b""
    size: Optional[int] = None     # a sparse file of this size instead of data
    mtime_ns: Optional[int] = None  # instead of the node's distinct default


def File(path, record=None, mode=None):
    return Node(path, "file", record=record, mode=mode,
                data=b"contents of " + os.fsencode(path) + b"\n")


def SparseFile(path, size, mtime_ns=None):
    return Node(path, "file", size=size, mtime_ns=mtime_ns)


def Dir(path, record=None, mode=None):
    return Node(path, "dir", record=record, mode=mode)


def Link(path, target):
    return Node(path, "link", target=target)


@dataclass
class Run:
    args: object  # list of str/bytes, or a function of the build giving one
    out: object = b""
    err: object = b""
    status: object = 0
    peer: bool = False  # run by the peer build instead of the program


ANY = object()  # a node state that the row's own check looks at


@dataclass
class Case:
    name: str
    runs: list
    nodes: list
    records: object = None  # {path: bytes or None (no record) or ANY}
    mtimes: object = None   # {path: seconds since 1970 or ANY}
    tz: str = "UTC"
    unprivileged: bool = False
    check: Optional[Callable] = None
    mount: Optional[str] = None  # a key of MOUNTS: the case's own file system


def row(name, args, out=b"", err=b"", status=0, *, nodes=None, records=None,
        mtimes=None, tz="UTC", unprivileged=False, check=None, then=(), mount=None):
    """One golden row. nodes defaults to one plain file "f"; then holds more
    runs in the same directory, after the first."""
    return Case(name, [Run(args, out, err, status), *then],
                nodes if nodes is not None else [File("f")],
                records, mtimes, tz, unprivileged, check, mount)


def pick(value, build):
    """A row value, or the build's value when the row gives a function."""
    return value(build) if callable(value) else value


def error_line(message, code, path):
    if isinstance(path, str):
        path = path.encode()
    return b"ERROR: " + message.encode() + b" (%d)  on file: " % code + path + b" \r\n"


def not_found(path):
    """The line for an operand whose last component is missing. realpath
    reports ENOENT before the catalog service can say "File Not Found."."""
    return lambda b: (error_line("Directory not found.", 2, path) if b.canonical_operands
                      else error_line("File Not Found.", -43, path))


def invalid_argument(word, value=""):
    return lambda b: f"Invalid Argument {word} {value}\n\r".encode() + b.usage


def usage(b):
    return b.usage


BAD_LETTER = b"Invalid File Attribute Specified."
BAD_DATE = b"ERROR: invalid date/time\n"
NO_PERMISSION = "Write Permissions Error."


def with_link_option(result, otherwise_word, otherwise_value=""):
    """An expectation for a row that uses -P: the x86 result where -P exists,
    else the unrecognised-option report."""
    def chooser(b):
        if b.link_option:
            return pick(result, b)
        return invalid_argument(otherwise_word, otherwise_value)(b)
    return chooser


def if_link_option(value, otherwise):
    return lambda b: pick(value, b) if b.link_option else pick(otherwise, b)


# ---------------------------------------------------------------------------
# Running the programs: their environment and the folders of the cases.

class SetupError(Exception):
    """The fixture could not be made: not a fault of the program."""


class Skip(Exception):
    """The case or check cannot run here, for the reason given."""


# Settings of a sanitizer build's runtime, passed on to the program.
SANITIZER_SETTINGS = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


def environment(tz="UTC", **more):
    """The environment that the programs under test run in: the zone given
    and the C locale, the runner's PATH and a sanitizer runtime's settings;
    more adds variables or replaces these."""
    env = {"TZ": tz, "LC_ALL": "C", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    env.update({name: os.environ[name] for name in SANITIZER_SETTINGS if name in os.environ})
    env.update(more)
    return env


def drop_privileges():
    os.setgroups([])
    os.setgid(65534)
    os.setuid(65534)


def run_program(command, cwd, tz="UTC", *, unprivileged=False, timeout=120, env=None, **options):
    """Runs a program under test (or a command that runs one) in cwd, in
    environment(tz) with env added, its output captured; options go to
    subprocess.run. Returns the CompletedProcess."""
    try:
        return subprocess.run(command, cwd=cwd, env=environment(tz, **(env or {})), capture_output=True,
                              timeout=timeout, preexec_fn=drop_privileges if unprivileged else None,
                              **options)
    except PermissionError as error:
        if not unprivileged:
            raise
        raise Skip(f"the program cannot be run without privileges: {error}") from error


def remove_tree(path):
    """Removes a folder and everything in it, at any depth (rm -rf, where
    Python's own walk would run out of stack) and whatever modes a case left
    on its folders."""
    try:
        shutil.rmtree(path)
        return
    except (OSError, RecursionError):
        pass
    subprocess.run(["chmod", "-R", "u+rwx", "--", path], capture_output=True)
    subprocess.run(["rm", "-rf", "--", path], capture_output=True)


@contextlib.contextmanager
def temporary_folder(label="case"):
    """A fresh temporary folder for one case or check, removed with all in it
    afterwards, whatever happened."""
    path = tempfile.mkdtemp(prefix=f"vornik-{label}-")
    try:
        yield path
    finally:
        remove_tree(path)


def show(label, expected, actual):
    """A failure: what was expected and what came."""
    return f"{label}\n  expected: {expected!r}\n  actual:   {actual!r}"


# ---------------------------------------------------------------------------
# Running a row.

def read_record(path):
    try:
        return os.getxattr(path, RECORD_NAME, follow_symlinks=False)
    except OSError as error:
        if error.errno in (errno.ENODATA, errno.ENOTSUP, errno.EPERM):
            return None
        raise


def node_times(index):
    """Distinct mtime and atime for the index-th fixture node, with a
    fraction, so that any change shows."""
    mtime = (1_200_000_000 + 86_400 * index) * 10**9 + 123_456_789 + index
    atime = (1_100_000_000 + index) * 10**9 + 987_654_321
    return atime, mtime


def make_fixture(root, nodes):
    try:
        for node in nodes:
            path = os.path.join(root, node.path)
            if node.kind == "file":
                with open(path, "wb") as handle:
                    handle.write(node.data)
                    if node.size is not None:
                        handle.truncate(node.size)
            elif node.kind == "dir":
                os.mkdir(path)
            else:
                os.symlink(node.target, path)
            if node.record is not None:
                os.setxattr(path, RECORD_NAME, node.record)
        # Children first, so that making them does not move a folder's mtime.
        for index in reversed(range(len(nodes))):
            path = os.path.join(root, nodes[index].path)
            atime, mtime = node_times(index)
            if nodes[index].mtime_ns is not None:
                mtime = nodes[index].mtime_ns
            os.utime(path, ns=(atime, mtime), follow_symlinks=False)
        for node in nodes:
            if node.mode is not None:
                os.chmod(os.path.join(root, node.path), node.mode)
    except OSError as error:
        raise SetupError(f"fixture: {error}") from error


def state_of(root, node):
    path = os.path.join(root, node.path)
    try:
        info = os.lstat(path)
    except FileNotFoundError:
        return None
    return {"mtime_ns": info.st_mtime_ns, "atime_ns": info.st_atime_ns,
            "record": read_record(path)}


class Context:
    """What a row's own check may look at."""

    def __init__(self, root, start, end):
        self.root, self.start, self.end = root, start, end

    def record(self, path):
        return read_record(os.path.join(self.root, path))

    def mtime_ns(self, path):
        return os.lstat(os.path.join(self.root, path)).st_mtime_ns


def run_case(case, build, command, peer=None):
    """Runs a row with command (the program, after its emulator's words);
    a run of the peer's with peer. Returns the failures (none when the case
    passed)."""
    if case.unprivileged and os.geteuid() != 0:
        raise Skip("needs root to run the program as another user")
    with temporary_folder("bb") as root:
        try:
            return run_in(root, case, build, command, peer)
        finally:
            if case.mount:
                unmount_all(root)


def run_in(root, case, build, command, peer):
    if case.unprivileged:
        os.chmod(root, 0o755)
    if case.mount:
        try:
            how = attach_file_system(root, case.mount)
        except OSError as error:
            raise SetupError(f"fixture: {error}") from error
    make_fixture(root, case.nodes)
    if case.mount:
        try:
            seal_file_system(root, how)
        except OSError as error:
            raise SetupError(f"fixture: {error}") from error
    before = {node.path: state_of(root, node) for node in case.nodes}
    failures = []
    start = int(time.time())
    for number, run in enumerate(case.runs, 1):
        args = [os.fsencode(a) for a in pick(run.args, build)]
        prefix = peer if run.peer else command
        result = run_program(prefix + args, root, case.tz, unprivileged=case.unprivileged)
        where = ""
        if len(case.runs) > 1:
            where = f"run {number}{' (peer)' if run.peer else ''}: " \
                    f"{[os.fsdecode(a) for a in args]!r}"
        for label, expected, actual in (
                ("stdout", pick(run.out, build), result.stdout),
                ("stderr", pick(run.err, build), result.stderr),
                ("exit status", pick(run.status, build), result.returncode)):
            if expected != actual:
                failures.append(show(f"{where} {label}".strip(), expected, actual))
    end = int(time.time()) + 1
    failures += compare_nodes(root, case, build, before)
    if case.check:
        failures += case.check(Context(root, start, end))
    failures += compare_contents(root, case)
    return failures


def compare_nodes(root, case, build, before):
    records = pick(case.records, build) or {}
    mtimes = pick(case.mtimes, build) or {}
    unknown = (set(records) | set(mtimes)) - {node.path for node in case.nodes}
    if unknown:
        raise SetupError(f"expectations for nodes the fixture lacks: {sorted(unknown)}")
    failures = []
    for node in case.nodes:
        old, new = before[node.path], state_of(root, node)
        if new is None:
            failures.append(f"{node.path!r}: vanished")
            continue
        want_record = records.get(node.path, old["record"])
        if want_record is not ANY and want_record != new["record"]:
            failures.append(show(f"{node.path!r} record", want_record, new["record"])
                            + f"\n  expected: {describe_record(want_record)}"
                            + f"\n  actual:   {describe_record(new['record'])}")
        want_mtime = mtimes.get(node.path)
        want_mtime_ns = old["mtime_ns"] if want_mtime is None else (
            ANY if want_mtime is ANY else want_mtime * 10**9)
        if want_mtime_ns is not ANY and want_mtime_ns != new["mtime_ns"]:
            failures.append(show(f"{node.path!r} mtime (ns)", want_mtime_ns, new["mtime_ns"]))
        # Following a link reads it, which moves the link's own atime.
        if node.kind != "link" and old["atime_ns"] != new["atime_ns"]:
            failures.append(show(f"{node.path!r} atime (ns)", old["atime_ns"], new["atime_ns"]))
    return failures


def compare_contents(root, case):
    """File contents and the set of names: read last, as reading moves atimes."""
    failures = []
    for node in case.nodes:
        path = os.path.join(root, node.path)
        if node.kind == "file" and node.size is not None:
            if os.stat(path).st_size != node.size:
                failures.append(show(f"{node.path!r} size", node.size, os.stat(path).st_size))
        elif node.kind == "file":
            with open(path, "rb") as handle:
                data = handle.read()
            if data != node.data:
                failures.append(show(f"{node.path!r} contents", node.data, data))
        elif node.kind == "link" and os.readlink(path) != node.target:
            failures.append(show(f"{node.path!r} link target", node.target, os.readlink(path)))
    found = set()
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            found.add(os.path.relpath(os.path.join(dirpath, name), root))
    expected = {os.path.normpath(node.path) for node in case.nodes}
    if found != expected:
        failures.append(show("names in the directory", sorted(expected), sorted(found)))
    return failures


# ---------------------------------------------------------------------------
# File systems of a case's own, mounted on its directory.

MS_RDONLY, MS_REMOUNT, MS_BIND = 0x1, 0x20, 0x1000
MS_REC, MS_PRIVATE = 0x4000, 0x40000
MNT_DETACH = 0x2
CLONE_NEWNS = 0x00020000
LIBC = ctypes.CDLL(None, use_errno=True)
LIBC.mount.argtypes = [ctypes.c_char_p] * 3 + [ctypes.c_ulong, ctypes.c_char_p]
LIBC.umount2.argtypes = [ctypes.c_char_p, ctypes.c_int]


def mount(source, target, fstype, flags, data=None):
    """Raises OSError with the errno of a refused mount."""
    def text(value):
        return os.fsencode(value) if value is not None else None
    if LIBC.mount(text(source), text(target), text(fstype), flags, text(data)) != 0:
        error = ctypes.get_errno()
        raise OSError(error, f"mount {fstype or 'bind'} on {target}: {os.strerror(error)}")


def unmount_all(target):
    """Takes every file system off target; a directory without one is left alone."""
    while LIBC.umount2(os.fsencode(target), MNT_DETACH) == 0:
        pass


def holds_user_attributes(directory):
    probe = os.path.join(directory, "probe")
    with open(probe, "wb"):
        pass
    try:
        os.setxattr(probe, "user.vornik.probe", b"1")
        return True
    except OSError:
        return False
    finally:
        os.unlink(probe)


def attach_file_system(root, kind):
    """Mounts an empty file system of the kind on root, to be filled with the
    fixture. Returns how it was mounted, for seal_file_system."""
    if kind == "no-user-attributes":
        mount("ramfs", root, "ramfs", 0, "mode=0755")
        return "ramfs"
    mount("tmpfs", root, "tmpfs", 0, "size=16m,mode=0755")
    if holds_user_attributes(root):
        return "tmpfs"
    # Kernels before 6.6 keep no user attributes on tmpfs: the directory is
    # bound onto itself instead, to be made read-only in the same way.
    unmount_all(root)
    mount(root, root, None, MS_BIND)
    return "bind"


def seal_file_system(root, how):
    """Once the fixture is in place: a read-only file system becomes one."""
    if how == "tmpfs":
        mount(None, root, None, MS_REMOUNT | MS_RDONLY)
    elif how == "bind":
        mount(None, root, None, MS_REMOUNT | MS_BIND | MS_RDONLY)


@functools.cache
def mounting_allowed():
    """Whether file systems can be mounted here, and why not."""
    if os.geteuid() != 0:
        return False, "needs root to mount file systems"
    with temporary_folder("probe") as probe:
        try:
            mount("tmpfs", probe, "tmpfs", 0, "size=1m")
            return True, ""
        except OSError as error:
            return False, f"mounting is refused here: {error}"
        finally:
            unmount_all(probe)


def own_mount_namespace():
    """Moves the runner into a mount namespace of its own: nothing it mounts
    from then on is seen outside it, and the kernel takes every such mount
    down with the namespace, however the runner ends. Returns None, or why
    it cannot."""
    if os.geteuid() != 0:
        return "needs root to mount file systems"
    if LIBC.unshare(CLONE_NEWNS) != 0:
        return f"no mount namespace of its own: {os.strerror(ctypes.get_errno())}"
    if LIBC.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0:
        return f"mounts cannot be made private: {os.strerror(ctypes.get_errno())}"
    return None


@functools.cache
def user_attributes_supported():
    """Whether the temporary folder keeps user attributes, and why not."""
    with tempfile.NamedTemporaryFile(prefix="vornik-bb-probe-") as probe:
        try:
            os.setxattr(probe.name, "user.vornik.probe", b"1")
        except OSError as error:
            return False, f"no user extended attributes in {tempfile.gettempdir()}: {error}"
    return True, ""


def emulator_prefix(text):
    """The emulator as a CMake list (';') or a blank-separated command."""
    return [word for part in text.split(";") for word in part.split()]


def missing_emulator(text):
    """Why the emulator cannot run here (it is not installed), or None."""
    words = emulator_prefix(text)
    if words and shutil.which(words[0]) is None:
        return f"the emulator {words[0]!r} is not installed"
    return None


# ---------------------------------------------------------------------------
# Groups, checks and the tally.

class Check:
    """A case that no row describes: function(setup, *args) runs it and
    returns its failures (an empty list when it passed)."""

    def __init__(self, name, function, *args):
        self.name, self.function, self.args = name, function, args


@dataclass(frozen=True)
class Setup:
    """What the runner was given: the build under test and how to run its
    programs, each as a command (the emulator's words, then the program)."""
    build: Build
    vornik: list
    show: list
    peer: Optional[list]  # the peer build's Vornik, where one was given
    why_no_peer: str      # where none was: why
    emulated: bool        # the programs run under an emulator (or valgrind)


@dataclass(frozen=True)
class Group:
    """A group of rows and checks, and what it needs to run. Its facts, the
    fields from needs_peer on, are what --list prints after its name: CMake
    leaves the group out of a build that cannot run it, and adds the run
    under valgrind."""
    name: str
    cases: Callable                # gives the group's list of Case and Check
    program: str = "vornik"        # whose rows: "vornik" or "show"
    needs_attributes: bool = True  # skipped where the temporary folder has no user attributes
    needs_mounting: bool = False   # skipped where file systems cannot be mounted
    requires: Optional[Callable] = None  # (setup) -> why the group cannot run here, or None
    needs_peer: bool = False       # "peer": runs a second build too (--peer), skipped without
    native: bool = False           # "native": the programs must run natively and without a
                                   # sanitizer's runtime; skipped under an emulator
    host: bool = False             # "host": the host build only
    valgrind: bool = False         # "valgrind": once more under valgrind's memcheck
    timeout: Optional[int] = None  # "timeout=N": the runner gives up (cleaning up) after N s

    def facts(self):
        words = [word for word, fact in (("peer", self.needs_peer), ("native", self.native),
                                         ("host", self.host), ("valgrind", self.valgrind)) if fact]
        return words + ([f"timeout={self.timeout}"] if self.timeout else [])


@dataclass
class Tally:
    """The outcomes of a run of cases, and the exit status they make."""
    passed: int = 0
    failed: int = 0
    skipped: int = 0

    def run(self, name, run_one):
        """Runs one case (run_one gives its failures), prints what went
        wrong and counts the outcome. An exception that the case did not
        expect (a program that outran its bound, a fault in a check) fails
        it, with its traceback, and the next case runs."""
        try:
            failures = run_one()
        except Skip as reason:
            print(f"SKIP {name}: {reason}")
            self.skipped += 1
            return
        except SetupError as error:
            print(f"SETUP ERROR {name}: {error}")
            self.failed += 1
            return
        except Exception:
            failures = [traceback.format_exc().rstrip("\n")]
        if failures:
            self.failed += 1
            print(f"FAIL {name}")
            for failure in failures:
                print("\n".join("  " + line for line in str(failure).split("\n")))
        else:
            self.passed += 1

    def skip_all(self, reason):
        print(f"skipped: {reason}")
        return self.summary()

    def summary(self):
        """Prints the last line; returns 0 when every case that ran passed,
        1 when one failed, 125 when none could run."""
        summary = f"{self.passed} passed, {self.failed} failed"
        print(summary + (f", {self.skipped} skipped" if self.skipped else ""))
        if self.failed:
            return 1
        return 0 if self.passed else 125


def why_skipped(group, setup):
    """The reason a group cannot run here, or None."""
    if group.needs_attributes:
        supported, why = user_attributes_supported()
        if not supported:
            return why
    if group.needs_peer and setup.peer is None:
        return setup.why_no_peer
    if group.native and setup.emulated:
        return "the programs must run natively, not under an emulator"
    if group.needs_mounting:
        allowed, why = mounting_allowed()
        if not allowed:
            return why
    return group.requires(setup) if group.requires else None


def run_group(group, setup, tally):
    command = setup.show if group.program == "show" else setup.vornik
    for case in group.cases():
        if isinstance(case, Check):
            run_one = functools.partial(case.function, setup, *case.args)
        else:
            run_one = functools.partial(run_case, case, setup.build, command, setup.peer)
        tally.run(f"{group.name}/{case.name}", run_one)


def run_groups(groups, setup):
    """Runs every case of the groups that can run here. Returns the exit
    status."""
    tally = Tally()
    for group in groups:
        reason = why_skipped(group, setup)
        if reason is not None:
            print(f"skipped group {group.name}: {reason}")
            continue
        if group.timeout:
            signal.signal(signal.SIGALRM, lambda number, frame, group=group: give_up(group))
            signal.alarm(group.timeout)
        try:
            run_group(group, setup, tally)
        except GaveUp as reason:
            print(f"FAIL {group.name}: {reason}")
            tally.failed += 1
        finally:
            signal.alarm(0)
    return tally.summary()


class GaveUp(BaseException):
    """A group ran past its time: not an Exception, so that no case takes it
    for its own failure and the group stops there."""


def give_up(group):
    raise GaveUp(f"the group took more than {group.timeout} s; its remaining cases were not run")


# ---------------------------------------------------------------------------
# The command line.

def selected(groups, names):
    """The groups named, in the order given: a name takes its group, or
    every group whose name it begins followed by a dot ("show", "faults")."""
    chosen = []
    for name in names:
        found = [group for group in groups if group.name == name or group.name.startswith(name + ".")]
        if not found:
            return None, name
        chosen += [group for group in found if group not in chosen]
    return chosen, None


def main(groups, description):
    """The runner's command line. Exit status: 0 when every case that ran
    passed, 1 when one failed, 125 when none could run. The last line reads
    "N passed, M failed"."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--list", action="store_true",
                        help="print each group's name and facts, one group a line, and stop")
    parser.add_argument("--vornik", help="the Vornik under test")
    parser.add_argument("--show", help="VornikShow of the same build")
    parser.add_argument("--build", choices=sorted(BUILDS), help="the build they are")
    parser.add_argument("--expect-version", help="the version they must report")
    parser.add_argument("--emulator", default="", help="the command that runs them (a CMake list)")
    parser.add_argument("--peer", help="a second build of Vornik, for the groups that need one")
    parser.add_argument("--peer-build", choices=sorted(BUILDS), help="the peer's build")
    parser.add_argument("--peer-emulator", default="", help="the command that runs the peer")
    parser.add_argument("groups", nargs="*", metavar="GROUP",
                        help="a group, or every group whose name begins with it and a dot (--list names them)")
    options = parser.parse_args()
    if options.list:
        for group in groups:
            print(" ".join([group.name] + group.facts()))
        return 0
    given = (options.vornik, options.show, options.build, options.expect_version)
    if None in given or not options.groups:
        parser.error("needs --vornik, --show, --build, --expect-version and a GROUP (or --list)")
    chosen, unknown = selected(groups, options.groups)
    if unknown is not None:
        parser.error(f"no group {unknown!r}; --list names them")
    programs = [os.path.abspath(options.vornik), os.path.abspath(options.show)]
    for program in programs:
        if not os.access(program, os.X_OK):
            print(f"setup error: {program} is not an executable program")
            return 1
    why_not = missing_emulator(options.emulator)
    if why_not is not None:
        return Tally().skip_all(why_not)
    prefix = emulator_prefix(options.emulator)
    peer, why_no_peer = None, "no peer build given (--peer)"
    if options.peer:
        peer_program = os.path.abspath(options.peer)
        if not os.access(peer_program, os.X_OK):
            why_no_peer = f"the peer build {peer_program} has not been built"
        else:
            peer = emulator_prefix(options.peer_emulator) + [peer_program]
    build = replace(BUILDS[options.build], version=options.expect_version)
    setup = Setup(build, prefix + programs[:1], prefix + programs[1:], peer, why_no_peer, bool(prefix))
    return run_groups(chosen, setup)
