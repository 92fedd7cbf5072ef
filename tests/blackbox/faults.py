#!/usr/bin/env python3
"""Vornik under faults that a row cannot set up: another program's lock on a
node, file descriptors running out, and a system call refused at each step of
a run.

    faults.py --program PATH --build {x86,x86-earlier,powerpc} [--emulator=PREFIX]
              [--show VORNIKSHOW] GROUP...

Groups:
    locks        a file and a folder locked by another process (this runner,
                 as `flock -s FILE sleep 600` would): Vornik reports them busy
                 within its bound and changes the operands between them; a
                 date alone needs no lock; VornikShow reads them at once
    descriptors  runs with 3 to 9 file descriptors allowed
    injection    each system call of a run refused in turn by strace (the host
                 build only: strace follows no emulated program); as root
                 with bindfs, again on a bindfs mount of a namespace of its
                 own, where every mtime is given with the access time and
                 read back

For descriptors and injection, whatever is refused, every operand must end
either changed whole or exactly as it was (record bytes and mtime), a
status of 0 must mean that every operand was changed, and an operand
reported in an error line must be one left as it was.

Exit status: 0 when every case passed, 1 when one failed, 125 when every
group asked for had to be skipped. The last line reads "N passed, M failed".
"""

import argparse
import contextlib
import fcntl
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # the harness is imported from the source tree
from filesystems import FILE_SYSTEMS, own_mount_namespace  # noqa: E402
from harness import (BUILDS, RECORD_NAME, SANITIZER_SETTINGS, Skip, Tally,  # noqa: E402
                     emulator_prefix, error_line, preset, read_record, record,
                     user_attributes_supported)

