"""The wheel as pip installs it into an empty folder: its name and metadata,
the library beside the module, and the package and pcb-reevaluate run from
that folder alone."""

import os
import pathlib
import re
import subprocess
import sys
import sysconfig
import zipfile

from installed import elf_files, needed_libraries, package_and_library

WHEEL = pathlib.Path(os.environ["PCB_WHEEL"])
TARGET = pathlib.Path(os.environ["PCB_WHEEL_TARGET"])
VERSION = os.environ["PCB_VERSION"]
PACKAGE = TARGET / "pcbclassifier"


def metadata():
    with zipfile.ZipFile(WHEEL) as wheel:
        return wheel.read(f"pcbclassifier-{VERSION}.dist-info/METADATA").decode()


def test_name_says_version_python_and_platform():
    python = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
    assert WHEEL.name == f"pcbclassifier-{VERSION}-{python}-{python}-{platform}.whl"


def test_metadata_names_the_python_requirements():
    assert {"numpy", "distributed"} <= set(re.findall(r"^Requires-Dist: (\S+)", metadata(), re.M))
    assert f"\nVersion: {VERSION}\n" in metadata()


def test_module_finds_the_library_beside_it():
    module = next(PACKAGE.glob("_core*.so"))
    dynamic = subprocess.run(["readelf", "--dynamic", module], capture_output=True, text=True, check=True).stdout
    assert re.search(r"\((RUNPATH|RPATH)\)\s+Library r(un)?path: \[\$ORIGIN\]", dynamic)


def test_package_and_library_come_from_the_folder_alone():
    module, library = package_and_library(TARGET)
    assert module.parent == PACKAGE
    assert library.parent == PACKAGE


def test_reevaluate_helps_from_the_folder():
    env = {key: value for key, value in os.environ.items() if key != "LD_LIBRARY_PATH"}
    env["PYTHONPATH"] = str(TARGET)
    run = subprocess.run([TARGET / "bin" / "pcb-reevaluate", "--help"], env=env, capture_output=True, text=True,
                         check=True)
    assert run.stdout.startswith("usage: pcb-reevaluate")


def test_python_page_names_the_opencv_libraries_the_wheel_needs():
    needed = {name for path in elf_files(PACKAGE) for name in needed_libraries(path) if name.startswith("libopencv_")}
    named = set(re.findall(r"libopencv_\w+\.so\.\d+", pathlib.Path(os.environ["PCB_PYTHON_PAGE"]).read_text()))
    assert named == needed
