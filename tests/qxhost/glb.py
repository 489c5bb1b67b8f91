"""Reads the glTF binary files qxhost mesh writes, with nothing but the standard library and
numpy: the JSON chunk, the binary chunk and the accessors of the one mesh primitive."""
import json
import struct

import numpy as np

_TYPES = {5126: np.float32, 5125: np.uint32, 5123: np.uint16}
_WIDTH = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4}


def read_glb(path):
    """{"json": the document, "POSITION": (n, 3) array, ..., "indices": (m,) array}."""
    data = open(path, "rb").read()
    magic, version, length = struct.unpack_from("<4sII", data, 0)
    assert magic == b"glTF" and version == 2 and length == len(data), (magic, version, length)
    jlen, jtype = struct.unpack_from("<I4s", data, 12)
    assert jtype == b"JSON"
    doc = json.loads(data[20:20 + jlen])
    blen, btype = struct.unpack_from("<I4s", data, 20 + jlen)
    assert btype == b"BIN\0"
    binary = data[28 + jlen:28 + jlen + blen]

    def accessor(i):
        a = doc["accessors"][i]
        view = doc["bufferViews"][a["bufferView"]]
        start = view.get("byteOffset", 0) + a.get("byteOffset", 0)
        width = _WIDTH[a["type"]]
        arr = np.frombuffer(binary, _TYPES[a["componentType"]], a["count"] * width, start)
        return arr.reshape(-1, width) if width > 1 else arr

    prim = doc["meshes"][0]["primitives"][0]
    out = {"json": doc, "indices": accessor(prim["indices"])}
    for name, i in prim["attributes"].items():
        out[name] = accessor(i)
    return out
