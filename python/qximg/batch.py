"""One pipeline over many files, each file a task that reads, runs the
pipeline and writes its output (a temporary file renamed into place) where
it runs: on a local thread pool, or on the workers of a Dask cluster. Only
paths and small result records travel; no bitmap crosses the network.

    from qximg import batch
    records = batch.run(paths, "deskew + despeckle", "clean")            # threads
    records = batch.run(paths, "deskew + despeckle", "clean", client)    # Dask

Command line (what `qximg batch --dask ADDRESS` runs):

    python3 -m qximg.batch [--dask ADDRESS] [--jobs N] [--threads N] [--format EXT] \\
        --output-dir DIR OPERATION [ARGS] [+ OPERATION [ARGS]]... FILES...
"""

import concurrent.futures
import glob
import os
import shlex
import sys
import time
import urllib.parse
import uuid
from typing import Any, Optional, Sequence, Union

from . import _qximg

__all__ = ["run", "output_path", "main"]

FIELDS = ("path", "output", "angle", "pages", "reports", "seconds", "error")


def _words(pipeline):
    words = shlex.split(pipeline) if isinstance(pipeline, str) else [str(w) for w in pipeline]
    canonical, _ = _qximg._split_pipeline(words, False)
    return canonical


PathLike = Union[str, "os.PathLike[str]"]


def output_path(path: PathLike, output_dir: PathLike, format: Optional[str] = None) -> str:
    """Where the tool's batch writes the output of `path`: output_dir, the
    input's file name, with its extension replaced by `format` if given."""
    name = os.fspath(path).rsplit("/", 1)[-1]
    if format:
        dot = name.rfind(".")
        name = (name if dot <= 0 else name[:dot]) + "." + format
    return os.fspath(output_dir) + "/" + name


