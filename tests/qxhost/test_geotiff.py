"""qxhost's GeoTIFFs as GIS tools read them: gdalinfo's JSON and rasterio give back the values,
the nodata value, the scale and offset of 16-bit files, the planet's own sphere (or the coordinate
system asked for) and the corners; a window is gdal_translate's cut of the whole map, tiles are
the whole map's pixels, and a cloud-optimised file passes GDAL's own validation."""

import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

QXHOST = os.environ["QXHOST"]
EXAMPLES = Path(os.environ["QX_EXAMPLES_DIR"])
rasterio = pytest.importorskip("rasterio")

# Half the planet (x < 0) is not-a-number: a square root of the position's x.
NAN_SCENE = {
    "format": 1,
    "planet_radius": 1000,
    "nodes": {
        "p": {"type": "Sample position"},
        "root": {"type": "Power", "params": {"Base": {"node": "p"}, "Exponent": 0.5}},
    },
    "output": "root",
    "render": {"size": [72, 36], "type": "double"},
}


def qxhost(*args):
    run = subprocess.run([QXHOST, *map(str, args), "-q"], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return run.stdout


def gdalinfo(path):
    run = subprocess.run(["gdalinfo", "-json", str(path)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return json.loads(run.stdout)


@pytest.fixture
def nan_scene(tmp_path):
    path = tmp_path / "nan.json"
    path.write_text(json.dumps(NAN_SCENE))
    return path


def raw_values(tmp_path, scene, *args):
    """The render as qxhost's raw float32 heightmap: the values a float GeoTIFF must hold."""
    out = tmp_path / "ref.r32"
    qxhost("render", scene, "-o", out, *args)
    meta = json.loads(Path(str(out) + ".json").read_text())
    return np.fromfile(out, dtype="<f4").reshape(meta["height"], meta["width"])


def test_float_and_uint16_read_back_with_nodata_scale_and_the_planets_sphere(tmp_path, nan_scene):
    want = raw_values(tmp_path, nan_scene)
    assert np.isnan(want).any() and not np.isnan(want).all()
    lo, hi = 0.0, 32.0
    for name, args in [("f.tif", []), ("u.tif", ["--uint16", "--range", f"{lo},{hi}"])]:
        path = tmp_path / name
        qxhost("render", nan_scene, "-o", path, *args)
        info = gdalinfo(path)
        band = info["bands"][0]
        wkt = info["coordinateSystem"]["wkt"]
        assert 'ELLIPSOID["Sphere of radius 1000 m",1000,0,' in wkt, wkt
        assert "WGS 84" not in wkt
        corners = info["cornerCoordinates"]
        assert corners["upperLeft"] == [-180.0, 90.0] and corners["lowerRight"] == [180.0, -90.0]
        with rasterio.open(path) as ds:
            assert ds.crs.is_geographic and ds.crs.to_epsg() is None
            assert tuple(ds.bounds) == (-180.0, -90.0, 180.0, 90.0)
            levels = ds.read(1)
            values = ds.read(1, masked=True)
            if name == "f.tif":
                assert band["type"] == "Float32" and band["noDataValue"] == "NaN"
                assert np.isnan(ds.nodata)
                np.testing.assert_array_equal(levels, want)  # NaN where NaN, else bit for bit
            else:
                step = (hi - lo) / 65534
                assert band["type"] == "UInt16" and band["noDataValue"] == 65535
                # gdalinfo prints 15 digits; the file (as rasterio reads it) holds the double.
                assert band["offset"] == lo and band["scale"] == pytest.approx(step, rel=1e-14)
                assert ds.nodata == 65535 and ds.scales == (step,) and ds.offsets == (lo,)
                assert ((levels == 65535) == np.isnan(want)).all()
                assert levels[~np.isnan(want)].max() < 65535
                # rasterio's masked real values: NaN masked, the rest within half a level.
                real = values.astype(np.float64) * ds.scales[0] + ds.offsets[0]
                assert (real.mask == np.isnan(want)).all()
                ok = ~np.isnan(want)
                assert np.abs(real.data[ok] - want[ok]).max() <= step / 2 + 1e-6


def test_colour_is_the_pngs_pixels_without_nodata(tmp_path):
    scene = EXAMPLES / "hex_planet.json"
    qxhost("render", scene, "-o", tmp_path / "c.tif", "--size", "96x48")
    qxhost("render", scene, "-o", tmp_path / "c.png", "--size", "96x48")
    from PIL import Image

    png = np.asarray(Image.open(tmp_path / "c.png").convert("RGB"))
    with rasterio.open(tmp_path / "c.tif") as ds:
        assert ds.count == 3 and ds.dtypes == ("uint8",) * 3 and ds.nodata is None
        np.testing.assert_array_equal(np.moveaxis(ds.read(), 0, -1), png)


def test_wgs84_only_when_asked_and_creation_options_passed_through(tmp_path, nan_scene):
    path = tmp_path / "w.tif"
    qxhost("render", nan_scene, "-o", path, "--crs", "EPSG:4326", "--co", "COMPRESS=ZSTD")
    info = gdalinfo(path)
    assert info["metadata"]["IMAGE_STRUCTURE"]["COMPRESSION"] == "ZSTD"
    with rasterio.open(path) as ds:
        assert ds.crs.to_epsg() == 4326
        np.testing.assert_array_equal(ds.read(1), raw_values(tmp_path, nan_scene))


def test_window_is_gdal_translates_cut_of_the_whole_map(tmp_path):
    scene = EXAMPLES / "heights.json"
    whole, window, cut = tmp_path / "whole.tif", tmp_path / "window.tif", tmp_path / "cut.tif"
    qxhost("render", scene, "-o", whole, "--size", "360x180")  # one pixel per degree
    qxhost("render", scene, "-o", window, "--size", "60x42", "--window", "-15,30,45,72")
    subprocess.run(
        ["gdal_translate", "-q", "-projwin", "-15", "72", "45", "30", whole, cut], check=True
    )
    with rasterio.open(window) as a, rasterio.open(cut) as b:
        assert a.transform == b.transform and a.shape == b.shape == (42, 60)
        np.testing.assert_array_equal(a.read(1), b.read(1))


def test_tiles_are_the_whole_maps_pixels_where_they_sit(tmp_path):
    scene = EXAMPLES / "heights.json"
    qxhost("render", scene, "-o", tmp_path / "whole.tif", "--size", "80x40")
    with rasterio.open(tmp_path / "whole.tif") as ds:
        whole, transform = ds.read(1), ds.transform
    for col, row in [(0, 0), (1, 0), (0, 1), (1, 1)]:
        path = tmp_path / f"t{col}{row}.tif"
        qxhost("render", scene, "-o", path, "--size", "80x40", "--tile", f"{col},{row},2,2")
        with rasterio.open(path) as ds:
            np.testing.assert_array_equal(
                ds.read(1), whole[row * 20 : (row + 1) * 20, col * 40 : (col + 1) * 40]
            )
            assert ds.transform.c == transform.c + col * 40 * transform.a
            assert ds.transform.f == transform.f + row * 20 * transform.e


def test_cloud_optimised_passes_gdals_validation_and_holds_the_same_values(tmp_path):
    from osgeo_utils.samples import validate_cloud_optimized_geotiff as cog

    scene = EXAMPLES / "heights.json"
    plain, opt = tmp_path / "plain.tif", tmp_path / "cog.tif"
    qxhost("render", scene, "-o", plain, "--size", "1024x512")
    out = qxhost("render", scene, "-o", opt, "--size", "1024x512", "--cog")
    assert "(cloud-optimised)" in out
    warnings, errors, _ = cog.validate(str(opt), full_check=True)
    assert errors == [] and warnings == []
    info = gdalinfo(opt)
    assert info["metadata"]["IMAGE_STRUCTURE"]["LAYOUT"] == "COG"
    overviews = [(o["size"][0], o["size"][1]) for o in info["bands"][0]["overviews"]]
    assert overviews == [(512, 256), (256, 128)]
    with rasterio.open(plain) as a, rasterio.open(opt) as b:
        np.testing.assert_array_equal(a.read(1), b.read(1))
        assert a.crs == b.crs and a.transform == b.transform and np.isnan(b.nodata)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["cog.tif", "plain.tif"]
