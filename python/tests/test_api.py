"""The package's surface: Status made from the library's list, and type hints
that resolve on every public function."""
import inspect
import typing

import pytest

import bmptrace
from conftest import ROOT

import make_status  # python/make_status.py


def test_status_is_generated_from_the_library_list():
    # The committed module is what the generator makes of the list today, and
    # every member's text is the loaded library's own.
    list_text = (ROOT / "src" / "platform" / "status_list.h").read_text()
    assert (ROOT / "python" / "bmptrace" / "_status.py").read_text() == make_status.module(list_text), \
        "run /usr/bin/python3 python/make_status.py"
    entries = make_status.statuses(list_text)
    assert [(member.name, member.value) for member in bmptrace.Status] == [(name, n) for name, n, _ in entries]
    for name, number, text in entries:
        assert bmptrace._errors.reason_of(number) == text, name
    assert bmptrace.Status.OK == 0 and bmptrace.Status.NOT_BMP == 2
    assert bmptrace.Status(24) is bmptrace.Status.OUTPUT_EXISTS
    assert not any(member.name.startswith(("E_", "BMPTRACE_")) for member in bmptrace.Status)


@pytest.mark.parametrize("line", [
    'BMPTRACE_STATUS(E_NOT_BMP, 2, kNotBmp, "not a BMP file"',   # cut short
    'BMPTRACE_STATUS(E_NOT_BMP, two, kNotBmp, "not a BMP file")',
])
def test_the_generator_refuses_a_line_it_does_not_read(line):
    with pytest.raises(ValueError, match="does not read"):
        make_status.statuses(line)


def public_functions():
    import bmptrace.dask

    for module in (bmptrace, bmptrace.dask):
        for name in module.__all__:
            value = getattr(module, name)
            if inspect.isfunction(value) or inspect.isclass(value):
                yield f"{module.__name__}.{name}", value


@pytest.mark.parametrize("name, function", list(public_functions()), ids=lambda value: value
                         if isinstance(value, str) else "")
def test_type_hints_resolve(name, function):
    target = function.__init__ if inspect.isclass(function) else function
    typing.get_type_hints(target)
