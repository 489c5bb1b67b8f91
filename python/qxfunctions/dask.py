"""Maps of any size as dask arrays: one chunk per tile of the image, each rendered where dask runs
it (threads, processes, or the workers of a dask.distributed cluster), so that a map far larger
than one memory can be computed and stored chunk by chunk.

    import qxfunctions, qxfunctions.dask

    scene = qxfunctions.Scene.from_file("examples/heights.json")
    heights = qxfunctions.dask.render(scene, width=65536, height=32768, chunks=4096)
    heights.to_zarr("heights.zarr")            # on the cluster of the current dask client

Each chunk is `scene.render(..., tile=(col, row, cols, rows))`, so the whole array equals the
single render of the whole image, byte for byte. A Scene pickles as its text; each worker process
loads the plug-in module once and each scene once (qxfunctions keeps both per process).
"""

import math
import os

import dask.array as da
from dask.base import tokenize

from . import Error

__all__ = ["render"]


def _pair(chunks):
    """(rows, cols) of a chunk from one number (square) or a pair (height, width)."""
    try:
        rows, cols = (chunks, chunks) if not hasattr(chunks, "__len__") else chunks
        rows, cols = int(rows), int(cols)
    except (TypeError, ValueError):
        raise Error(f"chunks is a number or a pair (height, width), not {chunks!r}") from None
    if rows < 1 or cols < 1:
        raise Error(f"chunks are at least 1 pixel, not {chunks!r}")
    return rows, cols


def _default_threads():
    """Render threads for one chunk: a dask.distributed worker's share of the machine's cores
    (cores / the worker's threads), else 1, as dask's own schedulers run a task per core."""
    try:
        from distributed import get_worker
        worker = get_worker()
    except (ImportError, ValueError):
        return 1
    cores = len(os.sched_getaffinity(0))
    state = getattr(worker, "state", worker)  # distributed moved nthreads there in 2022.8
    return max(1, cores // max(1, state.nthreads))


def _tile(scene, width, height, projection, settings, tile, threads):
    threads = _default_threads() if threads is None else threads
    return scene.render(width, height, projection, threads=threads, tile=tile, **settings)


# The most tiles a map is cut into: a dask graph of a million tasks takes gigabytes and minutes
# before the first tile is rendered.
MAX_TILES = 100_000


def render(scene, width=None, height=None, chunks=4096, projection=None, threads=None,
           max_tiles=MAX_TILES, **settings):
    """The image `scene.render(width, height, projection, **settings)` gives, as a lazy float64
    dask array of the same shape, (H, W) for double and (H, W, 3) for colour.

    chunks: the largest chunk's height and width in pixels (one number for both, or a pair).
    Each axis of S pixels is cut into n = ceil(S / c) tiles for a chunk side c, as qxhost's tile
    option cuts it: tile k spans floor(k * S / n) to floor((k + 1) * S / n), so every tile is
    floor(S / n) or ceil(S / n) pixels, never more than c, and all equal (a regular grid, as
    zarr stores need) when n divides S; they are c exactly when c divides S. For example,
    chunks=(77, 301) on 1536x768 gives 10 rows of tiles 76 or 77 high and 6 columns 256 wide.
    max_tiles: more tiles than this raise qxfunctions.Error before the graph is built (one task
    a tile). threads: per chunk; by default a distributed worker's share of its machine's cores,
    else 1 (the values are the same for any). Settings are those of Scene.render but tile, which
    this sets."""
    if "tile" in settings:
        raise Error("render makes its own tiles from chunks: give chunks, not tile")
    whole = scene.region(width, height, projection, **settings)  # checks every setting now
    width, height = whole["image_width"], whole["image_height"]
    chunk_rows, chunk_cols = _pair(chunks)
    rows, cols = -(-height // chunk_rows), -(-width // chunk_cols)
    if rows * cols > max_tiles:
        side = math.ceil(math.sqrt(width * height / max_tiles))
        while -(-height // side) * -(-width // side) > max_tiles:  # the ceilings add a few
            side += 1
        raise Error(f"chunks={chunks!r} cut the {width}x{height} image into {rows}x{cols} = "
                    f"{rows * cols} tiles, more than max_tiles={max_tiles} (one dask task a "
                    f"tile): give larger chunks, such as {side}, or a larger max_tiles")

    def edges(count, key):
        # The tiles' extents from the host itself, the one place their rule lives.
        return tuple(
            scene.region(width, height, projection,
                         tile=(k, 0, count, 1) if key == "width" else (0, k, 1, count),
                         **settings)[key]
            for k in range(count))

    chunk_shape = (edges(rows, "height"), edges(cols, "width"))
    if whole["channels"] > 1:
        chunk_shape += ((whole["channels"],),)
    name = "qxfunctions-render-" + tokenize(scene.text, scene.name, width, height, projection,
                                            settings, chunk_shape)
    extra = (0,) if whole["channels"] > 1 else ()
    graph = {
        (name, r, c) + extra: (_tile, scene, width, height, projection, settings,
                               (c, r, cols, rows), threads)
        for r in range(rows) for c in range(cols)
    }
    return da.Array(graph, name, chunk_shape, dtype="float64")
