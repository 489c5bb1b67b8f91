"""A raw heightmap read as a game engine's importer or a numpy user reads it: its values are the
16-bit PNG's of the same image, and the JSON file beside it says how to read it."""

import json
import os
import struct
import subprocess
import zlib

import numpy as np
import pytest

WRITER = os.environ.get("QX_WRITE_IMAGE", "")


def read_png16(path):
    """The grey samples of a 16-bit grey PNG, through zlib and the five row filters."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, texts = 8, b"", {}
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        kind = data[pos + 4 : pos + 8]
        body = data[pos + 8 : pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (16, 0, 0)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"tEXt":
            key, _, value = body.partition(b"\0")
            texts[key.decode()] = value.decode()
        pos += 12 + length
    raw = zlib.decompress(idat)  # checks the stream's Adler-32
    bpp, stride = 2, 2 * width
    rows, prev = [], np.zeros(stride, dtype=np.int64)
    for y in range(height):
        line = raw[y * (stride + 1) : (y + 1) * (stride + 1)]
        kind = line[0]
        cur = np.frombuffer(line[1:], dtype=np.uint8).astype(np.int64)
        if kind == 1:  # each byte plus the one bpp before it, already reconstructed
            cur = np.cumsum(cur.reshape(-1, bpp), axis=0).reshape(-1) & 0xFF
        elif kind == 2:
            cur = (cur + prev) & 0xFF
        elif kind in (3, 4):
            for i in range(stride):
                a = int(cur[i - bpp]) if i >= bpp else 0
                b = int(prev[i])
                c = int(prev[i - bpp]) if i >= bpp else 0
                if kind == 3:
                    pred = (a + b) // 2
                else:
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
                cur[i] = (cur[i] + pred) & 0xFF
        else:
            assert kind == 0, f"row filter {kind}"
        rows.append(cur.astype(np.uint8).tobytes())
        prev = cur
    grey = np.frombuffer(b"".join(rows), dtype=">u2").reshape(height, width)
    return grey, texts


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    if not WRITER:
        pytest.skip("QX_WRITE_IMAGE is not set (run through ctest)")
    d = tmp_path_factory.mktemp("raw")
    names = [str(d / n) for n in ("map.png", "map.r16", "map.r32")]
    subprocess.run([WRITER, "--size", "1001x700", *names], check=True)
    return d


def test_r16_reads_back_to_the_16_bit_png(files):
    png, texts = read_png16(files / "map.png")
    r16 = np.fromfile(files / "map.r16", dtype="<u2")
    assert r16.size == 1001 * 700
    r16 = r16.reshape(700, 1001)  # row-major from the top row
    assert np.array_equal(r16, png)
    assert png.min() == 0 and png.max() == 65535  # the whole range is used
    sidecar = json.loads((files / "map.r16.json").read_text())
    assert sidecar["range"] == [0, 1]
    assert texts["qxhost.range"] == "0 1"
    assert (sidecar["width"], sidecar["height"], sidecar["channels"]) == (1001, 700, "grey")
    assert (sidecar["sample"], sidecar["byteOrder"], sidecar["rowOrder"]) == (
        "uint16",
        "little-endian",
        "top row first",
    )


def test_r32_holds_the_values_themselves(files):
    # qx_write_image's pixel (x, y) is ((y * width + x) * 7919 + y) % 1000 / 999.
    y, x = np.mgrid[0:700, 0:1001].astype(np.int64)
    values = ((y * 1001 + x) * 7919 + y) % 1000 / 999
    r32 = np.fromfile(files / "map.r32", dtype="<f4").reshape(700, 1001)
    assert np.array_equal(r32, values.astype(np.float32))
    r16 = np.fromfile(files / "map.r16", dtype="<u2").reshape(700, 1001)
    assert np.array_equal(r16, np.floor(values * 65535 + 0.5).astype(np.uint16))
    sidecar = json.loads((files / "map.r32.json").read_text())
    assert (sidecar["format"], sidecar["sample"], sidecar["range"]) == ("r32", "float32", [0, 1])
