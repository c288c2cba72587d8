"""pcb-reevaluate: classifies an archive of board images on a Dask cluster
with fixed colour weights, one part file per shard of images, resumable.

    pcb-reevaluate --reference refs/a --reference refs/b --out run/ archive/
    pcb-reevaluate ... --scheduler tcp://10.0.0.5:8786 --out /shared/run /shared/archive
"""

import argparse
import json
import logging
import os
import sys
import time

from . import _archive, _core, _worker

PROGRAM = "pcb-reevaluate"
# Images per task: enough that a task's own cost stays small beside its
# images' (the performance page has the figures), but never so many that a
# small archive makes fewer than MIN_TASKS tasks and leaves threads idle.
DEFAULT_SHARD_SIZE = 16
MIN_TASKS = 256
REPORT = "report"  # the run report's folder in the run's folder
# Worker processes of the local cluster: two, the machine's cores split
# between them, were the fastest split measured on a 15-core machine (the
# performance figures).
LOCAL_WORKERS = 2


def _int32(text):
    value = int(text, 10)
    if not -2**31 <= value < 2**31:
        raise argparse.ArgumentTypeError(f"expects a 32-bit integer, got '{text}'")
    return value


def _positive(text):
    value = int(text, 10)
    if value < 1:
        raise argparse.ArgumentTypeError(f"expects a positive integer, got '{text}'")
    return value


# The network transports of Dask's that need nothing beyond its own settings.
SCHEDULER_SCHEMES = ("tcp", "tls", "ws", "wss")


def _scheduler(text):
    """A scheduler's address, [SCHEME://]HOST:PORT, checked before any connection."""
    from distributed.comm import parse_address, parse_host_port

    wanted = f"expects a scheduler's address such as tcp://10.0.0.5:8786, got '{text}'"
    try:
        scheme, location = parse_address(text.strip())
        port = parse_host_port(location)[1] if scheme in SCHEDULER_SCHEMES else None
    except (ValueError, TypeError):
        port = None
    if not isinstance(port, int) or not 0 < port < 65536:
        raise argparse.ArgumentTypeError(wanted)
    return text.strip()


class _Parser(argparse.ArgumentParser):
    """A usage error is one line and exit status 2, as in the other tools."""

    def error(self, message):
        _report(f"{message} (--help for the usage)")
        sys.exit(2)


def _parser():
    parser = _Parser(
        prog=PROGRAM,
        description="Classifies every image of an archive against the reference data sets with fixed "
                    "colour weights, on a Dask cluster, and writes the same JSON Lines as "
                    "pcb-classify --weights fixed --json into OUT/part-<first index>.jsonl. A run over a "
                    "folder that holds parts classifies only the missing shards.",
        epilog="Exit status: 0 every image classified, 1 an image could not be read or classified, a "
               "shard failed or the run was refused, 2 usage error.")
    parser.add_argument("sources", nargs="+", metavar="SOURCE",
                        help="a directory (searched below for images, sorted by path), an image, or a list "
                             "file (any other file: one image path a line)")
    parser.add_argument("--reference", action="append", required=True, metavar="DIR",
                        help="a reference data set directory; repeatable, in candidate order")
    parser.add_argument("--out", required=True, metavar="DIR", help="the run's folder")
    parser.add_argument("--glob", metavar="PATTERN",
                        help="file names to take from directories, e.g. '*.jpg' (default: the image "
                             "formats pcb-classify reads)")
    parser.add_argument("--scheduler", type=_scheduler, metavar="ADDRESS",
                        help="a running Dask scheduler, e.g. tcp://10.0.0.5:8786 (default: a cluster of "
                             "worker processes on this machine)")
    parser.add_argument("--workers", type=_positive, default=LOCAL_WORKERS, metavar="N",
                        help=f"worker processes of the local cluster (default {LOCAL_WORKERS})")
    parser.add_argument("--threads", type=_positive, metavar="N",
                        help="images each local worker classifies at once (default: the cores split "
                             "between the workers)")
    parser.add_argument("--shard-size", type=_positive, metavar="N",
                        help=f"images per task (default {DEFAULT_SHARD_SIZE}, fewer for an archive that would "
                             f"make under {MIN_TASKS} tasks; a resumed run keeps its own)")
    parser.add_argument("--hash-images", action="store_true",
                        help="also fix every image's bytes (SHA-256) in the manifest, so that a resume notices a "
                             "change that kept the size and the modification time (reads every image once more; "
                             "a resumed run keeps its own choice)")
    parser.add_argument("--report", action="store_true",
                        help="write pcb-classify's run report over all parts, OUT/report/index.html")
    parser.add_argument("--text", default="", metavar="T", help="metadata text handed back in every record")
    parser.add_argument("--number0", type=_int32, default=0, metavar="N", help="first metadata number")
    parser.add_argument("--number1", type=_int32, default=0, metavar="N", help="second metadata number")
    parser.add_argument("--version", action="version", version=_core.__version__)
    return parser


