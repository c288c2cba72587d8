#!/usr/bin/env python3
"""Lists the include graph between the source tree's folders and checks it.

Every folder has a place in LAYERS, lowest first, and a file may include only
files of its own folder or of a folder below it: no include runs back up the
layers, and no circle forms between folders nor between the library's files
(a header and its source file count as one). Every folder states its one job, in the
first paragraph of a README.md or in the opening comment of its CMakeLists.txt:
sentences about that folder, which name what LAYERS says it holds, begin with a
capital letter, end with a full stop and are no other folder's. Prints the
graph, one line per folder, and any fault; exits non-zero on a fault.
"""

import pathlib
import re
import sys

# Lowest first, each folder with what it holds, which its job names.
LAYERS = [
    ("include", "headers"),                        # the host interface
    ("platform", "stand-ins for the platform"),    # file log, lock, the data object's state
    ("dataset", "reference data set"),             # its loader and writer
    ("imagefile", "board image files"),            # read whole
    ("parallel", "threads"),                       # of one classify call
    ("registration", "registration"),              # reference coordinates onto the image
    ("config", "station document"),
    ("Stretching", "stretching"),                  # colour to grey
    ("matching", "matching"),                      # one candidate's targets, the search scale, the timing points
    ("tolerance", "second look"),                  # of a pass
    ("classifier", "classification flow"),
    ("cinterface", "C interface"),                 # over the exported classes
    ("library", "exported library"),               # linked from every subsystem
    ("synthetic", "drawn in memory"),              # for tests and benchmark
    ("tools", "command-line tools"),
    ("examples", "synthetic boards"),              # the bundled example data and its generator
    ("python", "Python package"),
    ("bench", "benchmark"),
    ("fuzz", "fuzz targets"),
    ("tests", "test suite"),
]
FOLDERS = [folder for folder, _ in LAYERS]

# The highest folder of the library itself, whose files must not include each
# other in a circle either.
LIBRARY_TOP = "cinterface"

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.MULTILINE)


def sources(root):
    for folder in FOLDERS:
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
    library = set(FOLDERS[:FOLDERS.index(LIBRARY_TOP) + 1])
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


def jobOf(root, folder):
    """The folder's job as one line: the first paragraph of its README.md
    after the title, else the opening comment of its CMakeLists.txt; None
    without either."""
    readme = root / folder / "README.md"
    if readme.is_file():
        paragraphs = re.split(r"\n\s*\n", readme.read_text(encoding="utf-8").strip())
        text = next((p for p in paragraphs if not p.startswith("#")), "")
        return " ".join(text.split())
    cmake = root / folder / "CMakeLists.txt"
    if not cmake.is_file():
        return None
    comment = []
    for line in cmake.read_text(encoding="utf-8").splitlines():
        if not line.startswith("#"):
            break
        comment.append(line.lstrip("#").strip())
    return " ".join(" ".join(comment).split()) or None


def jobFaults(jobs):
    """What is wrong with each folder's job: missing, not sentences that begin
    with a capital and end with a full stop, not naming what the folder holds,
    or the same as another folder's."""
    faults = []
    holds = dict(LAYERS)
    seen = {}
    for folder, job in jobs.items():
        if job is None:
            faults.append(f"{folder}/: no README.md nor opening comment in CMakeLists.txt says its job")
            continue
        if not job[0].isupper() or not job.endswith("."):
            faults.append(f"{folder}/: its job does not begin with a capital letter and end with a full stop: {job}")
        if holds[folder].lower() not in job.lower():
            faults.append(f"{folder}/: its job does not name what it holds ({holds[folder]}): {job}")
        if job in seen:
            faults.append(f"{folder}/: its job is that of {seen[job]}/: {job}")
        seen.setdefault(job, folder)
    return faults


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent).resolve()
    faults = []
    present = {entry.name for entry in root.iterdir() if entry.is_dir() and not entry.name.startswith(".")}
    for folder in sorted(present):
        if folder not in FOLDERS and any(
                p.suffix in SOURCE_SUFFIXES for p in (root / folder).rglob("*") if p.is_file()):
            if not folder.startswith("build") and folder != "out":
                faults.append(f"{folder}/: holds sources but has no place in the layers")
    faults += jobFaults({folder: jobOf(root, folder) for folder in FOLDERS})

    includes = list(fileIncludes(root))
    edges = folderEdges(root, includes)
    rank = {folder: i for i, folder in enumerate(FOLDERS)}
    for folder in FOLDERS:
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
