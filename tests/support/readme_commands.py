#!/usr/bin/env python3
"""Every command of README.md runs as a newcomer copies it, once and briefly.

The commands are read from the README itself, so that the two cannot drift apart:
  - its code blocks: fenced ones (``` or ~~~) whose language is a shell or none, and indented
    ones (four blanks, after a blank line, outside a list);
  - in a block, each line that starts at the block's margin and is not a comment (lines that
    start with a blank continue the comment of the command above; a trailing backslash joins
    the next line; a here-document's body is part of its command);
  - of those, the lines whose first word (after VAR=value settings) is a path with a slash,
    something bash runs (a program on PATH, a builtin) or one of the programs of KNOWN: sample
    output or settings in a code block are not commands.
A fenced block that runs the program (as tests/e2e/readme_demo_test.cc finds them: it sets
TAV_HOME= and a line of it ends with /tavclientedu) is run as a whole by that test. Every other command must have a rule in RULES, by the program it
starts, which says how it is run briefly (a small argument, a short flag added, stand-ins for
the heavy steps, a folder of its own to install into) and what counts as success; a command
without one, or in a form its rule does not know, fails the test, so that a new README command
gets covered. A command behind sudo is run without it.

The commands run from a folder laid out as a fresh clone with its build in build/: the
repository's top-level entries as links, build/ the build under test. Each runs under bash with
$TMPDIR a folder of the test's own (removed at the end) and no TAV_ setting from outside, in a
process group of its own that is ended when the command ends or runs out of time.

Usage: readme_commands.py REPO BUILD GROUP
  GROUP  plain: the commands that need nothing beyond the program's build; benchmarks: those
         that need what only a build with TAV_BUILD_BENCHMARKS has (the benchmarks and the
         measuring tools; registered only in such a build). Both check that every command of
         the README has a rule.
"""

import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile

SHELLS = {"", "sh", "bash", "shell", "console", "shell-session"}
# Commands a README of this kind names that a machine may lack (a root shell has no sudo).
KNOWN = {"sudo", "apt", "apt-get", "dpkg", "cmake", "ctest", "ninja", "make", "git", "npm",
         "python3", "systemctl", "chromium", "xvfb-run", "valgrind", "gdb", "perf"}
COMMAND_TIMEOUT = 240


class Rule:
    """How one README program is run briefly: `group` says which test runs it; `brief` turns the
    README's arguments into those of the brief run (given the run's $TMPDIR), or None for a
    form of the command it does not know; `check` lists what went wrong in a run (its output,
    exit status and $TMPDIR given); `stubs` runs it with stand-ins for cmake, ctest, apt-get,
    sudo and npm, which note their calls and do nothing else; `covered_by` names what runs it
    instead (it is not run here)."""

    def __init__(self, group, brief=None, check=None, stubs=False, covered_by=None):
        # covered_by: (repository, the README's arguments) -> what is wrong, or None for a form
        # of the command that what runs it does not run.
        self.group = group
        self.brief = brief or (lambda args, tmp: args)
        self.check = check or (lambda run: [])
        self.stubs = stubs
        self.covered_by = covered_by


# ---- checks -----------------------------------------------------------------------------------


def configured_and_built(run):
    """The script configured a build folder and built targets that the real build has."""
    problems = []
    cmake = [c[1:] for c in run.calls if c[0] == "cmake"]
    if not any("-B" in c for c in cmake):
        problems.append("cmake was never asked to configure a build folder")
    built = [c for c in cmake if "--build" in c]
    if not built:
        problems.append("cmake was never asked to build")
    for call in built:
        for i, word in enumerate(call):
            if word == "--target":
                for target in call[i + 1:]:
                    if target.startswith("-"):
                        break
                    if target not in run.targets:
                        problems.append(f"it builds the target {target}, which the build lacks")
    return problems


def tests_run(run):
    problems = configured_and_built(run)
    if not any(c[0] == "ctest" for c in run.calls):
        problems.append("ctest was never called")
    return problems


