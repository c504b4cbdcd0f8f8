#!/usr/bin/python3
"""Writes bmptrace/_status.py, the package's Status enum, from the library's
list of statuses (src/platform/status_list.h), so that the two never drift
apart. Run it after changing the list:

    /usr/bin/python3 python/make_status.py

The package's tests regenerate the module and compare it with the committed
one. The installed package needs only the generated module.
"""
import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
# In the repository, or in the source distribution's copy of the sources.
LIST = HERE / "native" / "src" / "platform" / "status_list.h"
if not LIST.is_file():
    LIST = HERE.parent / "src" / "platform" / "status_list.h"
MODULE = HERE / "bmptrace" / "_status.py"

_ENTRY = re.compile(r'^BMPTRACE_STATUS\((\w+), (\d+), (\w+), "((?:[^"\\]|\\.)*)"\)$')


def statuses(list_text):
    """(name, number, text) of every line of the list, in its order: the name
    without E_, the text as the library gives it."""
    entries = []
    for line in list_text.splitlines():
        if not line.startswith("BMPTRACE_STATUS("):
            continue
        match = _ENTRY.match(line)
        if match is None:
            raise ValueError(f"a line of the status list that this script does not read: {line!r}")
        name, number, _, text = match.groups()
        entries.append((name[2:] if name.startswith("E_") else name, int(number), text.replace('\\"', '"')))
    if not entries:
        raise ValueError("the status list holds no status")
    return entries


def module(list_text):
    """The text of bmptrace/_status.py for the list."""
    lines = [
        '"""The library\'s statuses (made by python/make_status.py from',
        'src/platform/status_list.h: do not edit)."""',
        "import enum",
        "",
        "",
        "class Status(enum.IntEnum):",
        '    """A status of the library: ``Status.OK`` (0) on success, and one member',
        "    for each reason a call fails (``BMPTRACE_E_NOT_BMP`` of bmptrace.h is",
        '    ``Status.NOT_BMP``). ``TraceError.code`` is one of them."""',
        "",
    ]
    for name, number, text in statuses(list_text):
        lines.append(f"    {name} = {number}")
        lines.append(f'    """{text}"""')
    return "\n".join(lines) + "\n"


def main():
    MODULE.write_text(module(LIST.read_text()))
    print(f"wrote {MODULE}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
