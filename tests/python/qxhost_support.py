"""What the package's tests share: qxhost itself, the example scenes, comparison bit for bit."""

import os
import subprocess
import tempfile
from pathlib import Path

import numpy as np

QXHOST = os.environ["QXHOST"]
EXAMPLES = Path(os.environ["QX_EXAMPLES_DIR"])
SCENES = sorted(EXAMPLES.glob("*.json"))


def qxhost(*args, stdin=None):
    return subprocess.run([QXHOST, *args], input=stdin, capture_output=True, text=True)


def qxhost_eval(scene, points, type_):
    with tempfile.NamedTemporaryFile("w", suffix=".txt") as f:
        f.writelines(f"{x!r} {y!r} {z!r}\n" for x, y, z in points)
        f.flush()
        run = qxhost("eval", str(scene), "--type", type_, "--points", f.name)
    assert run.returncode == 0, run.stderr
    rows = [[float(v) for v in line.split()] for line in run.stdout.splitlines()]
    return np.array(rows, dtype=np.float64)


def assert_same_bits(got, want):
    """Equal bit for bit, in want's shape and float type; qxhost prints every not-a-number as nan,
    whatever its sign, so any two of them are taken as equal."""
    got = np.ascontiguousarray(got).reshape(want.shape)
    want = np.ascontiguousarray(want)
    assert got.dtype == want.dtype, (got.dtype, want.dtype)
    bits = f"u{want.itemsize}"
    both_nan = np.isnan(got) & np.isnan(want)
    differ = (got.view(bits) != want.view(bits)) & ~both_nan
    assert not differ.any(), f"{differ.sum()} values differ, first at {np.argwhere(differ)[0]}"
