#!/usr/bin/env python3
"""Loads the shell completions of a build as the shell does and checks what
they offer: Vornik's options and attribute letters as its build has them,
VornikShow's options (every one that its usage text names), nothing for a
code or a date, and file names after the options and after the first file.

    check_completion.py --shell {bash,zsh} --completions DIR --build BUILD
                        --vornik PATH --show PATH [--emulator=PREFIX]

DIR holds the completions as the build made them (Vornik, VornikShow for
bash; _vornik for zsh). bash loads them through bash-completion's own loader,
by the names that the install gives them; zsh through compinit, from fpath.
Each case types a command line and a tab, with the programs on PATH.

Exit status: 0 when every case passed, 1 when one failed, 125 (skipped) where
the shell, bash-completion or the emulator is missing. The last line reads
"N passed, M failed".
"""

import argparse
import os
import pty
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import time

from checks import (BUILDS, emulator_prefix, in_folder, missing_emulator, missing_tools, run_checks,
                    usage_options)

BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"
TIMEOUT = 30  # seconds for a whole shell's run, or for one case under zsh



def letter_words(typed, letters):
    """What completing the letters of -a offers after typed: typed and each
    of the build's letters not yet in it, in either case."""
    return {typed + form for letter in letters if letter not in typed.upper()
            for form in (letter, letter.lower())}


def cases(build, show_options):
    """(words typed, what the last one completes to, whether that is all of
    it): the case's folder holds notes.txt, -odd and the folder Project."""
    link_option, letters = BUILDS[build].link_option, BUILDS[build].letters
    vornik_options = {"-a", "-c", "-d", "-m", "-t", "-h"} | ({"-P"} if link_option else set())
    table = [
        (["Vornik", "-"], vornik_options, True),
        (["Vornik", "-a", ""], letter_words("", letters), True),
        (["Vornik", "-a", "Vl"], letter_words("Vl", letters), True),
        (["Vornik", "-t", "TEXT", "no"], {"notes.txt"}, True),
        (["Vornik", "-c", ""], set(), True),
        (["Vornik", "-m", ""], set(), True),
        (["Vornik", "notes.txt", "-"], {"-odd"}, True),  # after the first file, every word is one
        # Every option that the usage text names, and maybe more (--help).
        (["VornikShow", "-"], show_options, False),
        (["VornikShow", "--da"], {"--date"}, True),
        (["VornikShow", "--date", ""], set(), True),
        (["VornikShow", "-a", "no"], {"notes.txt"}, True),  # VornikShow's -a takes no value
        (["VornikShow", "-lR", "Pro"], {"Project"}, True),
        (["VornikShow", "--", "-"], {"-odd"}, True),
    ]
    if link_option:
        table.append((["Vornik", "-P", "no"], {"notes.txt"}, True))  # -P takes no value
    return table


def bash_run(options, directory, table):
    """Every case in one bash: the completions loaded by bash-completion's
    loader from XDG_DATA_DIRS, each case's offers printed between marks."""
    share = os.path.join(directory, "share", "bash-completion", "completions")
    os.makedirs(share)
    for name in ("Vornik", "VornikShow"):
        shutil.copy(os.path.join(options.completions, name), share)
    lines = [f"source {shlex.quote(BASH_COMPLETION)}",
             "__load_completion Vornik && __load_completion VornikShow || exit 3",
             "complete_line() {",
             '    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}',
             "    COMPREPLY=()",
             '    local function=$(complete -p "$1" | sed -n "s/.* -F \\([^ ]*\\) .*/\\1/p")',
             '    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"',
             "    (( ${#COMPREPLY[@]} )) && printf '\\1%s\\2' \"${COMPREPLY[@]}\"; printf '\\3\\n'",
             "}"]
    lines += ["complete_line " + " ".join(shlex.quote(word) for word in words) for words, _, _ in table]
    environment = dict(os.environ, XDG_DATA_DIRS=os.path.join(directory, "share"),
                       XDG_DATA_HOME=os.path.join(directory, "home"),
                       PATH=os.path.join(directory, "bin") + os.pathsep + os.environ["PATH"])
    ran = subprocess.run(["bash", "--norc", "--noprofile", "-c", "\n".join(lines)], capture_output=True,
                         cwd=os.path.join(directory, "case"), env=environment, timeout=TIMEOUT)
    if ran.returncode != 0:
        return None, f"bash: status {ran.returncode}: {ran.stderr.decode(errors='replace')}"
    return ran.stdout.split(b"\3\n")[:-1], ""


