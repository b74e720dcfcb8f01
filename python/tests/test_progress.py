# Progress reports, cancelling from the callback, exceptions raised in it,
# the qximg.progress block, Ctrl-C, and several threads at once.
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

import qximg
from conftest import photo

GRAY = photo(200, 160)
RGB = photo(200, 160, channels=3)


def test_percentages_rise_to_100():
    seen = []
    qximg.Bitmap.from_array(GRAY).median(3, progress=lambda p: seen.append(p) or True)
    assert seen[0] == 0 and seen[-1] == 100
    assert seen == sorted(seen) and len(set(seen)) == len(seen) > 10


@pytest.mark.parametrize("call", [
    lambda b, cb: b.median(3, progress=cb),
    lambda b, cb: b.noise(200, progress=cb),  # runs on a thread of its own
    lambda b, cb: b.deskew(progress=cb),
    lambda b, cb: b.straighten(force=True, progress=cb),
    lambda b, cb: b.binarize("sauvola", progress=cb),
    lambda b, cb: b.rotate(90, progress=cb),
    lambda b, cb: b.rotate(3.5, progress=cb),
])
def test_a_false_answer_cancels(call):
    b = qximg.Bitmap.from_array(RGB)
    seen = []

    def stop_at_40(p):
        seen.append(p)
        return p < 40

    with pytest.raises(qximg.Cancelled, match="cancelled by the progress callback"):
        call(b, stop_at_40)
    assert max(seen) >= 40 and 100 not in seen


def test_rows_done_before_a_cancel_stay_done():
    b = qximg.Bitmap.from_array(RGB)
    with pytest.raises(qximg.Cancelled):
        b.invert(progress=lambda p: p < 50)
    out = b.to_array()
    changed = [not np.array_equal(out[y], RGB[y]) for y in range(RGB.shape[0])]
    assert changed[0] and not changed[-1]
    assert np.array_equal(out[: changed.index(False)], 255 - RGB[: changed.index(False)])


def test_an_exception_in_the_callback_comes_out_of_the_call():
    class Stop(Exception):
        pass

    def fail(p):
        if p >= 20:
            raise Stop("at %d" % p)
        return True

    with pytest.raises(Stop, match="at 2"):
        qximg.Bitmap.from_array(GRAY).average(5, progress=fail)


def test_progress_block_applies_to_this_thread_only():
    mine, theirs = [], []
    with qximg.progress(lambda p: mine.append(p) or True):
        qximg.Bitmap.from_array(GRAY).median(3)
        t = threading.Thread(target=lambda: qximg.Bitmap.from_array(GRAY).median(3, progress=theirs.append))
        t.start()
        t.join()
        with qximg.progress(lambda p: p < 10):
            with pytest.raises(qximg.Cancelled):
                qximg.Bitmap.from_array(GRAY).median(3)
        qximg.Bitmap.from_array(GRAY).stretch()  # the outer block again
    assert mine.count(100) == 2 and theirs[-1] == 100
    # None as an answer goes on, as the thread's own list.append showed.
    assert qximg._qximg._progress_by_thread == {}


CTRL_C = textwrap.dedent("""
    import os, signal, threading, numpy as np, qximg
    b = qximg.Bitmap.from_array(np.zeros((3000, 3000, 3), np.uint8))
    go = threading.Event()
    threading.Thread(target=lambda: (go.wait(), os.kill(os.getpid(), signal.SIGINT))).start()
    try:
        go.set()
        b.{call}
        print("finished")
    except KeyboardInterrupt:
        print("interrupted", b.to_array()[-1].max() == 0)
""")


@pytest.mark.parametrize("call", ["average(9)", "noise(500)"])  # noise runs on a thread of its own
def test_ctrl_c_stops_a_running_operation(call):
    # A thread of its own sends SIGINT once the main thread is in the call.
    proc = subprocess.run([sys.executable, "-c", CTRL_C.replace("{call}", call)], capture_output=True, text=True,
                          timeout=60)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.split() == ["interrupted", "True"]


def test_threads_run_operations_at_once():
    def work(seed):
        b = qximg.Bitmap.from_array(photo(150, 130, channels=3, seed=seed))
        return b.median(5).average(3).sharpen(400).noise(50).to_array()

    expected = [work(seed) for seed in range(8)]
    results = [None] * 8
    threads = [threading.Thread(target=lambda i=i: results.__setitem__(i, work(i))) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(np.array_equal(r, e) for r, e in zip(results, expected))


def test_threads_sharing_one_bitmap_take_turns():
    b = qximg.Bitmap.from_array(RGB)
    threads = [threading.Thread(target=lambda: [b.invert().brightness(0) for _ in range(25)]) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert np.array_equal(b.to_array(), RGB)  # 100 exact negatives


VIEW_DURING_OPERATION = textwrap.dedent("""
    import threading, numpy as np, qximg
    b = qximg.Bitmap.from_array(np.arange(400 * 300, dtype=np.uint32).reshape(400, 300).astype(np.uint8))
    started = threading.Event()
    views = []
    worker = threading.Thread(target=lambda: b.median(5, progress=lambda p: started.set() or True))
    viewer = threading.Thread(target=lambda: (started.wait(), views.append(b.to_array(copy=False))))
    worker.start(); viewer.start(); worker.join(); viewer.join()
    print("view of", views[0].base)
""")


def test_a_view_waits_for_a_running_operation_without_blocking_its_callback():
    # The operation's callable needs the GIL while the view waits for the
    # bitmap: a wait that held it would hang both (hence a process of its own).
    proc = subprocess.run([sys.executable, "-c", VIEW_DURING_OPERATION], capture_output=True, text=True,
                          timeout=60)
    assert proc.stdout.strip() == "view of <qximg.Bitmap 300 x 400, 8-bit gray>", proc.stderr
