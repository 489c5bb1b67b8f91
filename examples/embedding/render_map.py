"""Renders a scene's map as qxhost render does, into a numpy array, and saves it as a .npy file:
float64, (H, W) for a scene of type double, (H, W, 3) for colour.

    python3 render_map.py SCENE OUT.npy [WIDTH HEIGHT [COL ROW COLS ROWS]]
"""

import sys

import numpy as np

import qxfunctions


def main():
    scene = qxfunctions.Scene.from_file(sys.argv[1])
    size = [int(v) for v in sys.argv[3:5]] or [None, None]
    tile = tuple(int(v) for v in sys.argv[5:9]) or None
    image = scene.render(*size, tile=tile)  # the scene's own settings, on every core
    np.save(sys.argv[2], image)
    region = scene.region(*size, tile=tile)
    print(f"{sys.argv[2]}: {region['width']}x{region['height']} of "
          f"{region['image_width']}x{region['image_height']} {region['projection']}, "
          f"{region['type']}, values {np.nanmin(image)!r} to {np.nanmax(image)!r}")


if __name__ == "__main__":
    main()
