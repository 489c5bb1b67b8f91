"""README's qxhost commands run as written from the clone's top folder after scripts/run.sh: the
build they name is the one run.sh makes, with the editor's page, and each command succeeds (serve
hands out the page)."""

import os
import re
import signal
import subprocess
import urllib.request
from pathlib import Path

import pytest

QXHOST = Path(os.environ["QXHOST"])
SOURCE = Path(os.environ["QX_SOURCE_DIR"])
README = (SOURCE / "README.md").read_text()
PREFIX = "build-release/bin/qxhost"


def commands():
    """The indented lines of README that run qxhost, without their trailing comments."""
    lines = [l[4:] for l in README.splitlines() if l.startswith("    ") and PREFIX in l]
    return [re.sub(r"\s+#.*$", "", l) for l in lines]


def test_readme_names_the_build_run_sh_makes_with_the_editors_page():
    run = (SOURCE / "scripts" / "run.sh").read_text()
    assert "cmake --preset release" in run
    targets = re.search(r"--target ([^\n]*)", run).group(1).split()
    assert {"qxhost", "qxfunctions", "qx_editor"} <= set(targets), targets
    assert "build/bin/qxhost" not in README.replace(PREFIX, "")
    assert len(commands()) >= 10


@pytest.fixture
def clone(tmp_path):
    """A top folder whose build-release/bin/qxhost is the qxhost under test."""
    (tmp_path / "build-release" / "bin").mkdir(parents=True)
    (tmp_path / PREFIX).symlink_to(QXHOST)
    (tmp_path / "examples").symlink_to(SOURCE / "examples")
    return tmp_path


@pytest.mark.parametrize("command", [c for c in commands() if " serve " not in c])
def test_readme_command_runs_as_written(clone, command):
    run = subprocess.run(
        ["bash", "-c", command + " -q" if " render " in command or " gallery " in command
         else command],
        cwd=clone, capture_output=True, text=True, timeout=120,
    )
    assert run.returncode == 0, run.stderr
    assert run.stdout


def test_readme_serve_command_hands_out_the_editors_page(clone):
    (command,) = [c for c in commands() if " serve " in c]
    web = QXHOST.resolve().parent.parent / "share" / "qxfunctions" / "web" / "index.html"
    if not web.exists():
        pytest.skip("this build has no editor's page (QX_BUILD_EDITOR=OFF)")
    serve = subprocess.Popen(
        ["bash", "-c", "exec " + command], cwd=clone, stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, text=True,
    )
    line = serve.stdout.readline()
    if not line and "the port is taken" in serve.stderr.read():
        # Another server holds the default port: the same command on any free one.
        serve.wait(timeout=10)
        serve = subprocess.Popen(
            ["bash", "-c", "exec " + command + " --port 0"], cwd=clone, stdout=subprocess.PIPE,
            text=True,
        )
        line = serve.stdout.readline()
    try:
        url = re.search(r"http://[0-9.:]+", line).group(0)
        with urllib.request.urlopen(url + "/", timeout=10) as page:
            assert page.status == 200
            assert "<html" in page.read().decode().lower()
    finally:
        serve.send_signal(signal.SIGINT)
        serve.wait(timeout=10)
