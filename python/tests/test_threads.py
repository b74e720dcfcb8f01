# set_thread_count: one setting for every call of the package, the same
# pixels for every count, bad counts refused; batch.run and the batch
# command line share their threads between the files at work.
import numpy as np
import pytest

import qximg
from conftest import photo
from qximg import _qximg, batch

BINOMIAL = np.outer([1, 4, 6, 4, 1], [1, 4, 6, 4, 1])

# Calls whose work the library splits into row bands, each giving a bitmap.
CALLS = [
    lambda b: b.median(5),
    lambda b: b.filter(BINOMIAL, divisor=256),
    lambda b: b.noise(300),
    lambda b: b.hue(40).saturation(-200),
    lambda b: b.average(7).mosaic(6),
    lambda b: b.despeckle().morph("max-square"),
    lambda b: qximg.merge("hsv", b.separate("hsv")),
    lambda b: (b.deskew(), b)[1],
]


@pytest.fixture
def back_to_one():
    yield
    qximg.set_thread_count(1)


def test_every_count_gives_the_same_pixels(back_to_one):
    image = photo(300, 411, 3)
    results = {}
    for n in (1, 4):
        qximg.set_thread_count(n)
        assert qximg.get_thread_count() == n
        results[n] = [call(qximg.Bitmap.from_array(image)).to_array() for call in CALLS]
    for k, (one, four) in enumerate(zip(results[1], results[4])):
        assert np.array_equal(one, four), k


def test_bad_counts_are_refused_and_zero_means_every_processor(back_to_one):
    qximg.set_thread_count(3)
    for bad in (-1, 257, 10**6):
        with pytest.raises(qximg.BadParameterError, match=r"set_thread_count\(n=%d\): n is out of range" % bad):
            qximg.set_thread_count(bad)
    with pytest.raises(TypeError):
        qximg.set_thread_count("4")
    assert qximg.get_thread_count() == 3  # a refused call changes nothing
    qximg.set_thread_count(0)
    assert qximg.get_thread_count() == _qximg._online_processors() >= 1


def test_batch_gives_the_same_files_however_it_shares_the_threads(tmp_path, capsys):
    paths = []
    for i in range(3):
        path = tmp_path / ("in%d.png" % i)
        qximg.Bitmap.from_array(photo(200, 260 + i, 3, seed=i)).write(str(path))
        paths.append(str(path))
    outputs = {}
    for threads in (1, 8):
        out = tmp_path / ("out%d" % threads)
        records = batch.run(paths, "median 3 + noise 200", out, jobs=2, threads=threads, as_frame=False)
        assert [r["error"] for r in records] == [None] * 3
        outputs[threads] = [(out / ("in%d.png" % i)).read_bytes() for i in range(3)]
    assert outputs[1] == outputs[8]
    with pytest.raises(qximg.BadParameterError, match="threads=0"):
        batch.run(paths, "invert", tmp_path / "bad", threads=0)
    assert batch.main(["--threads", "0", "--output-dir", str(tmp_path / "bad"), "invert", paths[0]]) == 2
    assert capsys.readouterr().err == "qximg: --threads 0: give a whole number of threads from 1 to 256\n"
    assert batch.main(["--threads", "2", "--output-dir", str(tmp_path / "two"), "invert", paths[0]]) == 0
    with pytest.raises(qximg.BadParameterError, match="--threads"):
        _qximg._split_pipeline(["invert", "--threads", "2"], False)
