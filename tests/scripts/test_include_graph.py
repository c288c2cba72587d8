"""The include graph's check of each folder's job, on jobs and small trees of
its own."""

import importlib.util
import pathlib

import pytest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "include-graph.py"
spec = importlib.util.spec_from_file_location("include_graph", SCRIPT)
include_graph = importlib.util.module_from_spec(spec)
spec.loader.exec_module(include_graph)

TOOLS = "The command-line tools, one folder each, and what they share."


@pytest.mark.parametrize("jobs, faults", [
    ({"tools": TOOLS}, []),
    ({"tools": "the command-line tools, one folder each."}, ["tools/: its job does not begin with a capital"]),
    ({"tools": "The command-line tools, one folder each"}, ["tools/: its job does not begin with a capital"]),
    # pcb-classify alone is one of the tools, not what the folder holds.
    ({"tools": "The command-line classifier: a host program that uses only the exported library."},
     ["tools/: its job does not name what it holds (command-line tools)"]),
    ({"tools": TOOLS, "bench": "The benchmark: " + TOOLS, "fuzz": TOOLS},
     ["fuzz/: its job does not name what it holds", "fuzz/: its job is that of tools/"]),
    ({"tools": None}, ["tools/: no README.md nor opening comment"]),
], ids=["a sentence naming what it holds", "small first letter", "no full stop", "names a part of it",
        "copied from another folder", "none"])
def test_job_faults(jobs, faults):
    found = include_graph.jobFaults(jobs)
    assert len(found) == len(faults), found
    for fault, expected in zip(found, faults):
        assert fault.startswith(expected), fault


def test_job_is_the_readme_paragraph_or_the_opening_comment(tmp_path):
    (tmp_path / "examples").mkdir()
    (tmp_path / "examples" / "README.md").write_text(
        "# Example data\n\nSynthetic boards of three\nproducts.\n\nMore about them.\n", encoding="utf-8")
    (tmp_path / "tools").mkdir()
    (tmp_path / "tools" / "CMakeLists.txt").write_text(
        "# The command-line tools,\n#   one folder each.\nadd_library(x)\n# Not the job.\n", encoding="utf-8")
    (tmp_path / "bench").mkdir()
    (tmp_path / "bench" / "CMakeLists.txt").write_text("add_executable(bench)\n", encoding="utf-8")

    assert include_graph.jobOf(tmp_path, "examples") == "Synthetic boards of three products."
    assert include_graph.jobOf(tmp_path, "tools") == "The command-line tools, one folder each."
    assert include_graph.jobOf(tmp_path, "bench") is None
    assert include_graph.jobOf(tmp_path, "fuzz") is None