GROUPS = ("locks", "descriptors", "injection")
LOCK_BOUND_SECONDS = 2.0
BUSY = "File is Busy."
OLD_MTIME_NS = 1_000_000_123_456_789
ENVIRONMENT = {"TZ": "UTC", "LC_ALL": "C", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
ENVIRONMENT.update({name: os.environ[name] for name in SANITIZER_SETTINGS if name in os.environ})


# ---------------------------------------------------------------------------
# Fixtures and their state.

def make_nodes(root, nodes):
    """nodes: name -> (kind, record or None), kind "file" or "dir"."""
    for name, (kind, value) in nodes.items():
        path = os.path.join(root, name)
        if kind == "dir":
            os.mkdir(path)
        else:
            with open(path, "wb") as handle:
                handle.write(b"contents\n")
        if value is not None:
            os.setxattr(path, RECORD_NAME, value)
        os.utime(path, ns=(OLD_MTIME_NS, OLD_MTIME_NS))


def state_of(root, names):
    return {name: (read_record(os.path.join(root, name)),
                   os.lstat(os.path.join(root, name)).st_mtime_ns) for name in names}


def run(command, root, timeout=60, **extra):
    start = time.monotonic()
    result = subprocess.run(command, cwd=root, env=ENVIRONMENT, capture_output=True,
                            timeout=timeout, **extra)
    return result, time.monotonic() - start


def check_whole_or_untouched(label, result, before, after, now):
    """The property of every faulted run; returns its failures."""
    failures = []
    named = set()
    for line in result.stdout.split(b"\r\n"):
        found = re.match(rb"ERROR: .* \((-?\d+)\)  on file: (.*) $", line)
        if found:
            named.add(os.fsdecode(found.group(2)))
    for name in before:
        if now[name] not in (before[name], after[name]):
            failures.append(f"{label}: {name} is half changed: {now[name]!r}")
        elif result.returncode == 0 and now[name] != after[name]:
            failures.append(f"{label}: status 0 but {name} was not changed")
        elif name in named and now[name] != before[name]:
            failures.append(f"{label}: {name} is reported failed but was changed")
        elif result.returncode == 2 and name not in named and now[name] != after[name]:
            failures.append(f"{label}: {name} is neither changed nor reported")
    if result.returncode == 0 and result.stdout:
        failures.append(f"{label}: status 0 with output {result.stdout!r}")
    return failures


# ---------------------------------------------------------------------------
# Another program's lock.

def hold_lock(path, operation):
    """Locks path as another program would; returns the descriptor to close."""
    descriptor = os.open(path, os.O_RDONLY)
    fcntl.flock(descriptor, operation | fcntl.LOCK_NB)
    return descriptor


def locks_case(program, show, waits):
    def case():
        root = tempfile.mkdtemp(prefix="vornik-faults-")
        held = []
        try:
            make_nodes(root, {"a": ("file", preset()), "b": ("file", None), "d": ("dir", preset()),
                              "e": ("file", None)})
            before = state_of(root, ["a", "b", "d", "e"])
            held = [hold_lock(os.path.join(root, "a"), fcntl.LOCK_SH),
                    hold_lock(os.path.join(root, "d"), fcntl.LOCK_SH)]
            failures = []
            result, seconds = run(program + ["-a", "V", "a", "b", "d", "e"], root)
            waits.append(seconds)
            want = error_line(BUSY, -47, "a") + error_line(BUSY, -47, "d")
            if (result.returncode, result.stdout, result.stderr) != (2, want, b""):
                failures.append(f"locked: status {result.returncode}, stdout {result.stdout!r}, "
                                f"stderr {result.stderr!r}")
            now = state_of(root, ["a", "b", "d", "e"])
            for name in ("a", "d"):
                if now[name] != before[name]:
                    failures.append(f"locked: {name} was changed")
            for name in ("b", "e"):
                if now[name][0] != record(display=0x4000):
                    failures.append(f"locked: {name}, between locked nodes, was not changed")
            # Two busy nodes, each given up after the bound: the run never
            # stalls for long on any one of them.
            if seconds > 2 * LOCK_BOUND_SECONDS + 10:
                failures.append(f"locked: the run took {seconds:.1f} s for two locked nodes")

            result, _ = run(program + ["-m", "1/2/2003", "a"], root)
            if result.returncode != 0 or os.stat(os.path.join(root, "a")).st_mtime != 1041465600:
                failures.append(f"a date alone waits for no lock: status {result.returncode}")
            if show:
                for descriptor in held:
                    fcntl.flock(descriptor, fcntl.LOCK_UN)
                held += [hold_lock(os.path.join(root, "a"), fcntl.LOCK_EX),
                         hold_lock(os.path.join(root, "d"), fcntl.LOCK_EX)]
                result, seconds = run(show + ["-t", "a", "d"], root, timeout=LOCK_BOUND_SECONDS * 5)
                waits.append(seconds)
                if (result.returncode, result.stdout) != (0, b"1234\n1234\n"):
                    failures.append(f"VornikShow on locked nodes: status {result.returncode}, "
                                    f"stdout {result.stdout!r}, stderr {result.stderr!r}")
            return failures
        finally:
            for descriptor in held:
                os.close(descriptor)
            shutil.rmtree(root)
    return case


# ---------------------------------------------------------------------------
# Descriptors running out.

REQUEST = ["-t", "TEXT", "-a", "VL", "-m", "1/2/2003"]
NODES = {"f": ("file", preset()), "g": ("file", None), "d": ("dir", preset())}


def expected_after(program, args):
    root = tempfile.mkdtemp(prefix="vornik-faults-")
    try:
        make_nodes(root, NODES)
        result, _ = run(program + args + list(NODES), root)
        if result.returncode != 0:
            raise Skip(f"the clean run failed: {result.stdout!r} {result.stderr!r}")
        return state_of(root, NODES)
    finally:
        shutil.rmtree(root)


def faulted_run(command, args, after, preexec=None, user=None):
    """Runs command (the program, or strace around it) on a fresh fixture;
    returns the result and the property's failures."""
    root = tempfile.mkdtemp(prefix="vornik-faults-")
    try:
        make_nodes(root, NODES)
        before = state_of(root, NODES)
        if user is not None:
            os.chmod(root, 0o755)
            for name in NODES:
                os.chmod(os.path.join(root, name), 0o666 if NODES[name][0] == "file" else 0o777)
        result, _ = run(command + args + list(NODES), root, preexec_fn=preexec)
        return result, check_whole_or_untouched(" ".join(command[-3:]), result, before, after,
                                                state_of(root, NODES))
    finally:
        shutil.rmtree(root)


def descriptors_case(program, natively):
    def case():
        after = expected_after(program, REQUEST)
        failures = []
        codes = set()
        for allowed in range(3, 10):
            def limit(allowed=allowed):
                resource.setrlimit(resource.RLIMIT_NOFILE, (allowed, allowed))
            result, found = faulted_run(program, REQUEST, after, preexec=limit)
            failures += [f"{allowed} descriptors: {failure}" for failure in found]
            codes |= set(re.findall(rb"\((-?\d+)\)  on file", result.stdout))
        if natively and b"24" not in codes:
            failures.append(f"no run ran out of descriptors (codes seen: {sorted(codes)})")
        return failures
    return case


# ---------------------------------------------------------------------------
# Each system call refused in turn.

KINDS = [
    ["-t", "TEXT", "-a", "VL"],
    ["-c", "ttxt", "-m", "1/2/2003"],
    ["-d", "4/5/2006"],
    ["-d", "4/5/2006", "-m", "1/2/2003"],
    ["-m", "1/2/2003"],
    [],
]
# Beside EIO for every call, the refusals that the system really gives.
SPECIFIC = {"openat": ["EACCES", "EMFILE"], "flock": ["EWOULDBLOCK", "ENOLCK"],
            "fsetxattr": ["ENOSPC", "EDQUOT"], "utimensat": ["EPERM"], "fgetxattr": ["EACCES"],
            "fstatfs": ["ENOSYS"]}
UNTOUCHABLE = {"execve", "exit_group"}


def calls_of(program, args):
    """The system calls of a clean run, in order."""
    root = tempfile.mkdtemp(prefix="vornik-faults-")
    try:
        make_nodes(root, NODES)
        trace = os.path.join(root, "trace")
        run(["strace", "-qq", "-o", trace] + program + args + list(NODES), root)
        with open(trace) as handle:
            return [found.group(1) for found in map(re.compile(r"(\w+)\(").match, handle)
                    if found and found.group(1) not in UNTOUCHABLE]
    finally:
        shutil.rmtree(root)


def injection_case(program, args, counts):
    def case():
        after = expected_after(program, args)
        failures = []
        seen = {}
        for call in calls_of(program, args):
            seen[call] = seen.get(call, 0) + 1
            for error in ["EIO"] + SPECIFIC.get(call, []):
                inject = f"inject={call}:error={error}:when={seen[call]}"
                _, found = faulted_run(["strace", "-qq", "-o", "/dev/null", "-e", inject] + program,
                                       args, after)
                failures += [f"{inject}: {failure}" for failure in found]
                counts[0] += 1
        return failures
    return case


@contextlib.contextmanager
def on_bindfs():
    """Makes the fixtures of the block inside a bindfs mount, in a mount
    namespace of this runner's own; raises Skip where there can be none."""
    why_not = own_mount_namespace()
    if why_not is not None:
        raise Skip(why_not)
    bindfs = next(f for f in FILE_SYSTEMS if f.name == "bindfs")
    work = tempfile.mkdtemp(prefix="vornik-faults-bindfs-")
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
        shutil.rmtree(work, ignore_errors=True)


def failed_undo_case(program):
    """The one combination that cannot be made whole: the record cannot be
    stored after the mtime was set, and the old mtime cannot be put back."""
    def case():
        args = ["-t", "TEXT", "-m", "1/2/2003"]
        root = tempfile.mkdtemp(prefix="vornik-faults-")
        try:
            make_nodes(root, {"f": ("file", preset())})
            command = ["strace", "-qq", "-o", "/dev/null", "-e", "inject=fsetxattr:error=ENOSPC",
                       "-e", "inject=utimensat:error=EIO:when=2"] + program + args + ["f"]
            result, _ = run(command, root)
            failures = []
            want = error_line("Unexpected Error.", -34, "f")
            if (result.returncode, result.stdout) != (2, want):
                failures.append(f"status {result.returncode}, stdout {result.stdout!r}")
            if read_record(os.path.join(root, "f")) != preset():
                failures.append("the record was changed")
            return failures
        finally:
            shutil.rmtree(root)
    return case


def unprivileged_case(program):
    """A user who may write a file but does not own it, on a full disk: the
    explicit mtime is refused before the record is written."""
    def case():
        after = expected_after(program, ["-t", "EVIL", "-m", "01/01/2001"])
        result, failures = faulted_run(
            ["strace", "-qq", "-o", "/dev/null", "-u", "nobody", "-e", "inject=fsetxattr:error=ENOSPC:when=2+"]
            + program, ["-t", "EVIL", "-m", "01/01/2001"], after, user="nobody")
        want = b"".join(error_line("Write Permissions Error.", -61, name) for name in NODES)
        if (result.returncode, result.stdout) != (2, want):
            failures.append(f"status {result.returncode}, stdout {result.stdout!r}")
        return failures
    return case


# ---------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description="Vornik under faults")
    parser.add_argument("--program", required=True)
    parser.add_argument("--build", required=True, choices=sorted(BUILDS))
    parser.add_argument("--emulator", default="")
    parser.add_argument("--show", help="VornikShow of the same build")
    parser.add_argument("groups", nargs="+", choices=GROUPS)
    options = parser.parse_args()
    prefix = emulator_prefix(options.emulator)
    program = prefix + [os.path.abspath(options.program)]
    show = prefix + [os.path.abspath(options.show)] if options.show else None
    tally = Tally()
    if prefix and shutil.which(prefix[0]) is None:
        print(f"skipped: the emulator {prefix[0]!r} is not installed")
        return tally.summary()
    supported, why_not = user_attributes_supported()
    if not supported:
        print(f"skipped: {why_not}")
        return tally.summary()

    waits = []
    counts = [0]
    for group in options.groups:
        tally.groups_run += 1
        if group == "locks":
            tally.run("locks", locks_case(program, show, waits))
            print(f"locks: waits measured {', '.join(f'{w:.2f} s' for w in waits)}")
        elif group == "descriptors":
            tally.run("descriptors", descriptors_case(program, natively=not prefix))
        elif prefix or shutil.which("strace") is None:
            tally.groups_run -= 1
            print("skipped injection: it needs strace and a program that runs natively")
        else:
            for args in KINDS:
                tally.run(f"injection {' '.join(args) or '(nothing)'}", injection_case(program, args, counts))
            tally.run("injection: the store and the undo both fail", failed_undo_case(program))
            tally.run("injection: unprivileged, the mtime refused first", unprivileged_case(program))
            print(f"injection: {counts[0]} faulted runs")
            counts[0] = 0
            try:
                with on_bindfs():
                    for args in KINDS:
                        tally.run(f"injection on bindfs {' '.join(args) or '(nothing)'}",
                                  injection_case(program, args, counts))
                print(f"injection on bindfs: {counts[0]} faulted runs")
            except Skip as reason:
                print(f"skipped injection on bindfs: {reason}")
    return tally.summary()


if __name__ == "__main__":
    sys.exit(main())
