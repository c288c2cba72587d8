"""The files of a re-evaluation: the image list, the data sets' digests, the
manifest that fixes both, the shards and their part files.

Everything here is plain file work, shared by the client (which lists,
plans and checks) and the workers (which write parts).
"""

import fnmatch
import hashlib
import json
import os
import socket
import uuid

MANIFEST = "manifest.json"
IMAGE_LIST = "images.txt"
SUMMARY = "summary.json"
FORMAT = "pcb-reevaluate 1"


class RunError(Exception):
    """A reason to stop the run, told in one line."""


# ---- The image list ----

def _directory_images(directory, matches):
    """The files under a directory whose names match, sorted by their path below it."""
    found = []
    for top, dirs, files in os.walk(directory, onerror=_raise):
        dirs.sort()
        found.extend(os.path.join(top, name) for name in files if matches(name)
                     and os.path.isfile(os.path.join(top, name)))
    found.sort(key=lambda path: os.fsencode(os.path.relpath(path, directory)))
    if not found:
        raise RunError(f"directory '{directory}' holds no image files")
    return found


def _raise(error):
    raise RunError(f"cannot list '{error.filename}': {error.strerror}")


def _listed_images(list_file):
    """The paths of a list file, one a line; blank lines are skipped."""
    try:
        with open(list_file, "rb") as lines:
            return [os.fsdecode(line.rstrip(b"\r\n")) for line in lines if line.strip()]
    except OSError as error:
        raise RunError(f"cannot read image list '{list_file}': {error.strerror}") from None


def list_images(sources, glob, is_image_file):
    """The run's images in order: each source a directory (searched below
    for files whose names match `glob`, or that are images when it is None),
    an image file, or a list file (any other file)."""
    matches = is_image_file if glob is None else (lambda name: fnmatch.fnmatch(name, glob))
    images = []
    for source in sources:
        if os.path.isdir(source):
            images.extend(_directory_images(source, matches))
        elif is_image_file(source):
            images.append(source)
        else:
            images.extend(_listed_images(source))
    if not images:
        raise RunError("no images to classify")
    for image in images:
        if "\n" in image or "\r" in image:
            raise RunError(f"an image path holds a line break: {image!r}")
    return images


# ---- Digests ----

def data_set_digest(directory):
    """SHA-256 over every file of a data set: its path below the directory,
    its size and its bytes, in path order."""
    digest = hashlib.sha256()
    files = []
    for top, dirs, names in os.walk(directory, onerror=_raise):
        files.extend(os.path.join(top, name) for name in names)
    for path in sorted(files, key=lambda path: os.fsencode(os.path.relpath(path, directory))):
        with open(path, "rb") as content:
            data = content.read()
        digest.update(os.fsencode(os.path.relpath(path, directory)) + b"\0")
        digest.update(len(data).to_bytes(8, "little"))
        digest.update(data)
    return digest.hexdigest()


def _list_bytes(images):
    return b"".join(os.fsencode(image) + b"\n" for image in images)


# ---- The manifest ----

def make_manifest(images, references, settings):
    """What fixes a run: the images (count and digest of their list, and the
    working directory the relative ones are read from), the data sets (full
    path and digest, in candidate order) and the settings every record
    depends on."""
    relative = any(not os.path.isabs(image) for image in images)
    return {
        "format": FORMAT,
        "images": {
            "count": len(images),
            "sha256": hashlib.sha256(_list_bytes(images)).hexdigest(),
            "list": IMAGE_LIST,
            "workingDirectory": os.getcwd() if relative else None,
        },
        "references": [{"path": os.path.abspath(path), "sha256": data_set_digest(path)} for path in references],
        **settings,
    }


def _differences(stored, wanted):
    """The first manifest key, as a dotted path, whose values differ."""
    for key in sorted(set(stored) | set(wanted)):
        if stored.get(key) != wanted.get(key):
            if isinstance(stored.get(key), dict) and isinstance(wanted.get(key), dict):
                return key + "." + _differences(stored[key], wanted[key])
            return key
    return None


