#!/usr/bin/env python3
"""The results of the example scenes as hashes: a change of any node's result shows in review.

For each scene of examples/: the sha256 of its gallery PNG (rendered by `qxhost gallery` at the
scene's own "render" settings) and, for every output type, the sha256 of `qxhost eval`'s output
over a fixed set of points (on the planet's sphere, in the cube about it and in the plane z = 0).
The points are formed with correctly rounded IEEE operations only, so they are the same bits on
any machine.

  result_hashes.py --write [FILE]    regenerate the stored list (after building; commit it)
  result_hashes.py --check [FILE]    compare with the stored list; exit 1 and say what changed
  result_hashes.py --print           the list on standard output

FILE defaults to tests/determinism/results.txt. --qxhost BIN and --plugin MODULE default to the
default build (build/bin/qxhost, build/lib/3_0_qxfunctions.so); --examples DIR to examples/.
"""

import argparse
import hashlib
import json
import math
import os
import random
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_FILE = os.path.join(ROOT, "tests", "determinism", "results.txt")
TYPES = ("int", "double", "vec2", "vec3", "vec4", "quat", "color", "colora", "string")
POINTS_PER_SET = 400
HEADER = (
    "# sha256 of each example scene's gallery PNG (its own render settings) and of qxhost eval's\n"
    "# output over a fixed point set in each output type. Regenerate after an intended change of\n"
    "# results: scripts/result_hashes.py --write\n"
)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def points(scene):
    """The fixed points: random doubles (Mersenne Twister, seeded) put through +, *, / and sqrt."""
    radius = float(scene.get("planet_radius", 1000))
    render = scene.get("render", {})
    extent = render.get("extent", [-radius, -radius, radius, radius])
    rng = random.Random(20261218)
    out = []
    while len(out) < POINTS_PER_SET:  # on the sphere
        v = [rng.uniform(-1, 1) for _ in range(3)]
        n = math.sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])
        if 0.01 < n <= 1:
            out.append([radius * (c / n) for c in v])
    for _ in range(POINTS_PER_SET):  # in the cube about it
        out.append([radius * rng.uniform(-1.25, 1.25) for _ in range(3)])
    for _ in range(POINTS_PER_SET):  # in the plane z = 0, over the render's extent
        out.append([rng.uniform(extent[0], extent[2]), rng.uniform(extent[1], extent[3]), 0.0])
    return "".join("%r %r %r\n" % tuple(p) for p in out)


def run(cmd, stdin=None):
    r = subprocess.run(cmd, input=stdin, capture_output=True)
    if r.returncode != 0:
        sys.exit("result_hashes.py: %s failed (exit %d): %s"
                 % (" ".join(cmd), r.returncode, r.stderr.decode(errors="replace").strip()))
    return r.stdout


def hashes(qxhost, plugin, examples):
    names = sorted(f[:-5] for f in os.listdir(examples) if f.endswith(".json"))
    if not names:
        sys.exit("result_hashes.py: no scenes (*.json) in %s" % examples)
    lines = []
    with tempfile.TemporaryDirectory() as gallery:
        run([qxhost, "--plugin", plugin, "gallery", "-o", gallery, "--examples", examples])
        for name in names:
            with open(os.path.join(gallery, name + ".png"), "rb") as f:
                lines.append("render %s %s\n" % (name, sha256(f.read())))
    for name in names:
        path = os.path.join(examples, name + ".json")
        with open(path) as f:
            pts = points(json.load(f)).encode()
        for t in TYPES:
            out = run([qxhost, "--plugin", plugin, "eval", path, "--type", t, "--points", "-"], pts)
            lines.append("eval %s %s %s\n" % (name, t, sha256(out)))
    return HEADER + "".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    mode = ap.add_mutually_exclusive_group(required=True)
    mode.add_argument("--write", nargs="?", const=DEFAULT_FILE, metavar="FILE",
                      help="regenerate the stored list (default %(const)s)")
    mode.add_argument("--check", nargs="?", const=DEFAULT_FILE, metavar="FILE",
                      help="compare with the stored list")
    mode.add_argument("--print", action="store_true", help="print the list")
    ap.add_argument("--qxhost", default=os.path.join(ROOT, "build", "bin", "qxhost"))
    ap.add_argument("--plugin", default=os.path.join(ROOT, "build", "lib", "3_0_qxfunctions.so"))
    ap.add_argument("--examples", default=os.path.join(ROOT, "examples"))
    a = ap.parse_args()
    for what, path in (("qxhost", a.qxhost), ("plug-in", a.plugin)):
        if not os.path.exists(path):
            sys.exit("result_hashes.py: no %s at %s: build first (cmake --build --preset default) "
                     "or name it with --%s" % (what, path, "qxhost" if what == "qxhost" else "plugin"))
    text = hashes(a.qxhost, a.plugin, a.examples)
    if a.print:
        sys.stdout.write(text)
        return 0
    if a.write:
        with open(a.write, "w") as f:
            f.write(text)
        print("wrote %s" % a.write)
        return 0
    try:
        with open(a.check) as f:
            stored = f.read()
    except OSError as e:
        sys.exit("result_hashes.py: cannot read %s (%s); create it with --write" % (a.check, e))
    if stored == text:
        print("results as stored in %s" % a.check)
        return 0
    old = {tuple(l.split()[:-1]): l.split()[-1] for l in stored.splitlines() if l and l[0] != "#"}
    new = {tuple(l.split()[:-1]): l.split()[-1] for l in text.splitlines() if l and l[0] != "#"}
    for key in sorted(set(old) | set(new)):
        if old.get(key) != new.get(key):
            state = ("new" if key not in old else "gone" if key not in new else "changed")
            print("%s: %s" % (" ".join(key), state))
    print("The example scenes' results differ from %s. If the change is intended, regenerate it "
          "with scripts/result_hashes.py --write (after building) and commit it." % a.check)
    return 1


if __name__ == "__main__":
    sys.exit(main())
