#!/usr/bin/env python3
"""Every command a reader of README.md and docs/ would type still exists: the scripts it runs
are there, msg2mbx-cli knows its options, and the CMake options it sets are the project's.

Usage: docs_commands_test.py REPOSITORY MSG2MBX_CLI
"""
import pathlib
import re
import shlex
import subprocess
import sys

root = pathlib.Path(sys.argv[1])
cli = sys.argv[2]
help_text = subprocess.run([cli, "--help"], capture_output=True, text=True, check=True).stdout
cli_options = set(re.findall(r"--[a-z][a-z-]*", help_text)) | {"--"}


def in_sources(path):
    first = path.relative_to(root).parts[0]
    return not first.startswith(("build", "out", "."))


cmake_text = "".join(p.read_text() for p in root.rglob("*") if p.is_file() and in_sources(p) and (
    p.name == "CMakeLists.txt" or p.suffix == ".cmake"))
problems = []


def commands(markdown):
    """The shell lines of the fenced blocks: all lines of sh blocks, prompted lines elsewhere."""
    language = None
    for number, line in enumerate(markdown.splitlines(), 1):
        fence = re.match(r"^\s*```(\S*)", line)
        if fence:
            language = None if language is not None else fence.group(1)
            continue
        if language is None:
            continue
        if line.startswith("$ "):
            yield number, line[2:]
        elif language in ("sh", "bash", "shell") and line.strip() and not line.lstrip().startswith("#"):
            yield number, line


def check(where, command):
    try:
        words = shlex.split(command, comments=True)
    except ValueError:
        words = command.split()
    # Environment settings before the command.
    while words and re.match(r"^[A-Z_][A-Z0-9_]*=", words[0]):
        words.pop(0)
    if not words:
        return
    program, arguments = words[0], words[1:]
    if program == "bash" and arguments:
        if not (root / arguments[0]).is_file():
            problems.append(f"{where}: no script {arguments[0]}")
    elif program.endswith("msg2mbx-cli") or program.endswith("msg2mbx-cli.exe"):
        for argument in arguments:
            option = re.match(r"^(--[a-z][a-z-]*)", argument.strip("[]"))
            if option and option.group(1) not in cli_options:
                problems.append(f"{where}: msg2mbx-cli has no option {option.group(1)}")
    elif program == "cmake":
        for argument in arguments:
            setting = re.match(r"^-D(MSG2MBX_[A-Z0-9_]+)", argument)
            if setting and setting.group(1) not in cmake_text:
                problems.append(f"{where}: no CMake setting {setting.group(1)}")
            toolchain = re.match(r"^-DCMAKE_TOOLCHAIN_FILE=(.+)", argument)
            if toolchain and not (root / toolchain.group(1)).is_file():
                problems.append(f"{where}: no toolchain file {toolchain.group(1)}")


documents = [root / "README.md"] + sorted((root / "docs").rglob("*.md"))
for document in documents:
    for number, command in commands(document.read_text()):
        check(f"{document.relative_to(root)}:{number}", command)

for problem in problems:
    print(problem, file=sys.stderr)
print(f"{len(documents)} documents looked at, {len(problems)} commands that do not work")
sys.exit(1 if problems else 0)
