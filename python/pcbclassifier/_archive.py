"""The files of a re-evaluation: the image list, the data sets' digests, the
manifest that fixes both, the shards and their part files.

Everything here is plain file work, shared by the client (which lists,
plans and checks) and the workers (which write parts).
"""

import contextlib
import fnmatch
import hashlib
import json
import os
import socket
import stat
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
        paths = [_utf8(os.path.join(top, name)) for name in files]
        found.extend(path for path in paths if matches(os.path.basename(path)) and os.path.isfile(path))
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
            return [_utf8(os.fsdecode(line.rstrip(b"\r\n"))) for line in lines if line.strip()]
    except OSError as error:
        raise RunError(f"cannot read image list '{list_file}': {error.strerror}") from None


def list_images(sources, glob, is_image_file):
    """The run's images in order: each source a directory (searched below
    for files whose names match `glob`, or that are images when it is None),
    an image file, or a list file (any other file)."""
    matches = is_image_file if glob is None else (lambda name: fnmatch.fnmatch(name, glob))
    images = []
    for source in map(_utf8, sources):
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


def _utf8(path):
    """The path, once it is UTF-8 text: the records are JSON, which holds no
    other, and another name would come out as a path that does not exist."""
    try:
        os.fsencode(path).decode("utf-8")
    except UnicodeDecodeError:
        raise RunError(f"an image path is not UTF-8: {path!r}") from None
    return path


def image_stamps(images, with_bytes):
    """Each image's size and modification time in nanoseconds, and with
    `with_bytes` the SHA-256 of its bytes; None for an image that cannot be
    read (its record says why)."""
    return [_image_stamp(image, with_bytes) for image in images]


def _image_stamp(image, with_bytes):
    try:
        status = os.stat(image)
        if not stat.S_ISREG(status.st_mode):
            return None
        stamp = [status.st_size, status.st_mtime_ns]
        if with_bytes:
            stamp.append(_file_digest(image))
        return stamp
    except OSError:
        return None


