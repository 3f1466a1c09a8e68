"""Every public name is documented; the package is marked as typed."""

import inspect
import pathlib

import vexo
import vexo.dask


def public_members(cls):
    """The class's own public members (not those numpy or tuple give it)."""
    for name, member in vars(cls).items():
        if not name.startswith("_"):
            yield name, member


def test_every_public_name_has_a_docstring():
    missing = []
    for name in vexo.__all__:
        obj = getattr(vexo, name)
        if not (inspect.getdoc(obj) or "").strip():
            missing.append(name)
        if inspect.isclass(obj) and not issubclass(obj, BaseException):
            for attr, member in public_members(obj):
                if not (getattr(member, "__doc__", None) or "").strip():
                    missing.append(f"{name}.{attr}")
    for name in vexo.dask.__all__:
        if not (inspect.getdoc(getattr(vexo.dask, name)) or "").strip():
            missing.append(f"dask.{name}")
    assert not missing, f"without docstring: {missing}"


def test_typed_marker_beside_the_module():
    pkg = pathlib.Path(vexo.__file__).parent
    assert (pkg / "py.typed").exists() and (pkg / "_vexo.pyi").exists()
