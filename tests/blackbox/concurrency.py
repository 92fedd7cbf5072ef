"""Concurrent runs of Vornik on one file lose no update (the group
"concurrency").

Several workers run at once, each with an attribute letter of its own that
lives in its own place in the record (two display flags, the locked bit and,
where the build has it, the busy bit). In every round a worker runs the
program once, setting or clearing its letter on the same file K times over
(the file given K times as operands, so that each run is K read-merge-writes),
alternating from round to round. No other worker touches that letter, so
the worker's letter must read as the worker last left it both before and
after each of its runs; and once all have finished, the record must be the
starting record with every letter as its worker last left it. Anything else
is an update that another run's write undid: a lost update. Each repetition
is a case; the figures are printed after the last.
"""

import os
import subprocess
import threading

from harness import (LETTER_FIELDS, LETTERS, PRESET_FIELDS, RECORD_FIELDS, RECORD_LAYOUT, RECORD_NAME,
                     Check, environment, preset, temporary_folder)

ROUNDS, OPERANDS, REPETITIONS = 100, 20, 3
# Each worker's letter: all are clear in the preset record. C takes Z's place
# where a build has no busy bit.
WORKERS, OTHER_LETTER = "VBLZ", "C"


def letters_for(build):
    names = WORKERS if build.busy_letters else WORKERS.replace("Z", OTHER_LETTER)
    letters = [(name, *LETTERS[name]) for name in names]
    for _, field, bit in letters:
        assert PRESET_FIELDS[field] & bit == 0
    return letters


def letter_is_set(path, field, bit):
    fields = dict(zip(RECORD_FIELDS, RECORD_LAYOUT.unpack(os.getxattr(path, RECORD_NAME))))
    return bool(fields[field] & bit)


def expected_record(letters, final):
    """The preset record with each worker's letter as the worker left it."""
    changes = dict(PRESET_FIELDS)
    for (_, field, bit), is_set in zip(letters, final):
        if is_set:
            changes[field] |= bit
    return preset(**{name: changes[name] for name in LETTER_FIELDS})


def worker(command, path, operands, letter, rounds, first_set, problems):
    """Alternates the letter for the rounds; records each lost update and each
    run that did not end as it should."""
    name, field, bit = letter
    left_set = False
    for number in range(rounds):
        want_set = (number % 2 == 0) == first_set
        if letter_is_set(path, field, bit) != left_set:
            problems.append(f"{name}: found {'set' if not left_set else 'clear'} before round "
                            f"{number}, left {'set' if left_set else 'clear'}: an update was lost")
        value = name if want_set else name.lower()
        result = subprocess.run(command + ["-a", value] + [path] * operands, env=environment(),
                                capture_output=True, timeout=120)
        if result.returncode != 0 or result.stdout or result.stderr:
            problems.append(f"{name}: round {number}: status {result.returncode}, "
                            f"stdout {result.stdout[:200]!r}, stderr {result.stderr[:200]!r}")
        left_set = want_set
        if letter_is_set(path, field, bit) != left_set:
            problems.append(f"{name}: found {'set' if not left_set else 'clear'} after round "
                            f"{number}: an update was lost")
    return left_set


def repetition(setup, number):
    """Runs the workers once; prints the figures and returns the problems
    (the first twenty), an empty list when none."""
    command, letters, rounds, operands = setup.vornik, letters_for(setup.build), ROUNDS, OPERANDS
    with temporary_folder("concurrency") as root:
        path = os.path.join(root, "f")
        with open(path, "wb") as handle:
            handle.write(b"shared\n")
        os.setxattr(path, RECORD_NAME, preset())
        problems = []
        # Workers start with alternating directions, so that their last
        # rounds leave some letters set and some clear.
        firsts = [index % 2 == 0 for index in range(len(letters))]
        finals = [None] * len(letters)

        def run(index):
            try:
                finals[index] = worker(command, path, operands, letters[index], rounds, firsts[index],
                                       problems)
            except Exception as error:  # a run that hung, or a file that went away
                problems.append(f"{letters[index][0]}: {error!r}")
        threads = [threading.Thread(target=run, args=(i,)) for i in range(len(letters))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        if None in finals:
            return problems[:20]
        want = expected_record(letters, finals)
        got = os.getxattr(path, RECORD_NAME)
        if got != want:
            problems.append(f"final record {got.hex()}, expected {want.hex()}")
    updates = len(letters) * rounds * operands
    print(f"repetition {number}: {len(letters)} workers x {rounds} rounds x {operands} operands "
          f"({updates} updates): {len(problems)} lost or failed")
    return problems[:20]


def checks():
    return [Check(f"repetition {number}", repetition, number) for number in range(1, REPETITIONS + 1)]
