"""Runs a markdown page's commands as a reader would type them.

Every ```sh and ```python block of the page runs, in the page's order, in one
scratch folder that stands for the source tree's root: the tree's entries are
linked into it, build/ is the build tree under test, the build's programs are
on PATH and its Python package on PYTHONPATH. Whatever the blocks write stays
in the scratch folder, so a block may use what an earlier one wrote.

A block right after the comment `<!-- not run: WHY -->` is skipped (a long run,
the network, a build of its own); WHY must be given. Blocks of `text` and
`json` show output and data and are not run; a `dockerfile` block is checked
for what its syntax shows (known instructions, FROM first, JSON exec forms,
RUN's shell form through `sh -n`), since no image is built here; `cmake`, `cpp`, `c` and
`csharp` blocks are allowed only where the build compiles them (`--compiled LANGUAGE`: the
README's host lines in the package tests, the pages' C++, C and C# hosts in
tests/docs/CMakeLists.txt). Any other fence, one
without a language included, fails the page, so nothing meant to be run is
missed.

run_doc_blocks.py PAGE --source DIR --build DIR --python EXE --bin DIR [--bin DIR ...] [--compiled LANGUAGE ...]
"""

import argparse
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile

RUN = {"sh", "python"}
SHOWN = {"text", "json"}
CHECKED = {"dockerfile"}
DOCKERFILE_INSTRUCTIONS = {"ADD", "ARG", "CMD", "COPY", "ENTRYPOINT", "ENV", "EXPOSE", "FROM", "HEALTHCHECK", "LABEL",
                           "ONBUILD", "RUN", "SHELL", "STOPSIGNAL", "USER", "VOLUME", "WORKDIR"}
EXEC_FORMS = {"CMD", "ENTRYPOINT", "RUN", "SHELL"}
FENCE = re.compile(r"^```(\S*)\s*$")
NOT_RUN = re.compile(r"^<!-- not run: (\S.*?) -->$")
TIMEOUT_SECONDS = 600


class Block:
    def __init__(self, language, line, text, not_run):
        self.language, self.line, self.text, self.not_run = language, line, text, not_run


def blocks_of(page):
    """The fenced blocks of a page, each with the reason it is not run, if any."""
    lines = page.read_text(encoding="utf-8").splitlines()
    found, index, previous = [], 0, ""
    while index < len(lines):
        opening = FENCE.match(lines[index])
        if not opening:
            if lines[index].strip():
                previous = lines[index].strip()
            index += 1
            continue
        end = index + 1
        while end < len(lines) and not re.match(r"^```\s*$", lines[end]):
            end += 1
        if end == len(lines):
            raise SystemExit(f"{page}:{index + 1}: the block is never closed")
        reason = NOT_RUN.match(previous)
        found.append(Block(opening.group(1), index + 1, "\n".join(lines[index + 1:end]) + "\n",
                           reason.group(1) if reason else None))
        previous, index = "", end + 1
    return found


def scratch_root(folder, source, build):
    """A folder that stands for the source root: its entries linked, build/ the tree under test."""
    for entry in source.iterdir():
        if entry.name == ".git" or entry.name.startswith("build"):
            continue
        (folder / entry.name).symlink_to(entry)
    (folder / "build").symlink_to(build)


def environment(arguments, folder):
    env = dict(os.environ)
    env["PATH"] = os.pathsep.join(arguments.bin + [env.get("PATH", "")])
    env["PYTHONPATH"] = str(arguments.build / "python")
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    # The Dask workers of a page's local clusters keep their files there too.
    env["DASK_TEMPORARY_DIRECTORY"] = str(folder)
    return env


def dockerfile_instructions(text):
    """A Dockerfile's instructions, each one line with its continuations
    joined and the comments between them left out."""
    instructions, current = [], ""
    for line in text.splitlines():
        if line.lstrip().startswith("#") or not (current or line.strip()):
            continue
        current += line[:-1] if line.endswith("\\") else line
        if not line.endswith("\\"):
            instructions.append(current.strip())
            current = ""
    return instructions + ([current.strip()] if current else [])


def instruction_problem(keyword, argument):
    """Why one instruction would not parse, or None."""
    if keyword not in DOCKERFILE_INSTRUCTIONS:
        return f"unknown instruction {keyword}"
    if not argument:
        return f"{keyword} without arguments"
    if keyword in EXEC_FORMS and argument.startswith("["):
        try:
            words = json.loads(argument)
        except json.JSONDecodeError as error:
            return f"{keyword}'s exec form is no JSON array ({error})"
        if not all(isinstance(word, str) for word in words):
            return f"{keyword}'s exec form holds other than strings"
    elif keyword == "RUN":
        check = subprocess.run(["sh", "-n", "-c", argument], capture_output=True, text=True)
        if check.returncode != 0:
            return f"RUN's shell command: {check.stderr.strip()}"
    return None


def dockerfile_problem(text):
    """Why a Dockerfile would not build, as far as its syntax shows, or None."""
    keywords = []
    for instruction in dockerfile_instructions(text):
        keyword, _, argument = instruction.partition(" ")
        keywords.append(keyword.upper())
        problem = instruction_problem(keywords[-1], argument.strip())
        if problem:
            return problem
    if next((keyword for keyword in keywords if keyword != "ARG"), None) != "FROM":
        return "does not start FROM an image"
    return None


def run_block(block, arguments, folder, env):
    command = ["bash", "-e", "-o", "pipefail", "-s"] if block.language == "sh" else [arguments.python, "-"]
    return subprocess.run(command, input=block.text, cwd=folder, env=env, text=True,
                          capture_output=True, timeout=TIMEOUT_SECONDS)


def refusal(block, compiled):
    """Why the page may not hold this block, or None."""
    if block.language in RUN | SHOWN | CHECKED or block.language in compiled:
        return None
    return (f"a block of '{block.language or 'no language'}': mark it sh or python to run it, "
            f"text or json to show output or data")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page", type=pathlib.Path)
    parser.add_argument("--source", type=pathlib.Path, required=True)
    parser.add_argument("--build", type=pathlib.Path, required=True)
    parser.add_argument("--python", required=True)
    parser.add_argument("--bin", action="append", default=[])
    parser.add_argument("--compiled", action="append", default=[], choices=["cmake", "cpp", "c", "csharp"],
                        help="a language whose blocks the build compiles")
    arguments = parser.parse_args()

    blocks = blocks_of(arguments.page)
    problems = [f"{arguments.page}:{b.line}: {refusal(b, arguments.compiled)}"
                for b in blocks if refusal(b, arguments.compiled)]
    if problems:
        raise SystemExit("\n".join(problems))

    with tempfile.TemporaryDirectory(prefix="pcb-docs-") as scratch:
        folder = pathlib.Path(scratch)
        scratch_root(folder, arguments.source.resolve(), arguments.build.resolve())
        env = environment(arguments, folder)
        for block in blocks:
            where = f"{arguments.page.name}:{block.line}"
            if block.language in CHECKED:
                problem = dockerfile_problem(block.text)
                if problem:
                    print(f"{where}: the Dockerfile {problem}")
                    return 1
                print(f"{where}: checked")
                continue
            if block.language not in RUN:
                continue
            if block.not_run:
                print(f"{where}: not run ({block.not_run})")
                continue
            run = run_block(block, arguments, folder, env)
            if run.returncode != 0:
                print(f"{where}: the {block.language} block exited with {run.returncode}:\n{block.text}")
                print(run.stdout[-4000:], run.stderr[-4000:], sep="\n")
                return 1
            print(f"{where}: ran")
    return 0


if __name__ == "__main__":
    sys.exit(main())
