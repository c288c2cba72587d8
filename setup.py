"""The pcbclassifier wheel, made from a CMake build tree that has the Python
module built (build/, the linux preset's, or the tree PCB_BUILD_DIR names):
the package as the tree's install rules lay it out, the library it loads
beside the module (run path $ORIGIN) and pcb-reevaluate as a console script.
The version is the one in VERSION.

    python3 -m build --wheel --no-isolation
"""

import os
import pathlib
import re
import subprocess
import sys
import sysconfig
import tempfile

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

ROOT = pathlib.Path(__file__).resolve().parent
BUILD = pathlib.Path(os.environ.get("PCB_BUILD_DIR", ROOT / "build")).resolve()
CACHE = BUILD / "CMakeCache.txt"
if not CACHE.is_file():
    sys.exit(f"setup.py: no CMake build tree at {BUILD}: build it first (bash scripts/setup.sh linux) "
             "or name it with PCB_BUILD_DIR")


def project_version():
    match = re.fullmatch(r"([0-9.]+)\n?", (ROOT / "VERSION").read_text())
    if not match:
        sys.exit(f"setup.py: {ROOT / 'VERSION'} does not hold one version number")
    return match.group(1)


def cache_value(name):
    """A value of the build tree's CMake cache."""
    match = re.search(rf"^{name}:[A-Z]+=(.*)$", CACHE.read_text(), re.M)
    if not match:
        sys.exit(f"setup.py: {CACHE} has no {name}")
    return match.group(1)


def check_module(package):
    """The module of the build tree, built for the interpreter making the wheel."""
    module = package / ("_core" + sysconfig.get_config_var("EXT_SUFFIX"))
    if not module.is_file():
        sys.exit(f"setup.py: no {module.name} in {package}: build the module for {sys.executable} "
                 "(bash scripts/setup.sh linux)")
    return module


def soname_library(folder):
    """The installed library under its SONAME, libPCBClassifier.so.<major>: the name the module asks for."""
    for path in folder.glob("libPCBClassifier.so.*"):
        if re.fullmatch(r"libPCBClassifier\.so\.\d+", path.name):
            return path
    sys.exit(f"setup.py: no libPCBClassifier.so.<major> installed into {folder}")


def stage_package(target):
    """Installs the build tree into a scratch prefix and puts its package,
    with the library beside the module, into target."""
    with tempfile.TemporaryDirectory(prefix="pcb-wheel-", dir=BUILD) as prefix:
        cmake = cache_value("CMAKE_COMMAND")
        subprocess.run([cmake, "--install", str(BUILD), "--prefix", prefix, "--strip"], check=True,
                       stdout=subprocess.DEVNULL)
        package = pathlib.Path(prefix) / cache_value("PCB_PYTHON_INSTALL_DIR") / "pcbclassifier"
        module = check_module(package)
        library = soname_library(pathlib.Path(prefix) / cache_value("CMAKE_INSTALL_LIBDIR"))
        target.mkdir(parents=True, exist_ok=True)
        for path in package.iterdir():
            (target / path.name).write_bytes(path.read_bytes())
        (target / library.name).write_bytes(library.resolve().read_bytes())
        subprocess.run([cmake, f"-DFILE={target / module.name}", "-DRUNPATH=$ORIGIN", "-P",
                        str(ROOT / "cmake" / "SetRunPath.cmake")], check=True)


class BuildFromCMakeTree(build_py):
    """The package's files come from the CMake build tree, not the sources."""

    def run(self):
        stage_package(pathlib.Path(self.build_lib) / "pcbclassifier")


class BinaryDistribution(Distribution):
    """A wheel for this platform and Python version: the module is compiled."""

    def has_ext_modules(self):
        return True


work = BUILD / "wheel"
work.mkdir(parents=True, exist_ok=True)
setup(
    name="pcbclassifier",
    version=project_version(),
    description="The PCB product classifier for Python: which product lies on the belt, and which way up",
    packages=["pcbclassifier"],
    package_dir={"": "python"},
    python_requires=f"=={sys.version_info.major}.{sys.version_info.minor}.*",
    install_requires=["numpy", "distributed"],
    entry_points={"console_scripts": ["pcb-reevaluate = pcbclassifier.reevaluate:main"]},
    cmdclass={"build_py": BuildFromCMakeTree},
    distclass=BinaryDistribution,
    # setuptools' own folders go into the build tree, beside what CMake built.
    options={"build": {"build_base": str(work / "build")}, "egg_info": {"egg_base": str(work)}},
    zip_safe=False,
)
