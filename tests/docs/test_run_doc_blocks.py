"""The page runner's rules, on small pages: what runs, in which folder and order, what is
skipped and what refuses the page."""

import pathlib
import subprocess
import sys

import pytest

RUNNER = pathlib.Path(__file__).with_name("run_doc_blocks.py")
FENCE = "```"

CASES = [
    # name, page, extra options, exit status, a line the run prints
    ("blocks share the folder, in order",
     f"{FENCE}sh\necho board > written.txt\n{FENCE}\n\n{FENCE}python\n"
     f"print(open('written.txt').read().strip())\n{FENCE}\n", [], 0, "page.md:5: ran"),
    ("the source tree's entries are linked",
     f"{FENCE}sh\ntest -f examples/board.txt\ntest -d build\n{FENCE}\n", [], 0, "page.md:1: ran"),
    ("a failing block fails the page",
     f"{FENCE}sh\nfalse\necho never\n{FENCE}\n", [], 1, "exited with 1"),
    ("a failing stage of a pipe fails the page",
     f"{FENCE}sh\nfalse | cat\n{FENCE}\n", [], 1, "exited with 1"),
    ("a block marked not run is skipped with its reason",
     f"<!-- not run: it takes an hour -->\n{FENCE}sh\nfalse\n{FENCE}\n", [], 0,
     "page.md:2: not run (it takes an hour)"),
    ("the mark holds for the next block only",
     f"<!-- not run: long -->\n{FENCE}sh\ntrue\n{FENCE}\n\n{FENCE}sh\nfalse\n{FENCE}\n", [], 1, "exited with 1"),
    ("output and data are shown, not run",
     f"{FENCE}text\nfalse\n{FENCE}\n{FENCE}json\n{{}}\n{FENCE}\n", [], 0, ""),
    ("a block without a language refuses the page",
     f"{FENCE}\nfalse\n{FENCE}\n", [], 1, "a block of 'no language'"),
    ("host code refuses a page whose host code nothing builds",
     f"{FENCE}cpp\nint main() {{}}\n{FENCE}\n", [], 1, "a block of 'cpp'"),
    ("host code is left to the build where it compiles it",
     f"{FENCE}cpp\nint main() {{}}\n{FENCE}\n", ["--compiled", "cpp"], 0, ""),
    ("C# hosts are left to the build where it compiles them",
     f"{FENCE}csharp\nclass Host {{ static void Main() {{ }} }}\n{FENCE}\n", ["--compiled", "csharp"], 0, ""),
    ("the build compiling one language lets no other through",
     f"{FENCE}cmake\nproject(host)\n{FENCE}\n", ["--compiled", "cpp"], 1, "a block of 'cmake'"),
    ("an unclosed block refuses the page",
     f"{FENCE}sh\ntrue\n", [], 1, "never closed"),
    ("a Dockerfile is checked, not run",
     f"{FENCE}dockerfile\n# a worker\nARG BASE=debian:12\nFROM $BASE\nRUN apt-get update \\\n"
     f"    # the package\n && false\nENTRYPOINT [\"dask\", \"worker\"]\n{FENCE}\n", [], 0, "page.md:1: checked"),
    ("a Dockerfile's unknown instruction refuses the page",
     f"{FENCE}dockerfile\nFROM debian:12\nRUNS true\n{FENCE}\n", [], 1, "unknown instruction RUNS"),
    ("a Dockerfile's shell syntax error refuses the page",
     f"{FENCE}dockerfile\nFROM debian:12\nRUN if true; then \\\n  echo x\n{FENCE}\n", [], 1, "RUN's shell command"),
    ("a Dockerfile's exec form must be a JSON array",
     f"{FENCE}dockerfile\nFROM debian:12\nCMD [\"dask\", worker]\n{FENCE}\n", [], 1, "no JSON array"),
    ("a Dockerfile starts FROM an image",
     f"{FENCE}dockerfile\nRUN true\nFROM debian:12\n{FENCE}\n", [], 1, "does not start FROM an image"),
]


@pytest.mark.parametrize("name,page,options,status,line", CASES, ids=[case[0] for case in CASES])
def test_page(tmp_path, name, page, options, status, line):
    source, build = tmp_path / "source", tmp_path / "build"
    (source / "examples").mkdir(parents=True)
    (source / "examples" / "board.txt").write_text("a board\n")
    build.mkdir()
    (tmp_path / "page.md").write_text(page)
    run = subprocess.run([sys.executable, RUNNER, tmp_path / "page.md", "--source", source, "--build", build,
                          "--python", sys.executable, *options], capture_output=True, text=True)
    assert run.returncode == status, run.stdout + run.stderr
    assert line in run.stdout + run.stderr
    assert sorted(entry.name for entry in source.iterdir()) == ["examples"]
