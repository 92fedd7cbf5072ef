"""Vornik on the file systems that users mount: every run that exits 0 left
exactly the asked record and mtime, every operand that failed was left as it
was, and that is still so after the file system is mounted again (the group
"filesystems").

As root, in a mount namespace of its own (nothing it mounts is seen outside
it, and the kernel takes every mount down with the namespace, however the
runner ends), each file system is made from a small image or folder under the
runner's own temporary folder and mounted there, one at a time: ext4 (alone,
and with a bindfs mount beside it, which takes a date alone through the
route that looks each node up), ext2
with 128-byte inodes (32-bit seconds), xfs, btrfs, tmpfs, overlayfs (every
node copied up from the lower layer by the change), bindfs, fusefat,
exfat-fuse, and the kernel's vfat and exfat where the kernel has them.
Afterwards it is unmounted, its loop device detached and its FUSE driver
ended, whatever happened; a FUSE driver also ends with the runner. Each file
system is a case: one whose tools or driver are missing, or that cannot be
mounted here, is skipped with the reason.

The rows, the same on each (a representative subset of those that store
records and dates, on a file with a record and a folder without one, in one
run): codes and a letter alone; the modification date alone and with codes
and a letter, each at an even second (which FAT keeps), an odd second, 1975,
1969-12-31 23:59:59, 1904-01-01 00:00:01 and 2038-01-19 03:14:07 universal
time. Where the file system keeps user attributes and times at one second or
finer, every run must exit 0; on FAT and exFAT a record is refused (-61) and
the even second is kept.
"""

import contextlib
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
from dataclasses import dataclass, field
from typing import Callable, Optional

from harness import (LIBC, NO_PERMISSION, PRESET_FIELDS, Check, Skip, error_line,
                     holds_user_attributes, letter_bits, own_mount_namespace, preset, read_record,
                     record, run_program, temporary_folder, utc)

# Every wait is bounded: a tool or a run that takes longer fails the file
# system, and the whole group has a bound of its own (run.py).
TOOL_SECONDS = 60
OLD_TIMES_NS = (1_000_000_000 * 10**9 + 123_456_789, 1_100_000_000 * 10**9 + 987_654_321)

CODES = ["-t", "TEXT", "-a", "V"]
# (the date as typed, in UTC; the instant; whether FAT keeps it)
DATES = [
    ("07/04/2020 12:00 PM", utc(2020, 7, 4, 12), True),
    ("07/04/2020 12:00:01 PM", utc(2020, 7, 4, 12, 0, 1), False),
    ("01/01/1975", utc(1975, 1, 1), False),
    ("12/31/1969 11:59:59 PM", -1, False),
    ("01/01/1904 12:00:01 AM", utc(1904, 1, 1, 0, 0, 1), False),
    ("01/19/2038 03:14:07 AM", 2**31 - 1, False),
]


@dataclass
class Row:
    name: str
    args: list
    codes: bool
    mtime: Optional[int]  # seconds since 1970, universal
    fat_keeps: bool       # what FAT and exFAT can store: exits 0 there
    directory: str = ""   # the run's own, in the file system


def rows():
    table = [Row("codes", CODES, True, None, False)]
    for typed, instant, fat_keeps in DATES:
        table.append(Row(f"date {typed}", ["-m", typed], False, instant, fat_keeps))
        table.append(Row(f"codes and date {typed}", CODES + ["-m", typed], True, instant, False))
    return table


# ---------------------------------------------------------------------------
# Mounting, each piece undone in the reverse order whatever happens.

PR_SET_PDEATHSIG = 1

# A file system that cannot be tried here is skipped with the reason.
Unavailable = Skip


def tool(command, what):
    try:
        result = subprocess.run(command, capture_output=True, timeout=TOOL_SECONDS)
    except FileNotFoundError as error:
        raise Unavailable(f"{command[0]} is not installed") from error
    if result.returncode != 0:
        text = (result.stderr or result.stdout).decode(errors="replace").strip().splitlines()
        raise Unavailable(f"{what}: {text[0].strip() if text else f'status {result.returncode}'}")


def end_with_runner():
    LIBC.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


