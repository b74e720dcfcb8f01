# The README's Python example runs and checks its own results.
import os
import pathlib
import subprocess
import sys

import qximg

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "python_example.py"


def test_python_example_runs(tmp_path):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(qximg.__file__)))
    proc = subprocess.run([sys.executable, str(EXAMPLE), "--out", str(tmp_path)], capture_output=True,
                          text=True, timeout=120, env=env)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    assert "straighten measured" in proc.stdout and "skewed" in proc.stdout
    assert sorted(os.listdir(tmp_path / "clean")) == ["batch%d.png" % i for i in range(6)]
    assert qximg.read(str(tmp_path / "page-clean.png")).bits == 1
    assert len(qximg.read_pages(tmp_path / "clean.tif")) == 6
