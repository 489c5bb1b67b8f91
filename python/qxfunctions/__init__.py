"""The qxfunctions nodes from Python: the node catalogue, scenes and their evaluation.

    import numpy as np
    import qxfunctions

    scene = qxfunctions.Scene.from_file("examples/hex_planet.json")
    colours = scene.eval(np.array([[0.0, 0.0, 1000.0]]), type="color")   # shape (1, 3)
    image = scene.render(1024, 512, window=(-15, 30, 45, 72))           # shape (512, 1024, 3)

The plug-in module is loaded once per process, from $QX_PLUGIN or the one installed beside the
host library. Evaluation and rendering run on every core with the GIL released; a scene may be
evaluated and rendered from many Python threads at once. Errors are raised as qxfunctions.Error
(a ValueError) carrying qxhost's one-line messages. qxfunctions.dask makes dask arrays of maps of
any size.
"""

import functools
import json
import operator
import warnings

import numpy

from ._qxfunctions import Error, catalog_json, module_path
from ._qxfunctions import Scene as _Scene
from ._version import __version__

__all__ = ["Error", "Scene", "catalog", "catalog_json", "module_path", "OUTPUT_TYPES",
           "MAX_COST", "MAX_LOOP", "__version__"]

# What a sample may cost and a connected loop count may run by default: qxhost's (docs/qxhost.md).
MAX_COST = 1e7
MAX_LOOP = 10000

# The output types scene.eval takes, qxhost's names.
OUTPUT_TYPES = ("int", "double", "vec2", "vec3", "vec4", "quat", "color", "colora")


def catalog():
    """Every node type as a dict: names, type id, category, summary, outputs, parameters (with
    their defaults, ranges and descriptions), curves, gradients and notes, as
    `qxhost info --json` describes them (docs/catalogue.md)."""
    return json.loads(catalog_json())["nodes"]


class Scene:
    """A loaded scene: a graph of nodes and its output node. Immutable; pickles as its text."""

    __slots__ = ("_scene",)

    def __init__(self, scene):
        if not isinstance(scene, _Scene):
            raise TypeError("use Scene.from_file or Scene.from_json")
        self._scene = scene

    @classmethod
    def from_file(cls, path, max_cost=MAX_COST, max_loop=MAX_LOOP):
        """Loads a scene file (the format of docs/qxhost.md). A scene whose sample costs more
        than max_cost node evaluations is refused, one above a hundredth of it warned of
        (RuntimeWarning); a connected loop count runs at most max_loop steps per sample, as
        qxhost's --max-cost and --max-loop say."""
        return cls._loaded(_Scene._from_file(str(path), max_cost, max_loop))

    @classmethod
    def from_json(cls, scene, name="<string>", max_cost=MAX_COST, max_loop=MAX_LOOP):
        """Loads a scene from its JSON text or from a dict of the same content; max_cost and
        max_loop as for from_file."""
        if not isinstance(scene, (str, bytes)):
            scene = json.dumps(scene)
        elif isinstance(scene, bytes):
            scene = scene.decode("utf-8")
        return cls._loaded(_Scene._from_text(scene, name, max_cost, max_loop))

    @classmethod
    def _loaded(cls, scene):
        for w in scene.warnings:
            warnings.warn(w, RuntimeWarning, stacklevel=3)
        return cls(scene)

    @property
    def warnings(self):
        """What the scene loaded with but deserves a word, one line each (qxhost's warnings)."""
        return tuple(self._scene.warnings)

    @property
    def text(self):
        """The scene's JSON text, as loaded."""
        return self._scene.text

    @property
    def name(self):
        """The file the scene came from, or the name given to from_json."""
        return self._scene.name

    def eval(self, points, type="vec3", evaluator="batched"):
        """The output node at each point of an (N, 3) array: an (N,) float64 array for int and
        double, else (N, k) with k = 2, 3 or 4, the values `qxhost eval` prints. evaluator:
        "batched" (each node over blocks of samples) or "per-sample" (each sample through the
        module's Eval); the same values bit for bit. Ctrl-C stops it within moments
        (KeyboardInterrupt); an array too large to copy raises MemoryError."""
        # Copied here, when it must be (another layout or type), so that a copy that does not
        # fit raises numpy's MemoryError; the extension then takes the array as it is.
        return self._scene._eval(numpy.asarray(points, dtype=numpy.float64, order="C"), type,
                                 evaluator)

    def region(self, width=None, height=None, projection=None, **settings):
        """What render gives for these settings, as a dict: x, y, width, height (the rectangle
        of the whole image it covers, from the top left), channels (3 colour, 1 double),
        image_width, image_height, projection, type and range (None unless set)."""
        return self._scene._region(_settings(width, height, projection, settings))

    def render(self, width=None, height=None, projection=None, threads=0, xarray=False,
               **settings):
        """Renders the scene as `qxhost render` does and returns the values before they are
        converted for a file: float64, (H, W) for type "double", (H, W, 3) for "color".

        The settings are qxhost render's: width and height of the whole image, projection
        ("sphere", "plane" or "cube"), window=(lon0, lat0, lon1, lat1) for sphere,
        extent=(x0, y0, x1, y1), origin=(x, y, z) and axes=(ux, uy, uz, vx, vy, vz) for plane,
        face ("+x" ... "-z") or layout ("cross", "strip") for cube, tile=(col, row, cols, rows)
        for one tile of a grid over the whole image (the same values as those pixels of the whole
        image), samples (N x N per pixel), type ("color" or "double"), range=(lo, hi) and
        evaluator ("batched" or "per-sample", the same values either way). Each
        one left out comes from the scene's "render" object, else qxhost's default. threads: 0
        uses every core, else up to 4096; the values are the same for any number. Ctrl-C stops
        it within moments (KeyboardInterrupt). xarray=True returns an xarray.DataArray with
        coordinates and the planet's CRS (qxfunctions.xarray.render)."""
        if xarray:
            from . import xarray as _xarray
            return _xarray.render(self, width, height, projection, threads=threads, **settings)
        threads = operator.index(threads)
        if not 0 <= threads <= _MAX_THREADS:
            raise Error(f"threads is 0 (every core) or a whole number up to {_MAX_THREADS}, "
                        f"not {threads}")
        return self._scene._render(_settings(width, height, projection, settings), threads)

    def __reduce__(self):
        s = self._scene
        return (_from_text, (s.text, s.name, s.max_cost, s.max_loop))

    def __repr__(self):
        return f"qxfunctions.Scene({self._scene.name!r})"