@dataclass
class Mounted:
    """A file system on point, and how to take it off and put it back."""
    point: str
    attach: Callable  # mounts it (again)
    driver: Optional[subprocess.Popen] = None
    images: list = field(default_factory=list)

    def detach(self):
        """Unmounts, ends the driver and frees the loop devices: each step is
        taken whatever happened in the one before (a umount that hangs on a
        stuck driver, say)."""
        try:
            if os.path.ismount(self.point):
                if subprocess.run(["umount", self.point], capture_output=True,
                                  timeout=TOOL_SECONDS).returncode != 0:
                    subprocess.run(["umount", "-l", self.point], capture_output=True, timeout=TOOL_SECONDS)
        finally:
            try:
                self.end_driver()
            finally:
                self.free_loop_devices()

    def end_driver(self):
        if self.driver is not None:
            try:
                self.driver.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.driver.kill()
                self.driver.wait()
            self.driver = None

    def free_loop_devices(self):
        for image in self.images:  # a loop device left behind by a failed mount
            found = subprocess.run(["losetup", "-j", image, "-O", "NAME", "-n"], capture_output=True,
                                   text=True, timeout=TOOL_SECONDS).stdout.split()
            for device in found:
                subprocess.run(["losetup", "-d", device], capture_output=True, timeout=TOOL_SECONDS)


def kernel_mount(fstype, source, point, options):
    tool(["mount", "-t", fstype, "-o", options, source, point], f"mount -t {fstype}")


def fuse_mount(mounted, command):
    if not os.path.exists("/dev/fuse"):
        raise Unavailable("no /dev/fuse")
    if shutil.which(command[0]) is None:
        raise Unavailable(f"{command[0]} is not installed")
    mounted.driver = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      preexec_fn=end_with_runner)
    deadline = time.monotonic() + TOOL_SECONDS
    while not os.path.ismount(mounted.point):
        if mounted.driver.poll() is not None:
            status = mounted.driver.returncode
            mounted.driver = None
            raise Unavailable(f"{command[0]} ended with status {status} without mounting")
        if time.monotonic() > deadline:
            raise Unavailable(f"{command[0]} did not mount within {TOOL_SECONDS} s")
        time.sleep(0.02)


def image(work, size, mkfs):
    path = os.path.join(work, "image")
    with open(path, "wb") as handle:
        handle.truncate(size)
    tool(mkfs + [path], mkfs[0])
    return path


def loop_file_system(fstype, size, mkfs):
    def make(work, point, lower):
        path = image(work, size, mkfs)
        mounted = Mounted(point, lambda: kernel_mount(fstype, path, point, "loop"), images=[path])
        return mounted
    return make


def tmpfs(work, point, lower):
    return Mounted(point, lambda: kernel_mount("tmpfs", "vornik-fs", point, "size=16m"))


def overlay(work, point, lower):
    upper, scratch = os.path.join(work, "upper"), os.path.join(work, "work")
    os.mkdir(upper)
    os.mkdir(scratch)
    return Mounted(point, lambda: kernel_mount(
        "overlay", "vornik-fs", point, f"lowerdir={lower},upperdir={upper},workdir={scratch}"))


def loop_device(path):
    try:
        return subprocess.run(["losetup", "--find", "--show", path], capture_output=True, text=True,
                              check=True, timeout=TOOL_SECONDS).stdout.strip()
    except (OSError, subprocess.CalledProcessError) as error:
        raise Unavailable(f"no loop device for the image: {error}") from error


def fuse_file_system(command_of, mkfs=None, block_device=False):
    """A FUSE driver of a folder, or of an image (on a loop device, where the
    driver wants a block device)."""
    def make(work, point, lower):
        source = image(work, 32 << 20, mkfs) if mkfs else os.path.join(work, "source")
        if not mkfs:
            os.mkdir(source)
        mounted = Mounted(point, None, images=[source] if block_device else [])
        mounted.attach = lambda: fuse_mount(
            mounted, command_of(loop_device(source) if block_device else source, point))
        return mounted
    return make


def beside_bindfs(make):
    """The file system, with a bindfs mount of an empty folder beside it: the
    mount table then holds one that might not keep dates, and a date alone
    looks each node up and asks its file system."""
    def make_both(work, point, lower):
        mounted = make(work, point, lower)
        beside = os.path.join(work, "beside")
        os.mkdir(beside)
        fuse = fuse_file_system(lambda source, target: ["bindfs", "-f", source, target])(work, beside, lower)
        attach, detach = mounted.attach, mounted.detach

        def attach_both():
            fuse.attach()
            attach()

        def detach_both():
            try:
                detach()
            finally:
                fuse.detach()
        mounted.attach, mounted.detach = attach_both, detach_both
        return mounted
    return make_both