def perf_table_rows(run):
    """Every row of the table is measured (the bridge rows wait for --bridge)."""
    rows = [line for line in run.output.splitlines() if line.startswith("| ")]
    if not any(r.startswith("| measure |") for r in rows):
        return ["no table was printed"]
    return [f"a row is not measured: {r}" for r in rows if "| not measured" in r]


def benchmarks_reported(run):
    if "BM_Open" not in run.output:
        return ["no BM_Open benchmark was reported"]
    return [line.strip() for line in run.output.splitlines() if "ERROR OCCURRED" in line]


def install_into(args, tmp):
    """cmake --install DIR [--prefix P]: into a prefix in $TMPDIR instead of P. No other use of
    cmake is run here (a configure or build would change the build under test)."""
    if not args or args[0] != "--install":
        return None
    kept = []
    words = iter(args)
    for word in words:
        if word == "--prefix":
            next(words, None)
        elif not word.startswith("--prefix="):
            kept.append(word)
    return kept + ["--prefix", os.path.join(tmp, "prefix")]


def installed(run):
    launcher = os.path.join(run.tmp, "prefix", "bin", "tavclientedu")
    return [] if os.path.exists(launcher) else [f"no launcher was installed ({launcher})"]


def runs_on_ci(run_line):
    """A command that .ci/run runs itself (with its own small argument)."""

    def check(repo, args):
        with open(os.path.join(repo, ".ci", "run"), encoding="utf-8") as f:
            for line in f:
                words = line.split()
                if words and words[0] == run_line:
                    return []
        return [f".ci/run does not run {run_line}"]

    check.runner = ".ci/run"
    return check


def run_by_test(test, marker, first_argument=None):
    """A command that a test of the suite runs as the README has it (where it would change the
    machine: in a throwaway root): the test is there and names the command; with
    `first_argument`, only that form of it is."""

    def check(repo, args):
        if first_argument is not None and (not args or args[0] != first_argument):
            return None
        try:
            with open(os.path.join(repo, test), encoding="utf-8") as f:
                if marker in f.read():
                    return []
        except OSError:
            pass
        return [f"{test}, which runs it, is missing or no longer names {marker}"]

    check.runner = test
    return check


PACKAGE_TEST = "tests/e2e/debian_package_test.cc"


# ---- the rules, by the program the README's command starts --------------------------------------
# Group "benchmarks": what a build makes only with TAV_BUILD_BENCHMARKS (the benchmarks and the
# measuring tools of tools/); CI's build has none of them.

RULES = {
    # The whole set-up installs packages and builds the program: the stand-ins take those steps,
    # the script's own logic runs as written.
    "./setup.sh": Rule("plain", stubs=True, check=configured_and_built),
    # The whole suite is what runs this test; its script runs here with stand-ins for cmake
    # and ctest.
    "./test.sh": Rule("plain", stubs=True, check=tests_run),
    "tools/check_format.sh": Rule("plain"),
    # An installation goes into a folder of the run's own.
    "cmake": Rule("plain", brief=install_into, check=installed),
    "tools/perf_table": Rule("benchmarks", brief=lambda a, tmp: a + ["--runs", "1"],
                             check=perf_table_rows),
    "build/tools/recording_latency/recording_latency": Rule(
        "benchmarks",
        brief=lambda a, tmp: a + ["--rounds", "1", "--seconds", "0.5", "--quiet-only"],
        check=lambda run: [] if "quiet machine" in run.output else ["no measure was printed"]),
    "build/database/bench/bench_database": Rule(
        "benchmarks", brief=lambda a, tmp: a + ["--benchmark_min_time=0.01"],
        check=benchmarks_reported),
    # Two presses (one session), the latest kill as the README has it.
    "build/tools/renderer_kill_trial/renderer_kill_trial": Rule(
        "benchmarks", brief=lambda a, tmp: ["2"] + a[1:]),
    # Building the fuzz targets takes longer than the whole suite may; .ci/run runs them all,
    # for 30 seconds each, after the suite.
    "./fuzz.sh": Rule("elsewhere", covered_by=runs_on_ci("./fuzz.sh")),
    # The school's installation, as root on each PC: the package test installs the package
    # with apt and gives the settings file its group in a throwaway root.
    "apt": Rule("elsewhere", covered_by=run_by_test(PACKAGE_TEST, '"install"', "install")),
    "dpkg-statoverride": Rule("elsewhere",
                              covered_by=run_by_test(PACKAGE_TEST, '"dpkg-statoverride"')),
    # Accounts of the machine are not made here: --help shows the programs are there, under
    # those names (Debian's adduser package).
    "addgroup": Rule("plain", brief=lambda a, tmp: ["--help"]),
    "adduser": Rule("plain", brief=lambda a, tmp: ["--help"]),
}


