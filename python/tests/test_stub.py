# The type stub and the docstrings describe what the extension has: the same
# methods and functions, with the same parameter names, and the ranges.
import ast
import pathlib
import re

import qximg
from qximg import _qximg

STUB = ast.parse((pathlib.Path(__file__).resolve().parents[1] / "qximg" / "_qximg.pyi").read_text())


def is_property(node):
    return any(ast.unparse(d) == "property" or ast.unparse(d).endswith(".setter") for d in node.decorator_list)


def stub_functions(body):
    return {n.name: [a.arg for a in n.args.args + n.args.kwonlyargs]
            for n in body if isinstance(n, ast.FunctionDef) and not is_property(n)}


def runtime_parameters(function):
    first = function.__doc__.splitlines()[0]  # pybind11's "name(self: ..., size: object, *, ...) -> ..."
    inside = first[first.index("(") + 1: first.rindex(") ->")]
    return [p.split(":")[0].strip() for p in inside.split(", ") if p.strip() not in ("*", "")]


def test_stub_lists_every_method_with_its_parameters():
    bitmap = next(n for n in STUB.body if isinstance(n, ast.ClassDef) and n.name == "Bitmap")
    hinted = stub_functions(bitmap.body)
    runtime = {name: getattr(_qximg.Bitmap, name) for name in dir(_qximg.Bitmap)
               if not name.startswith("_") and callable(getattr(_qximg.Bitmap, name))}
    assert sorted(hinted) == sorted(runtime)
    for name, params in hinted.items():
        assert runtime_parameters(runtime[name]) == params, name
    module = stub_functions(STUB.body)
    for name, params in module.items():
        assert runtime_parameters(getattr(_qximg, name)) == params, name
    public = {n for n in dir(_qximg) if not n.startswith("_") and callable(getattr(_qximg, n))
              and not isinstance(getattr(_qximg, n), type)}
    assert public <= set(module)


def test_help_gives_ranges_and_units():
    for method, text in [(qximg.Bitmap.median, "size: 1 to 1000 (pixels)"),
                         (qximg.Bitmap.brightness, "change: -1000 to 1000 (thousandths)"),
                         (qximg.Bitmap.emboss, "direction: 'up', 'up-right'"),
                         (qximg.Bitmap.gamma, "gamma: 1 to 4294967295 (hundredths)")]:
        assert text in method.__doc__
    assert re.search(r"hundredths of a degree", qximg.Bitmap.deskew.__doc__)
