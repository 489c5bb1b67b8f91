"""qxfunctions.xarray and the package's version: renders as DataArrays whose values are
scene.render's, whose coordinates place every pixel (a tile's its own part of the whole map's)
and whose CRS rioxarray reads as the planet's sphere."""

import os
import re
from pathlib import Path

import numpy as np
import pytest

import qxfunctions
import qxfunctions.xarray as qxr
from qxhost_support import EXAMPLES, assert_same_bits

HEIGHTS = qxfunctions.Scene.from_file(EXAMPLES / "heights.json")


def test_sphere_map_has_its_coordinates_and_crs():
    da = qxr.render(HEIGHTS, 72, 36, type="double")
    assert_same_bits(da.values, HEIGHTS.render(72, 36, type="double"))
    assert da.dims == ("lat", "lon")
    assert da.lat.values[0] == 87.5 and da.lat.values[-1] == -87.5  # centres, north first
    assert da.lon.values[0] == -177.5 and da.lon.values[-1] == 177.5
    assert da.attrs["planet_radius"] == 1000 and da.attrs["projection"] == "sphere"
    rioxarray = pytest.importorskip("rioxarray")
    crs = da.rio.crs
    assert crs.is_geographic
    assert crs.to_dict().get("R", crs.to_dict().get("a")) == 1000  # the planet, not WGS 84
    assert crs.to_epsg() != 4326 and rioxarray  # keep the import


def test_a_tile_is_its_part_of_the_whole_map():
    whole = qxr.render(HEIGHTS, 60, 30, type="double", window=(-30, -10, 30, 20))
    tile = qxr.render(HEIGHTS, 60, 30, type="double", window=(-30, -10, 30, 20),
                      tile=(1, 0, 2, 3))
    part = whole.sel(lat=tile.lat, lon=tile.lon)
    assert tile.shape == (10, 30) and part.shape == tile.shape
    assert_same_bits(tile.values, part.values)
    assert (whole.lon.values[30:] == tile.lon.values).all()


def test_plane_and_colour_renders():
    scene = qxfunctions.Scene.from_file(EXAMPLES / "hex_plane.json")
    da = scene.render(20, 10, projection="plane", extent=(-4, -1, 6, 4), xarray=True)
    assert da.dims == ("y", "x", "band") and list(da.band.values) == ["red", "green", "blue"]
    assert da.x.values[0] == -3.75 and da.y.values[0] == 3.75
    assert "grid_mapping" not in da.attrs


def test_version_is_the_projects():
    top = Path(os.environ["QX_SOURCE_DIR"]) / "CMakeLists.txt"
    version = re.search(r"project\(qxfunctions VERSION ([0-9.]+)", top.read_text()).group(1)
    assert qxfunctions.__version__ == version