def _share(total, slots):
    """Threads for each of `slots` files at work together on `total`
    threads: an even split, at least 1 each (the tool's batch rule)."""
    return max(1, total // max(1, slots))


def _worker_threads(total, slots_by_host):
    """On a Dask worker: the machine's threads (`total`, or every processor
    it has) shared between the task slots of all workers on that machine."""
    slots = 1
    try:
        import distributed
        worker = distributed.get_worker()
        host = urllib.parse.urlparse(worker.address).hostname
        slots = slots_by_host.get(host) or worker.nthreads
    except (ImportError, ValueError, AttributeError):
        pass
    return _share(total or _qximg._online_processors(), slots)


def _task(path, words, output, threads=1):
    """One file, on whichever worker runs it: a record, never an exception.
    threads: for its operations, or (total, task slots per host) on a cluster."""
    start = time.perf_counter()
    try:
        folder = os.path.dirname(output)
        if folder:
            os.makedirs(folder, exist_ok=True)
        if isinstance(threads, tuple):
            threads = _worker_threads(*threads)
        result = _qximg._run_file(words, path, output, threads)
    except Exception as e:  # a record for anything, so other files go on
        result = {"error": "%s: %s" % (path, e), "angle": None, "pages": 0, "reports": []}
    return {
        "path": path,
        "output": output,
        "angle": result["angle"],
        "pages": result["pages"],
        "reports": result["reports"],
        "seconds": time.perf_counter() - start,
        "error": result["error"],
    }


def _plan(paths, output_dir, format):
    """Outputs for the inputs, refused as the tool refuses them."""
    if format is not None:
        try:
            _qximg._check_output_name("x." + format)
        except _qximg.BadParameterError:
            raise _qximg.BadParameterError("format %s: give png, tif, jpg, pnm, pbm, pgm or ppm" % format) from None
    outputs, taken = [], set()
    for path in paths:
        out = output_path(path, output_dir, format)
        try:
            _qximg._check_output_name(out)
        except _qximg.BadParameterError:
            raise _qximg.BadParameterError(
                "%s: its output %s has no known extension; give format=" % (path, out)) from None
        if out in taken:
            raise _qximg.BadParameterError("%s: another input is also written to %s" % (path, out))
        if os.path.exists(out) and os.path.exists(path) and os.path.samefile(path, out):
            raise _qximg.BadParameterError(
                "%s: would be overwritten; choose an output_dir without the inputs" % path)
        taken.add(out)
        outputs.append(out)
    return outputs


def _remove_leftovers(outputs):
    """Temporaries of tasks whose worker died while writing (their files
    were retried elsewhere); nothing of this run writes any more."""
    for out in outputs:
        folder, name = os.path.split(out)
        for temp in glob.glob(os.path.join(glob.escape(folder or "."), "." + glob.escape(name) + ".qximg-??????")):
            try:
                os.unlink(temp)
            except OSError:
                pass


def _frame(records, as_frame):
    if as_frame is False:
        return records
    try:
        import pandas
    except ImportError:
        if as_frame:
            raise
        return records
    return pandas.DataFrame.from_records(records, columns=FIELDS)


def run(
    paths: Sequence[PathLike],
    pipeline: Union[str, Sequence[str]],
    output_dir: PathLike,
    client: Any = None,
    *,
    format: Optional[str] = None,
    jobs: Optional[int] = None,
    threads: Optional[int] = None,
    timeout: Optional[float] = None,
    as_frame: Optional[bool] = None,
) -> Any:
    """Runs `pipeline` (the tool's syntax, "deskew + despeckle", or its words
    as a list) on every file of `paths`, writing output_dir/NAME as the tool's
    batch names outputs (format="png" changes the extension).

    Without `client` the files run on a pool of `jobs` threads (default one
    per thread of `threads`); with a distributed.Client, one task per file on
    its cluster, where every worker sees the same paths.

    threads: how many threads the operations use in all, as the tool's
    --threads (1 to 256; default every processor), shared out as the tool's
    batch does: each of the files at work gets an even share, at least 1. On
    a cluster it counts per machine (default each machine's processors),
    shared between the task slots of the workers on that machine. A worker that dies takes
    no output with it: its tasks run again elsewhere, and outputs only appear
    complete (temporary file, then rename).

    timeout: on a cluster, the most seconds to wait for each file's result
    (None: as long as it takes); a file that takes longer is cancelled and
    recorded as an error.

    Every page of a multi-page TIFF or PDF runs the pipeline and the output
    keeps them all, as with the tool (--pages in the pipeline picks pages,
    --bits the depth written). deskew is the tool's: it turns only pages it
    judges to be skewed text.

    Returns one record per input, in order: path, output, angle (hundredths
    of a degree deskew measured on the first page, or None), pages (pages
    written), reports (the lines the tool's batch prints after the file's
    name, such as deskew's), seconds, error (None, or the tool's message). A
    failing file never stops the others. A pandas DataFrame of those columns
    when pandas is installed (as_frame=False for the list, True to insist on
    the frame).
    Raises BadParameterError for a bad pipeline or outputs that clash."""
    return _run(paths, _words(pipeline), output_dir, client, format, jobs, threads, timeout, as_frame)


def _check_count(name, value):
    if value is not None and (isinstance(value, bool) or not isinstance(value, int)):
        raise TypeError("%s must be a whole number" % name)
    if value is not None and not 1 <= value <= 256:
        raise _qximg.BadParameterError("%s=%d: out of range; it is 1 to 256" % (name, value))


def _run(paths, words, output_dir, client, format, jobs, threads, timeout, as_frame):
    """run() on a pipeline already in canonical words."""
    _check_count("jobs", jobs)
    _check_count("threads", threads)
    paths = [os.fspath(p) for p in paths]
    outputs = _plan(paths, output_dir, format)
    os.makedirs(output_dir, exist_ok=True)
    if client is None:
        total = threads or _qximg._online_processors()
        workers = max(1, min(jobs or total, len(paths) or 1))
        each = [_share(total, workers)] * len(paths)
        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            records = list(pool.map(_task, paths, [words] * len(paths), outputs, each))
    else:
        records = _on_cluster(client, paths, words, outputs, threads, timeout)
    _remove_leftovers(outputs)
    return _frame(records, as_frame)


def _slots_by_host(client):
    """Task slots of all workers on each machine, as the scheduler knows them."""
    slots = {}
    try:
        for info in client.scheduler_info().get("workers", {}).values():
            host = info.get("host")
            slots[host] = slots.get(host, 0) + int(info.get("nthreads", 1))
    except (AttributeError, TypeError, ValueError):
        pass
    return slots


def _on_cluster(client, paths, words, outputs, threads, timeout):
    # Workers get absolute paths (their folder is not the caller's); the
    # records keep the names as given.
    token = uuid.uuid4().hex[:12]
    share = (threads, _slots_by_host(client))
    futures = [
        client.submit(_task, os.path.abspath(path), words, os.path.abspath(out), share,
                      key="qximg-batch-%s-%d" % (token, i), pure=False)
        for i, (path, out) in enumerate(zip(paths, outputs))
    ]
    records = []
    for path, out, future in zip(paths, outputs, futures):
        try:
            record = future.result(timeout=timeout)
            record.update(path=path, output=out)
            records.append(record)
        except Exception as e:  # e.g. KilledWorker (the file's workers kept dying), a timeout
            future.cancel()
            records.append({"path": path, "output": out, "angle": None, "pages": 0, "reports": [], "seconds": 0.0,
                            "error": "%s: %s: %s" % (path, type(e).__name__, e)})
    return records


def _usage(message):
    print("qximg: %s" % message, file=sys.stderr)
    return 2


def main(argv: Optional[Sequence[str]] = None) -> int:
    """The command line; exit status as the tool's: 0, 1 (a file failed),
    2 (usage)."""
    argv = list(sys.argv[1:] if argv is None else argv)
    if argv[:1] in (["-h"], ["--help"]):
        print(__doc__.split("Command line (what", 1)[1].split("\n", 1)[1].strip())
        return 0
    address = output_dir = format = None
    jobs = threads = None
    words = []
    i = 0
    while i < len(argv):
        arg = argv[i]
        flag, eq, value = arg.partition("=")
        if flag in ("--dask", "--output-dir", "--format", "--jobs", "--threads"):
            if not eq:
                if i + 1 == len(argv):
                    return _usage("%s: needs a value" % flag)
                i += 1
                value = argv[i]
            if flag == "--dask":
                address = value
            elif flag == "--output-dir":
                output_dir = value
            elif flag == "--format":
                format = value
            else:
                try:
                    count = int(value)
                except ValueError:
                    count = 0
                if not 1 <= count <= 256:
                    what = "threads" if flag == "--threads" else "files at a time"
                    return _usage("%s %s: give a whole number of %s from 1 to 256" % (flag, value, what))
                if flag == "--jobs":
                    jobs = count
                else:
                    threads = count
        elif arg in ("--quiet", "-q"):
            pass  # the tool's flag: there is no progress bar here to silence
        else:
            words.append(arg)
        i += 1
    if not output_dir:
        return _usage("batch: give --output-dir DIR for the outputs")
    if len(words) >= 1 and " " in words[0]:
        words = shlex.split(words[0]) + words[1:]  # the pipeline as one argument
    try:
        pipeline, files = _qximg._split_pipeline(words, True)
        client = None
        if address:
            import distributed
            try:
                client = distributed.Client(address)
            except ValueError as e:  # no scheduler address at all
                return _usage("--dask %s: give the scheduler's address, tcp://HOST:PORT (%s)" % (address, e))
            except (OSError, TimeoutError) as e:
                print("qximg: --dask %s: the scheduler cannot be reached (%s)" % (address, e), file=sys.stderr)
                return 1
        try:
            records = _run(files, pipeline, output_dir, client, format, jobs, threads, None, False)
        finally:
            if client is not None:
                client.close()
    except _qximg.BadParameterError as e:
        return _usage(str(e).replace("pipeline: ", "", 1))
    except KeyboardInterrupt:
        # Files being written finish or leave no output; the rest never start.
        print("qximg: cancelled", file=sys.stderr)
        return 130
    failed = pages = 0
    for r in records:
        for line in r["reports"]:
            print("%s: %s" % (r["path"], line))
        if r["error"]:
            failed += 1
            print("qximg: %s" % r["error"], file=sys.stderr)
        else:
            pages += r["pages"]
    n = len(records)
    print("batch: %d file%s, %d written (%d page%s), %d failed"
          % (n, "" if n == 1 else "s", n - failed, pages, "" if pages == 1 else "s", failed))
    return 1 if failed else 0


if __name__ == "__main__":
    # Run the package's own module, so that tasks pickle by reference to it.
    from qximg.batch import main as _main

    sys.exit(_main())
