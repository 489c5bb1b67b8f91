"""Renders a map of a scene into a zarr store chunk by chunk on a dask.distributed cluster: each
worker renders its tiles and writes them to the store itself, so the map is never in one memory.

    python3 dask_zarr.py SCENE OUT.zarr [--size 65536x32768] [--chunks 4096] [--type double]
                         [--workers 2] [--threads-per-worker 1] [--scheduler tcp://HOST:8786]

Without --scheduler it starts a local cluster of --workers processes; with it, it uses that
cluster, whose workers need the qxfunctions package (and dask, distributed, zarr) installed and
OUT.zarr on a file system they all share. The store is written as OUT.zarr.partial and renamed
when complete; its attributes hold the scene and the settings. Prints the wall time and the peak
memory (resident set) of each worker, sampled from the scheduler's worker metrics. The
local cluster's scheduler listens on a free port of its own (no fixed dashboard port).
"""

import argparse
import json
import shutil
import sys
import threading
import time
from pathlib import Path

import zarr
from distributed import Client, LocalCluster

import qxfunctions
import qxfunctions.dask


def size(text):
    try:
        width, height = (int(v) for v in text.split("x"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"a size is WIDTHxHEIGHT, such as 65536x32768, not "
                                         f"{text!r}") from None
    return width, height


def arguments(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("scene", help="the scene file")
    p.add_argument("out", help="the zarr store (a folder) to write")
    p.add_argument("--size", type=size, default=(65536, 32768), help="WIDTHxHEIGHT of the map")
    p.add_argument("--chunks", type=int, default=4096,
                   help="a chunk's side in pixels; a divisor of both sides gives zarr's regular "
                        "chunks (default 4096)")
    p.add_argument("--type", choices=("double", "color"), default="double")
    p.add_argument("--scheduler", help="a running cluster's scheduler, tcp://HOST:8786")
    p.add_argument("--workers", type=int, default=2, help="local cluster: worker processes")
    p.add_argument("--threads-per-worker", type=int, default=1,
                   help="local cluster: tasks each worker runs at once (each renders its tile on "
                        "the worker's share of the cores)")
    p.add_argument("--overwrite", action="store_true", help="replace OUT.zarr if it exists")
    return p.parse_args(argv)


class PeakMemory:
    """The largest resident set of each worker, from the metrics the workers send the scheduler
    with every heartbeat (about once a second)."""

    def __init__(self, client, every=0.5):
        self.client, self.every, self.peaks = client, every, {}
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.sample, daemon=True)
        self.thread.start()

    def sample(self):
        while True:
            for address, w in self.client.scheduler_info()["workers"].items():
                rss = w["metrics"]["memory"]
                self.peaks[address] = max(self.peaks.get(address, 0), rss)
            if self.done.wait(self.every):
                return

    def stop(self):
        self.done.set()
        self.thread.join()
        return self.peaks


def main(argv=None):
    args = arguments(argv)
    out = Path(args.out)
    partial = out.with_name(out.name + ".partial")
    if out.exists() and not args.overwrite:
        sys.exit(f"dask_zarr: {out}: exists already (give --overwrite to replace it)")
    scene = qxfunctions.Scene.from_file(args.scene)
    width, height = args.size
    image = qxfunctions.dask.render(scene, width=width, height=height, chunks=args.chunks,
                                    type=args.type)
    # Workers write their chunks at once, unlocked: each zarr chunk must be one tile exactly.
    if any(len(set(c)) > 1 for c in image.chunks):
        sys.exit(f"dask_zarr: --chunks {args.chunks} does not divide {width}x{height}: the tiles "
                 f"would be {image.chunks[0][0]} and {image.chunks[0][-1]} rows, "
                 f"{image.chunks[1][0]} and {image.chunks[1][-1]} columns, and zarr needs equal "
                 f"chunks (choose a divisor of both sides)")

    if args.scheduler:
        cluster, client = None, Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=args.threads_per_worker,
                               processes=True, dashboard_address=":0", silence_logs=40)
        client = Client(cluster)
    try:
        shutil.rmtree(partial, ignore_errors=True)
        memory = PeakMemory(client)
        start = time.monotonic()
        store = zarr.open_array(str(partial), mode="w", shape=image.shape,
                                chunks=tuple(c[0] for c in image.chunks), dtype=image.dtype)
        store.attrs.update({"scene": scene.text, "region": scene.region(width, height,
                                                                       type=args.type)})
        image.store(store, lock=False, compute=True)
        seconds = time.monotonic() - start
        peaks = memory.stop()
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    if out.exists():
        shutil.rmtree(out)
    partial.rename(out)
    print(json.dumps({"store": str(out), "shape": list(image.shape),
                      "chunks": [c[0] for c in image.chunks], "tiles": image.npartitions,
                      "seconds": round(seconds, 2),
                      "peak_worker_rss_bytes": sorted(peaks.values())}))


if __name__ == "__main__":
    main()