# A pickled scene is loaded once per process however many copies arrive (the tasks of a dask
# cluster each carry one): scenes are immutable, so one serves them all.
@functools.lru_cache(maxsize=16)
def _from_text(text, name, max_cost=None, max_loop=None):
    return Scene(
        _Scene._from_text(
            text,
            name,
            MAX_COST if max_cost is None else max_cost,
            MAX_LOOP if max_loop is None else max_loop,
        )
    )


_MAX_THREADS = 4096  # qxhost's --threads


def _whole(value):
    """A whole number as the extension takes it, a C int: one beyond that range becomes the
    nearest end of it, which the host refuses with the message it gives the number itself (its
    messages about sizes, tiles and samples name the range, not the number)."""
    return min(max(operator.index(value), -2**31), 2**31 - 1)


# The render settings that take numbers: how many, of what kind, and what they are, for messages.
_NUMBERS = {
    "window": (4, float, "numbers", "lon0, lat0, lon1, lat1"),
    "extent": (4, float, "numbers", "x0, y0, x1, y1"),
    "origin": (3, float, "numbers", "x, y, z"),
    "axes": (6, float, "numbers", "ux, uy, uz, vx, vy, vz"),
    "tile": (4, _whole, "whole numbers", "col, row, cols, rows"),
    "range": (2, float, "numbers", "lo, hi"),
}
# The render settings that take a name, each with an example for messages.
_NAMES = {
    "projection": "sphere",
    "face": "+x",
    "layout": "cross",
    "type": "double",
    "evaluator": "per-sample",
}


def _settings(width, height, projection, given):
    """The keyword arguments of render as the extension takes them, each checked for its type
    and length; the values themselves are checked by the host, with qxhost's messages."""
    settings = {}
    if (width is None) != (height is None):
        raise Error("give both width and height, or neither for the scene's own size")
    if width is not None:
        settings["size"] = (_whole(width), _whole(height))
    given = dict(given, projection=projection)
    for key, value in given.items():
        if value is None:
            continue
        if key in _NUMBERS:
            n, kind, numbers, what = _NUMBERS[key]
            try:
                values = tuple(kind(v) for v in value)
            except (TypeError, ValueError):
                values = ()
            if len(values) != n:
                raise Error(f"{key} is {n} {numbers} ({what}), not {value!r}")
            settings[key] = values
        elif key in _NAMES:
            if not isinstance(value, str):
                raise TypeError(f"{key} is a name such as {_NAMES[key]!r}, not {value!r}")
            settings[key] = value
        elif key == "samples":
            settings[key] = _whole(value)
        else:
            raise TypeError(f"render takes no setting {key!r}")
    return settings