@dataclass
class FileSystem:
    name: str
    make: Callable      # (work, point, lower) -> Mounted, not yet attached
    keeps_all: bool     # user attributes, and every date to the second
    keeps_atime: bool   # an access time of its own, left as it was
    persists: bool      # what it holds is there after it is mounted again
    fills_lower: bool = False  # the fixture is made in a lower layer before the mount


FILE_SYSTEMS = [
    FileSystem("ext4", loop_file_system("ext4", 16 << 20, ["mkfs.ext4", "-q", "-F"]), True, True, True),
    FileSystem("ext4-beside-bindfs", beside_bindfs(loop_file_system("ext4", 16 << 20, ["mkfs.ext4", "-q", "-F"])),
               True, True, True),
    FileSystem("ext2-128", loop_file_system("ext2", 16 << 20, ["mkfs.ext2", "-q", "-F", "-I", "128"]),
               True, True, True),
    FileSystem("xfs", loop_file_system("xfs", 300 << 20, ["mkfs.xfs", "-q", "-f"]), True, True, True),
    FileSystem("btrfs", loop_file_system("btrfs", 128 << 20, ["mkfs.btrfs", "-q", "-f"]), True, True, True),
    FileSystem("tmpfs", tmpfs, True, True, False),
    FileSystem("overlayfs", overlay, True, True, True, fills_lower=True),
    FileSystem("bindfs", fuse_file_system(lambda source, point: ["bindfs", "-f", source, point]),
               True, True, True),
    FileSystem("fusefat", fuse_file_system(lambda source, point: ["fusefat", "-f", "-o", "rw+", source, point],
                                           ["mkfs.vfat"]), False, False, True),
    FileSystem("exfat-fuse", fuse_file_system(lambda source, point: ["mount.exfat-fuse", "-d", source, point],
                                              ["mkfs.exfat"], block_device=True), False, False, True),
    # The kernel's own drivers of FAT and exFAT, where the kernel has them.
    FileSystem("vfat", loop_file_system("vfat", 16 << 20, ["mkfs.vfat"]), False, False, True),
    FileSystem("exfat", loop_file_system("exfat", 16 << 20, ["mkfs.exfat"]), False, False, True),
]


# ---------------------------------------------------------------------------
# The runs.

NODES = ("f", "d")


def make_nodes(directory, with_record):
    os.mkdir(directory)
    path = os.path.join(directory, "f")
    with open(path, "wb") as handle:
        handle.write(b"contents\n")
    if with_record:
        os.setxattr(path, "user.vornik.catalog", preset())
    os.mkdir(os.path.join(directory, "d"))
    for name in NODES:
        os.utime(os.path.join(directory, name), ns=OLD_TIMES_NS)


def state_of(directory):
    """Each node's record, mtime and atime (ns)."""
    found = {}
    for name in NODES:
        info = os.lstat(os.path.join(directory, name))
        found[name] = (read_record(os.path.join(directory, name)), info.st_mtime_ns, info.st_atime_ns)
    return found


def wanted_record(before, row):
    if not row.codes:
        return before
    if before is None:
        return record(type=b"TEXT", display=letter_bits("V"))
    return preset(type=b"TEXT", display=PRESET_FIELDS["display"] | letter_bits("V"))