def _file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as content:
        for block in iter(lambda: content.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


# ---- Digests ----

def data_set_digest(directory):
    """SHA-256 over the files of a data set the loader reads: its manifest
    and the templates the manifest names, each by its path below the
    directory, its size and its bytes, in path order. A link is taken by the
    path it holds, never followed; a FIFO or a device among the files is
    refused (reading it would wait forever or never end)."""
    digest = hashlib.sha256()
    for name in sorted(_data_set_files(directory), key=os.fsencode):
        kind, data = _data_set_file(directory, name)
        digest.update(os.fsencode(name) + b"\0" + kind)
        digest.update(len(data).to_bytes(8, "little"))
        digest.update(data)
    return digest.hexdigest()


DATA_SET_MANIFEST = "dataset.json"
TARGET_LISTS = ("patternTargets", "stripTargets", "secondaryPatternTargets")


def _data_set_files(directory):
    """The manifest and the template paths it names that stay inside the
    directory (the loader refuses the others), without repeats."""
    try:
        manifest = json.loads(_data_set_file(directory, DATA_SET_MANIFEST)[1])
    except (ValueError, RecursionError):
        raise RunError(f"cannot read reference data set '{directory}': '{DATA_SET_MANIFEST}' is not "
                       "JSON that Python reads") from None
    names = {DATA_SET_MANIFEST}
    lists = [manifest.get(key) for key in TARGET_LISTS] if isinstance(manifest, dict) else []
    for targets in filter(lambda value: isinstance(value, list), lists):
        for target in targets:
            image = target.get("image") if isinstance(target, dict) else None
            if isinstance(image, str) and image and not os.path.isabs(image):
                name = os.path.normpath(image)
                if name != ".." and not name.startswith(".." + os.sep):
                    names.add(name)
    return names


def _data_set_file(directory, name):
    """(b"f", a regular file's bytes) or (b"l", a link's path), read without
    following the link."""
    path = os.path.join(directory, name)
    try:
        if stat.S_ISLNK(os.lstat(path).st_mode):
            return b"l", os.fsencode(os.readlink(path))
        # Not blocking: a FIFO put in the file's place since it was asked
        # about opens at once and is refused below.
        descriptor = os.open(path, os.O_RDONLY | getattr(os, "O_NOFOLLOW", 0) | getattr(os, "O_NONBLOCK", 0)
                             | getattr(os, "O_BINARY", 0))
        with open(descriptor, "rb") as content:
            if not stat.S_ISREG(os.fstat(content.fileno()).st_mode):
                raise RunError(f"reference data set '{directory}': '{name}' is not a regular file")
            return b"f", content.read()
    except OSError as error:
        raise RunError(f"cannot read reference data set '{directory}': '{name}': {error.strerror}") from None


def _list_bytes(images):
    return b"".join(os.fsencode(image) + b"\n" for image in images)


# ---- The manifest ----

def make_manifest(images, references, settings):
    """What fixes a run: the images (count and digest of their list, the
    working directory the relative ones are read from, and each one's size
    and modification time, with `settings["hashImages"]` its bytes' digest
    too), the data sets (full path and digest, in candidate order) and the
    settings every record depends on."""
    relative = any(not os.path.isabs(image) for image in images)
    return {
        "format": FORMAT,
        "images": {
            "count": len(images),
            "sha256": hashlib.sha256(_list_bytes(images)).hexdigest(),
            "list": IMAGE_LIST,
            "workingDirectory": os.getcwd() if relative else None,
            "stamps": image_stamps(images, settings["hashImages"]),
        },
        "references": [{"path": os.path.abspath(path), "sha256": data_set_digest(path)} for path in references],
        **settings,
    }


def stored_manifest(out_dir):
    """The manifest of the run a folder holds; None when it holds none."""
    path = os.path.join(out_dir, MANIFEST)
    try:
        with open(path, encoding="utf-8") as stored_file:
            stored = json.load(stored_file)
    except FileNotFoundError:
        return None
    except OSError as error:
        raise RunError(f"cannot read '{path}': {error.strerror}") from None
    except (ValueError, RecursionError):
        stored = None
    if not isinstance(stored, dict) or stored.get("format") != FORMAT:
        raise RunError(f"'{path}' is not a re-evaluation's manifest")
    return stored


def _differences(stored, wanted):
    """The first manifest key, as a dotted path, whose values differ."""
    for key in sorted(set(stored) | set(wanted)):
        if stored.get(key) != wanted.get(key):
            if isinstance(stored.get(key), dict) and isinstance(wanted.get(key), dict):
                return key + "." + _differences(stored[key], wanted[key])
            return key
    return None


def _difference_text(key, stored, wanted, images):
    if key == "references":
        stored_references = stored.get("references") if isinstance(stored.get("references"), list) else []
        stored_paths = [entry.get("path") if isinstance(entry, dict) else None for entry in stored_references]
        for entry in wanted["references"]:
            if entry["path"] not in stored_paths:
                return f"the reference data set '{entry['path']}' is not one of the run's"
            if entry != stored_references[stored_paths.index(entry["path"])]:
                return f"the reference data set '{entry['path']}' has changed"
        return "the reference data sets differ in number or order"
    if key == "images.stamps" and isinstance(stored["images"]["stamps"], list) and \
            len(stored["images"]["stamps"]) == len(images):
        changed = next(index for index, (before, now) in
                       enumerate(zip(stored["images"]["stamps"], wanted["images"]["stamps"])) if before != now)
        return f"the image '{images[changed]}' has changed (its size, modification time or bytes)"
    if key.startswith("images."):
        return "the images differ" if key != "images.workingDirectory" else \
            f"its relative image paths were read from '{stored['images']['workingDirectory']}'"
    return f"its {key} differs"


@contextlib.contextmanager
def _whole_temporary(final, data):
    """A synced temporary file holding `data`, beside `final` and named after
    it, for the caller to put in place; it is gone when the block ends,
    also when the writing failed (a full disk)."""
    directory, name = os.path.split(final)
    temporary = os.path.join(directory, f".{name}.{socket.gethostname()}-{os.getpid()}-{uuid.uuid4().hex}.tmp")
    try:
        with open(temporary, "xb") as out:
            out.write(data)
            out.flush()
            os.fsync(out.fileno())
        yield temporary
    finally:
        with contextlib.suppress(FileNotFoundError):
            os.remove(temporary)


def write_whole(path, data):
    """Writes a file whole or leaves it as it was."""
    with _whole_temporary(path, data) as temporary:
        os.replace(temporary, path)


def _start_run(out_dir, images, manifest):
    """The image list, then the manifest that makes the folder a run's; when
    the manifest cannot be written the list goes again, so that the folder
    stays empty for the next attempt."""
    list_path = os.path.join(out_dir, IMAGE_LIST)
    write_whole(list_path, _list_bytes(images))
    try:
        write_whole(os.path.join(out_dir, MANIFEST), (json.dumps(manifest, indent=1) + "\n").encode())
    except BaseException:
        os.remove(list_path)
        raise


def _is_set_up_temporary(name):
    return any(fnmatch.fnmatch(name, f".{final}.*.tmp") for final in (IMAGE_LIST, MANIFEST))


def prepare_out_dir(out_dir, images, manifest):
    """Writes the manifest and the image list into a new or empty folder, or
    checks them against those of the run the folder holds. True when the
    folder holds a run."""
    try:
        os.makedirs(out_dir, exist_ok=True)
        stored = stored_manifest(out_dir)
        if stored is None:
            entries = os.listdir(out_dir)
            if any(not _is_set_up_temporary(name) for name in entries):
                raise RunError(f"'{out_dir}' is neither empty nor a re-evaluation's folder")
            # Left by a run killed while it set the folder up.
            for name in entries:
                os.remove(os.path.join(out_dir, name))
            _start_run(out_dir, images, manifest)
            return False
    except OSError as error:
        raise RunError(f"cannot use '{out_dir}': {error.strerror}") from None
    key = _differences(stored, manifest)
    if key is not None:
        raise RunError(f"'{out_dir}' holds another run: {_difference_text(key, stored, manifest, images)}")
    return True


# ---- Shards and parts ----

def plan_shards(count, shard_size):
    """(first index, image count) of every shard, in order."""
    return [(first, min(shard_size, count - first)) for first in range(0, count, shard_size)]


def part_path(out_dir, first):
    return os.path.join(out_dir, f"part-{first}.jsonl")


def read_part(out_dir, first, count):
    """The lines of a whole part; None when it is absent. A part whose line
    count is not its shard's, or that holds a line that is no record, was
    not written by this run."""
    path = part_path(out_dir, first)
    try:
        with open(path, "rb") as part:
            lines = part.read().splitlines()
    except FileNotFoundError:
        return None
    except OSError as error:
        raise RunError(f"cannot read '{path}': {error.strerror}") from None
    if len(lines) != count:
        raise RunError(f"'{path}' holds {len(lines)} lines, its shard {count} images")
    for number, line in enumerate(lines, 1):
        if not is_record(line):
            raise RunError(f"'{path}' line {number} is not a record of pcb-reevaluate")
    return lines


def is_record(line):
    """Whether a line is one image's record or error line, as the workers write them."""
    try:
        record = json.loads(line)
    except (ValueError, RecursionError):
        return False
    if not isinstance(record, dict) or not isinstance(record.get("image"), str):
        return False
    if "error" in record:
        return isinstance(record["error"], str)
    verdict = record.get("verdict")
    return isinstance(record.get("status"), int) and (
        record["status"] != 1 or isinstance(verdict, dict) and
        all(isinstance(verdict.get(key), str) for key in ("primaryId", "secondaryId", "orientation")))


def write_part(out_dir, first, lines):
    """Writes a part through a temporary name linked into place, so a part is
    whole or absent and, when two attempts at one shard finish, the first
    stays and nothing is written twice."""
    final = part_path(out_dir, first)
    with _whole_temporary(final, b"".join(line + b"\n" for line in lines)) as temporary:
        with contextlib.suppress(FileExistsError):
            os.link(temporary, final)


def remove_stale_temporaries(out_dir):
    """Removes what attempts that never finished left behind."""
    for name in os.listdir(out_dir):
        if fnmatch.fnmatch(name, ".part-*.tmp"):
            os.remove(os.path.join(out_dir, name))
