"""pcb-reevaluate on a real Dask cluster on this machine: a scheduler and two
workers started with Dask's own commands, listening on 127.0.0.1 only."""

import contextlib
import json
import os
import shutil
import signal
import subprocess
import sys
import time

import cloudpickle
import pytest
from distributed import Client

import pcbclassifier

from reevaluation import archive, one_machine_lines, part_files, part_lines, reevaluate, reevaluate_command

START_SECONDS = 60
WORKERS = 2


def _wait_for(what, condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise TimeoutError(f"{what} within {seconds} s")
        time.sleep(0.02)


def _stop(processes):
    for process in processes:
        if process.poll() is None:
            process.terminate()
    for process in processes:
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


@contextlib.contextmanager
def _started_cluster(work, workers):
    """A scheduler and `workers` workers, and the scheduler's process and
    address; every process started here is stopped at the end, and each
    stops by itself if the tests die (the scheduler idle for five minutes, a
    worker without its scheduler for a minute)."""
    dask = shutil.which("dask")
    assert dask, "Dask's command (Debian: python3-distributed)"
    logs = open(work / "cluster.log", "wb")
    processes = []
    try:
        processes.append(subprocess.Popen(
            [dask, "scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard", "--no-show",
             "--dashboard-address", "127.0.0.1:0",
             "--idle-timeout", "300", "--scheduler-file", str(work / "scheduler.json")],
            cwd=work, stdout=logs, stderr=logs))
        _wait_for("the scheduler's address", (work / "scheduler.json").exists, START_SECONDS)
        _wait_for("the scheduler's address", lambda: (work / "scheduler.json").read_text().endswith("}"),
                  START_SECONDS)
        address = json.loads((work / "scheduler.json").read_text())["address"]
        for n in range(workers):
            processes.append(subprocess.Popen(
                [dask, "worker", address, "--host", "127.0.0.1", "--nthreads", "2", "--no-dashboard",
                 "--dashboard-address", "127.0.0.1:0",
                 "--name", f"worker-{n}", "--death-timeout", "60", "--local-directory", str(work)],
                cwd=work, stdout=logs, stderr=logs))
        with Client(address, timeout=f"{START_SECONDS}s") as client:
            client.wait_for_workers(workers, timeout=START_SECONDS)
        yield processes[0], address
    finally:
        _stop(processes[::-1])
        logs.close()


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    """The scheduler's address."""
    with _started_cluster(tmp_path_factory.mktemp("cluster"), WORKERS) as (_, address):
        yield address


@pytest.fixture(scope="module")
def corpus_run(tmp_path_factory):
    """The archive and the records one machine gives for it."""
    work = tmp_path_factory.mktemp("archive")
    list_file, images = archive(work)
    return list_file, one_machine_lines(images, work)


@pytest.mark.parametrize("shard_size", [3, 40])
def test_records_are_those_of_one_machine(cluster, corpus_run, tmp_path, shard_size):
    list_file, expected = corpus_run
    finished = reevaluate(tmp_path / "run", "--scheduler", cluster, "--shard-size", shard_size, list_file,
                          check=False)
    assert finished.returncode == 1  # the file that is no image
    assert part_lines(tmp_path / "run") == expected
    summary = json.loads((tmp_path / "run" / "summary.json").read_text())
    assert (summary["images"], summary["classified"], summary["failed"]) == (len(expected), len(expected) - 1, 1)
    assert any(line.startswith(f"summary: images {len(expected)}, ") for line in finished.stderr.splitlines())


def _package_file():
    return os.path.realpath(pcbclassifier.__file__)


def test_workers_import_the_package_under_test(cluster):
    # The package that the workers' Python path gives them, as this process's gives it.
    with Client(cluster) as client:
        assert set(client.run(_package_file).values()) == {_package_file()}


def _running_worker(client):
    """The address of a worker with a shard in hand, once there is one."""
    running = [worker for worker, keys in client.processing().items() if keys]
    return running[0] if running else None


def _scheduler_tasks(dask_scheduler):
    return len(dask_scheduler.tasks)


# The scheduler cannot import this file: the function above goes to it by value.
cloudpickle.register_pickle_by_value(sys.modules[__name__])


def _wait_for_idle(cluster, out):
    """Until the scheduler has let go of the dead client's shards and those
    that were running have finished: no task left and no new part for a
    second."""
    with Client(cluster) as client:
        seen = []

        def settled():
            seen.append((client.run_on_scheduler(_scheduler_tasks), len(part_files(out))))
            recent = seen[-50:]
            return len(recent) == 50 and all(state == (0, recent[0][1]) for state in recent)

        _wait_for("an idle cluster", settled, START_SECONDS)


def test_killed_worker_shard_is_done_again(cluster, corpus_run, tmp_path):
    list_file, expected = corpus_run
    out = tmp_path / "run"
    run = subprocess.Popen(reevaluate_command(out, "--scheduler", cluster, "--shard-size", 5, list_file),
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        with Client(cluster) as client:
            worker = None

            def shard_runs():
                nonlocal worker
                worker = _running_worker(client)
                return worker is not None

            _wait_for("a running shard", shard_runs, START_SECONDS)
            pid = client.run(os.getpid, workers=[worker])[worker]
            os.kill(pid, signal.SIGKILL)
            run.wait(timeout=240)
            client.wait_for_workers(WORKERS, timeout=START_SECONDS)  # the killed one is replaced
    finally:
        if run.poll() is None:
            run.kill()
    assert run.returncode == 1, run.stderr
    lines = part_lines(out)
    assert sorted(json.loads(line)["image"] for line in lines) == sorted(json.loads(line)["image"] for line in expected)
    assert lines == expected
    assert not list(out.glob(".part-*"))


def test_resume_runs_only_the_missing_shards(cluster, corpus_run, tmp_path):
    list_file, expected = corpus_run
    out = tmp_path / "run"
    shards = -(-len(expected) // 2)
    client_run = subprocess.Popen(reevaluate_command(out, "--scheduler", cluster, "--shard-size", 2, list_file),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        _wait_for("the first parts", lambda: len(part_files(out)) >= 2, START_SECONDS)
    finally:
        client_run.send_signal(signal.SIGKILL)
        client_run.wait()
    _wait_for_idle(cluster, out)
    before = {part.name: part.stat() for part in part_files(out)}
    assert 0 < len(before) < shards

    finished = reevaluate(out, "--scheduler", cluster, list_file, check=False)
    assert f"resuming: {len(before)} of {shards} shards done, {shards - len(before)} to run" in finished.stderr
    assert part_lines(out) == expected
    for name, stat in before.items():
        assert ((out / name).stat().st_ino, (out / name).stat().st_mtime_ns) == (stat.st_ino, stat.st_mtime_ns)


def test_lost_scheduler_is_told_and_its_shards_count_as_failed(corpus_run, tmp_path):
    list_file, expected = corpus_run
    out = tmp_path / "run"
    (tmp_path / "own").mkdir()
    with _started_cluster(tmp_path / "own", 1) as (scheduler, address):
        run = subprocess.Popen(reevaluate_command(out, "--scheduler", address, "--shard-size", 1, list_file),
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            _wait_for("the first part", lambda: len(part_files(out)) >= 1, START_SECONDS)
            scheduler.send_signal(signal.SIGKILL)
            _, stderr = run.communicate(timeout=240)
        finally:
            if run.poll() is None:
                run.kill()
    summary = json.loads((out / "summary.json").read_text())
    assert run.returncode == 1
    lines = stderr.splitlines()
    not_done = len(expected) - summary["written"]
    assert 0 < not_done < len(expected)
    assert lines[0] == (f"pcb-reevaluate: lost the scheduler '{address}': the shards not done count as failed "
                        "(run again to do them)")
    assert lines[1].startswith(f"summary: images {len(expected)}, ") and len(lines) == 2
    # The summary counts every image without a record as failed: the one
    # that is no image among the written ones, and those not done.
    broken = sum("error" in json.loads(line) for line in part_lines(out))
    assert (summary["classified"], summary["failed"]) == (summary["written"] - broken, not_done + broken)
