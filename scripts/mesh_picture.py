#!/usr/bin/env python3
"""A picture of a mesh that qxhost mesh wrote, for the docs: the triangles seen from a direction,
flat-shaded by their vertex normals and colours under one light, drawn back to front.

    mesh_picture.py MESH.glb OUT.png [--size 384] [--view X,Y,Z]
"""
import argparse
import pathlib
import sys

import numpy as np
from PIL import Image, ImageDraw

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "qxhost"))
from glb import read_glb  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("mesh")
    ap.add_argument("out")
    ap.add_argument("--size", type=int, default=384)
    ap.add_argument("--view", default="1,-2.2,1.1", help="the direction the eye looks from")
    args = ap.parse_args()
    g = read_glb(args.mesh)
    pos, nrm = g["POSITION"].astype(np.float64), g["NORMAL"].astype(np.float64)
    col = g.get("COLOR_0")
    col = np.full_like(pos, 0.7) if col is None else col.astype(np.float64)
    tri = g["indices"].reshape(-1, 3)

    eye = np.array([float(v) for v in args.view.split(",")])
    eye /= np.linalg.norm(eye)
    right = np.cross([0, 0, 1.0], eye)
    right /= np.linalg.norm(right)
    up = np.cross(eye, right)
    light = eye + 0.6 * right + 0.8 * up
    light /= np.linalg.norm(light)

    extent = np.abs(pos).max() * 1.08
    half = args.size / 2
    sx = half + pos @ right / extent * half
    sy = half - pos @ up / extent * half
    centre = pos[tri].mean(axis=1)
    facing = np.einsum("ij,j->i", nrm[tri].mean(axis=1), eye) > 0
    shade = np.clip(np.einsum("ij,j->i", nrm[tri].mean(axis=1), light), 0, 1) * 0.85 + 0.15
    # linear colours back to the sRGB a picture holds
    srgb = np.where(col <= 0.0031308, col * 12.92, 1.055 * np.power(col, 1 / 2.4) - 0.055)
    rgb = np.clip(srgb[tri].mean(axis=1) * shade[:, None] * 255, 0, 255).astype(int)

    img = Image.new("RGB", (args.size, args.size), (18, 20, 28))
    draw = ImageDraw.Draw(img)
    order = np.argsort(centre @ eye)
    for t in order:
        if not facing[t]:
            continue
        a, b, c = tri[t]
        draw.polygon([(sx[a], sy[a]), (sx[b], sy[b]), (sx[c], sy[c])], fill=tuple(rgb[t]))
    img.save(args.out)


if __name__ == "__main__":
    main()
