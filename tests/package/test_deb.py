"""The Debian package as dpkg-deb -x unpacks it into an empty root: its
control fields, where its files lie, and its tools and Python module run from
that root alone."""

import os
import pathlib
import re
import subprocess

import pytest

from installed import elf_files, needed_libraries, package_and_library

DEB = os.environ["PCB_DEB"]
ROOT = pathlib.Path(os.environ["PCB_DEB_ROOT"])
USR = ROOT / "usr"
LIBRARIES = USR / os.environ["PCB_LIBDIR"]
PACKAGES = USR / os.environ["PCB_PYTHON_INSTALL_DIR"]
SOURCE = pathlib.Path(os.environ["PCB_SOURCE_DIR"])
EXAMPLES = SOURCE / "examples"
MAJOR = os.environ["PCB_VERSION"].split(".")[0]


def control_field(name):
    return subprocess.run(["dpkg-deb", "--field", DEB, name], capture_output=True, text=True,
                          check=True).stdout.strip()


def root_environment():
    """The environment of a program run from the root: its library folder
    for the tools, nothing of the build tree."""
    env = {key: value for key, value in os.environ.items() if key not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    env["LD_LIBRARY_PATH"] = str(LIBRARIES)
    return env


def test_control_fields():
    assert (control_field("Package"), control_field("Version")) == ("pcb-classifier", os.environ["PCB_VERSION"])


def test_depends_names_the_packages_of_the_libraries_it_links():
    depends = {entry.split()[0] for entry in control_field("Depends").split(", ")}
    # libopencv_core.so.406 comes with libopencv-core406, and so on.
    opencv = {re.sub(r"^libopencv_(\w+)\.so\.(\d+)$", lambda m: f"libopencv-{m[1].replace('_', '-')}{m[2]}", name)
              for path in elf_files(ROOT) for name in needed_libraries(path) if name.startswith("libopencv_")}
    assert opencv and opencv <= depends
    assert {"libc6", "libstdc++6", "libgomp1", "python3", "python3-numpy", "python3-distributed"} <= depends
    # libjpeg and zlib check a board image file's coded data.
    assert {"libjpeg62-turbo", "zlib1g"} <= depends


WHERE_DEBIAN_LOOKS = {
    "library under its SONAME": LIBRARIES / f"libPCBClassifier.so.{MAJOR}",
    "link for the linker": LIBRARIES / "libPCBClassifier.so",
    "CMake package": LIBRARIES / "cmake" / "PCBClassifier" / "PCBClassifierConfig.cmake",
    "C++ header": USR / "include" / "PCBClassifier" / "PCBProductNumberClassifier.h",
    "export header": USR / "include" / "PCBClassifier" / "PCBClassifierExport.h",
    "Python package": PACKAGES / "pcbclassifier" / "__init__.py",
    "copyright": USR / "share" / "doc" / "pcb-classifier" / "copyright",
    "changelog": USR / "share" / "doc" / "pcb-classifier" / "changelog.gz",
    **{tool: USR / "bin" / tool for tool in ("pcb-classify", "pcb-teach", "pcb-reevaluate")},
    **{f"{tool} manual page": USR / "share" / "man" / "man1" / f"{tool}.1.gz"
       for tool in ("pcb-classify", "pcb-teach", "pcb-reevaluate")},
}


@pytest.mark.parametrize("path", WHERE_DEBIAN_LOOKS.values(), ids=WHERE_DEBIAN_LOOKS.keys())
def test_file_is_where_debian_looks(path):
    assert path.exists()


def test_everything_is_under_usr_and_every_host_header_comes():
    assert [path.name for path in ROOT.iterdir()] == ["usr"]
    headers = {path.name for path in (USR / "include" / "PCBClassifier").iterdir()}
    assert {path.name for path in (SOURCE / "include").rglob("*.h")} <= headers


def classify_records(tool, env, out):
    """The JSON lines of one pcb-classify run over the example boards."""
    references = [option for reference in sorted((EXAMPLES / "references").iterdir())
                  for option in ("--reference", reference)]
    boards = sorted((EXAMPLES / "boards").glob("*.png"))
    subprocess.run([tool, "--quiet", "--json", "--out", out, *references, *boards], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    return out.read_bytes()


def test_tools_records_are_the_builds(tmp_path):
    packaged = classify_records(USR / "bin" / "pcb-classify", root_environment(), tmp_path / "packaged.jsonl")
    assert packaged == classify_records(os.environ["PCB_CLASSIFY"], os.environ, tmp_path / "build.jsonl")


@pytest.mark.parametrize("tool, usage", [("pcb-classify", "Usage: pcb-classify"), ("pcb-teach", "Usage: pcb-teach"),
                                         ("pcb-reevaluate", "usage: pcb-reevaluate")])
def test_tool_helps_from_the_root(tool, usage):
    run = subprocess.run([USR / "bin" / tool, "--help"], env=root_environment(), capture_output=True, text=True,
                         check=True)
    assert usage in run.stdout


def test_module_and_its_library_come_from_the_root_alone():
    module, library = package_and_library(PACKAGES)
    assert module.is_relative_to(PACKAGES)
    assert library == (LIBRARIES / f"libPCBClassifier.so.{MAJOR}").resolve()
