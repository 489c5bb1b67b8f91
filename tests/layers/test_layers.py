"""The rooms' order check (scripts/check_layers.py) on qxhost as it is and on copies with one fault
planted: each plant must be refused, naming the file and the rule it breaks."""
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

SOURCE = pathlib.Path(os.environ.get("QX_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
CHECK = SOURCE / "scripts" / "check_layers.py"


def run(top):
    return subprocess.run([sys.executable, str(CHECK), str(top)], capture_output=True, text=True)


def test_qxhost_keeps_its_order():
    r = run(SOURCE / "qxhost")
    assert r.returncode == 0, r.stderr


def append(path, text):
    path.write_text(path.read_text() + text)


PLANTS = [
    # an include of a room above
    ("scene/Scene.cpp", '#include "cli/Cli.h"\n', None, 'scene includes "cli/Cli.h", a room above it'),
    # a room below that its line does not name
    ("hostnodes/Noise.cpp", '#include "base/Errors.h"\n', None, "a room not listed for it"),
    # around the rooms by a relative path
    ("eval/Catalog.cpp", '#include "../serve/Serve.h"\n', None, "climbs out of its folder"),
    # a table whose order has a cycle
    ("README.md", None, ("| base, eval, reference |", "| base, eval, reference, render |"),
     "room scene may use render, which is not below it"),
    # a folder the table does not list
    ("extra/New.cpp", "int x;\n", None, "extra/: a folder the table of rooms in README.md does not list"),
]


@pytest.mark.parametrize("file,line,edit,message", PLANTS, ids=[p[0] for p in PLANTS])
def test_a_planted_fault_is_refused(tmp_path, file, line, edit, message):
    top = tmp_path / "qxhost"
    shutil.copytree(SOURCE / "qxhost", top, ignore=shutil.ignore_patterns("node_modules", "web"))
    (top / "web").mkdir()
    target = top / file
    target.parent.mkdir(exist_ok=True)
    if not target.exists():
        target.write_text("")
    if line:
        append(target, line)
    if edit:
        text = target.read_text()
        assert edit[0] in text
        target.write_text(text.replace(edit[0], edit[1], 1))
    r = run(top)
    assert r.returncode == 1
    assert message in r.stderr, r.stderr