# ---- reading the README ---------------------------------------------------------------------------


def code_blocks(markdown):
    """(first line number, language, lines) of each code block, each line as (its number,
    its text); an indented block's lines without their four blanks."""
    blocks = []
    lines = markdown.splitlines()
    i = 0
    blank_before = True
    in_list = False
    while i < len(lines):
        line = lines[i]
        fence = re.match(r"^ {0,3}(`{3,}|~{3,})\s*([^`\s]*)", line)
        if fence:
            marker, language = fence.group(1), fence.group(2).lower()
            close = re.compile(r"^ {0,3}" + re.escape(marker[0]) + "{" + str(len(marker)) +
                               r",}\s*$")
            start = i + 1
            i += 1
            body = []
            while i < len(lines) and not close.match(lines[i]):
                body.append((i + 1, lines[i]))
                i += 1
            blocks.append((start, language, body))
            i += 1
            blank_before = False
            continue
        if blank_before and not in_list and line.startswith("    ") and line.strip():
            start = i + 1
            body = []
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                body.append((i + 1, lines[i][4:]))
                i += 1
            blocks.append((start, "", body))
            blank_before = False
            continue
        if not line.strip():
            blank_before = True
        else:
            blank_before = False
            if re.match(r"^ {0,3}([-*+]|\d+[.)])\s", line):
                in_list = True
            elif not line.startswith(" "):
                in_list = False
        i += 1
    return blocks


def command_lines(body):
    """(line number, text) of the command lines of a block: at the margin, not comments,
    continuations joined, here-document bodies left out."""
    commands = []
    heredoc = None
    joined = ""
    first = 0
    for number, line in body:
        if heredoc is not None:
            if line.strip() == heredoc:
                heredoc = None
            continue
        if not joined and (not line.strip() or line[0].isspace() or line.startswith("#")):
            continue
        if not joined:
            first = number
        text = joined + line
        if text.endswith("\\"):
            joined = text[:-1] + " "
            continue
        joined = ""
        here = re.search(r"<<-?\s*['\"]?([A-Za-z_][A-Za-z0-9_]*)", text)
        if here:
            heredoc = here.group(1)
        commands.append((first, text))
    return commands


def split(text):
    """(settings, program, arguments) of a command line; None when the shell could not read
    it either."""
    try:
        words = shlex.split(text, comments=True)
    except ValueError:
        return None
    settings = []
    while words and re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", words[0]):
        settings.append(words.pop(0))
    if not words:
        return settings, "", []
    return settings, words[0], words[1:]


def runnable(word):
    if "/" in word or word in KNOWN:
        return True
    found = subprocess.run(["bash", "-c", 'type -t -- "$1"', "bash", word],
                           capture_output=True, text=True)
    return found.returncode == 0 and found.stdout.strip() != ""