def _difference_text(key, stored, wanted):
    if key == "references":
        stored_paths = [entry["path"] for entry in stored["references"]]
        for entry in wanted["references"]:
            if entry["path"] not in stored_paths:
                return f"the reference data set '{entry['path']}' is not one of the run's"
            if entry != stored["references"][stored_paths.index(entry["path"])]:
                return f"the reference data set '{entry['path']}' has changed"
        return "the reference data sets differ in number or order"
    if key.startswith("images."):
        return "the images differ" if key != "images.workingDirectory" else \
            f"its relative image paths were read from '{stored['images']['workingDirectory']}'"
    return f"its {key} differs"


def _write_atomically(path, data):
    temporary = f"{path}.{uuid.uuid4().hex}.tmp"
    with open(temporary, "wb") as out:
        out.write(data)
        out.flush()
        os.fsync(out.fileno())
    os.replace(temporary, path)


def prepare_out_dir(out_dir, images, manifest):
    """Writes the manifest and the image list into a new or empty folder, or
    checks them against those of the run the folder holds."""
    manifest_path = os.path.join(out_dir, MANIFEST)
    try:
        os.makedirs(out_dir, exist_ok=True)
        if os.path.exists(manifest_path):
            with open(manifest_path, encoding="utf-8") as stored_file:
                stored = json.load(stored_file)
        elif os.listdir(out_dir):
            raise RunError(f"'{out_dir}' is neither empty nor a re-evaluation's folder")
        else:
            _write_atomically(os.path.join(out_dir, IMAGE_LIST), _list_bytes(images))
            _write_atomically(manifest_path, (json.dumps(manifest, indent=1) + "\n").encode())
            return False
    except OSError as error:
        raise RunError(f"cannot use '{out_dir}': {error.strerror}") from None
    except ValueError:
        raise RunError(f"'{manifest_path}' is not a re-evaluation's manifest") from None
    key = _differences(stored, manifest)
    if key is not None:
        raise RunError(f"'{out_dir}' holds another run: {_difference_text(key, stored, manifest)}")
    return True


# ---- Shards and parts ----

def plan_shards(count, shard_size):
    """(first index, image count) of every shard, in order."""
    return [(first, min(shard_size, count - first)) for first in range(0, count, shard_size)]


def part_path(out_dir, first):
    return os.path.join(out_dir, f"part-{first}.jsonl")


def read_part(out_dir, first, count):
    """The lines of a whole part; None when it is absent. A part whose line
    count is not its shard's was not written by this run."""
    try:
        with open(part_path(out_dir, first), "rb") as part:
            lines = part.read().splitlines()
    except FileNotFoundError:
        return None
    if len(lines) != count:
        raise RunError(f"'{part_path(out_dir, first)}' holds {len(lines)} lines, its shard {count} images")
    return lines


def write_part(out_dir, first, lines):
    """Writes a part through a temporary name linked into place, so a part is
    whole or absent and, when two attempts at one shard finish, the first
    stays and nothing is written twice."""
    final = part_path(out_dir, first)
    temporary = os.path.join(out_dir, f".part-{first}.{socket.gethostname()}-{os.getpid()}-{uuid.uuid4().hex}.tmp")
    try:
        with open(temporary, "wb") as part:
            part.write(b"".join(line + b"\n" for line in lines))
            part.flush()
            os.fsync(part.fileno())
        try:
            os.link(temporary, final)
        except FileExistsError:
            pass
    finally:
        if os.path.exists(temporary):
            os.remove(temporary)


def remove_stale_temporaries(out_dir):
    """Removes what attempts that never finished left behind."""
    for name in os.listdir(out_dir):
        if fnmatch.fnmatch(name, ".part-*.tmp"):
            os.remove(os.path.join(out_dir, name))
