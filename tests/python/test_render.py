"""scene.render against qxhost render: the values equal those qxhost writes to .r32 files (32-bit
floats: compared through the same conversion to float32, bit for bit), and equal `qxhost eval` at
the pixel centres in full double precision; a tile equals the same region of the whole image byte
for byte; bad settings raise qxhost's own messages."""

import concurrent.futures
import json

import numpy as np
import pytest

import qxfunctions
from qxhost_support import EXAMPLES, SCENES, assert_same_bits, qxhost, qxhost_eval

# Settings as render's keyword arguments and as qxhost render's options.
CASES = {
    "sphere": ({"width": 48, "height": 24}, ["--size", "48x24"]),
    "window": ({"width": 40, "height": 30, "window": (-15, 30, 45, 72.5)},
               ["--size", "40x30", "--window", "-15,30,45,72.5"]),
    "plane": ({"width": 36, "height": 28, "projection": "plane", "extent": (-900, -700, 900, 700),
               "origin": (0, 0, 6400), "axes": (1, 0, 0, 0, 0.6, 0.8)},
              ["--size", "36x28", "--projection", "plane", "--extent", "-900,-700,900,700",
               "--origin", "0,0,6400", "--axes", "1,0,0,0,0.6,0.8"]),
    "cross": ({"width": 64, "height": 48, "projection": "cube"},
              ["--size", "64x48", "--projection", "cube"]),
    "strip": ({"width": 48, "height": 8, "projection": "cube", "layout": "strip"},
              ["--size", "48x8", "--projection", "cube", "--layout", "strip"]),
    "face": ({"width": 20, "height": 20, "projection": "cube", "face": "-z"},
             ["--size", "20x20", "--projection", "cube", "--face", "-z"]),
    "tile": ({"width": 90, "height": 45, "tile": (2, 1, 3, 2)},
             ["--size", "90x45", "--tile", "2,1,3,2"]),
    "samples": ({"width": 24, "height": 12, "samples": 3}, ["--size", "24x12", "--samples", "3"]),
}


def qxhost_r32(scene, options, tmp_path):
    """What qxhost render writes to an .r32 file: float32, (H, W) or (H, W, 3)."""
    out = tmp_path / "image.r32"
    run = qxhost("render", str(scene), "-o", str(out), "-q", *options)
    assert run.returncode == 0, run.stderr
    meta = json.loads((tmp_path / "image.r32.json").read_text())
    values = np.fromfile(out, dtype="<f4")
    channels = 3 if meta["channels"] == "RGB interleaved" else 1
    shape = (meta["height"], meta["width"]) + ((3,) if channels == 3 else ())
    return values.reshape(shape)


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
@pytest.mark.parametrize("type_", ["color", "double"])
def test_render_equals_qxhost_render(case, type_, tmp_path):
    scene_file = EXAMPLES / "biomes.json"
    kwargs, options = case
    got = qxfunctions.Scene.from_file(scene_file).render(type=type_, **kwargs)
    want = qxhost_r32(scene_file, [*options, "--type", type_], tmp_path)
    assert got.dtype == np.float64
    assert got.shape == want.shape
    assert_same_bits(got.astype(np.float32), want)


def small_size(region):
    """The scene's own image scaled down by a power of two to at most 64 across: a cube's faces
    stay square."""
    factor = 1
    while region["image_width"] // factor > 64:
        factor *= 2
    return region["image_width"] // factor, region["image_height"] // factor


@pytest.mark.parametrize("scene_file", SCENES, ids=[s.stem for s in SCENES])
def test_every_example_with_its_own_settings(scene_file, tmp_path):
    scene = qxfunctions.Scene.from_file(scene_file)
    width, height = small_size(scene.region())
    got = scene.render(width, height)
    want = qxhost_r32(scene_file, ["--size", f"{width}x{height}"], tmp_path)
    assert_same_bits(got.astype(np.float32), want)


@pytest.mark.parametrize("scene_file", ["twister.json", "hex_plane.json", "heights.json"])
@pytest.mark.parametrize("type_", ["color", "double"])
def test_render_is_qxhost_eval_at_the_pixel_centres(scene_file, type_):
    """A plane of one unit a pixel has exact centres (i + 1/2, from the top down): the rendered
    doubles are those qxhost eval prints there, in full precision."""
    width, height = 40, 24
    scene = qxfunctions.Scene.from_file(EXAMPLES / scene_file)
    got = scene.render(width, height, projection="plane", extent=(0, 0, width, height),
                       type=type_)
    j, i = np.mgrid[0:height, 0:width]
    centres = np.stack([i + 0.5, height - j - 0.5, np.zeros(i.shape)], axis=-1).reshape(-1, 3)
    assert_same_bits(got, qxhost_eval(EXAMPLES / scene_file, centres, type_))


@pytest.mark.parametrize("kwargs", [
    {"width": 101, "height": 37, "window": (-30, -60, 90, 80)},
    {"width": 96, "height": 72, "projection": "cube", "type": "double"},  # empty cells: nan
    {"width": 50, "height": 30, "projection": "plane", "samples": 2},
], ids=["window", "cross", "plane"])
def test_tiles_are_the_regions_of_the_whole_image(kwargs):
    scene = qxfunctions.Scene.from_file(EXAMPLES / "hex_planet.json")
    whole = scene.render(**kwargs)
    cols, rows = 4, 3
    for row in range(rows):
        for col in range(cols):
            tile = scene.render(tile=(col, row, cols, rows), **kwargs)
            r = scene.region(tile=(col, row, cols, rows), **kwargs)
            assert tile.shape[:2] == (r["height"], r["width"])
            part = whole[r["y"]:r["y"] + r["height"], r["x"]:r["x"] + r["width"]]
            assert tile.tobytes() == np.ascontiguousarray(part).tobytes(), (col, row)


