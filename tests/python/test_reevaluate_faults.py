"""pcb-reevaluate on what goes wrong around a run: data set folders holding
more than their files, a set-up cut short, a run's folder spoilt between
runs, scheduler addresses that cannot be one, images changed between runs."""

import errno
import json
import os
import re
import resource
import shutil
import subprocess
import sys
import textwrap

import pytest

from pcbclassifier import _archive
from pcbtest import BOARD_PATHS, REFERENCE_DIRS
from reevaluation import REEVALUATE


def _run(out_dir, *sources, options=(), references=REFERENCE_DIRS):
    command = [REEVALUATE, "--workers", "1", "--threads", "1", "--out", str(out_dir), *map(str, options),
               *[f"--reference={reference}" for reference in references], *map(str, sources)]
    return subprocess.run(command, capture_output=True, text=True, timeout=240)


def _one_line(finished, returncode, message):
    assert (finished.returncode, finished.stderr) == (returncode, f"pcb-reevaluate: {message}\n")


# ---- The data sets' digest ----

def _limited():
    # Reading a device without end must fail here, not fill the machine.
    resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))


def _digest_in_a_process(directory):
    """The digest, or the one line it was refused with, from a process of
    bounded memory and time."""
    script = textwrap.dedent("""
        import sys
        from pcbclassifier import _archive
        try:
            print(_archive.data_set_digest(sys.argv[1]))
        except _archive.RunError as error:
            print(error)
    """)
    done = subprocess.run([sys.executable, "-c", script, str(directory)], capture_output=True, text=True,
                          timeout=60, preexec_fn=_limited)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


@pytest.fixture
def data_set(work_dir):
    copy = shutil.copytree(REFERENCE_DIRS[0], work_dir / "set")
    return copy, _digest_in_a_process(copy)


def test_digest_takes_the_named_files_alone_and_follows_no_link(data_set):
    directory, digest = data_set
    os.mkfifo(directory / "notes.fifo")
    os.symlink("/dev/zero", directory / "zero")
    (directory / "notes.txt").write_text("a note")
    assert _digest_in_a_process(directory) == digest
    # A template the manifest names by a link is hashed as the link's path.
    manifest = json.loads((directory / "dataset.json").read_text())
    manifest["patternTargets"][0]["image"] = "zero"
    (directory / "dataset.json").write_text(json.dumps(manifest))
    assert len(_digest_in_a_process(directory)) == 64


def test_digest_refuses_a_fifo_among_the_named_files(data_set):
    directory, _ = data_set
    template = directory / "templates" / "pattern-00.png"
    template.unlink()
    os.mkfifo(template)
    assert _digest_in_a_process(directory) == (
        f"reference data set '{directory}': 'templates/pattern-00.png' is not a regular file")


def test_digest_sees_every_named_file_change(data_set):
    directory, digest = data_set
    template = directory / "templates" / "strip-00.png"
    template.write_bytes(template.read_bytes() + b"\0")
    assert _digest_in_a_process(directory) != digest


# ---- The run's folder ----

def _manifest():
    return {"format": _archive.FORMAT, "images": {"count": 1}}


def test_set_up_on_a_full_disk_leaves_the_folder_empty(work_dir, monkeypatch):
    out = work_dir / "run"
    synced = []

    def full_at_the_manifest(descriptor):
        synced.append(descriptor)
        if len(synced) == 2:
            raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))

    with monkeypatch.context() as patched:
        patched.setattr(os, "fsync", full_at_the_manifest)
        message = f"cannot use '{out}': No space left on device"
        with pytest.raises(_archive.RunError, match=f"^{re.escape(message)}$"):
            _archive.prepare_out_dir(str(out), ["a.png"], _manifest())
    assert list(out.iterdir()) == []
    assert _archive.prepare_out_dir(str(out), ["a.png"], _manifest()) is False
    assert sorted(path.name for path in out.iterdir()) == ["images.txt", "manifest.json"]


def test_set_up_files_of_a_killed_run_are_cleared(work_dir):
    out = work_dir / "run"
    out.mkdir()
    (out / ".manifest.json.host-1-0123.tmp").write_text("{")
    assert _archive.prepare_out_dir(str(out), ["a.png"], _manifest()) is False
    assert sorted(path.name for path in out.iterdir()) == ["images.txt", "manifest.json"]


