#!/usr/bin/env python3
"""Whole one-thread renders of two qxhost builds, interleaved and pinned to one core.

Each round runs both builds' `qxhost render SCENE -o OUT --size WxH --threads 1 -q` (the first
build first on even rounds), timing the whole process, and prints per scene the median wall time
of both, their ratio (second / first) and whether the two images are the same bytes. A scene the
first build cannot render (a node it lacks) is named and skipped.

    bench/render_times.py BASE NEW [--new-args ARGS] [--core N] [--rounds N] SCENE[:WxH[:EXT]]...

e.g. bench/render_times.py /tmp/old/build-release/bin/qxhost build-release/bin/qxhost \
         --new-args='--evaluator per-sample' --core 10 --rounds 9 examples/*.json
"""
import argparse
import filecmp
import os
import shlex
import statistics
import subprocess
import tempfile
import time


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("base")
    ap.add_argument("new")
    ap.add_argument("--new-args", default="", help="arguments given to the second build only")
    ap.add_argument("--core", default="0", help="the core both builds are pinned to")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("scenes", nargs="+", help="SCENE[:WxH[:EXT]], 1024x512 and png by default")
    args = ap.parse_args()
    out = tempfile.mkdtemp()
    for spec in args.scenes:
        parts = spec.split(":")
        scene = parts[0]
        size = parts[1] if len(parts) > 1 else "1024x512"
        ext = parts[2] if len(parts) > 2 else "png"
        name = os.path.basename(scene).removesuffix(".json")
        files = {k: os.path.join(out, f"{k}.{ext}") for k in ("base", "new")}
        cmds = {
            k: ["taskset", "-c", args.core, exe, "render", scene, "-o", files[k], "--size", size,
                "--threads", "1", "-q"] + (shlex.split(args.new_args) if k == "new" else [])
            for k, exe in (("base", args.base), ("new", args.new))
        }
        probe = [args.base, "render", scene, "-o", files["base"], "--size", "4x2", "-q"]
        if subprocess.run(probe, capture_output=True).returncode != 0:
            print(f"{name}: the first build cannot render it")
            continue
        times = {"base": [], "new": []}
        for r in range(args.rounds):
            for k in ("base", "new") if r % 2 == 0 else ("new", "base"):
                start = time.perf_counter()
                subprocess.run(cmds[k], check=True, stdout=subprocess.DEVNULL)
                times[k].append(time.perf_counter() - start)
        base, new = statistics.median(times["base"]), statistics.median(times["new"])
        same = "same" if filecmp.cmp(files["base"], files["new"], shallow=False) else "DIFFERENT"
        print(f"| {name} | {size} {ext} | {base:.3f} | {new:.3f} | {new / base:.3f} | {same} |",
              flush=True)


if __name__ == "__main__":
    main()
