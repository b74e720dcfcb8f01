#!/usr/bin/env python3
"""qximg from Python: a tilted, specked page is straightened (only because
it is judged skewed text) and despeckled, then the same pipeline runs as a
batch on a Dask cluster (a local one of two worker processes, or the
scheduler given with --scheduler) and the cleaned pages go into one
multi-page TIFF. It checks its own results and exits non-zero on a failure.

    python3 examples/python_example.py [--out DIR] [--scheduler tcp://HOST:8786] [SCAN]
"""
import argparse
import os
import sys
import tempfile

import numpy as np

import qximg
from qximg import batch


def tilted_page(height=900, width=1200, hundredths=150, specks=400, seed=1):
    """A 1-bit page of word-like strokes on lines rising by `hundredths`
    of a degree, with isolated specks; True is white paper."""
    rng = np.random.default_rng(seed)
    ink = np.zeros((height, width), bool)
    slope = np.tan(np.radians(hundredths / 100))
    x = np.arange(width)
    for base in range(60, height - 60, 36):
        words = rng.random(width // 24) < 0.8
        for k, on in enumerate(words):
            if not on or k * 24 + 20 >= width - 40:
                continue
            xs = x[40 + k * 24: 40 + k * 24 + 20]
            ys = np.round(base - slope * xs).astype(int)
            for dy in range(12):
                ink[np.clip(ys - dy, 0, height - 1), xs] = True
    ink[rng.integers(0, height, specks), rng.integers(0, width, specks)] = True
    return ~ink


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scan", nargs="?", help="a scan to clean (default: a generated page)")
    parser.add_argument("--out", help="folder for the results (default: a temporary one)")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler")
    args = parser.parse_args()
    out = args.out or tempfile.mkdtemp(prefix="qximg-example-")
    os.makedirs(out, exist_ok=True)

    scan = args.scan
    if scan is None:
        scan = os.path.join(out, "page.png")
        qximg.Bitmap.from_array(tilted_page()).write(scan)

    # One page: read, straighten (the measurement and its verdict come back),
    # despeckle, write.
    page = qximg.read(scan)
    black_before = int((page.to_array(form="gray") == 0).sum())
    measure = page.straighten(fine=True)
    page.despeckle().write(os.path.join(out, "page-clean.png"))
    black_after = int((page.to_array(form="gray") == 0).sum())
    print("straighten measured %d hundredths of a degree (confidence %d of 1000: %s); black pixels %d before, %d after"
          % (measure.angle, measure.confidence, measure.verdict, black_before, black_after))

    # Many pages: each file is a task on a worker; only paths travel.
    import distributed
    pages = []
    for i in range(6):
        path = os.path.join(out, "batch%d.png" % i)
        qximg.Bitmap.from_array(tilted_page(hundredths=50 * i - 100, seed=i)).write(path)
        pages.append(path)
    if args.scheduler:
        client = distributed.Client(args.scheduler)
        cluster = None
    else:
        cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, host="127.0.0.1",
                                           dashboard_address="127.0.0.1:0")
        client = distributed.Client(cluster)
    try:
        records = batch.run(pages, "deskew + despeckle", os.path.join(out, "clean"), client, as_frame=False)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    for r in records:
        print("%s -> %s: %s, %.3f s%s" % (r["path"], r["output"], "; ".join(r["reports"]), r["seconds"],
                                          ", " + r["error"] if r["error"] else ""))
    ok = all(r["error"] is None and os.path.exists(r["output"]) for r in records)

    # The cleaned pages as one multi-page TIFF, and back.
    book = os.path.join(out, "clean.tif")
    if ok:
        qximg.write_pages([qximg.read(r["output"]) for r in records], book)
        print("%s: %d pages" % (book, len(qximg.read_pages(book))))
        ok = len(qximg.read_pages(book)) == len(records)

    ok = ok and black_after < black_before
    ok = ok and (args.scan is not None or (measure.verdict == "skewed" and abs(measure.angle - 150) <= 20))
    if args.scan is None:
        ok = ok and all(abs(r["angle"] - (50 * i - 100)) <= 45 for i, r in enumerate(records))
    print("results in", out)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
