"""render's relief options end to end: the normal map of known heights, tiles equal to the whole
map, no seam at the date line nor between cube faces, the hillshade's light and the refusals."""
import math
import os
import pathlib
import subprocess

import numpy as np
import pytest
from PIL import Image

QXHOST = os.environ["QXHOST"]
EXAMPLES = pathlib.Path(os.environ["QX_EXAMPLES"])
HEIGHTS = str(EXAMPLES / "heights.json")


def render(tmp_path, name, scene, *args):
    out = tmp_path / name
    r = subprocess.run([QXHOST, "render", scene, "-o", str(out), "-q", *args],
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    return np.asarray(Image.open(out)).astype(np.float64)


def scene(tmp_path, text):
    p = tmp_path / "s.json"
    p.write_text(text)
    return str(p)


def decode(rgb):
    n = rgb / 255 * 2 - 1
    return n / np.linalg.norm(n, axis=-1, keepdims=True)


def test_known_heights_give_known_normals(tmp_path):
    # height = x on the plane: the normal is (-1, 0, 1) / sqrt(2) everywhere; a constant height
    # gives straight up.
    slope = scene(tmp_path, """{"format": 1, "output": "x", "nodes": {
        "p": {"type": "Sample position"},
        "x": {"type": "Component", "params": {"Input": {"node": "p"}, "Index": 0}}}}""")
    img = render(tmp_path, "slope.png", slope, "--projection", "plane", "--size", "32x32",
                 "--output", "normal")
    k = 0.5 - 0.5 / math.sqrt(2)
    assert np.abs(img - np.array([k, 0.5, 1 - k]) * 255).max() <= 0.51
    flat = scene(tmp_path, '{"format": 1, "output": "c", "nodes": {"c": {"type": "Constant"}}}')
    img = render(tmp_path, "flat.png", flat, "--size", "32x16", "--output", "normal")
    assert (img == np.array([128, 128, 255])).all()


def test_tiles_equal_the_whole_map(tmp_path):
    args = ["--size", "96x48", "--relief-strength", "40"]
    for relief in (["--output", "normal"], ["--hillshade", "300,30"]):
        whole = render(tmp_path, "w.png", HEIGHTS, *args, *relief)
        tile = render(tmp_path, "t.png", HEIGHTS, *args, *relief, "--tile", "1,1,2,2")
        assert (tile == whole[24:, 48:]).all()


def test_no_seam_at_the_date_line(tmp_path):
    n = decode(render(tmp_path, "n.png", HEIGHTS, "--size", "256x128", "--relief-strength", "40",
                      "--output", "normal"))
    rows = slice(16, 112)
    across = np.degrees(np.arccos(np.clip((n[rows, 0] * n[rows, -1]).sum(-1), -1, 1)))
    inside = np.degrees(np.arccos(np.clip((n[rows, 1:] * n[rows, :-1]).sum(-1), -1, 1)))
    assert across.max() <= np.percentile(inside, 99.5) + 2


# Two cube faces by their right, up and outward axes, as the cube projection lays them out.
FACES = {"+x": ((0, 0, -1), (0, 1, 0), (1, 0, 0)), "+z": ((1, 0, 0), (0, 1, 0), (0, 0, 1))}


def world(face, ts, sc, tc):
    """The world normal of tangent-space normals ts at face coordinates (sc, tc): the face's right
    and up made tangent at the pixel's own direction."""
    e, u, m = (np.array(v, float) for v in FACES[face])
    d = m + sc[:, None] * e + tc[:, None] * u
    d /= np.linalg.norm(d, axis=-1, keepdims=True)

    def tangent(a):
        t = a - (d @ a)[:, None] * d
        return t / np.linalg.norm(t, axis=-1, keepdims=True)

    return ts[:, :1] * tangent(e) + ts[:, 1:2] * tangent(u) + ts[:, 2:] * d


def angle(a, b):
    return np.degrees(np.arccos(np.clip((a * b).sum(-1), -1, 1)))


def test_no_seam_between_cube_faces(tmp_path):
    side = 64
    img = render(tmp_path, "c.png", HEIGHTS, "--projection", "cube", "--size",
                 f"{4 * side}x{3 * side}", "--relief-strength", "40", "--output", "normal")
    n = decode(img)
    # The cross: +z in cell (row 1, column 1), +x right of it; the pixels beside their edge.
    rows = np.arange(side + 4, 2 * side - 4)
    up = 1 - 2 * ((rows - side) + 0.5) / side
    at = lambda k: np.full(len(rows), 2 * (k + 0.5) / side - 1)  # noqa: E731
    left = world("+z", n[rows, 2 * side - 1], at(side - 1), up)
    inner = world("+z", n[rows, 2 * side - 2], at(side - 2), up)
    right = world("+x", n[rows, 2 * side], at(0), up)
    # Across the edge the normals turn about as much as between two pixels of one face.
    across, beside = angle(left, right), angle(left, inner)
    assert np.percentile(across, 90) <= 1.25 * np.percentile(beside, 90)


def test_hillshade_lights_a_slope_by_its_angle(tmp_path):
    slope = scene(tmp_path, """{"format": 1, "output": "x", "nodes": {
        "p": {"type": "Sample position"},
        "x": {"type": "Component", "params": {"Input": {"node": "p"}, "Index": 0}}}}""")
    # The slope faces west (-x) at 45 degrees; light from the west at 45 degrees hits it square.
    west = render(tmp_path, "w.png", slope, "--projection", "plane", "--size", "16x16",
                  "--hillshade", "270,45")
    east = render(tmp_path, "e.png", slope, "--projection", "plane", "--size", "16x16",
                  "--hillshade", "90,45")
    assert (west == 65535).all() and (east == 0).all()


@pytest.mark.parametrize("args,message", [
    (["--output", "bump"], "--output takes normal"),
    (["--output", "normal", "--hillshade", "315,45"], "not both"),
    (["--relief-strength", "2"], "goes with --output normal or --hillshade"),
    (["--hillshade", "north"], "--hillshade is AZIMUTH,ALTITUDE"),
])
def test_bad_relief_options_are_refused(tmp_path, args, message):
    out = tmp_path / "bad.png"
    r = subprocess.run([QXHOST, "render", HEIGHTS, "-o", str(out), *args], capture_output=True,
                       text=True)
    assert r.returncode == 2 and message in r.stderr, r.stderr
    assert not out.exists()


def test_shade_with_needs_the_same_radius(tmp_path):
    other = scene(tmp_path, '{"format": 1, "planet_radius": 7, "output": "c", '
                            '"nodes": {"c": {"type": "Constant"}}}')
    r = subprocess.run([QXHOST, "render", str(EXAMPLES / "continents.json"), "-o",
                        str(tmp_path / "x.png"), "--shade-with", other], capture_output=True,
                       text=True)
    assert r.returncode == 2 and "planet radius" in r.stderr, r.stderr
