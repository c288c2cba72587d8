#!/usr/bin/env python3
"""Lists the include graph between the source tree's folders and checks it.

Every folder has a place in LAYERS, lowest first, and a file may include only
files of its own folder or of a folder below it: no include runs back up the
layers, and no circle forms between folders nor between the library's files
(a header and its source file count as one). Every folder states its one job, in a README.md or
in the opening comment of its CMakeLists.txt. Prints the graph, one line per
folder, and any fault; exits non-zero on a fault.
"""

import pathlib
import re
import sys

# Lowest first, each folder with its one job.
LAYERS = [
    "include",       # the host interface
    "platform",      # stand-ins for the platform: file log, lock, the data object's state
    "dataset",       # the reference data set on disk: its loader and writer
    "imagefile",     # board image files read whole
    "parallel",      # the threads of one classify call
    "registration",  # mapping reference coordinates onto the image
    "config",        # the station document
    "Stretching",    # the colour to grey stretching
    "matching",      # searching one candidate's targets, the search scale, the timing points
    "tolerance",     # the tolerant second look of a pass
    "classifier",    # the classification flow
    "cinterface",    # the plain C interface over the exported classes
    "library",       # the exported library linked from every subsystem
    "synthetic",     # boards drawn in memory for tests and benchmark
    "tools",         # the command-line tools
    "examples",      # the bundled example data and its generator
    "python",        # the Python module
    "bench",         # the benchmark
    "fuzz",          # the fuzz targets
    "tests",         # the test suite
]

# The highest folder of the library itself, whose files must not include each
# other in a circle either.
LIBRARY_TOP = "cinterface"

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.MULTILINE)


def sources(root):
    for folder in LAYERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix in SOURCE_SUFFIXES and path.is_file():
                yield folder, path


def resolve(name, including, byName, root):
    """The file of the tree an include names: beside the including file, then
    by its path within any folder; None for a file from outside (the standard
    library, OpenCV, a generated header)."""
    beside = including.parent / name
    if beside.is_file():
        return beside.resolve()
    return byName.get(name)


def index(root, files):
    """Every source by each of its trailing path parts: "Overlay.h",
    "teach/TargetPicking.h"."""
    byName = {}
    ambiguous = set()
    for _, path in files:
        parts = path.relative_to(root).parts
        for start in range(1, len(parts)):
            key = "/".join(parts[start:])
            if key in byName and byName[key] != path.resolve():
                ambiguous.add(key)
            byName[key] = path.resolve()
    for key in ambiguous:
        del byName[key]
    return byName


def fileIncludes(root):
    """(including file, its folder, included file, its folder, as written) for
    every include of a file of the tree."""
    files = list(sources(root))
    byName = index(root, files)
    folderOf = {path.resolve(): folder for folder, path in files}
    for folder, path in files:
        for name in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            target = resolve(name, path, byName, root)
            if target is not None and target in folderOf:
                yield path.resolve(), folder, target, folderOf[target], name


def folderEdges(root, includes):
    edges = {}
    for path, folder, _, targetFolder, name in includes:
        if targetFolder != folder:
            edges.setdefault((folder, targetFolder), []).append(f"{path.relative_to(root)} -> {name}")
    return edges


def unitEdges(includes):
    """Includes between the library's units: a header and its source file,
    named alike, are one unit."""
    library = set(LAYERS[:LAYERS.index(LIBRARY_TOP) + 1])
    return {(path.stem, target.stem) for path, folder, target, _, _ in includes
            if folder in library and path.stem != target.stem}


def cycles(edges):
    graph = {}
    for source, target in edges:
        graph.setdefault(source, set()).add(target)
    found = []
    state = {}

    def visit(node, trail):
        state[node] = "open"
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                found.append(trail[trail.index(nxt):] + [nxt])
            elif nxt not in state:
                visit(nxt, trail + [nxt])
        state[node] = "done"

    for node in sorted(graph):
        if node not in state:
            visit(node, [node])
    return found


def statesItsJob(root, folder):
    if (root / folder / "README.md").is_file():
        return True
    cmake = root / folder / "CMakeLists.txt"
    return cmake.is_file() and cmake.read_text(encoding="utf-8").startswith("#")


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent).resolve()
    faults = []
    present = {entry.name for entry in root.iterdir() if entry.is_dir() and not entry.name.startswith(".")}
    for folder in sorted(present):
        if folder not in LAYERS and any(
                p.suffix in SOURCE_SUFFIXES for p in (root / folder).rglob("*") if p.is_file()):
            if not folder.startswith("build") and folder != "out":
                faults.append(f"{folder}/: holds sources but has no place in the layers")
    for folder in LAYERS:
        if not statesItsJob(root, folder):
            faults.append(f"{folder}/: no README.md nor opening comment in CMakeLists.txt says its job")

    includes = list(fileIncludes(root))
    edges = folderEdges(root, includes)
    rank = {folder: i for i, folder in enumerate(LAYERS)}
    for folder in LAYERS:
        below = sorted({target for source, target in edges if source == folder}, key=rank.get)
        print(f"{folder} -> {', '.join(below) if below else '(nothing)'}")
    for (source, target), examples in sorted(edges.items()):
        if rank[target] > rank[source]:
            faults.append(f"{source}/ includes {target}/, a layer above it: {examples[0]}")
    for cycle in cycles(edges):
        faults.append("circle between folders: " + " -> ".join(cycle))
    for cycle in cycles(unitEdges(includes)):
        faults.append("circle between files: " + " -> ".join(cycle))

    for fault in faults:
        print(f"include graph: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