@pytest.fixture(scope="module")
def finished(tmp_path_factory):
    """A whole run over two boards, one shard each."""
    work = tmp_path_factory.mktemp("finished")
    boards = [shutil.copy(board, work) for board in BOARD_PATHS[:2]]
    done = _run(work / "run", *boards, options=("--shard-size", 1))
    assert done.returncode == 0, done.stderr
    return work, boards


def _spoil(path, text):
    return lambda run: (run / path).write_text(text)


SPOILT = {
    "manifest []": (_spoil("manifest.json", "[]"), "'{run}/manifest.json' is not a re-evaluation's manifest"),
    "manifest not JSON": (_spoil("manifest.json", "{"), "'{run}/manifest.json' is not a re-evaluation's manifest"),
    "part of the right length, not JSON": (_spoil("part-1.jsonl", "garbage\n"),
                                           "'{run}/part-1.jsonl' line 1 is not a record of pcb-reevaluate"),
    "part of records without a verdict": (_spoil("part-0.jsonl", '{"image": "a.png", "status": 1}\n'),
                                          "'{run}/part-0.jsonl' line 1 is not a record of pcb-reevaluate"),
}


@pytest.mark.parametrize("spoil, message", SPOILT.values(), ids=SPOILT.keys())
def test_spoilt_run_folder_is_refused_in_one_line(work_dir, finished, spoil, message):
    work, boards = finished
    run = shutil.copytree(work / "run", work_dir / "run")
    spoil(run)
    written = {path.name: path.read_bytes() for path in run.iterdir()}
    _one_line(_run(run, *boards), 1, message.format(run=run))
    assert {path.name: path.read_bytes() for path in run.iterdir()} == written


def _later(board):
    status = os.stat(board)
    os.utime(board, ns=(status.st_atime_ns, status.st_mtime_ns + 10**9))


def _longer(board):
    with open(board, "ab") as out:
        out.write(b"\0")


def _same_size_and_time(board):
    status = os.stat(board)
    data = bytearray(board.read_bytes())
    data[-1] ^= 0xff
    board.write_bytes(bytes(data))
    os.utime(board, ns=(status.st_atime_ns, status.st_mtime_ns))


CHANGES = {
    "modified later": ((), _later),
    "grown by a byte": ((), _longer),
    "same size and time, with --hash-images": (("--hash-images",), _same_size_and_time),
}


@pytest.mark.parametrize("options, change", CHANGES.values(), ids=CHANGES.keys())
def test_resume_notices_a_changed_image(work_dir, options, change):
    boards = [shutil.copy(board, work_dir) for board in BOARD_PATHS[:2]]
    assert _run(work_dir / "run", *boards, options=options).returncode == 0
    change(work_dir / os.path.basename(boards[1]))
    # A resumed run keeps the choice of --hash-images without being told.
    _one_line(_run(work_dir / "run", *boards), 1,
              f"'{work_dir / 'run'}' holds another run: the image '{boards[1]}' has changed "
              "(its size, modification time or bytes)")


def test_image_path_that_is_not_utf8_is_refused(work_dir):
    folder = work_dir / "boards"
    folder.mkdir()
    board = os.path.join(os.fsencode(folder), b"board-\xff.png")
    shutil.copy(BOARD_PATHS[0], board)
    _one_line(_run(work_dir / "run", folder), 1, f"an image path is not UTF-8: {os.fsdecode(board)!r}")
    assert not (work_dir / "run").exists()


# ---- The scheduler's address ----

NOT_AN_ADDRESS = ["", " ", "garbage", "http://127.0.0.1:8786", "tcp://127.0.0.1:99999", "inproc://x", "tcp://"]


@pytest.mark.parametrize("address", NOT_AN_ADDRESS)
def test_scheduler_that_is_no_address_is_a_usage_error(work_dir, address):
    refused = _run(work_dir / "run", BOARD_PATHS[0], options=("--scheduler", address))
    assert refused.returncode == 2, refused.stderr
    assert refused.stderr == (f"pcb-reevaluate: argument --scheduler: expects a scheduler's address such as "
                              f"tcp://10.0.0.5:8786, got '{address}' (--help for the usage)\n")
    assert not (work_dir / "run").exists()


def test_scheduler_over_tls_without_its_settings_is_one_line(work_dir):
    refused = _run(work_dir / "run", BOARD_PATHS[0], options=("--scheduler", "tls://127.0.0.1:1"))
    assert refused.returncode == 1
    assert len(refused.stderr.splitlines()) == 1
    assert refused.stderr.startswith("pcb-reevaluate: cannot reach the scheduler 'tls://127.0.0.1:1': TLS expects")
