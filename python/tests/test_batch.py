# Batches: a thread pool, a two-worker Dask cluster on 127.0.0.1 and the
# command line all write what the tool's own batch writes; a bad file and a
# worker that dies mid-run lose nothing.
import logging
import os
import shlex
import subprocess
import sys

import numpy as np
import pytest

import qximg
from qximg import batch

distributed = pytest.importorskip("distributed")
cloudpickle = pytest.importorskip("cloudpickle")

import dask_helpers  # noqa: E402
from conftest import TOOL, photo, two_page_tiff  # noqa: E402

PIPELINE = "deskew + despeckle + noise 100"
PAGES = 30


@pytest.fixture(scope="module")
def pages(tmp_path_factory, tool):
    """PAGES small tilted pages, a file that is no image, and the tool's own
    batch outputs of them."""
    folder = tmp_path_factory.mktemp("pages")
    paths = []
    for i in range(PAGES):
        path = folder / ("page%02d.png" % i)
        tool("sample", "page", path, "--size", "320x240", "--angle", str(i * 40 - 600), "--seed", str(i + 1),
             "--specks", "50")
        paths.append(str(path))
    bad = folder / "broken.png"
    bad.write_bytes(b"\x89PNG\r\n\x1a\n but nothing after")
    paths.insert(PAGES // 2, str(bad))
    reference = folder / "reference"
    proc = tool("batch", "--output-dir", reference, *PIPELINE.split(), *paths, check=False)
    assert proc.returncode == 1 and "broken.png" in proc.stderr
    return paths, reference, proc.stdout, proc.stderr


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True, host="127.0.0.1",
                                       dashboard_address="127.0.0.1:0", silence_logs=logging.CRITICAL,
                                       worker_class=distributed.Nanny)
    c = distributed.Client(cluster, timeout=30)
    try:
        yield c
    finally:
        c.close(timeout=30)
        cluster.close(timeout=30)


def check_outputs(records, paths, reference, output_dir):
    """One record per input in order; every page written as the tool wrote
    it, the broken file an error, no temporary left behind."""
    assert [r["path"] for r in records] == paths
    for r in records:
        name = os.path.basename(r["path"])
        assert r["output"] == str(output_dir) + "/" + name
        if name == "broken.png":
            assert "broken.png" in r["error"] and not os.path.exists(r["output"])
            continue
        assert r["error"] is None and r["pages"] == 1 and r["seconds"] >= 0
        with open(r["output"], "rb") as mine, open(os.path.join(reference, name), "rb") as tools:
            assert mine.read() == tools.read(), name
    assert sorted(os.listdir(output_dir)) == sorted(os.path.basename(p) for p in paths if "broken" not in p)


def angles_printed(stdout):
    return {line.split(":")[0]: int(line.split("(")[1].split()[0]) for line in stdout.splitlines() if "hundredths" in line}


def test_thread_pool_matches_the_tool(pages, tmp_path):
    paths, reference, printed, _ = pages
    records = batch.run(paths, PIPELINE, tmp_path / "out", jobs=4, as_frame=False)
    check_outputs(records, paths, reference, tmp_path / "out")
    assert {r["path"]: r["angle"] for r in records if r["angle"] is not None} == angles_printed(printed)
    # The reports are the tool's lines, in order, before its summary.
    assert ["%s: %s" % (r["path"], line) for r in records for line in r["reports"]] == printed.splitlines()[:-1]
    assert any("left as it is" in line for line in printed.splitlines())  # the safe deskew at work