def check_run(file_system, row, result, before, after):
    """The failures of one run: its lies, and outcomes the file system should
    not give."""
    failures = []
    named = {os.fsdecode(found.group(1)).rsplit("/", 1)[-1]: found.group(0)
             for found in re.finditer(rb"ERROR: .* \(-?\d+\)  on file: (\S+) \r\n", result.stdout)}
    if result.stderr:
        failures.append(f"standard error {result.stderr!r}")
    if result.returncode not in (0, 2) or (result.returncode == 0) != (not named):
        failures.append(f"status {result.returncode} with output {result.stdout!r}")
    for name in NODES:
        old, new = before[name], after[name]
        if name in named:
            kept = old[:2] == new[:2] and (not file_system.keeps_atime or old[2] == new[2])
            if not kept:
                failures.append(f"LIE: {name} reported failed but changed: {old} -> {new}")
            continue
        want = wanted_record(old[0], row)
        whole = new[0] == want and (row.mtime is None and new[1] == old[1]
                                    or row.mtime is not None and new[1] // 10**9 == row.mtime)
        if file_system.keeps_atime and new[2] != old[2]:
            whole = False
        if not whole:
            failures.append(f"LIE: {name} reported changed but holds {new}, asked record {want!r}, "
                            f"mtime {row.mtime}")
    if file_system.keeps_all and named:
        failures.append(f"refused where the file system keeps everything: {result.stdout!r}")
    if not file_system.keeps_all:
        # No user attributes: a record is refused, a date it keeps is set.
        refused = b"".join(error_line(NO_PERMISSION, -61, f"{row.directory}/{n}") for n in NODES)
        if row.codes and result.stdout != refused:
            failures.append(f"a record where none can be kept: {result.stdout!r}")
        if row.fat_keeps and result.returncode != 0:
            failures.append(f"a date that the file system keeps was refused: {result.stdout!r}")
    return failures


def try_file_system(setup, file_system):
    """Runs every row on the file system; prints its figures and returns its
    failures. Raises Unavailable where it cannot be tried."""
    counts = {"runs": 0, "exits 0": 0, "lies": 0, "lies after mounting again": 0}
    started = time.monotonic()
    try:
        return rows_on(file_system, setup.vornik, counts)
    finally:
        if counts["runs"]:
            print(f"{file_system.name}: {counts['runs']} runs ({counts['exits 0']} exit 0), {counts['lies']} lies, "
                  f"{counts['lies after mounting again']} more once mounted again, "
                  f"{time.monotonic() - started:.1f} s")


def rows_on(file_system, program, counts):
    with temporary_folder(f"fs-{file_system.name}") as work:
        point, lower = os.path.join(work, "mnt"), os.path.join(work, "lower")
        os.mkdir(point)
        os.mkdir(lower)
        mounted = None
        try:
            mounted = file_system.make(work, point, lower)
            table = rows()
            for number, row in enumerate(table):
                row.directory = f"r{number:02d}"
            if file_system.fills_lower:
                for row in table:
                    make_nodes(os.path.join(lower, row.directory), True)
            mounted.attach()
            if not file_system.fills_lower:
                with_records = holds_user_attributes(point)
                for row in table:
                    make_nodes(os.path.join(point, row.directory), with_records)
            failures, kept = [], {}
            for row in table:
                directory = os.path.join(point, row.directory)
                before = state_of(directory)
                result = run_program(program + row.args + [f"{row.directory}/{n}" for n in NODES], point,
                                     timeout=TOOL_SECONDS)
                after = state_of(directory)
                kept[row.directory] = after
                found = check_run(file_system, row, result, before, after)
                counts["runs"] += 1
                counts["exits 0"] += result.returncode == 0
                counts["lies"] += any(failure.startswith("LIE") for failure in found)
                failures += [f"{row.name}: {failure}" for failure in found]
            if file_system.persists:
                mounted.detach()
                try:
                    mounted.attach()
                except Unavailable as error:  # mounted once, so a failure now is the file system's
                    return failures + [f"could not be mounted again: {error}"]
                for row in table:
                    again = state_of(os.path.join(point, row.directory))
                    changed = [name for name in NODES if again[name][:2] != kept[row.directory][name][:2]]
                    counts["lies after mounting again"] += bool(changed)
                    failures += [f"{row.name}: LIE: {name} held {kept[row.directory][name][:2]}, "
                                 f"and {again[name][:2]} once mounted again" for name in changed]
            return failures
        finally:
            if mounted is not None:
                mounted.detach()


def why_not(setup):
    """The group runs as root in a mount namespace of its own, or not at all."""
    return own_mount_namespace()


def checks():
    return [Check(file_system.name, try_file_system, file_system) for file_system in FILE_SYSTEMS]


@contextlib.contextmanager
def on_bindfs():
    """Makes the temporary folders of the block inside a bindfs mount, in a
    mount namespace of the runner's own; raises Skip where there can be
    none."""
    why = own_mount_namespace()
    if why is not None:
        raise Skip(why)
    bindfs = next(f for f in FILE_SYSTEMS if f.name == "bindfs")
    with temporary_folder("bindfs") as work:
        point = os.path.join(work, "mnt")
        os.mkdir(point)
        mounted = None
        try:
            mounted = bindfs.make(work, point, None)
            mounted.attach()
            tempfile.tempdir = point
            yield
        finally:
            tempfile.tempdir = None
            if mounted is not None:
                mounted.detach()
