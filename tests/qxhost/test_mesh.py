"""qxhost mesh end to end: the files read back by assimp and by an independent reader, the
surface where the height scene puts it, closed and facing out, and tiles that meet without a
seam."""
import os
import pathlib
import subprocess

import numpy as np
import pytest

from glb import read_glb

QXHOST = os.environ["QXHOST"]
EXAMPLES = pathlib.Path(os.environ["QX_EXAMPLES"])
HEIGHTS = str(EXAMPLES / "heights.json")
COLOURS = str(EXAMPLES / "continents.json")


def mesh(tmp_path, name, *args):
    out = tmp_path / name
    r = subprocess.run([QXHOST, "mesh", HEIGHTS, "-o", str(out), *args], capture_output=True,
                       text=True)
    assert r.returncode == 0, r.stderr
    return out


def heights_at(points):
    text = "\n".join(f"{p[0]!r} {p[1]!r} {p[2]!r}" for p in points) + "\n"
    r = subprocess.run([QXHOST, "eval", HEIGHTS, "--type", "double", "--points", "-"],
                       input=text, capture_output=True, text=True, check=True)
    return np.array([float(v) for v in r.stdout.split()])


def test_icosphere_reads_back_and_lies_on_the_height(tmp_path):
    n, scale = 6, 40.0
    out = mesh(tmp_path, "p.glb", "--subdivision", str(n), "--height-scale", str(scale),
               "--color", COLOURS)
    info = subprocess.run(["assimp", "info", str(out)], capture_output=True, text=True)
    assert info.returncode == 0, info.stderr
    assert f"Vertices:           {10 * n * n + 2}" in info.stdout
    assert f"Faces:              {20 * n * n}" in info.stdout

    g = read_glb(out)
    pos, nrm, col, idx = g["POSITION"], g["NORMAL"], g["COLOR_0"], g["indices"]
    assert pos.shape == (10 * n * n + 2, 3) and idx.shape == (60 * n * n,)
    acc = g["json"]["accessors"][g["json"]["meshes"][0]["primitives"][0]["attributes"]["POSITION"]]
    assert np.allclose(acc["min"], pos.min(axis=0)) and np.allclose(acc["max"], pos.max(axis=0))
    # Each vertex at radius 1000 + 40 h(d · 1000) along its direction d.
    p = pos.astype(np.float64)
    r = np.linalg.norm(p, axis=1)
    d = p / r[:, None]
    sample = np.arange(0, len(p), 37)
    expected = 1000 + scale * heights_at(d[sample] * 1000)
    assert np.allclose(r[sample], expected, rtol=2e-6)
    assert np.allclose(np.linalg.norm(nrm, axis=1), 1, atol=1e-5)
    assert (np.einsum("ij,ij->i", nrm, d) > 0.5).all()  # normals face out
    assert ((col >= 0) & (col <= 1)).all() and col.std() > 0.05
    # Closed: every edge in exactly two triangles, once each way, triangles facing out.
    tri = idx.reshape(-1, 3)
    edges = np.concatenate([tri[:, [0, 1]], tri[:, [1, 2]], tri[:, [2, 0]]])
    directed = {tuple(e) for e in edges}
    assert len(directed) == len(edges)
    assert all((b, a) in directed for a, b in directed)
    a, b, c = p[tri[:, 0]], p[tri[:, 1]], p[tri[:, 2]]
    assert (np.einsum("ij,ij->i", np.cross(b - a, c - a), a + b + c) > 0).all()


def test_cube_tiles_meet_without_a_seam(tmp_path):
    n = 8
    whole = read_glb(mesh(tmp_path, "w.glb", "--shape", "cube", "--subdivision", str(n),
                          "--height-scale", "50"))
    assert len(whole["POSITION"]) == 6 * n * n + 2
    left = read_glb(mesh(tmp_path, "l.glb", "--shape", "cube", "--subdivision", str(n),
                         "--height-scale", "50", "--face", "+z", "--tile", "0,0,2,1"))
    right = read_glb(mesh(tmp_path, "r.glb", "--shape", "cube", "--subdivision", str(n),
                          "--height-scale", "50", "--face", "+z", "--tile", "1,0,2,1"))
    assert len(left["POSITION"]) == len(right["POSITION"]) == (n // 2 + 1) * (n + 1)

    def rows(g):
        return {tuple(p.tobytes() for p in v) for v in zip(g["POSITION"], g["NORMAL"])}

    shared = rows(left) & rows(right)
    assert len(shared) == n + 1  # the middle column, positions and normals bit for bit
    assert rows(left) <= rows(whole) and rows(right) <= rows(whole)


@pytest.mark.parametrize("args,message", [
    (["--face", "+z"], "needs the cube-sphere"),
    (["--shape", "cube", "--tile", "0,0,2,2"], "give the face too"),
    (["--shape", "cube", "--face", "+q"], "--face is one of"),
    (["--subdivision", "0"], "--subdivision needs a whole number from 1 to 8192"),
    (["--subdivision", "4096"], "more than the"),
])
def test_bad_settings_are_refused(tmp_path, args, message):
    out = tmp_path / "bad.glb"
    r = subprocess.run([QXHOST, "mesh", HEIGHTS, "-o", str(out), *args], capture_output=True,
                       text=True)
    assert r.returncode == 2 and message in r.stderr, r.stderr
    assert not out.exists()
