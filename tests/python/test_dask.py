"""qxfunctions.dask.render on a dask.distributed LocalCluster of two worker processes equals the
single-process scene.render byte for byte; the array is lazy, its chunks are qxhost's tiles, and
each worker loads a scene once however many of its tiles it renders; the zarr example runs. Every
cluster listens on loopback only."""

import importlib.util
import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import dask
import numpy as np
import psutil
import pytest
import xarray
import zarr
from distributed import Client, LocalCluster

import qxfunctions
import qxfunctions.dask
from qxhost_support import EXAMPLES


# The scheduler, its dashboard, the workers and their nannies on loopback, each on a free port.
LOOPBACK = {"host": "127.0.0.1", "dashboard_address": "127.0.0.1:0",
            "worker_dashboard_address": "127.0.0.1:0"}


@pytest.fixture(scope="module")
def client():
    with LocalCluster(n_workers=2, processes=True, threads_per_worker=1, silence_logs=40,
                      **LOOPBACK) as cluster, Client(cluster, set_as_default=False) as c:
        yield c


def listening(client):
    """The addresses on which the cluster's processes listen: this one (the scheduler's), each
    worker's and each nanny's (the worker's parent)."""
    client.wait_for_workers(2, timeout=60)
    pids = {os.getpid()}
    for worker, parent in client.run(lambda: (os.getpid(), os.getppid())).values():
        pids |= {worker, parent}
    return {(c.laddr.ip, c.laddr.port) for pid in pids
            for c in psutil.Process(pid).connections(kind="inet")
            if c.status == psutil.CONN_LISTEN}


def assert_loopback(addresses):
    assert len(addresses) >= 4, addresses  # a scheduler, its dashboard, two workers at least
    assert all(ip in ("127.0.0.1", "::1") for ip, _ in addresses), addresses


def test_the_cluster_listens_on_loopback_only(client):
    assert_loopback(listening(client))


@pytest.mark.parametrize("scene_file, kwargs", [
    ("heights.json", {"type": "double"}),
    ("hex_planet.json", {"type": "color"}),
    ("twister.json", {"projection": "plane", "samples": 2}),
], ids=["double", "color", "plane"])
def test_cluster_equals_the_single_render(client, scene_file, kwargs):
    scene = qxfunctions.Scene.from_file(EXAMPLES / scene_file)
    array = qxfunctions.dask.render(scene, width=256, height=128, chunks=64, **kwargs)
    channels = () if kwargs.get("type") == "double" else (3,)
    assert array.shape == (128, 256) + channels and array.dtype == np.float64
    assert array.chunks[:2] == ((64, 64), (64,) * 4)
    got = client.compute(array).result()
    assert got.tobytes() == scene.render(256, 128, **kwargs).tobytes()


def test_each_worker_loads_the_scene_once(client):
    client.run(qxfunctions._from_text.cache_clear)
    scene = qxfunctions.Scene.from_file(EXAMPLES / "ice_moon.json")
    client.compute(qxfunctions.dask.render(scene, width=128, height=64, chunks=16)).result()
    loads = client.run(lambda: qxfunctions._from_text.cache_info().misses)
    assert len(loads) == 2 and all(n <= 1 for n in loads.values()), loads
    assert sum(loads.values()) >= 1


def test_uneven_chunks_are_the_tile_grid():
    """101 pixels in chunks of 25: five tiles at floor(k * 101 / 5), 20 or 21 wide; computed by
    dask's own threads here."""
    scene = qxfunctions.Scene.from_file(EXAMPLES / "biomes.json")
    array = qxfunctions.dask.render(scene, width=101, height=30, chunks=(16, 25))
    assert array.chunks == ((15, 15), (20, 20, 20, 20, 21), (3,))
    with dask.config.set(scheduler="threads"):
        assert array.compute().tobytes() == scene.render(101, 30).tobytes()


