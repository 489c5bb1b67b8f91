"""`pip install .` from the source tree into a virtual environment that uses the system's site
packages (Debian's numpy), with the build under test as its build folder: the installed package
imports from anywhere, finds its own host library and module, and gives qxhost's values."""

import os
import subprocess
import sys
from pathlib import Path

import numpy as np

from qxhost_support import EXAMPLES, qxhost_eval

SOURCE = Path(os.environ["QX_SOURCE_DIR"])
BUILD = Path(os.environ["PYTHONPATH"].split(os.pathsep)[0]).parent


def test_pip_install_from_the_tree(tmp_path):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                   check=True)
    python = venv / "bin" / "python"
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "QX_PLUGIN")}
    env.update(QX_BUILD_DIR=str(BUILD), PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    run = subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation",
                          "--no-deps", "-q", str(SOURCE)], env=env, capture_output=True,
                         text=True, cwd=tmp_path)
    assert run.returncode == 0, run.stdout + run.stderr
    scene = (EXAMPLES / "hex_planet.json").resolve()
    code = ("import sys, numpy as np, qxfunctions; s = qxfunctions.Scene.from_file(sys.argv[1]);"
            "print(qxfunctions.__version__); print(qxfunctions.module_path());"
            "np.save(sys.argv[2], s.eval(np.array([[0.0, 0.0, 1000.0], [600.0, 800.0, 0.0]]),"
            " type='color'))")
    out = tmp_path / "values.npy"
    got = subprocess.run([str(python), "-c", code, str(scene), str(out)], env=env,
                         capture_output=True, text=True, cwd=tmp_path)
    assert got.returncode == 0, got.stderr
    version, module = got.stdout.split()
    assert module.startswith(str(venv)) and module.endswith("3_0_qxfunctions.so")
    assert version.count(".") >= 1
    want = qxhost_eval(scene, [(0.0, 0.0, 1000.0), (600.0, 800.0, 0.0)], "color")
    assert (np.load(out) == want).all()