def _report(message):
    print(f"{PROGRAM}: {message}", file=sys.stderr, flush=True)


# ---- The run's plan ----

def _settings(arguments, shard_size, hash_images):
    text, number0, number1 = arguments.text, arguments.number0, arguments.number1
    return {
        "version": _core.__version__,
        "weights": "fixed",
        "rule": _core.default_verdict_rule(),
        "metadata": {"text": text, "number0": number0, "number1": number1},
        "shardSize": shard_size,
        "hashImages": hash_images,
    }


def _check_references(references):
    """Refuses the run at once when a data set cannot be read here."""
    for path in references:
        try:
            _core.load_reference(path)
        except RuntimeError as error:
            raise _archive.RunError(f"cannot load reference data set '{path}': {_core.one_line(str(error))}")


def _stored_setting(stored, key, kind):
    """A setting of the run the folder holds, or None."""
    value = stored.get(key) if stored else None
    return value if isinstance(value, kind) else None


def _default_shard_size(images):
    return max(1, min(DEFAULT_SHARD_SIZE, images // MIN_TASKS))


def _plan(arguments):
    """The images and the shards still to classify; writes or checks the manifest."""
    images = _archive.list_images(arguments.sources, arguments.glob, _core.is_image_file)
    _check_references(arguments.reference)
    stored = _archive.stored_manifest(arguments.out)
    shard_size = arguments.shard_size or _stored_setting(stored, "shardSize", int) or \
        _default_shard_size(len(images))
    hash_images = bool(arguments.hash_images or _stored_setting(stored, "hashImages", bool))
    manifest = _archive.make_manifest(images, arguments.reference, _settings(arguments, shard_size, hash_images))
    resumed = _archive.prepare_out_dir(arguments.out, images, manifest)
    shards = _archive.plan_shards(len(images), shard_size)
    missing = [(first, count) for first, count in shards
               if _archive.read_part(arguments.out, first, count) is None]
    if resumed:
        _report(f"resuming: {len(shards) - len(missing)} of {len(shards)} shards done, {len(missing)} to run")
    references = tuple((ref["path"], ref["sha256"]) for ref in manifest["references"])
    metadata = (arguments.text, arguments.number0, arguments.number1)
    out_dir = os.path.abspath(arguments.out)
    tasks = [_worker.Shard(out_dir, first, tuple(images[first:first + count]),
                           tuple(os.path.abspath(image) for image in images[first:first + count]),
                           references, metadata)
             for first, count in missing]
    return images, shards, tasks


# ---- The cluster ----

def _local_cluster(workers, threads):
    from distributed import LocalCluster

    threads = threads or max(1, (os.cpu_count() or 1) // workers)
    # Every server of the cluster (the scheduler's and the workers' HTTP ones
    # too) listens on this machine only, on ports that are free.
    return LocalCluster(n_workers=workers, threads_per_worker=threads, processes=True, host="127.0.0.1",
                        scheduler_kwargs={"dashboard": False, "dashboard_address": "127.0.0.1:0"},
                        worker_dashboard_address="127.0.0.1:0", silence_logs=logging.ERROR)


# What the client and its event loop log: on a lost scheduler, tracebacks of
# their own.
CLIENT_LOGGERS = ("distributed", "tornado", "asyncio")


def _quiet_client_logs():
    """Silences the client's tracebacks: the run tells a lost scheduler in one
    line (_run_tasks). Dask's modules set their loggers' levels one by one."""
    for name in [*CLIENT_LOGGERS, *logging.root.manager.loggerDict]:
        if name.split(".")[0] in CLIENT_LOGGERS:
            logging.getLogger(name).setLevel(logging.CRITICAL)


def _client(arguments):
    from distributed import Client

    if arguments.scheduler is None:
        cluster = _local_cluster(arguments.workers, arguments.threads)
        return Client(cluster), cluster
    _quiet_client_logs()
    try:
        return Client(arguments.scheduler, timeout="30s"), None
    except (OSError, ValueError, TypeError, ImportError) as error:
        # A TLS address without TLS settings, a transport whose module is
        # missing, no one listening.
        raise _archive.RunError(f"cannot reach the scheduler '{arguments.scheduler}': "
                                f"{_core.one_line(str(error))}") from None


def _run_tasks(client, tasks, tally, progress):
    """Submits every shard and counts its images as it finishes; a shard that
    fails is reported and the others go on, until the scheduler is lost.
    True when every shard was done."""
    from distributed import as_completed

    futures = [client.submit(_worker.run_shard, task, key=f"shard-{task.first}-{os.getpid()}-{time.time_ns()}",
                             pure=False)
               for task in tasks]
    firsts = {future.key: task.first for future, task in zip(futures, tasks)}
    all_done = True
    # Results are fetched as tasks finish, on the client's own thread.
    for future, images in as_completed(futures, with_results=True, raise_errors=False):
        if future.status == "cancelled":
            # Only the client's losing its scheduler cancels a shard.
            progress.clear()
            _report(f"lost the scheduler '{client.scheduler.address}': the shards not done count as failed "
                    "(run again to do them)")
            return False
        if future.status != "finished":
            error = future.exception()
            progress.clear()
            _report(f"shard at image {firsts[future.key]} failed: "
                    f"{_core.one_line(f'{type(error).__name__}: {error}')}")
            all_done = False
            continue
        for image in images:
            _count(tally, image)
        progress.show(tally)
    progress.clear()
    return all_done


def _count(tally, image):
    if image.failed:
        tally.add_failure()
    else:
        tally.add_verdict(image.primary_id, image.secondary_id, image.orientation)


# ---- The summary ----

def _summarise(out_dir, shards, keep_lines):
    """The tally over every whole part, in image order, the images with a
    whole part, and the parts' lines when kept; the images of a shard
    without a part count as failed."""
    tally = _core.RunTally()
    kept = []
    written = 0
    for first, count in shards:
        lines = _archive.read_part(out_dir, first, count)
        for _ in range(count if lines is None else 0):
            tally.add_failure()
        for line in lines or []:
            _count(tally, _worker.image_done(line))
        written += len(lines or [])
        if keep_lines:
            kept.extend(lines or [])
    return tally, written, kept


def _write_report(out_dir, tally, lines, images):
    try:
        os.makedirs(os.path.join(out_dir, REPORT), exist_ok=True)
        _core.write_run_report(os.path.join(out_dir, REPORT), tally.summary(), lines, images)
    except (OSError, RuntimeError) as error:
        raise _archive.RunError(f"cannot write the run report: {_core.one_line(str(error))}") from None


def _write_summary(out_dir, tally, images, written, this_run):
    summary = {"images": images, "written": written, **tally.counts(), "thisRun": this_run}
    _archive.write_whole(os.path.join(out_dir, _archive.SUMMARY), (json.dumps(summary, indent=1) + "\n").encode())


def run(arguments):
    images, shards, tasks = _plan(arguments)
    all_done = True
    this_run = {"shards": len(tasks), "images": sum(len(task.images) for task in tasks), "seconds": 0.0}
    if tasks:
        client, cluster = _client(arguments)
        try:
            progress = _core.ProgressBar(this_run["images"])
            start = time.monotonic()
            all_done = _run_tasks(client, tasks, _core.RunTally(), progress)
            this_run["seconds"] = round(time.monotonic() - start, 3)
        finally:
            client.close()
            if cluster is not None:
                cluster.close()
    tally, written, lines = _summarise(arguments.out, shards, arguments.report)
    _write_summary(arguments.out, tally, len(images), written, this_run)
    if arguments.report:
        _write_report(arguments.out, tally, lines, len(images))
    _archive.remove_stale_temporaries(arguments.out)
    print(f"summary: {tally.summary()}", file=sys.stderr, flush=True)
    return 0 if all_done and tally.counts()["failed"] == 0 else 1


def main(argv=None):
    arguments = _parser().parse_args(argv)
    try:
        return run(arguments)
    except _archive.RunError as error:
        _report(str(error))
        return 1
    except OSError as error:
        _report(f"{error.filename or 'a file'}: {error.strerror or error}")
        return 1
    except KeyboardInterrupt:
        _report("stopped; run again with the same arguments to resume")
        return 130


if __name__ == "__main__":
    sys.exit(main())