def test_threads_and_callers_give_the_same_values():
    scene = qxfunctions.Scene.from_file(EXAMPLES / "ice_moon.json")
    want = scene.render(128, 64, threads=1)
    assert scene.render(128, 64, threads=3).tobytes() == want.tobytes()
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        results = list(pool.map(lambda _: scene.render(128, 64), range(6)))
    assert all(r.tobytes() == want.tobytes() for r in results)


def test_region_resolves_the_scenes_own_settings():
    scene = qxfunctions.Scene.from_file(EXAMPLES / "heights.json")  # 512x256, double, range
    assert scene.region() == {"x": 0, "y": 0, "width": 512, "height": 256, "channels": 1,
                              "image_width": 512, "image_height": 256, "projection": "sphere",
                              "type": "double", "range": (0.0, 0.8)}
    assert scene.render(8, 4).shape == (4, 8)
    assert scene.render(8, 4, type="color").shape == (4, 8, 3)
    r = scene.region(100, 50, tile=(1, 1, 3, 2), type="color")
    assert (r["x"], r["y"], r["width"], r["height"], r["channels"]) == (33, 25, 33, 25, 3)


# Settings qxhost refuses, as render's keyword arguments and as qxhost render's options.
BAD = {
    "size": ({"width": 0, "height": 5}, ["--size", "0x5"]),
    "window": ({"window": (10, 0, 10, 5)}, ["--window", "10,0,10,5"]),
    "not finite": ({"window": (0, 0, float("inf"), 5)}, ["--window", "0,0,inf,5"]),
    "projection": ({"projection": "globe"}, ["--projection", "globe"]),
    "face on sphere": ({"face": "+x"}, ["--face", "+x"]),
    "face and layout": ({"projection": "cube", "face": "+x", "layout": "strip"},
                        ["--projection", "cube", "--face", "+x", "--layout", "strip"]),
    "cube size": ({"width": 100, "height": 100, "projection": "cube"},
                  ["--size", "100x100", "--projection", "cube"]),
    "tile": ({"width": 10, "height": 10, "tile": (0, 3, 2, 3)}, ["--size", "10x10", "--tile",
                                                                 "0,3,2,3"]),
    "samples": ({"samples": 0}, ["--samples", "0"]),
    # Whole numbers beyond a C int, which the extension once refused with a bare RuntimeError.
    "size beyond an int": ({"width": 2**31, "height": 5}, ["--size", "2147483648x5"]),
    "size far below": ({"width": 5, "height": -2**40}, ["--size", "5x-1099511627776"]),
    "tile beyond an int": ({"width": 10, "height": 10, "tile": (0, 0, 2**32, 1)},
                           ["--size", "10x10", "--tile", "0,0,4294967296,1"]),
    "tile below": ({"width": 10, "height": 10, "tile": (-2**31 - 1, 0, 2, 1)},
                   ["--size", "10x10", "--tile", "-2147483649,0,2,1"]),
    "samples beyond an int": ({"samples": 2**63 - 1}, ["--samples", "9223372036854775807"]),
    "type": ({"type": "float"}, ["--type", "float"]),
    "range on colour": ({"range": (0, 1)}, ["--range", "0,1"]),
    "empty range": ({"type": "double", "range": (1, 1)}, ["--type", "double", "--range", "1,1"]),
}


@pytest.mark.parametrize("case", BAD.values(), ids=BAD.keys())
def test_bad_settings_raise_qxhosts_messages(case, tmp_path):
    kwargs, options = case
    scene_file = EXAMPLES / "compass.json"
    run = qxhost("render", str(scene_file), "-o", str(tmp_path / "x.png"), "-q", *options)
    assert run.returncode == 2 and run.stderr.startswith("qxhost: "), run.stderr
    message = run.stderr.removeprefix("qxhost: ").rstrip("\n")
    scene = qxfunctions.Scene.from_file(scene_file)
    for call in (scene.render, scene.region):
        with pytest.raises(qxfunctions.Error) as err:
            call(**kwargs)
        assert str(err.value) == message


@pytest.mark.parametrize("kwargs, error, match", [
    ({"width": 10}, ValueError, "both width and height"),
    ({"window": (1, 2, 3)}, ValueError, r"window is 4 numbers \(lon0, lat0, lon1, lat1\)"),
    ({"tile": (0.5, 0, 2, 2)}, ValueError, r"tile is 4 whole numbers \(col, row, cols, rows\)"),
    ({"origin": "0,0,0"}, ValueError, "origin is 3 numbers"),
    ({"projection": 3}, TypeError, "projection is a name"),
    ({"colour": "red"}, TypeError, "no setting 'colour'"),
    ({"threads": -1}, ValueError, "threads is 0"),
    ({"threads": 2**40}, qxfunctions.Error, "threads is 0 .* up to 4096, not 1099511627776"),
    # Beyond what the command line reads as a number at all: still the host's range messages.
    ({"width": 10**30, "height": 5}, qxfunctions.Error, "--size: width and height must be at most"),
    ({"tile": (0, 0, 1, 10**30)}, qxfunctions.Error, "--tile: COL, ROW, COLS and ROWS must be"),
    ({"samples": -10**30}, qxfunctions.Error, "--samples: the samples per side must be"),
])
def test_bad_arguments_say_what_render_takes(kwargs, error, match):
    scene = qxfunctions.Scene.from_file(EXAMPLES / "compass.json")
    with pytest.raises(error, match=match):
        scene.render(**kwargs)
