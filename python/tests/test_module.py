"""The module's constants, flavor properties and version, and the stub
and docstrings that editors show."""

import ast
import inspect
import re
from pathlib import Path

import pytest

import quorvel


def test_constants_describe_the_format():
    assert (quorvel.FRAME_BYTES, quorvel.FRAME_SAMPLES, quorvel.SAMPLE_RATE) == (38, 160, 8000)
    assert quorvel.RATES == (8000, 11025, 22050, 44100)


def test_properties_are_the_flavors_values_without_the_empty_ids():
    assert quorvel.properties() == {
        0: "15.2 Kbps Voice",
        1: 28800,
        2: (1, 8000, 16, 1),
        3: (1, 8000, 16, 1),
        4: "For speech over 28 Kbps modem connections and higher.",
        5: 2,
        6: 38,
        7: "Quorvel 2.0",
        19: 4000,
        20: 304,
    }


def test_version_is_the_librarys(tool):
    assert re.fullmatch(r"\d+\.\d+\.\d+", quorvel.__version__)
    assert quorvel.__version__ in tool.run("--version")
    major, minor, _ = quorvel.__version__.split(".")
    assert quorvel.properties()[7].endswith(f" {major}.{minor}")


def stub():
    return ast.parse((Path(quorvel.__file__).parent / "__init__.pyi").read_text())


def stub_names(body):
    names = set()
    for node in body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
    return names


def public(names):
    return {n for n in names if not n.startswith("_") or n == "__version__"}


def test_the_stub_and_py_typed_are_installed_with_the_package():
    assert (Path(quorvel.__file__).parent / "py.typed").exists()
    assert public(stub_names(stub().body)) >= set(quorvel.__all__)


def stub_class_body(name):
    """A stub class's members, with those of the stub-only classes it
    derives from."""
    classes = {n.name: n for n in stub().body if isinstance(n, ast.ClassDef)}
    node = classes[name]
    return node.body + [m for base in node.bases for m in stub_class_body(base.id)]


@pytest.mark.parametrize("cls", [quorvel.Encoder, quorvel.Decoder], ids=lambda c: c.__name__)
def test_the_stub_lists_every_member(cls):
    members = {n for n, _ in inspect.getmembers(cls) if not n.startswith("_")}
    assert public(stub_names(stub_class_body(cls.__name__))) == members


def stub_signature(function):
    """A stub function's parameters as the module's docstrings spell them:
    names and defaults, no annotations, no self."""
    args = function.args
    positional = [a.arg for a in args.args if a.arg != "self"]
    defaults = [None] * (len(positional) - len(args.defaults)) + args.defaults
    parts = [n if d is None else f"{n}={ast.unparse(d)}" for n, d in zip(positional, defaults)]
    if args.kwonlyargs:
        parts.append("*")
        parts += [
            a.arg if d is None else f"{a.arg}={ast.unparse(d)}"
            for a, d in zip(args.kwonlyargs, args.kw_defaults)
        ]
    return f"{function.name}({', '.join(parts)})"


def stub_functions():
    """(runtime object, stub function) for every function and method."""
    for node in stub().body:
        if isinstance(node, ast.FunctionDef):
            yield getattr(quorvel, node.name), node
    for cls in (quorvel.Encoder, quorvel.Decoder):
        for member in stub_class_body(cls.__name__):
            if isinstance(member, ast.FunctionDef) and not member.decorator_list:
                if member.name not in ("__enter__", "__exit__"):
                    yield getattr(cls, member.name), member


def test_the_stubs_parameters_are_the_modules():
    # The docstring's first line is the signature the module takes, keyword
    # names and defaults included.
    for runtime, function in stub_functions():
        assert runtime_signature(runtime) == stub_signature(function)


def runtime_signature(runtime):
    """The signature as stub_signature spells it: from the docstring's first
    line for the compiled functions, from the code for those in Python."""
    if not inspect.isfunction(runtime):
        return runtime.__doc__.splitlines()[0].split(" -> ")[0]
    parts = []
    for parameter in inspect.signature(runtime).parameters.values():
        if parameter.kind is parameter.KEYWORD_ONLY and "*" not in parts:
            parts.append("*")
        default = parameter.default
        parts.append(parameter.name if default is parameter.empty else f"{parameter.name}={default!r}")
    return f"{runtime.__name__}({', '.join(parts)})"


def test_everything_public_has_a_docstring():
    assert quorvel.__doc__
    for name in quorvel.__all__:
        value = getattr(quorvel, name)
        if callable(value):
            assert value.__doc__, name
    for cls in (quorvel.Encoder, quorvel.Decoder):
        for name, member in inspect.getmembers(cls):
            if not name.startswith("_") or name in ("__init__", "__enter__", "__exit__"):
                assert member.__doc__, f"{cls.__name__}.{name}"
