"""Renders a map of a scene into a zarr store chunk by chunk on a dask.distributed cluster: each
worker renders its tiles and writes them to the store itself, so the map is never in one memory.

    python3 dask_zarr.py SCENE OUT.zarr [--size 65536x32768] [--chunks 4096] [--type double]
                         [--dtype float64|float32]
                         [--workers 2] [--threads-per-worker 1] [--listen 127.0.0.1]
                         [--scheduler tcp://HOST:8786]

Without --scheduler it starts a local cluster of --workers processes; with it, it uses that
cluster, whose workers need the qxfunctions package (and dask, distributed, zarr) installed and
OUT.zarr on a file system they all share. The store is written as OUT.zarr.partial and renamed
when complete (with --overwrite, the old store is renamed aside first and deleted last). It is
an xarray dataset (xarray.open_zarr reads it): the map as "value" (float64, or float32 with
--dtype float32) with its dimensions and coordinates (lat and lon in degrees for a sphere map,
y and x for a plane, band for colour), the planet's coordinate system as "spatial_ref", and the
scene, its settings and the planet radius as attributes. Prints the wall time and the peak
memory (resident set) of each worker, sampled from the scheduler's worker metrics. The local
cluster's scheduler, dashboard and workers listen on free ports of --listen's interface only:
127.0.0.1, this machine alone, unless told otherwise (anyone who reaches a scheduler can run
code on its workers).
"""

import argparse
import json
import os
import shutil
import sys
import threading
import time
from pathlib import Path

from distributed import Client, LocalCluster

import qxfunctions
import qxfunctions.dask
import qxfunctions.xarray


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
    p.add_argument("--dtype", choices=("float64", "float32"), default="float64",
                   help="the stored values: float64 as rendered (default), or float32, half the "
                        "size")
    p.add_argument("--scheduler", help="a running cluster's scheduler, tcp://HOST:8786")
    p.add_argument("--workers", type=int, default=2, help="local cluster: worker processes")
    p.add_argument("--threads-per-worker", type=int, default=1,
                   help="local cluster: tasks each worker runs at once (each renders its tile on "
                        "the worker's share of the cores)")
    p.add_argument("--listen", default="127.0.0.1",
                   help="local cluster: the address its scheduler, dashboard and workers listen "
                        "on (default 127.0.0.1, this machine only; 0.0.0.0 opens them to every "
                        "network the machine is on)")
    p.add_argument("--overwrite", action="store_true",
                   help="replace OUT.zarr if it exists (swapped in whole once the new store is "
                        "complete)")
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


def sides(chunks):
    """A chunk axis's sizes for messages: "64", or "20 or 21"."""
    return " or ".join(str(n) for n in sorted(set(chunks)))


def prepare(args):
    """The scene and its map as a lazy dask array, checked before any cluster is started."""
    scene = qxfunctions.Scene.from_file(args.scene)
    width, height = args.size
    image = qxfunctions.dask.render(scene, width=width, height=height, chunks=args.chunks,
                                    type=args.type)
    # Workers write their chunks at once, unlocked: each zarr chunk must be one tile exactly.
    if any(len(set(c)) > 1 for c in image.chunks):
        raise ValueError(f"--chunks {args.chunks} does not divide {width}x{height}: the tiles "
                         f"would be {sides(image.chunks[1])} pixels wide and "
                         f"{sides(image.chunks[0])} high, and zarr needs equal chunks (give a "
                         f"divisor of both sides)")
    return scene, image


def write(args, client, scene, image):
    """Renders the map into OUT.zarr.partial on the client's cluster, then renames it to OUT.zarr;
    returns the report."""
    width, height = args.size
    partial = args.out.with_name(args.out.name + ".partial")
    shutil.rmtree(partial, ignore_errors=True)
    memory = PeakMemory(client)
    start = time.monotonic()
    try:
        values = qxfunctions.xarray.dataarray(scene, image.astype(args.dtype), width, height,
                                              type=args.type)
        dataset = values.to_dataset()
        dataset.attrs.update({"scene": scene.text, "scene_file": scene.name,
                              "region": scene.region(width, height, type=args.type),
                              **{k: v for k, v in values.attrs.items() if k != "scene"}})
        # Each worker writes its own tiles: one zarr chunk is one tile exactly.
        dataset.to_zarr(str(partial), mode="w", compute=True, consolidated=True)
    except BaseException:
        shutil.rmtree(partial, ignore_errors=True)  # a store half written is no store
        raise
    finally:
        peaks = memory.stop()
    seconds = time.monotonic() - start
    swap_in(partial, args.out)
    return {"store": str(args.out), "shape": list(image.shape),
            "chunks": [c[0] for c in image.chunks], "tiles": image.npartitions,
            "seconds": round(seconds, 2), "peak_worker_rss_bytes": sorted(peaks.values())}


def local_cluster(args):
    """A cluster of --workers processes on this machine whose every server (the scheduler, its
    dashboard, each worker and its nanny) listens on --listen only, each on a free port."""
    host = args.listen
    port0 = f"[{host}]:0" if ":" in host else f"{host}:0"  # an IPv6 address in brackets
    return LocalCluster(n_workers=args.workers, threads_per_worker=args.threads_per_worker,
                        processes=True, host=host, dashboard_address=port0,
                        worker_dashboard_address=port0, silence_logs=40)


def swap_in(partial, out):
    """Puts the complete store at `partial` in place of `out`, by renames alone: the old store is
    renamed aside to OUT.zarr.old, the new one renamed in, and only then the old one deleted. A
    reader that opens `out` finds the old store whole or the new one whole, or for the moment
    between the renames no store (an error, never a store with chunks missing, which zarr would
    read as zeros). Interrupted at any step, the next run completes it."""
    old = out.with_name(out.name + ".old")
    if os.path.lexists(out):
        if os.path.lexists(old):  # left by a run stopped after its renames: `out` is newer
            shutil.rmtree(old)
        os.rename(out, old)
    os.rename(partial, out)
    shutil.rmtree(old, ignore_errors=True)


def main(argv=None):
    args = arguments(argv)
    args.out = Path(args.out)
    if args.out.exists() and not args.overwrite:
        sys.exit(f"dask_zarr: {args.out}: exists already (give --overwrite to replace it)")
    cluster = None
    try:
        scene, image = prepare(args)
        if args.scheduler:
            client = Client(args.scheduler, timeout=30)
        else:
            cluster = local_cluster(args)
            client = Client(cluster)
        with client:
            report = write(args, client, scene, image)
    except (qxfunctions.Error, ValueError) as e:
        sys.exit(f"dask_zarr: {e}")
    except OSError as e:  # the scheduler cannot be reached, the store cannot be written
        sys.exit(f"dask_zarr: {args.scheduler or 'the local cluster'}: {e}")
    finally:
        if cluster is not None:
            cluster.close()
    print(json.dumps(report))


if __name__ == "__main__":
    main()
