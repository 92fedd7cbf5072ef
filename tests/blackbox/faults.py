"""Vornik under faults that a row cannot set up: another program's lock on a
node, file descriptors running out, and a system call refused at each step of
a run.

Groups:
    faults.locks        a file and a folder locked by another process (this
                        runner, as `flock -s FILE sleep 600` would): Vornik
                        reports them busy within its bound and changes the
                        operands between them; a date alone needs no lock;
                        VornikShow reads them at once
    faults.descriptors  runs with 3 to 9 file descriptors allowed
    faults.injection    each system call that the program makes itself (not
                        the dynamic loader before it, nor brk) refused in
                        turn by strace (natively only: strace follows no
                        emulated program);
                        as root with bindfs, again on a bindfs mount of a
                        namespace of its own, where every mtime is given with
                        the access time and read back

The injection also refuses each system call of VornikShow's list, script
and check of a small tree: each run gives the clean run's output and
status, or says what went wrong with a status that is not 0.

For descriptors and injection, whatever is refused, every operand must end
either changed whole or exactly as it was (record bytes and mtime), a
status of 0 must mean that every operand was changed, and an operand
reported in an error line must be one left as it was.
"""

import fcntl
import os
import re
import resource
import shutil
import subprocess
import time

from filesystems import on_bindfs
from harness import (RECORD_NAME, Check, Skip, environment, error_line, preset, read_record, record,
                     temporary_folder)