def test_every_page_of_a_multi_page_file_runs(tool, tmp_path):
    gray = photo(24, 32)
    two = tmp_path / "two.tif"
    two.write_bytes(two_page_tiff(gray, 255 - gray))
    one = tmp_path / "one.png"
    qximg.Bitmap.from_array(gray).write(one)
    inputs = [str(two), str(one)]
    summary = tool("batch", "--output-dir", tmp_path / "tool", *"invert + median 3".split(), *inputs).stdout
    assert summary == "batch: 2 files, 2 written (3 pages), 0 failed\n"
    records = batch.run(inputs, "invert + median 3", tmp_path / "py", as_frame=False)
    assert [(r["pages"], r["error"]) for r in records] == [(2, None), (1, None)]
    for name in ("two.tif", "one.png"):
        assert (tmp_path / "py" / name).read_bytes() == (tmp_path / "tool" / name).read_bytes()
    # --pages and --bits in the pipeline reach every file as in the tool: a
    # TIFF output keeps both pages, page 2 worked on.
    tool("batch", "--output-dir", tmp_path / "tool2", "invert", "--pages", "2", "--bits", "1", str(two))
    records = batch.run([two], "invert --pages 2 --bits 1", tmp_path / "py2", as_frame=False)
    assert records[0]["pages"] == 2
    assert (tmp_path / "py2" / "two.tif").read_bytes() == (tmp_path / "tool2" / "two.tif").read_bytes()


def test_cluster_matches_the_single_process_run(pages, client, tmp_path):
    paths, reference, _, _ = pages
    local = batch.run(paths, PIPELINE, tmp_path / "local", as_frame=False)
    remote = batch.run(paths, PIPELINE.split(), tmp_path / "remote", client, timeout=60, as_frame=False)
    check_outputs(remote, paths, reference, tmp_path / "remote")
    assert [(r["angle"], r["pages"]) for r in remote] == [(r["angle"], r["pages"]) for r in local]


