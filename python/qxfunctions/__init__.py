"""The qxfunctions nodes from Python: the node catalogue, scenes and their evaluation.

    import numpy as np
    import qxfunctions

    scene = qxfunctions.Scene.from_file("examples/hex_planet.json")
    colours = scene.eval(np.array([[0.0, 0.0, 1000.0]]), type="color")   # shape (1, 3)

The plug-in module is loaded once per process, from $QX_PLUGIN or the one installed beside the
host library. Evaluation runs on every core with the GIL released; a scene may be evaluated from
many Python threads at once. Errors are raised as qxfunctions.Error (a ValueError) carrying
qxhost's one-line messages.
"""

import json

from ._qxfunctions import Error, catalog_json, module_path
from ._qxfunctions import Scene as _Scene

__all__ = ["Error", "Scene", "catalog", "catalog_json", "module_path", "OUTPUT_TYPES"]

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
    def from_file(cls, path):
        """Loads a scene file (the format of docs/qxhost.md)."""
        return cls(_Scene._from_file(str(path)))

    @classmethod
    def from_json(cls, scene, name="<string>"):
        """Loads a scene from its JSON text or from a dict of the same content."""
        if not isinstance(scene, (str, bytes)):
            scene = json.dumps(scene)
        elif isinstance(scene, bytes):
            scene = scene.decode("utf-8")
        return cls(_Scene._from_text(scene, name))

    @property
    def text(self):
        """The scene's JSON text, as loaded."""
        return self._scene.text

    @property
    def name(self):
        """The file the scene came from, or the name given to from_json."""
        return self._scene.name

    def eval(self, points, type="vec3"):
        """The output node at each point of an (N, 3) array: an (N,) float64 array for int and
        double, else (N, k) with k = 2, 3 or 4, the values `qxhost eval` prints."""
        return self._scene._eval(points, type)

    def __reduce__(self):
        return (_from_text, (self._scene.text, self._scene.name))

    def __repr__(self):
        return f"qxfunctions.Scene({self._scene.name!r})"


def _from_text(text, name):
    return Scene(_Scene._from_text(text, name))