LOCK_BOUND_SECONDS = 2.0
BUSY = "File is Busy."
OLD_MTIME_NS = 1_000_000_123_456_789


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
    result = subprocess.run(command, cwd=root, env=environment(), capture_output=True,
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


def locks_check(setup):
    program, show = setup.vornik, setup.show
    waits = []
    held = []
    with temporary_folder("faults") as root:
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
            for descriptor in held:
                fcntl.flock(descriptor, fcntl.LOCK_UN)
            held += [hold_lock(os.path.join(root, "a"), fcntl.LOCK_EX),
                     hold_lock(os.path.join(root, "d"), fcntl.LOCK_EX)]
            result, seconds = run(show + ["-t", "a", "d"], root, timeout=LOCK_BOUND_SECONDS * 5)
            waits.append(seconds)
            if (result.returncode, result.stdout) != (0, b"1234\n1234\n"):
                failures.append(f"VornikShow on locked nodes: status {result.returncode}, "
                                f"stdout {result.stdout!r}, stderr {result.stderr!r}")
            print(f"locks: waits measured {', '.join(f'{w:.2f} s' for w in waits)}")
            return failures
        finally:
            for descriptor in held:
                os.close(descriptor)


def locks_checks():
    return [Check("locks", locks_check)]


# ---------------------------------------------------------------------------
# Descriptors running out.

REQUEST = ["-t", "TEXT", "-a", "VL", "-m", "1/2/2003"]
NODES = {"f": ("file", preset()), "g": ("file", None), "d": ("dir", preset())}


def expected_after(program, args):
    with temporary_folder("faults") as root:
        make_nodes(root, NODES)
        result, _ = run(program + args + list(NODES), root)
        if result.returncode != 0:
            raise Skip(f"the clean run failed: {result.stdout!r} {result.stderr!r}")
        return state_of(root, NODES)


def faulted_run(command, args, after, preexec=None, user=None):
    """Runs command (the program, or strace around it) on a fresh fixture;
    returns the result and the property's failures."""
    with temporary_folder("faults") as root:
        make_nodes(root, NODES)
        before = state_of(root, NODES)
        if user is not None:
            os.chmod(root, 0o755)
            for name in NODES:
                os.chmod(os.path.join(root, name), 0o666 if NODES[name][0] == "file" else 0o777)
        result, _ = run(command + args + list(NODES), root, preexec_fn=preexec)
        return result, check_whole_or_untouched(" ".join(command[-3:]), result, before, after,
                                                state_of(root, NODES))


def descriptors_check(setup):
    program = setup.vornik
    after = expected_after(program, REQUEST)
    failures = []
    codes = set()
    for allowed in range(3, 10):
        def limit(allowed=allowed):
            resource.setrlimit(resource.RLIMIT_NOFILE, (allowed, allowed))
        result, found = faulted_run(program, REQUEST, after, preexec=limit)
        failures += [f"{allowed} descriptors: {failure}" for failure in found]
        codes |= set(re.findall(rb"\((-?\d+)\)  on file", result.stdout))
    if not setup.emulated and b"24" not in codes:
        failures.append(f"no run ran out of descriptors (codes seen: {sorted(codes)})")
    return failures


def descriptors_checks():
    return [Check("descriptors", descriptors_check)]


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


def calls_of(command, root):
    """The system calls of a clean run of command in root, in order, from the
    first that the program makes itself: those of the dynamic loader before
    it (up to its unmapping of ld.so.cache) are left alone, since a loader
    that cannot start a program is no fault of the program, and so is brk,
    which the kernel never refuses with an error (it answers with the old
    break)."""
    trace = os.path.join(root, "trace")
    run(["strace", "-qq", "-o", trace] + command, root)
    with open(trace) as handle:
        lines = handle.read().splitlines()
    os.unlink(trace)
    cache = next(i for i, line in enumerate(lines) if "/etc/ld.so.cache" in line)
    started = next(i for i in range(cache, len(lines)) if lines[i].startswith("munmap("))
    return [found.group(1) for found in map(re.compile(r"(\w+)\(").match, lines[started + 1:])
            if found and found.group(1) not in UNTOUCHABLE | {"brk"}]


def injections(calls, specific):
    """The strace injections that refuse each call of a run in turn, with EIO
    and with each error that specific gives the call."""
    seen = {}
    for call in calls:
        seen[call] = seen.get(call, 0) + 1
        for error in ["EIO"] + specific.get(call, []):
            yield f"inject={call}:error={error}:when={seen[call]}"


def injection_check(setup, args, on_bindfs_mount=False, where=""):
    """Each call of a run with args refused in turn, each with every error
    that SPECIFIC gives it; on a bindfs mount where asked."""
    if on_bindfs_mount:
        with on_bindfs():
            return injection_check(setup, args, where=" on bindfs")
    program = setup.vornik
    after = expected_after(program, args)
    with temporary_folder("faults") as root:
        make_nodes(root, NODES)
        calls = calls_of(program + args + list(NODES), root)
    failures = []
    runs = 0
    for inject in injections(calls, SPECIFIC):
        _, found = faulted_run(["strace", "-qq", "-o", "/dev/null", "-e", inject] + program, args, after)
        failures += [f"{inject}: {failure}" for failure in found]
        runs += 1
    print(f"injection {' '.join(args) or '(nothing)'}{where}: {runs} faulted runs")
    return failures


def failed_undo_check(setup):
    """The one combination that cannot be made whole: the record cannot be
    stored after the mtime was set, and the old mtime cannot be put back."""
    program = setup.vornik
    args = ["-t", "TEXT", "-m", "1/2/2003"]
    with temporary_folder("faults") as root:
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


def unprivileged_check(setup):
    """A user who may write a file but does not own it, on a full disk: the
    explicit mtime is refused before the record is written."""
    program = setup.vornik
    after = expected_after(program, ["-t", "EVIL", "-m", "01/01/2001"])
    result, failures = faulted_run(
        ["strace", "-qq", "-o", "/dev/null", "-u", "nobody", "-e", "inject=fsetxattr:error=ENOSPC:when=2+"]
        + program, ["-t", "EVIL", "-m", "01/01/2001"], after, user="nobody")
    want = b"".join(error_line("Write Permissions Error.", -61, name) for name in NODES)
    if (result.returncode, result.stdout) != (2, want):
        failures.append(f"status {result.returncode}, stdout {result.stdout!r}")
    return failures


# VornikShow: a reader lies by saying less or other than what is stored, with
# status 0. Whatever call is refused, a run ends either with the output of
# the clean run and its status, or with a message on standard error and a
# status that is not 0; and it changes nothing. (getxattrat, which strace
# cannot name yet, is refused by the reader's unit tests.)
SHOW_NODES = {"t": ("dir", record(type=b"fold", creator=b"MACS", display=0x4000)),
              "t/a": ("file", record(type=b"AAAA", creator=b"ttxt", flags=1)), "t/b": ("file", None),
              "t/sub": ("dir", None), "t/sub/c": ("file", record(type=b"CCCC"))}
SHOW_SPECIFIC = {"openat": ["EACCES", "EMFILE"], "statx": ["EACCES", "ENOMEM"], "newfstatat": ["EACCES"],
                 "getdents64": ["EACCES"], "getxattr": ["EACCES"], "write": ["ENOSPC", "EPIPE"]}
SHOW_KINDS = {"-R -l": ["-R", "-l", "t"], "-R --script": ["-R", "--script", "t"],
              "--check": ["--check", "saved.sh"]}


def show_injection_check(setup, kind):
    program = setup.show
    args = SHOW_KINDS[kind]
    with temporary_folder("faults") as root:
        make_nodes(root, SHOW_NODES)
        saved, _ = run(program + ["-R", "--script", "t"], root)
        with open(os.path.join(root, "saved.sh"), "wb") as handle:
            handle.write(saved.stdout)
        before = state_of(root, SHOW_NODES)
        clean, _ = run(program + args, root)
        if clean.returncode != 0:
            raise Skip(f"the clean run failed: {clean.stdout!r} {clean.stderr!r}")
        calls = calls_of(program + args, root)
        failures = []
        runs = 0
        for inject in injections(calls, SHOW_SPECIFIC):
            result, _ = run(["strace", "-qq", "-o", "/dev/null", "-e", inject] + program + args, root)
            whole = (result.returncode, result.stdout) == (0, clean.stdout)
            told = result.returncode != 0 and result.stderr != b""
            if not (whole or told):
                failures.append(f"{inject}: status {result.returncode}, stdout {result.stdout!r}, "
                                f"stderr {result.stderr!r}")
            if state_of(root, SHOW_NODES) != before:
                failures.append(f"{inject}: a node was changed")
            runs += 1
        print(f"injection VornikShow {kind}: {runs} faulted runs")
        return failures


def why_no_injection(setup):
    return "strace is not installed" if shutil.which("strace") is None else None


def injection_checks():
    def named(args):
        return " ".join(args) or "(nothing)"
    return ([Check(named(args), injection_check, args) for args in KINDS]
            + [Check("the store and the undo both fail", failed_undo_check),
               Check("unprivileged, the mtime refused first", unprivileged_check)]
            + [Check(f"on bindfs {named(args)}", injection_check, args, True) for args in KINDS]
            + [Check(f"VornikShow {kind}", show_injection_check, kind) for kind in SHOW_KINDS])