def test_cluster_tasks_share_their_machines_threads(client):
    # Two workers of two threads each on one machine: four task slots there.
    slots = batch._slots_by_host(client)
    assert slots == {"127.0.0.1": 4}
    share = [client.submit(batch._worker_threads, total, slots, pure=False) for total in (8, 3)]
    assert [f.result(timeout=30) for f in share] == [2, 1]
    # A worker the slots do not name counts its own threads; by default the machine's processors.
    alone = client.submit(batch._worker_threads, None, {}, pure=False).result(timeout=30)
    assert alone == max(1, qximg._qximg._online_processors() // 2)


def test_a_worker_that_dies_mid_run_loses_nothing(pages, client, tmp_path):
    paths, reference, _, _ = pages
    marker = tmp_path / "died"
    cloudpickle.register_pickle_by_value(dask_helpers)
    client.register_worker_plugin(dask_helpers.DieOnce("-%d" % (PAGES // 3), str(marker)), name="die-once")
    try:
        records = batch.run(paths, PIPELINE, tmp_path / "out", client, timeout=60, as_frame=False)
    finally:
        client.unregister_worker_plugin("die-once")
    assert marker.exists()  # a worker did exit while running that file
    check_outputs(records, paths, reference, tmp_path / "out")


def test_bad_pipelines_and_clashing_outputs_are_refused_before_any_work(pages, tmp_path):
    paths, _, _, _ = pages
    with pytest.raises(qximg.BadParameterError, match="median SIZE: 0 is out of range"):
        batch.run(paths, "median 0", tmp_path / "o")
    with pytest.raises(qximg.BadParameterError, match="not an operation"):
        batch.run(paths, "deskew + sparkle", tmp_path / "o")
    with pytest.raises(qximg.BadParameterError, match="also written to"):
        batch.run(paths + paths[:1], "invert", tmp_path / "o")
    with pytest.raises(qximg.BadParameterError, match="format gif: give png"):
        batch.run(paths, "invert", tmp_path / "o", format="gif")
    with pytest.raises(qximg.BadParameterError, match="would be overwritten"):
        batch.run(paths, "invert", os.path.dirname(paths[0]))
    assert not (tmp_path / "o").exists()


def test_format_names_outputs_as_the_tool(pages, tool, tmp_path):
    paths, _, _, _ = pages
    tool("batch", "--format", "tif", "--output-dir", tmp_path / "t", "invert", *paths[:3])
    records = batch.run(paths[:3], "invert", tmp_path / "p", format="tif", as_frame=False)
    for r in records:
        name = os.path.basename(r["output"])
        assert name.endswith(".tif")
        assert (tmp_path / "p" / name).read_bytes() == (tmp_path / "t" / name).read_bytes()


@pytest.mark.parametrize("use_cluster", [False, True], ids=["threads", "dask"])
def test_command_line_says_what_the_tool_says(pages, request, tmp_path, use_cluster):
    paths, reference, printed, complained = pages
    extra = []
    if use_cluster:
        extra = ["--dask", request.getfixturevalue("client").scheduler.address]
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(qximg.__file__)))
    proc = subprocess.run([sys.executable, "-m", "qximg.batch", *extra, "--output-dir", str(tmp_path / "out"),
                           *PIPELINE.split(), *paths], capture_output=True, text=True, timeout=120, env=env)
    assert proc.returncode == 1
    assert proc.stdout == printed
    # The failing file's line; deskew's reasons for pages it left alone come
    # from where the file ran (this process without a cluster).
    errors = [line for line in proc.stderr.splitlines() if ": deskew: " not in line]
    assert errors == [line for line in complained.splitlines() if "broken.png" in line]
    if not use_cluster:
        assert sorted(proc.stderr.splitlines()) == sorted(complained.splitlines())
    for name in os.listdir(reference):
        assert (tmp_path / "out" / name).read_bytes() == (reference / name).read_bytes()


def test_the_tools_batch_hands_dask_runs_to_the_package(pages, client, tool, tmp_path):
    paths, reference, printed, _ = pages
    package = os.path.dirname(os.path.dirname(qximg.__file__))
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    env.update(PYTHONPATH=package, QXIMG_PYTHON=sys.executable)
    if os.environ.get("LD_PRELOAD"):
        # A sanitizer runtime this interpreter was given stays out of the
        # tool (it links its own) but must reach the interpreter it starts.
        wrapper = tmp_path / "python"
        wrapper.write_text('#!/bin/sh\nLD_PRELOAD=%s exec %s "$@"\n' % (shlex.quote(os.environ["LD_PRELOAD"]),
                                                                       shlex.quote(sys.executable)))
        wrapper.chmod(0o755)
        env["QXIMG_PYTHON"] = str(wrapper)
    proc = subprocess.run([str(TOOL), "batch", "--dask", client.scheduler.address, "--output-dir", str(tmp_path / "out"),
                           *PIPELINE.split(), *paths], capture_output=True, text=True, timeout=120, env=env)
    assert proc.returncode == 1 and proc.stdout == printed
    assert [line for line in proc.stderr.splitlines() if "broken.png" in line] != []
    assert sorted(os.listdir(tmp_path / "out")) == sorted(os.listdir(reference))
    for name in os.listdir(reference):
        assert (tmp_path / "out" / name).read_bytes() == (reference / name).read_bytes()


@pytest.mark.parametrize("python, says", [
    ("/bin/false", "/bin/false cannot import the qximg package"),
    ("/no/such/python3", "/no/such/python3: No such file or directory"),
])
def test_the_tools_dask_run_without_the_package_fails_in_one_line(pages, tool, tmp_path, python, says):
    paths, _, _, _ = pages
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    env["QXIMG_PYTHON"] = python
    proc = subprocess.run([str(TOOL), "batch", "--dask", "tcp://127.0.0.1:9", "--output-dir", str(tmp_path / "o"),
                           "invert", paths[0]], capture_output=True, text=True, timeout=60, env=env)
    assert proc.returncode == 1 and proc.stdout == ""
    assert proc.stderr.startswith("qximg: batch --dask: ") and says in proc.stderr and proc.stderr.count("\n") == 1
    assert not (tmp_path / "o").exists()


def test_command_line_failures(pages, tmp_path):
    paths, _, _, _ = pages
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(qximg.__file__)),
               DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT="1s")
    unreachable = subprocess.run([sys.executable, "-m", "qximg.batch", "--dask", "tcp://127.0.0.1:9",
                                  "--output-dir", str(tmp_path / "o"), "invert", paths[0]],
                                 capture_output=True, text=True, timeout=60, env=env)
    assert unreachable.returncode == 1
    assert unreachable.stderr.startswith("qximg: --dask tcp://127.0.0.1:9: the scheduler cannot be reached")
    missing = subprocess.run([sys.executable, "-m", "qximg.batch", "invert", paths[0]], capture_output=True,
                             text=True, timeout=60, env=env)
    assert missing.returncode == 2 and "give --output-dir DIR" in missing.stderr
    usage = subprocess.run([sys.executable, "-m", "qximg.batch", "--output-dir", str(tmp_path / "u"), "median", "0",
                            paths[0]], capture_output=True, text=True, timeout=60, env=env)
    assert usage.returncode == 2 and "median SIZE: 0 is out of range" in usage.stderr
    no_address = subprocess.run([sys.executable, "-m", "qximg.batch", "--dask", "somewhere", "--output-dir",
                                 str(tmp_path / "o"), "invert", paths[0]], capture_output=True, text=True, timeout=60,
                                env=env)
    assert no_address.returncode == 2 and no_address.stderr.startswith("qximg: --dask somewhere: give the scheduler's")
    assert not (tmp_path / "o").exists()


