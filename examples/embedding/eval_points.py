"""Evaluates a scene at random points on a planet of radius 6400 and prints the colours as
`qxhost eval --type color` prints them, one line a point.

    python3 eval_points.py SCENE [N]
"""

import sys

import numpy as np

import qxfunctions


def main():
    scene = qxfunctions.Scene.from_file(sys.argv[1])
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    directions = np.random.default_rng(0).normal(size=(n, 3))
    points = 6400.0 * directions / np.linalg.norm(directions, axis=1, keepdims=True)
    colours = scene.eval(points, type="color")  # (n, 3) float64, on every core
    for (x, y, z), (r, g, b) in zip(points, colours):
        print(f"{x!r} {y!r} {z!r} -> {r!r} {g!r} {b!r}")


if __name__ == "__main__":
    main()
