#!/usr/bin/env python3
"""Checks that qxhost's rooms keep their order.

qxhost/README.md's table of rooms says, a line per room, which rooms each may use. Every
`#include "ROOM/..."` in a room's files must name the room itself or one it may use, and a room may
use only rooms on the lines above its own, so that the order has no cycle. An include that climbs
out of its folder ("../") or a room the table does not list is refused too.

    check_layers.py QXHOST_DIR      exit 0 when the order holds, 1 with one line per fault
"""
import pathlib
import re
import sys

ROW = re.compile(r"^\|\s*`([a-z]+)/`\s*\|[^|]*\|\s*([^|]*)\|\s*$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = {".h", ".hpp", ".cpp", ".cc", ".inc"}


def read_rooms(readme):
    """The rooms in order, bottom first, each with the set of rooms it may use."""
    rooms = []
    for line in readme.read_text(encoding="utf-8").splitlines():
        m = ROW.match(line)
        if m:
            uses = {u.strip(" `/") for u in m.group(2).split(",")}
            rooms.append((m.group(1), {u for u in uses if u and u not in ("—", "-")}))
    return rooms


def check(top):
    top = pathlib.Path(top)
    faults = []
    rooms = read_rooms(top / "README.md")
    if not rooms:
        return [f"{top / 'README.md'}: no table of rooms (| `room/` | holds | may use |)"]
    order = {name: i for i, (name, _) in enumerate(rooms)}
    for name, uses in rooms:
        for u in sorted(uses - {"framework"}):
            if u not in order:
                faults.append(f"README.md: room {name} may use {u}, which is no room")
            elif order[u] >= order[name]:
                faults.append(f"README.md: room {name} may use {u}, which is not below it")
    folders = {p.name for p in top.iterdir() if p.is_dir() and not p.name.startswith(".")}
    for f in sorted(folders - set(order)):
        faults.append(f"{f}/: a folder the table of rooms in README.md does not list")
    for name, _ in rooms:
        if name not in folders:
            faults.append(f"README.md: room {name} has no folder")
    allowed = {name: uses | {name} for name, uses in rooms}
    for path in sorted(top.rglob("*")):
        if path.suffix not in SOURCES or "node_modules" in path.parts:
            continue
        room = path.relative_to(top).parts[0]
        if room not in allowed:
            continue
        for n, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            where = f"{path.relative_to(top)}:{n}"
            if target.startswith("../") or "/../" in target:
                faults.append(f'{where}: "{target}" climbs out of its folder; include it by its room')
                continue
            first = target.split("/")[0]
            if "/" in target and first in order and first not in allowed[room]:
                above = "above" if order[first] > order[room] else "not listed for"
                faults.append(f'{where}: {room} includes "{target}", a room {above} it '
                              f"(README.md: {room} may use {', '.join(sorted(allowed[room] - {room})) or 'none'})")
    return faults


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    faults = check(argv[1])
    for f in faults:
        print(f"check_layers: {f}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