def test_without_pandas_records_are_a_list(pages, tmp_path, monkeypatch):
    paths, _, _, _ = pages
    monkeypatch.setitem(sys.modules, "pandas", None)  # as if it were not installed
    assert isinstance(batch.run(paths[:2], "invert", tmp_path / "a"), list)
    with pytest.raises(ImportError):
        batch.run(paths[:2], "invert", tmp_path / "b", as_frame=True)


def test_with_pandas_records_are_a_frame(pages, tmp_path):
    paths, _, _, _ = pages
    pandas = pytest.importorskip("pandas")
    frame = batch.run(paths[:2], "invert", tmp_path / "c")
    assert isinstance(frame, pandas.DataFrame) and list(frame.columns) == list(batch.FIELDS)
    assert frame["error"].isna().all() and list(frame["path"]) == paths[:2]


def test_temporaries_of_dead_tasks_are_removed(pages, tmp_path):
    # What a worker killed while writing leaves: the output's temporary beside it.
    paths, reference, _, _ = pages
    out = tmp_path / "out"
    out.mkdir()
    stale = out / (".%s.qximg-Ab12Cd" % os.path.basename(paths[0]))
    stale.write_bytes(b"half a file")
    unrelated = out / ".notes.txt.qximg-Ab12Cd"
    unrelated.write_bytes(b"not ours")
    records = batch.run(paths[:2], PIPELINE, out, as_frame=False)
    assert not stale.exists() and unrelated.exists()
    assert [r["error"] for r in records] == [None, None]


def test_files_the_pipeline_reads_reach_the_workers(pages, client, tool, tmp_path, monkeypatch):
    # Relative names, from a folder the workers did not start in.
    paths, _, _, _ = pages
    (tmp_path / "k.txt").write_text("1 2 1\n2 4 2\n1 2 1\ndivisor 16\n")
    (tmp_path / "t.txt").write_text(" ".join(str(255 - v) for v in range(256)))
    mask = np.zeros((240, 320), bool)
    mask[40:200, 60:260] = True
    qximg.Bitmap.from_array(mask).write(tmp_path / "m.png")
    monkeypatch.chdir(tmp_path)
    words = ["filter", "k.txt", "+", "remap", "t.txt", "--mask", "m.png"]
    tool("batch", "--output-dir", "tool", *words, *paths[:4])
    records = batch.run(paths[:4], words, "dask", client, timeout=60, as_frame=False)
    assert [r["error"] for r in records] == [None] * 4
    for r in records:
        name = os.path.basename(r["path"])
        assert r["output"] == "dask/" + name
        assert (tmp_path / "dask" / name).read_bytes() == (tmp_path / "tool" / name).read_bytes()