def readme_commands(markdown):
    """(line number, command text, parts) of every command, and the program-running fenced
    blocks (their first line numbers)."""
    commands = []
    program_blocks = []
    for start, language, body in code_blocks(markdown):
        if language not in SHELLS:
            continue
        text = "".join(line + "\n" for _, line in body)
        if "TAV_HOME=" in text and "/tavclientedu\n" in text:
            program_blocks.append(start)
            continue
        for number, text in command_lines(body):
            parts = split(text)
            if parts is None:
                commands.append((number, text, None))
            elif parts[1] and runnable(parts[1]):
                commands.append((number, text, parts))
    return commands, program_blocks


# ---- running ---------------------------------------------------------------------------------------


class Run:
    """What one brief run gave: its output, exit status, the stand-ins' calls, the targets of
    the build under test (for the stand-ins' runs) and its $TMPDIR."""

    def __init__(self, output, status, calls, targets, tmp):
        self.output = output
        self.status = status
        self.calls = calls
        self.targets = targets
        self.tmp = tmp


STUB = """#!/bin/sh
# Stand-in: notes the call, makes the build folder cmake is given, does nothing else.
printf '%s' "$(basename "$0")" >> "{calls}"
for arg; do printf '\\037%s' "$arg" >> "{calls}"; done
echo >> "{calls}"
prev=
for arg; do [ "$prev" = -B ] && mkdir -p "$arg"; prev=$arg; done
exit 0
"""


def make_stubs(folder, calls):
    os.makedirs(folder)
    for tool in ("cmake", "ctest", "apt-get", "sudo", "npm"):
        path = os.path.join(folder, tool)
        with open(path, "w", encoding="utf-8") as f:
            f.write(STUB.format(calls=calls))
        os.chmod(path, 0o755)


def build_targets(build):
    listed = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"], capture_output=True,
                            text=True)
    return {line.split(":", 1)[0] for line in listed.stdout.splitlines() if ":" in line}


# The process group of the command that runs (0 when none does).
CURRENT = {"group": 0}


