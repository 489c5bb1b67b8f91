"""Renders as xarray DataArrays, with coordinates and, for sphere maps, the planet's coordinate
reference system in the form rioxarray reads (a CF grid mapping), so that maps go on to
rioxarray, GIS files, plots and dask as they are.

    import qxfunctions, qxfunctions.xarray
    scene = qxfunctions.Scene.from_file("examples/heights.json")
    da = qxfunctions.xarray.render(scene, 1024, 512, type="double")
    da.sel(lat=45, lon=10, method="nearest")
    da.rio.crs          # with rioxarray: a sphere of the scene's planet radius

Sphere maps have dimensions (lat, lon) in degrees at the pixel centres, north first; plane
sections (y, x) in the extent's units, up first; cube maps (y, x) in pixels. A colour render has a
third dimension, band, of "red", "green" and "blue".
"""

import numpy as np
import xarray as xr

from . import _settings

__all__ = ["render", "dataarray", "planet_crs_wkt"]


def planet_crs_wkt(radius):
    """The geographic coordinate system on a sphere of the radius (metres), as WKT: what qxhost's
    GeoTIFFs carry for a planet that is not the Earth."""
    r = format(float(radius), ".17g")  # 1000, not 1000.0: as the GeoTIFFs name it
    return (f'GEOGCS["Sphere of radius {r} m",DATUM["Planet sphere {r} m",'
            f'SPHEROID["Sphere of radius {r} m",{r},0]],PRIMEM["Greenwich",0],'
            'UNIT["degree",0.0174532925199433,AUTHORITY["EPSG","9122"]],'
            'AXIS["Latitude",NORTH],AXIS["Longitude",EAST]]')


def _centres(start, stop, whole, first, count):
    """The centres of pixels first ... first + count - 1 of `whole` across start to stop."""
    step = (stop - start) / whole
    return start + (np.arange(first, first + count) + 0.5) * step


def render(scene, width=None, height=None, projection=None, threads=0, **settings):
    """scene.render(...) as a DataArray: the same values, with coordinates for the pixels (of a
    tile too: its own part of the whole image's), attributes naming the scene, projection, type,
    range and planet radius, and for sphere maps the CRS as a "spatial_ref" grid mapping."""
    values = scene.render(width, height, projection, threads=threads, **settings)
    return dataarray(scene, values, width, height, projection, **settings)


def dataarray(scene, values, width=None, height=None, projection=None, **settings):
    """Values of the shape scene.render gives for these settings (a numpy array, or a dask array
    such as qxfunctions.dask.render's, of any float type) as render's DataArray, without
    computing them: so a map of any size goes to xarray, and from there to zarr or NetCDF with
    its coordinates."""
    region = scene.region(width, height, projection, **settings)
    place = scene._scene._placement(_settings(width, height, projection, settings))
    kind = region["projection"]
    rows = (region["y"], region["height"])
    cols = (region["x"], region["width"])
    w, h = region["image_width"], region["image_height"]
    attrs = {"scene": scene.name, "projection": kind, "type": region["type"],
             "planet_radius": place["planet_radius"]}
    if region["range"] is not None:
        attrs["range"] = list(region["range"])
    coords = {}
    if kind == "sphere":
        lon0, lat0, lon1, lat1 = place["window"]
        dims = ["lat", "lon"]
        coords["lat"] = ("lat", _centres(lat1, lat0, h, *rows),
                         {"units": "degrees_north", "standard_name": "latitude"})
        coords["lon"] = ("lon", _centres(lon0, lon1, w, *cols),
                         {"units": "degrees_east", "standard_name": "longitude"})
        wkt = planet_crs_wkt(place["planet_radius"])
        coords["spatial_ref"] = ((), 0, {"crs_wkt": wkt, "spatial_ref": wkt,
                                         "grid_mapping_name": "latitude_longitude"})
        attrs["grid_mapping"] = "spatial_ref"
    elif kind == "plane":
        x0, y0, x1, y1 = place["extent"]
        dims = ["y", "x"]
        coords["y"] = ("y", _centres(y1, y0, h, *rows))
        coords["x"] = ("x", _centres(x0, x1, w, *cols))
        attrs["origin"] = list(place["origin"])
        attrs["axes"] = list(place["axes"])
    else:
        dims = ["y", "x"]
        coords["y"] = ("y", np.arange(rows[0], rows[0] + rows[1]))
        coords["x"] = ("x", np.arange(cols[0], cols[0] + cols[1]))
        attrs["cube"] = place["face"] or place["layout"]
    if region["channels"] > 1:
        dims.append("band")
        coords["band"] = ("band", np.array(["red", "green", "blue"]))
    if tuple(values.shape) != tuple(len(coords[d][1]) for d in dims):
        raise ValueError(f"values of shape {tuple(values.shape)} are not the render's "
                         f"{tuple(len(coords[d][1]) for d in dims)} for these settings")
    return xr.DataArray(values, dims=dims, coords=coords, attrs=attrs, name="value")