ZSH_SETUP = r"""
PS1='> '; RPS1=''
unsetopt autolist automenu listambiguous beep
fpath=({fpath} $fpath)
autoload -Uz compinit && compinit -u -D
# Each match that completion adds is printed between marks; the mark after
# the last, once completion is over.
compadd() {{
  if [[ ${{@[1,(i)(-|--)]}} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a hits; builtin compadd -A hits "$@"
  local hit; for hit in $hits; do print -rn -- $'\x01'"$IPREFIX$hit"$'\x02'; done
  builtin compadd "$@"
}}
completion_over() {{ comppostfuncs+=(completion_over); print -rn -- $'\x03'; }}
comppostfuncs=(completion_over)
print -rn -- $'\x04'
"""


def zsh_run(options, directory, table):
    """Every case in one interactive zsh on a terminal of its own: each case
    is typed with a tab, and the line is killed after it."""
    fpath = os.path.join(directory, "zsh")
    os.makedirs(fpath)
    shutil.copy(os.path.join(options.completions, "_vornik"), fpath)
    environment = {"TERM": "vt100", "HOME": directory, "ZDOTDIR": directory,
                   "PATH": os.path.join(directory, "bin") + os.pathsep + os.environ["PATH"]}
    pid, terminal = pty.fork()
    if pid == 0:
        os.chdir(os.path.join(directory, "case"))
        os.execvpe("zsh", ["zsh", "-f", "-i"], environment)
    try:
        def read_until(mark):
            data, end = b"", time.monotonic() + TIMEOUT
            while mark not in data:
                ready, _, _ = select.select([terminal], [], [], max(0, end - time.monotonic()))
                if not ready:
                    raise TimeoutError(f"zsh gave no {mark!r} within {TIMEOUT} seconds: {data!r}")
                data += os.read(terminal, 65536)
            return data
        os.write(terminal, ZSH_SETUP.format(fpath=shlex.quote(fpath)).encode())
        read_until(b"\x04")
        outputs = []
        for words, _, _ in table:
            os.write(terminal, " ".join(words).encode() + b"\t")
            outputs.append(read_until(b"\x03"))
            os.write(terminal, b"\x15")  # kill the line
        return outputs, ""
    except (TimeoutError, OSError) as error:
        return None, f"zsh: {error}"
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(terminal)


def check(options, directory):
    emulator = emulator_prefix(options.emulator)
    os.makedirs(os.path.join(directory, "bin"))
    for name, program in (("Vornik", options.vornik), ("VornikShow", options.show)):
        wrapper = os.path.join(directory, "bin", name)
        with open(wrapper, "w") as script:
            script.write("#!/bin/sh\nexec " + " ".join(map(shlex.quote, emulator + [os.path.abspath(program)]))
                         + ' "$@"\n')
        os.chmod(wrapper, 0o755)
    case = os.path.join(directory, "case")
    os.makedirs(os.path.join(case, "Project"))
    for name in ("notes.txt", "-odd"):
        open(os.path.join(case, name), "w").close()

    table = cases(options.build, usage_options(emulator + [os.path.abspath(options.show)]))
    outputs, problem = (bash_run if options.shell == "bash" else zsh_run)(options, directory, table)
    if outputs is None:
        return [problem]
    if len(outputs) != len(table):
        return [f"{options.shell}: {len(outputs)} completions printed for {len(table)} cases"]
    problems = []
    for (words, expected, exact), output in zip(table, outputs):
        offered = {os.fsdecode(word).rstrip("/") for word in re.findall(rb"\x01(.*?)\x02", output)}
        if offered != expected if exact else not offered >= expected:
            problems.append(f"{options.shell}: {' '.join(words)!r}<TAB> offered {sorted(offered)}, "
                            f"expected {'' if exact else 'at least '}{sorted(expected)}")
    return problems


def main():
    parser = argparse.ArgumentParser(description="Checks the shell completions")
    parser.add_argument("--shell", choices=("bash", "zsh"), required=True)
    for name in ("--completions", "--build", "--vornik", "--show"):
        parser.add_argument(name, required=True)
    parser.add_argument("--emulator", default="")
    options = parser.parse_args()
    why_not = missing_tools([options.shell]) or missing_emulator(options.emulator)
    if why_not is None and options.shell == "bash" and not os.path.exists(BASH_COMPLETION):
        why_not = "bash-completion not installed"
    return run_checks([(options.shell, in_folder(f"{options.shell}-completion", check, options))], why_not)


if __name__ == "__main__":
    sys.exit(main())