def end_group(pgid):
    try:
        os.killpg(pgid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def run_command(text, cwd, env, timeout):
    """The command's output and exit status (None when it ran out of time)."""
    proc = subprocess.Popen(["bash", "-c", text], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            errors="replace", start_new_session=True)
    CURRENT["group"] = proc.pid
    try:
        output, _ = proc.communicate(timeout=timeout)
        status = proc.returncode
    except subprocess.TimeoutExpired:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            output, _ = proc.communicate(timeout=15)
        except subprocess.TimeoutExpired:
            end_group(proc.pid)
            output, _ = proc.communicate()
        status = None
    # Whatever the command left in its group goes with it.
    end_group(proc.pid)
    CURRENT["group"] = 0
    return output, status


def clone_layout(repo, build, folder):
    """A folder that looks like a fresh clone with its build in build/."""
    for entry in os.listdir(repo):
        if entry == "build" or entry.startswith("build-"):
            continue
        os.symlink(os.path.join(repo, entry), os.path.join(folder, entry))
    os.symlink(build, os.path.join(folder, "build"))


class Ended(Exception):
    """SIGTERM, SIGINT or SIGHUP came (the test guard ends a test that runs too long)."""


def on_signal(number, frame):
    raise Ended(number)



def run_one(where, rule, settings, program, brief_args, places):
    """The problems of one command's brief run."""
    top, work, tmp, build, env, number = places
    brief = shlex.join(settings + [program] + brief_args)
    run_env = dict(env)
    calls = os.path.join(top, f"calls{number}")
    targets = set()
    if rule.stubs:
        stubs = os.path.join(top, f"stubs{number}")
        make_stubs(stubs, calls)
        run_env["PATH"] = stubs + os.pathsep + env.get("PATH", "/usr/bin:/bin")
        run_env["BUILD_DIR"] = os.path.join(top, f"build{number}")
        targets = build_targets(build)
    print(f"{where}: runs as {brief}", flush=True)
    output, status = run_command(brief, work, run_env, COMMAND_TIMEOUT)
    recorded = []
    if os.path.exists(calls):
        with open(calls, encoding="utf-8") as f:
            recorded = [line.rstrip("\n").split("\x1f") for line in f if line.strip()]
    found = []
    if status is None:
        found.append(f"it did not end within {COMMAND_TIMEOUT} s")
    elif status < 0:
        found.append(f"it died of {signal.Signals(-status).name}")
    elif status != 0:
        found.append(f"it ended with {status}")
    found += rule.check(Run(output, status, recorded, targets, tmp))
    if not found:
        return []
    tail = "\n".join(output.splitlines()[-40:])
    return [f"{where} (as {brief}): {p}" for p in found] + [f"the last of its output:\n{tail}"]


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in ("plain", "benchmarks"):
        print(__doc__.split("Usage:")[1].strip(), file=sys.stderr)
        return 2
    repo, build, group = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    with open(os.path.join(repo, "README.md"), encoding="utf-8") as f:
        markdown = f.read()
    commands, program_blocks = readme_commands(markdown)
    problems = []
    if not commands:
        problems.append("README.md: no command found")
    demo_test = os.path.join(repo, "tests", "e2e", "readme_demo_test.cc")
    if program_blocks and not os.path.exists(demo_test):
        problems.append("the README's program blocks are run by no test")
    for start in program_blocks:
        print(f"README.md:{start}: the block that runs the program: "
              "tests/e2e/readme_demo_test.cc runs it")

    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, on_signal)
    # The clone and the stand-ins lie in a folder named as the suite's temporary folders are,
    # so that the test guard removes it also when this script is killed (tests/support/
    # temp_dir.cc). $TMPDIR is short, as a newcomer's /tmp is: Chromium makes its sockets below
    # it and aborts when their path is longer than a socket's path may be (107 bytes).
    tag = os.environ.get("TAVTEST_TAG", "")
    prefix = "tavtest-" + (tag + "-" if tag and not set(tag) & set("/.") else "")
    top = tempfile.mkdtemp(prefix=prefix + "readme_commands-")
    tmp = tempfile.mkdtemp(prefix="tavrc-")
    work = os.path.join(top, "clone")
    try:
        os.makedirs(work)
        clone_layout(repo, build, work)
        env = {k: v for k, v in os.environ.items() if not k.startswith("TAV_")}
        env["TMPDIR"] = tmp
        for number, (start, text, parts) in enumerate(commands):
            where = f"README.md:{start}: {text.split('#')[0].strip()}"
            if parts is None:
                problems.append(f"{where}: the shell cannot read it")
                continue
            settings, program, args = parts
            # A command a reader runs as root runs here as the test's user.
            while program == "sudo" and args:
                while args and args[0].startswith("-"):
                    args = args[1:]
                program, args = (args[0], args[1:]) if args else ("", [])
            rule = RULES.get(program)
            brief_args = rule.brief(list(args), tmp) if rule and not rule.covered_by else []
            covered = rule.covered_by(repo, args) if rule and rule.covered_by else []
            if rule is None or brief_args is None or covered is None:
                problems.append(f"{where}: no rule says how this command is run briefly (add one "
                                "to tests/support/readme_commands.py)")
            elif rule.covered_by is not None:
                problems += [f"{where}: {p}" for p in covered]
                if not covered:
                    print(f"{where}: run by {rule.covered_by.runner}")
            elif rule.group != group:
                print(f"{where}: run by the {rule.group} group")
            else:
                problems += run_one(where, rule, settings, program, brief_args,
                                    (top, work, tmp, build, env, number))
    except Ended as ended:
        problems.append(f"ended by signal {ended.args[0]}")
    finally:
        if CURRENT["group"]:
            end_group(CURRENT["group"])
        # The clone's links go first, on their own: nothing is ever removed through them.
        for entry in os.listdir(work) if os.path.isdir(work) else []:
            os.unlink(os.path.join(work, entry))
        shutil.rmtree(top, ignore_errors=True)
        shutil.rmtree(tmp, ignore_errors=True)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
