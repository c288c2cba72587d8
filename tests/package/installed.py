"""What the tests of the installed packages share: which package and library
a Python process loads, and which libraries an ELF file asks for."""

import os
import pathlib
import re
import subprocess
import sys

# Prints the package's file and the library file the process mapped for it.
_REPORT = ("import pcbclassifier\n"
           "print(pcbclassifier.__file__)\n"
           "print(next(line.split()[-1] for line in open('/proc/self/maps') if 'libPCBClassifier' in line))\n")


def package_and_library(python_path):
    """The pcbclassifier file and the library that a fresh interpreter loads
    with only python_path on PYTHONPATH (and neither LD_LIBRARY_PATH nor the
    user's site folder)."""
    env = {key: value for key, value in os.environ.items() if key not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(python_path)
    run = subprocess.run([sys.executable, "-s", "-c", _REPORT], env=env, capture_output=True, text=True, check=True)
    module, library = run.stdout.splitlines()
    return pathlib.Path(module), pathlib.Path(library)


def needed_libraries(path):
    """The shared libraries an ELF file names as NEEDED."""
    dynamic = subprocess.run(["readelf", "--dynamic", str(path)], capture_output=True, text=True, check=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", dynamic)


def elf_files(folder):
    """The ELF files below folder, links left out."""
    return [path for path in folder.rglob("*")
            if path.is_file() and not path.is_symlink() and path.read_bytes()[:4] == b"\x7fELF"]