def test_chunks_follow_the_documented_rule():
    """The docstring's example, read from it, is what render makes; every tile is at most the
    chunk asked for, and chunks dividing the image are kept exactly."""
    doc = " ".join(qxfunctions.dask.render.__doc__.split())
    m = re.search(r"chunks=\((\d+), (\d+)\) on (\d+)x(\d+) gives (\d+) rows of tiles (\d+) or "
                  r"(\d+) high and (\d+) columns (\d+) wide", doc)
    assert m, doc
    chunk_h, chunk_w, width, height, rows, low, high, cols, wide = map(int, m.groups())
    scene = qxfunctions.Scene.from_file(EXAMPLES / "biomes.json")
    array = qxfunctions.dask.render(scene, width, height, chunks=(chunk_h, chunk_w))
    assert len(array.chunks[0]) == rows and set(array.chunks[0]) == {low, high}
    assert array.chunks[1] == (wide,) * cols
    for size, chunk in [(1536, 301), (768, 77), (101, 25), (1000, 1000), (7, 3), (4096, 256)]:
        n = -(-size // chunk)
        want = tuple((k + 1) * size // n - k * size // n for k in range(n))
        got = qxfunctions.dask.render(scene, size, 4, chunks=(4, chunk)).chunks[1]
        assert got == want and max(got) <= chunk, (size, chunk)
        assert size % chunk or got == (chunk,) * n


def test_too_many_tiles_are_refused_before_the_graph_is_built():
    """Chunks of 64 on a 65536x32768 map would be half a million tasks: refused at once, with
    a chunk size that fits. (The graph used to be built first: gigabytes, then MemoryError.)"""
    scene = qxfunctions.Scene.from_file(EXAMPLES / "heights.json")
    with pytest.raises(qxfunctions.Error) as err:
        qxfunctions.dask.render(scene, width=65536, height=32768, chunks=64)
    assert str(err.value) == (
        "chunks=64 cut the 65536x32768 image into 512x1024 = 524288 tiles, more than "
        "max_tiles=100000 (one dask task a tile): give larger chunks, such as 147, or a larger "
        "max_tiles")
    assert qxfunctions.dask.render(scene, width=65536, height=32768, chunks=147).npartitions \
        <= 100_000
    small = qxfunctions.dask.render(scene, width=64, height=32, chunks=8, max_tiles=32)
    assert small.npartitions == 32
    with pytest.raises(qxfunctions.Error, match="more than max_tiles=31"):
        qxfunctions.dask.render(scene, width=64, height=32, chunks=8, max_tiles=31)


def test_a_planet_map_stays_lazy_and_parts_render_alone():
    scene = qxfunctions.Scene.from_file(EXAMPLES / "heights.json")
    array = qxfunctions.dask.render(scene, width=65536, height=32768, chunks=1024)
    assert array.shape == (32768, 65536) and array.numblocks == (32, 64)
    corner = array[1024:1028, 2048:2056].compute(scheduler="sync")
    whole_tile = scene.render(65536, 32768, tile=(2, 1, 64, 32))
    assert corner.tobytes() == np.ascontiguousarray(whole_tile[:4, :8]).tobytes()


def test_settings_are_checked_when_the_array_is_made():
    scene = qxfunctions.Scene.from_file(EXAMPLES / "biomes.json")
    with pytest.raises(qxfunctions.Error, match="--window: the window must be finite"):
        qxfunctions.dask.render(scene, width=64, height=32, window=(0, 0, float("nan"), 1))
    with pytest.raises(ValueError, match="give chunks, not tile"):
        qxfunctions.dask.render(scene, width=64, height=32, tile=(0, 0, 2, 2))
    with pytest.raises(ValueError, match="chunks are at least 1 pixel"):
        qxfunctions.dask.render(scene, width=64, height=32, chunks=0)


EXAMPLE = EXAMPLES / "embedding" / "dask_zarr.py"


def run_example(*args):
    return subprocess.run([sys.executable, str(EXAMPLE), *map(str, args)], capture_output=True,
                          text=True, timeout=120)


def test_zarr_example_writes_the_map_chunk_by_chunk(tmp_path):
    """The example at a small size on its own local cluster: the store is an xarray dataset
    whose values equal the single render, with its coordinates and the planet's CRS; a second
    run refuses to replace it unless told to."""
    scene_file = EXAMPLES / "heights.json"
    out = tmp_path / "map.zarr"
    run = run_example(scene_file, out, "--size", "256x128", "--chunks", "64", "--workers", "2")
    assert run.returncode == 0, run.stderr
    report = json.loads(run.stdout)
    assert report["tiles"] == 8 and len(report["peak_worker_rss_bytes"]) == 2
    ds = xarray.open_zarr(str(out))
    stored = ds["value"]
    assert stored.dims == ("lat", "lon") and stored.encoding["chunks"] == (64, 64)
    scene = qxfunctions.Scene.from_file(scene_file)
    assert stored.values.tobytes() == scene.render(256, 128, type="double").tobytes()
    assert ds.lat.values[0] == 90 - 180 / 256 and ds.lon.values[0] == -180 + 360 / 512
    assert ds.attrs["scene"] == scene.text and ds.attrs["planet_radius"] == 1000
    assert "Sphere of radius 1000 m" in ds["spatial_ref"].attrs["crs_wkt"]
    assert not (tmp_path / "map.zarr.partial").exists()
    again = run_example(scene_file, out, "--size", "256x128")
    assert again.returncode != 0 and "give --overwrite" in again.stderr


def test_zarr_example_stores_float32_and_colour(tmp_path):
    scene_file = EXAMPLES / "hex_planet.json"
    out = tmp_path / "c.zarr"
    run = run_example(scene_file, out, "--size", "64x32", "--chunks", "32", "--workers", "1",
                      "--type", "color", "--dtype", "float32")
    assert run.returncode == 0, run.stderr
    stored = xarray.open_zarr(str(out))["value"]
    assert stored.dims == ("lat", "lon", "band") and stored.dtype == "float32"
    want = qxfunctions.Scene.from_file(scene_file).render(64, 32).astype("float32")
    assert stored.values.tobytes() == want.tobytes()


def load_example():
    spec = importlib.util.spec_from_file_location("dask_zarr", EXAMPLE)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_zarr_examples_cluster_listens_on_loopback_only(tmp_path):
    example = load_example()
    args = example.arguments([str(EXAMPLES / "heights.json"), str(tmp_path / "m.zarr")])
    assert args.listen == "127.0.0.1"
    with example.local_cluster(args) as cluster, Client(cluster, set_as_default=False) as c:
        assert_loopback(listening(c))


def store(path, value):
    zarr.open_array(str(path), mode="w", shape=(8, 8), chunks=(2, 2), dtype="f8")[:] = value


def seen(path):
    """What a reader finds at path: None for no store, else the one value of a whole store."""
    try:
        values = zarr.open_array(str(path), mode="r")[:]
    except (zarr.errors.ArrayNotFoundError, FileNotFoundError, KeyError):
        return None
    assert len(set(values.flat)) == 1, values  # a half store reads zeros where chunks are gone
    return values.flat[0]


class Stop(Exception):
    pass


# The steps of an overwrite that an interruption can stop, and what a reader finds then.
STEPS = {"renaming the old aside": (1, 1.0), "renaming the new in": (2, None),
         "deleting the old": (3, 2.0)}


@pytest.mark.parametrize("step", STEPS, ids=STEPS.keys())
def test_overwrite_swaps_whole_stores_and_survives_an_interruption(step, tmp_path, monkeypatch):
    """--overwrite puts the new store in by renames and deletes the old one last: stopped at
    any step, a reader finds the old store whole, the new one whole or none, never one with
    chunks missing; the next run completes the swap. (It used to delete the old store file by
    file before the new one was renamed in.)"""
    example = load_example()
    out, partial = tmp_path / "map.zarr", tmp_path / "map.zarr.partial"
    store(out, 1.0)
    store(partial, 2.0)
    at, found = STEPS[step]
    calls = {"n": 0}
    rename, rmtree = os.rename, shutil.rmtree

    def step_rename(a, b):
        calls["n"] += 1
        if calls["n"] == at:
            raise Stop()
        rename(a, b)

    def half_rmtree(path, **kwargs):
        # Deletes half the files, then stops: an interruption part way through the deletion.
        files = sorted(p for p in Path(path).rglob("*") if p.is_file())
        for p in files[:len(files) // 2]:
            p.unlink()
        raise Stop()

    monkeypatch.setattr(example.os, "rename", step_rename)
    if at == 3:
        monkeypatch.setattr(example.shutil, "rmtree", half_rmtree)
    with pytest.raises(Stop):
        example.swap_in(partial, out)
    assert seen(out) == found
    monkeypatch.undo()
    if at < 3:  # the run again, its new store complete again
        example.swap_in(partial, out)
    else:  # the next overwrite, which finds the half-deleted old store aside
        store(partial, 3.0)
        example.swap_in(partial, out)
    assert seen(out) == (2.0 if at < 3 else 3.0)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["map.zarr"]


def test_zarr_example_overwrites_a_store_whole(tmp_path):
    scene_file = EXAMPLES / "heights.json"
    out = tmp_path / "map.zarr"
    store(out, 1.0)
    run = run_example(scene_file, out, "--size", "64x32", "--chunks", "16", "--workers", "1",
                      "--overwrite")
    assert run.returncode == 0, run.stderr
    scene = qxfunctions.Scene.from_file(scene_file)
    stored = xarray.open_zarr(str(out))["value"].values
    assert stored.tobytes() == scene.render(64, 32, type="double").tobytes()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["map.zarr"]


def test_zarr_example_refuses_chunks_that_do_not_divide(tmp_path):
    run = run_example(EXAMPLES / "heights.json", tmp_path / "m.zarr", "--size", "101x64",
                      "--chunks", "25")
    assert run.returncode != 0
    assert run.stderr == ("dask_zarr: --chunks 25 does not divide 101x64: the tiles would be 20 "
                          "or 21 pixels wide and 21 or 22 high, and zarr needs equal chunks (give "
                          "a divisor of both sides)\n")
    assert not (tmp_path / "m.zarr").exists() and not (tmp_path / "m.zarr.partial").exists()


def test_zarr_example_reports_a_bad_scene_in_one_line(tmp_path):
    bad = tmp_path / "bad.json"
    bad.write_text('{"format": 1, "nodes": {"a": {"type": "Nope"}}, "output": "a"}')
    run = run_example(bad, tmp_path / "m.zarr", "--size", "64x32")
    assert run.returncode == 1 and run.stderr.count("\n") == 1
    assert run.stderr.startswith(f"dask_zarr: {bad}: .nodes.a.type: unknown node type")
