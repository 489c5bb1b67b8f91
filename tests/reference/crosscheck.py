#!/usr/bin/env python3
"""Cross-check of every node, in every output type, against the reference model.

Generates random scenes (parameter values from ordinary to extreme, zeros of both signs,
not-a-number and infinities, random curves and gradients, parameters connected to the host's
"Sample position" node or to further random nodes, points on the boundaries where the nodes
decide), evaluates each at random points with `qxhost eval` and with reference.py, and compares
the printed lines bit for bit (not-a-number equals not-a-number). A line that differs only in its
text, with the same doubles, is counted as a printing fault of qxhost.

The sphere lattice of Hexagonal lattice 3D uses two face tables whose entries are the exact values
rounded to double; the model forms them in 60-digit decimal arithmetic (see reference.py), so the
sphere lattice too is compared bit for bit.

  crosscheck.py --qxhost build/bin/qxhost [--plugin MODULE] [--seed 1] [--cases 3] [--points 8]
                [--nodes NAME,...] [--types T,...] [--show 3] [--minimize] [--save DIR]

Exit status: 0 when nothing diverges, 1 when something does, 2 on a usage error.
"""

import argparse
import concurrent.futures
import copy
import json
import math
import os
import random
import re
import struct
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference as R  # noqa: E402

TYPES = R.TYPES

# ---------------------------------------------------------------------------------------------
# Random values
# ---------------------------------------------------------------------------------------------


def js(d):
    """A double for a scene: JSON numbers (round trip through repr), or the special strings."""
    if d != d:
        return "nan"
    if math.isinf(d):
        return "inf" if d > 0 else "-inf"
    return float(d)


class Gen:
    def __init__(self, rng):
        self.rng = rng

    def double(self, ordinary=10.0, special=0.03, extra=()):
        r = self.rng.random()
        if r < special:
            return self.rng.choice([R.NAN, R.INF, -R.INF])
        if extra and r < special + 0.2:
            return float(self.rng.choice(extra))
        r = self.rng.random()
        if r < 0.45:
            return self.rng.uniform(-ordinary, ordinary)
        if r < 0.6:
            return float(self.rng.randint(-5, 5))
        if r < 0.7:
            return self.rng.choice([0.0, -0.0])
        if r < 0.8:
            return math.copysign(10 ** self.rng.uniform(3, 300), self.rng.random() - 0.5)
        if r < 0.9:
            return math.copysign(10 ** self.rng.uniform(-320, -3), self.rng.random() - 0.5)
        return self.rng.uniform(-1, 1)

    def vec(self, n, ordinary=10.0, special=0.02):
        r = self.rng.random()
        if r < 0.1:
            return tuple(self.rng.choice([0.0, -0.0]) for _ in range(n))
        if r < 0.2:  # along an axis
            v = [0.0] * n
            v[self.rng.randrange(n)] = self.double(ordinary, special)
            return tuple(v)
        if r < 0.6:
            return tuple(self.rng.uniform(-ordinary, ordinary) for _ in range(n))
        return tuple(self.double(ordinary, special) for _ in range(n))

    def int(self, lo=-5, hi=30, extra=()):
        r = self.rng.random()
        if extra and r < 0.3:
            return int(self.rng.choice(extra))
        if r < 0.9:
            return self.rng.randint(lo, hi)
        return self.rng.choice([0, 1, -1, 2147483647, -2147483648, 1000])

    def curve(self, lo=0.0, hi=1.0, steep=False):
        """Control points with x strictly ascending; flat and diagonal segments now and then."""
        n = self.rng.choice([1, 2, 2, 3, 4, 5])
        span = hi - lo
        xs = sorted({round(self.rng.uniform(lo - 0.5 * span, hi + 0.5 * span), 6)
                     for _ in range(n)})
        pts = []
        for x in xs:
            r = self.rng.random()
            if r < 0.2:
                y = x
            elif r < 0.3 and pts:
                y = pts[-1][1]
            elif steep and r < 0.4:
                y = self.rng.uniform(-1e6, 1e6)
            else:
                y = self.rng.uniform(-2, 2)
            pts.append([x, y])
        return pts

    def gradient(self):
        n = self.rng.choice([1, 2, 3, 4, 5])
        ts = sorted({round(self.rng.uniform(-0.5, 1.5), 6) for _ in range(n)})
        return [[t] + [self.rng.uniform(-0.5, 1.5) for _ in range(3)] for t in ts]

    def special_point(self, kind):
        """Points on the boundaries the nodes decide at: lattice points, edge midpoints and
        centroids, icosahedron corners and face centres, axes, poles and seams."""
        rng = self.rng
        if kind == "plane":
            i, j = rng.randint(-4, 4), rng.randint(-4, 4)
            h = math.sqrt(3.0) * 0.5
            fu, fv = rng.choice([(0, 0), (0.5, 0), (0, 0.5), (0.5, 0.5), (1 / 3, 1 / 3),
                                 (2 / 3, 2 / 3)])
            return ((i + fu) + (j + fv) * 0.5, (j + fv) * h, rng.choice([0.0, 1.0]))
        if kind in ("unit", "planet"):
            F, G = R.TABLES["exact"]
            f = rng.randrange(8)
            s = rng.choice([1.0, 1000.0])
            a, b = rng.choice([(0, 0), (1, 0), (0, 1), (0.5, 0), (0.5, 0.5), (1 / 3, 1 / 3),
                               (0.1, 0.2)])
            p = R._mat_vec(F[f], a, b, 1.0)
            if rng.random() < 0.4:
                p = G[f][2]
            sx, sy, sz = (rng.choice([1, -1]) for _ in range(3))
            return (sx * p[0] * s, sy * p[1] * s, sz * p[2] * s)
        return rng.choice([(0.0, -1.0, 0.0), (-0.0, -1.0, 0.0), (0.0, 0.0, 1.0), (0.0, 0.0, -1.0),
                           (1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (1.0, 1.0, 0.0), (0.001, 0.0, 0.0),
                           (0.0, 0.0, 0.000999), (5.0, 5.0, 5.0)])

    def point(self, kind):
        rng = self.rng
        if isinstance(kind, tuple):  # on the line through two points, or at one of them
            _, s, e = kind
            t = rng.choice([0.0, 1.0, rng.uniform(-2, 3), float(rng.randint(-3, 3))])
            return tuple(s[i] + t * (e[i] - s[i]) for i in range(3))
        if rng.random() < 0.15:
            return self.special_point(kind)
        if kind in ("unit", "planet") and rng.random() < 0.05:  # about the origin's thresholds
            d = self.direction()
            s = 10 ** rng.uniform(-10.5, -4.5)
            return tuple(c * s for c in d)
        r = rng.random()
        if r < 0.02:
            return tuple(rng.choice([R.NAN, R.INF, -R.INF, 0.0]) for _ in range(3))
        if r < 0.07:
            return tuple(rng.choice([0.0, -0.0]) for _ in range(3))
        if r < 0.15:
            return tuple(self.double(10.0, 0.0) for _ in range(3))
        if kind == "plane":
            return (rng.uniform(-6, 6), rng.uniform(-6, 6), rng.uniform(-2, 2))
        if kind == "planet":
            d = self.direction()
            s = rng.choice([1.0, 1000.0, 6e6]) * rng.uniform(0.5, 1.5)
            return tuple(c * s for c in d)
        if kind == "unit":
            return self.direction()
        if kind == "colour":
            return tuple(rng.uniform(-0.5, 1.5) for _ in range(3))
        return tuple(rng.uniform(-10, 10) for _ in range(3))

    def direction(self):
        while True:
            v = [self.rng.gauss(0, 1) for _ in range(3)]
            n = math.sqrt(sum(c * c for c in v))
            if n > 1e-6:
                return tuple(c / n for c in v)


# ---------------------------------------------------------------------------------------------
# Random scenes, one generator per node type
# ---------------------------------------------------------------------------------------------


def set_vec(params, name, v):
    params[name] = [js(c) for c in v]


def gen_cross(g, params, curves, gradients):
    for name in ("CrossProd 1", "CrossProd 2"):
        if g.rng.random() < 0.8:
            set_vec(params, name, g.vec(3))
    return "any"


def gen_compass(g, params, curves, gradients):
    for name in ("Position", "Direction"):
        if g.rng.random() < 0.8:
            set_vec(params, name, g.vec(3))
    return "unit"


def gen_uv(g, params, curves, gradients):
    return g.rng.choice(["any", "unit", "planet"])


def gen_feature(g, params, curves, gradients, scene):
    if g.rng.random() < 0.8:
        set_vec(params, "Point", g.vec(3, 2000.0))
    if g.rng.random() < 0.8:
        params["VFSscale"] = js(g.double(3.0, extra=(0, 1, 2, -1, 0.5)))
    # the host takes only a positive finite radius
    scene["planet_radius"] = g.rng.choice(
        [1000.0, 6e6, 1.0, 1e-3, g.rng.uniform(0.5, 5000), 10 ** g.rng.uniform(-300, 300)])
    return "planet"


def gen_wdist(g, params, curves, gradients):
    if g.rng.random() < 0.8:
        set_vec(params, "Position", g.vec(3))
    if g.rng.random() < 0.8:
        params["Distortion"] = js(g.double(extra=(2.7, -2.7, 0.5)))
    return "any"


def gen_twister(g, params, curves, gradients):
    rng = g.rng
    if rng.random() < 0.7:
        set_vec(params, "Axis start", g.vec(3))
    if rng.random() < 0.7:
        set_vec(params, "Axis end", g.vec(3))
    if rng.random() < 0.7:
        set_vec(params, "Input point", g.vec(3))
    for name, extra in (("Inner radius", (0.001, 0, -1, 0.5, 1, 100)),
                        ("Outer radius", (0.002, 0, 2, 10, 10000)),
                        ("Axial twist scale", (0, 0.25, 1, -1)),
                        ("Radial twist scale", (0, 1, -1, 3))):
        if rng.random() < 0.7:
            params[name] = js(g.double(5.0, 0.02, extra))
    if rng.random() < 0.6:
        curves["Axial"] = g.curve(0, 1, steep=True)
    if rng.random() < 0.6:
        curves["Radial"] = g.curve(0, 1, steep=True)
    start = params.get("Axis start", [6000000.0, 0.0, 0.0])
    end = params.get("Axis end", [0.0, 0.0, 0.0])
    if rng.random() < 0.4 and all(isinstance(v, float) and abs(v) < 1e6 for v in start + end):
        return ("axis", tuple(start), tuple(end))
    return "any"


def gen_hex(g, params, curves, gradients):
    rng = g.rng
    if rng.random() < 0.8:
        params["1"] = g.int(-5, 30, extra=(0, 1, 3, 10, -3))
    if rng.random() < 0.7:
        params["2"] = rng.choice([0, 1, 1, 1, 2, -1])
    if rng.random() < 0.9:
        params["3"] = rng.choice([2, 2, 3, 3, 3, 0, 4, -7])
    if rng.random() < 0.15:
        # constant weights whose sum sits at the thresholds of the weighted mean
        ws = rng.choice([(0, 0, 0), (1e-15, 0, 0), (-1e-15, 0, 0), (1.0000001e-15, 0, 0),
                         (1e-25, 0, 0), (-1e-25, 0, 0), (2e-25, 0, 0), (1, -1, 0),
                         (0.5, 0.5, -1), (0, 0, 1e-15)])
        for name, w in zip(("W1", "W2", "W3"), ws):
            curves[name] = [[0, w]]
    else:
        for name, lo, hi in (("W1", 0.0, R.INV_SQRT3), ("W2", 0.5, 1.0),
                             ("W3", R.INV_SQRT3, 1.0)):
            if rng.random() < 0.6:
                curves[name] = g.curve(lo, hi)
    if rng.random() < 0.2:
        set_vec(params, "Position", g.vec(3))
    mode = params.get("3", 3)
    return "plane" if mode == 2 else rng.choice(["unit", "planet", "any"])


def gen_leapfrog(g, params, curves, gradients):
    rng = g.rng
    for name in ("A", "B", "C"):
        r = rng.random()
        if r < 0.5:
            set_vec(params, name, g.direction())
        elif r < 0.7:
            set_vec(params, name, g.vec(3, 2.0))
    if rng.random() < 0.3 and "B" in params:  # a nearly cancelling pair escapes early
        b = [float(c) for c in params["B"] if not isinstance(c, str)]
        if len(b) == 3:
            set_vec(params, "C", tuple(-c + rng.uniform(-0.3, 0.3) for c in b))
    if rng.random() < 0.8:
        params["Radius"] = js(g.double(1.0, 0.03, extra=(0.1, 0.5, 0.9, 1, 1.2, 1.5, 0, -0.3)))
    # always bounded and never connected: a run costs up to Iterations steps, in both programs
    params["Iterations"] = rng.choice([rng.randint(-2, 60), 0, 1, 2, 100, -2147483648])
    return "unit"


def gen_multiblend(g, params, curves, gradients, scene_node):
    rng = g.rng
    base = rng.choice([rng.uniform(-3, 3), float(rng.randint(-3, 3))])
    smooth = rng.choice([0.0, 1e-20, 2e-20, 0.1, 0.5, 1.0, 0.125, -1.0, R.NAN, rng.uniform(0, 2)])
    # weights exactly at the band's lower edge (e = −1) and inside it, ties, and the extremes
    pool = [base, base - 0.05, base - 0.1, base - 0.5, base + 0.02, -10000.0, -1e50, -1e60,
            R.INF, R.NAN, 0.0, base - smooth, base - smooth / 2, base - smooth / 4]
    if rng.random() < 0.8:
        params["Smoothness"] = js(smooth)
    if rng.random() < 0.6:
        params["Linear"] = rng.choice([0, 1, 2, -1])
    for k in range(8):
        if rng.random() < 0.8:
            w = rng.choice(pool) if rng.random() < 0.6 else g.double(3.0, 0.01)
            params[str(2 + 2 * k)] = js(w)
        if rng.random() < 0.8:
            params[str(3 + 2 * k)] = [js(c) for c in g.vec(3, 2.0, 0.01)]
    if rng.random() < 0.1:  # an old layout-1 node: Smoothness and the pairs, no Linear
        stored = [params.get("Smoothness", 0.1)]
        for k in range(8):
            stored.append(params.get(str(2 + 2 * k), -10000.0))
            stored.append(params.get(str(3 + 2 * k), [0.0, 0.0, 0.0]))
        params.clear()
        scene_node["version"] = 1
        scene_node["stored"] = stored
    return "colour"


def gen_v2c(g, params, curves, gradients):
    rng = g.rng
    if rng.random() < 0.8:
        set_vec(params, "In", tuple(rng.uniform(-0.5, 1.5) if rng.random() < 0.8
                                    else g.double(1.0) for _ in range(4)))
    if rng.random() < 0.8:
        r = rng.random()
        if r < 0.15:
            w = rng.choice([(0, 0, 0, 0), (1, -1, 0, 0), (2, 0, 0, 0), (3, -1, 0, 0)])
            set_vec(params, "Weights", tuple(float(c) for c in w))
        else:
            set_vec(params, "Weights", g.vec(4, 3.0))
    for cap in ("X color", "Y color", "Z color", "W color"):
        if rng.random() < 0.7:
            gradients[cap] = g.gradient()
    return "colour"


def gen_curve3(g, params, curves, gradients):
    rng = g.rng
    if rng.random() < 0.8:
        set_vec(params, "In", g.vec(3, 1.5))
    if rng.random() < 0.8:
        c = {}
        for ch in ("red", "green", "blue"):
            if rng.random() < 0.7:
                c[ch] = g.curve(0, 1, steep=True)
        curves["Curve"] = c
    return "colour"


GENERATORS = {
    "Hexagonal lattice 3D(1)": gen_hex, "Vector to color": gen_v2c, "Curve3": gen_curve3,
    "W Distortion": gen_wdist, "Leapfrog fractal": gen_leapfrog, "Compass heading": gen_compass,
    "Global UVpos": gen_uv, "Multi Blend": gen_multiblend,
    "Scale vertical feature size": gen_feature, "Twister": gen_twister,
    "Cross Product": gen_cross,
}
NODE_TYPES = list(GENERATORS)
# the parameter that makes each node vary over space, connected to the sample position most often
PRIMARY = {
    "Hexagonal lattice 3D(1)": "Position", "Vector to color": "In", "Curve3": "In",
    "W Distortion": "Position", "Leapfrog fractal": "A", "Compass heading": "Position",
    "Global UVpos": None, "Multi Blend": "2", "Scale vertical feature size": "Point",
    "Twister": "Input point", "Cross Product": "CrossProd 1",
}


# ----- qxhost's own nodes --------------------------------------------------------------------


def gen_componentwise(names):
    def gen(g, params, curves, gradients):
        for name in names:
            if g.rng.random() < 0.7:
                params[name] = js(g.double(4.0, 0.05, extra=(0, -0.0, 1, -1, 2, 0.5, 3)))
        return g.rng.choice(["any", "colour"])
    return gen


def gen_constant(g, params, curves, gradients):
    if g.rng.random() < 0.9:
        set_vec(params, "Value", g.vec(4, 5.0, 0.05))
    if g.rng.random() < 0.9:
        params["Type"] = g.rng.choice([0, 1, 2, 3, 4, -1, 5, 2147483647])
    return "any"


def gen_transform(g, params, curves, gradients):
    rng = g.rng
    if rng.random() < 0.7:
        set_vec(params, "Scale", g.vec(3, 3.0))
    if rng.random() < 0.7:
        angles = rng.choice([(0, 0, 90), (90, 0, 0), (0, -45, 0), (30, 60, 90)])
        set_vec(params, "Rotation", angles if rng.random() < 0.5 else g.vec(3, 360.0))
    if rng.random() < 0.7:
        set_vec(params, "Translation", g.vec(3))
    return "any"


def gen_vector(g, params, curves, gradients):
    if g.rng.random() < 0.8:
        set_vec(params, "Vector", g.vec(3))
    return "any"


def gen_fractal(g, params, curves, gradients):
    rng = g.rng
    if rng.random() < 0.8:
        params["Seed"] = g.int(-5, 1000, extra=(0, 1, 2, -1, 2147483647, -2147483648))
    if rng.random() < 0.8:
        params["Frequency"] = js(g.double(3.0, 0.03, extra=(1, 0.5, 0.001, 1e-6, 0, -1)))
    if rng.random() < 0.8:
        params["Octaves"] = rng.choice([1, 2, 3, 6, 8, 0, -1, 31, 2147483647])
    if rng.random() < 0.7:
        params["Lacunarity"] = js(g.double(3.0, 0.03, extra=(2, 1.9, 0, 1, -2, 1e200)))
    if rng.random() < 0.7:
        params["Persistence"] = js(g.double(1.0, 0.03, extra=(0.5, 0, 1, -0.5)))
    return "any"


def gen_cellular(g, params, curves, gradients):
    rng = g.rng
    if rng.random() < 0.8:
        params["Seed"] = g.int(-5, 1000, extra=(0, 1, -1, 2147483647))
    if rng.random() < 0.8:
        params["Frequency"] = js(g.double(3.0, 0.03, extra=(1, 0.5, 2, 0, -1)))
    if rng.random() < 0.8:
        params["Measure"] = rng.choice([0, 1, 2, 3, -1, 4, 2147483647])
    return "any"


def gen_component(g, params, curves, gradients):
    rng = g.rng
    if rng.random() < 0.5:
        set_vec(params, "Input", g.vec(4))
    if rng.random() < 0.9:
        params["Of"] = rng.choice([0, 1, 2, 3, -1, 4])
    if rng.random() < 0.9:
        params["Index"] = rng.choice([0, 1, 2, 3, -1, 4])
    return "any"


def gen_relief(shade):
    def gen(g, params, curves, gradients):
        rng = g.rng
        if rng.random() < 0.9:
            params["Frame"] = rng.choice([0, 1, 2, 0, -1, 3])
        if rng.random() < 0.8:
            params["Step"] = js(g.double(3.0, 0.03, extra=(1, 0.5, 1e-3, 0, -1)))
        if rng.random() < 0.7:
            params["Strength"] = js(g.double(20.0, 0.03, extra=(1, 0, -1, 100)))
        if rng.random() < 0.4:
            set_vec(params, "Tangent", g.vec(3))
        if rng.random() < 0.4:
            set_vec(params, "Bitangent", g.vec(3))
        if shade:
            if rng.random() < 0.7:
                params["Azimuth"] = js(g.double(360.0, 0.03, extra=(315, 0, 90, -45)))
            if rng.random() < 0.7:
                params["Altitude"] = js(g.double(90.0, 0.03, extra=(45, 90, 0, -10)))
        return "any"
    return gen


HOST_GENERATORS = {
    "Constant": gen_constant,
    "Add": gen_componentwise(("A", "B")), "Subtract": gen_componentwise(("A", "B")),
    "Multiply": gen_componentwise(("A", "B")), "Divide": gen_componentwise(("A", "B")),
    "Min": gen_componentwise(("A", "B")), "Max": gen_componentwise(("A", "B")),
    "Abs": gen_componentwise(("A",)), "Clamp": gen_componentwise(("A", "Low", "High")),
    "Mix": gen_componentwise(("A", "B", "T")), "Power": gen_componentwise(("Base", "Exponent")),
    "Transform position": gen_transform, "Normalize": gen_vector, "Length": gen_vector,
    "Fractal noise": gen_fractal, "Ridged multifractal": gen_fractal,
    "Billow noise": gen_fractal, "Cellular noise": gen_cellular, "Component": gen_component,
    "Normal map": gen_relief(False), "Hillshade": gen_relief(True),
}
HOST_TYPES = list(HOST_GENERATORS)
# what a host node's scene connects most often: its operands read the sample position or another
# node; the noise reads the sample position unless "Position" is connected
PRIMARY.update({
    "Constant": "Value", "Add": "A", "Subtract": "A", "Multiply": "A", "Divide": "B", "Min": "A",
    "Max": "A", "Abs": "A", "Clamp": "A", "Mix": "T", "Power": "Base",
    "Transform position": "Input", "Normalize": "Vector", "Length": "Vector",
    "Fractal noise": "Position", "Ridged multifractal": "Position", "Billow noise": "Position",
    "Cellular noise": "Position", "Component": "Input", "Normal map": "Height",
    "Hillshade": "Height",
})
# A connected Octaves or Seed is fine (bounded, any int); nothing of the host's is left out.
GENERATORS.update(HOST_GENERATORS)

# ----- end of qxhost's own nodes -------------------------------------------------------------


# Leapfrog's Iterations read from a position could ask for 2^31 steps
NEVER_CONNECTED = {("Leapfrog fractal", "Iterations")}


def make_node(g, scene, nid, node_type, depth):
    params, curves, gradients = {}, {}, {}
    desc = {"type": node_type}
    gen = GENERATORS[node_type]
    if gen is gen_feature:
        kind = gen(g, params, curves, gradients, scene)
    elif gen is gen_multiblend:
        kind = gen(g, params, curves, gradients, desc)
    else:
        kind = gen(g, params, curves, gradients)
    # connections: the node's position-dependent parameter to the sample position most of the
    # time, any other pluggable parameter now and then, sometimes to a further random node
    model = R.NODE_NAMES[node_type](None)
    for idx, p in enumerate(model.params):
        if not p.pluggable or "stored" in desc or (node_type, p.name) in NEVER_CONNECTED:
            continue
        names = [q.name for q in model.params]
        key = p.name if names.count(p.name) == 1 else str(idx)
        primary = PRIMARY[node_type] in (p.name, str(idx))
        r = g.rng.random()
        if r < (0.75 if primary else 0.12):
            for k in list(params):
                if k in (p.name, str(idx)):
                    del params[k]
            params[key] = {"node": "pos"}
            scene["nodes"].setdefault("pos", {"type": "Sample position"})
        elif depth < 2 and r < (0.85 if primary else 0.16):
            for k in list(params):
                if k in (p.name, str(idx)):
                    del params[k]
            sub = "%s_%d" % (nid, idx)
            pool = NODE_TYPES + HOST_TYPES if node_type in HOST_GENERATORS else NODE_TYPES
            make_node(g, scene, sub, g.rng.choice(pool), depth + 1)
            params[key] = {"node": sub}
    if params:
        desc["params"] = params
    if curves:
        desc["curves"] = curves
    if gradients:
        desc["gradients"] = gradients
    scene["nodes"][nid] = desc
    return kind


def make_scene(rng, node_type, npoints):
    g = Gen(rng)
    scene = {"format": 1, "nodes": {}, "output": "n"}
    kind = make_node(g, scene, "n", node_type, 0)
    points = [g.point(kind) for _ in range(npoints)]
    return scene, points


# ---------------------------------------------------------------------------------------------
# Running and comparing
# ---------------------------------------------------------------------------------------------


def fmt_point(p):
    return " ".join(R.fmt_double(c) for c in p)


# eval's options beyond the scene, the type and the points: the evaluator to check.
EVAL_OPTIONS = []


def run_qxhost(qxhost, scene, T, points, tmpdir):
    """qxhost is the command line up to the subcommand: [program] or [program, --plugin, M]."""
    fd, path = tempfile.mkstemp(suffix=".json", dir=tmpdir)
    with os.fdopen(fd, "w") as f:
        json.dump(scene, f)
    try:
        proc = subprocess.run(qxhost + ["eval", path, "--type", T, "--points", "-"] + EVAL_OPTIONS,
                              input="".join(fmt_point(p) + "\n" for p in points),
                              capture_output=True, text=True, timeout=120)
    finally:
        os.unlink(path)
    if proc.returncode != 0:
        return None, proc.stderr.strip()
    return proc.stdout.split("\n")[: len(points)], None


# A row of `qxhost list`: index (or "-" for the host's own nodes), name, type identifier, ...
LIST_ROW = re.compile(r"^(\d+|-)\s+(.*?)\s+(0x[0-9a-fA-F]{8})\s")


def listed_types(listing):
    """(name, is the module's) for every node type in `qxhost list`'s output."""
    return [(m.group(2), m.group(1) != "-")
            for m in map(LIST_ROW.match, listing.splitlines()) if m]


def unmodelled(listing):
    """What `qxhost list` shows that the cross-check cannot compare: a type the model does not
    know, or a type of the module without a scene generator. Each entry is a line to report."""
    types = listed_types(listing)
    if not types:
        return ["qxhost list shows no node type"]
    missing = []
    for name, of_module in types:
        if name not in R.NODE_NAMES:
            missing.append("%r has no model in reference.py" % name)
        elif of_module and name not in GENERATORS:
            missing.append("%r has no scene generator in crosscheck.py" % name)
    return missing


def reference_lines(scene, T, points, tables="exact"):
    """The model's lines, and per point whether the sphere lattice took part."""
    g = R.Graph(scene, tables)
    g.update()
    out = []
    for p in points:
        R.SPHERE_USED[0] = False
        out.append((R.format_output(g.eval(T, p), T), R.SPHERE_USED[0]))
    return out


def tokens(line, T):
    if T == "string":
        return line.strip("()").replace(",", " ").split()
    return line.split()


def to_float(tok):
    try:
        return float(tok)
    except ValueError:
        return None


def bits(d):
    return struct.unpack("<q", struct.pack("<d", d))[0]


def ulp(d):
    d = abs(d)
    if math.isinf(d) or d != d:
        return 0.0
    return math.nextafter(d, R.INF) - d


def classify(prod_line, ref_line):
    """'printing' when the lines differ in text but every number is the same double."""
    pt, rt = prod_line.split(), ref_line.split()
    if len(pt) == len(rt):
        same = True
        for a, b in zip(pt, rt):
            fa, fb = to_float(a.strip("(),")), to_float(b.strip("(),"))
            if fa is None or fb is None:
                same = False
                break
            if not ((fa != fa and fb != fb) or bits(fa) == bits(fb)):
                same = False
                break
        if same:
            return "printing"
    return "value"


class Case:
    def __init__(self, node_type, T, index, scene, points):
        self.node_type, self.T, self.index = node_type, T, index
        self.scene, self.points = scene, points
        self.results = []  # (point, status, prod, ref)
        self.error = None


def check_case(case, qxhost, tmpdir, seed):
    prod, err = run_qxhost(qxhost, case.scene, case.T, case.points, tmpdir)
    if prod is None:
        case.error = err
        return case
    ref = reference_lines(case.scene, case.T, case.points)
    for p, pl, (rl, sphere) in zip(case.points, prod, ref):
        status = "exact" if pl == rl else classify(pl, rl)
        case.results.append((p, status, pl, rl, sphere))
    return case


def still_diverges(qxhost, scene, T, point, tmpdir):
    prod, err = run_qxhost(qxhost, scene, T, [point], tmpdir)
    if prod is None:
        return False
    try:
        ref = reference_lines(scene, T, [point])[0]
    except Exception:  # noqa: BLE001 - a reduction the model cannot read is not kept
        return False
    return prod[0] != ref[0]


def minimize(qxhost, scene, T, point, tmpdir):
    """Drops parameters, curves, gradients and nodes one at a time while the divergence stays."""
    scene = copy.deepcopy(scene)
    changed = True
    while changed:
        changed = False
        for nid in list(scene["nodes"]):
            desc = scene["nodes"].get(nid)
            if desc is None:
                continue
            for section in ("params", "curves", "gradients"):
                for key in list(desc.get(section, {})):
                    trial = copy.deepcopy(scene)
                    del trial["nodes"][nid][section][key]
                    if not trial["nodes"][nid][section]:
                        del trial["nodes"][nid][section]
                    prune(trial)
                    if still_diverges(qxhost, trial, T, point, tmpdir):
                        scene, changed = trial, True
    return scene


def prune(scene):
    """Removes nodes nothing refers to (the output stays)."""
    while True:
        used = {scene["output"]}
        for desc in scene["nodes"].values():
            for v in desc.get("params", {}).values():
                if isinstance(v, dict):
                    used.add(v["node"])
        unused = [n for n in scene["nodes"] if n not in used]
        if not unused:
            return
        for n in unused:
            del scene["nodes"][n]


# ---------------------------------------------------------------------------------------------


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--qxhost", required=True, help="the qxhost program")
    ap.add_argument("--plugin", help="the plug-in module qxhost loads (default: its own)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--cases", type=int, default=3, help="scenes per node and output type")
    ap.add_argument("--points", type=int, default=8, help="points per scene")
    ap.add_argument("--nodes", help="comma-separated node type names (default: the module's "
                    "eleven and qxhost's own)")
    ap.add_argument("--types", help="comma-separated output types (default: all nine)")
    ap.add_argument("--show", type=int, default=3, help="divergences shown per node and type")
    ap.add_argument("--minimize", action="store_true", help="reduce each shown divergence")
    ap.add_argument("--save", help="directory to write the reproducers into")
    ap.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    ap.add_argument("--evaluator", choices=["batched", "per-sample"],
                    help="the evaluator qxhost eval uses (default: its own, batched)")
    args = ap.parse_args(argv)
    if args.evaluator:
        EVAL_OPTIONS[:] = ["--evaluator", args.evaluator]

    nodes = args.nodes.split(",") if args.nodes else NODE_TYPES + HOST_TYPES
    types = args.types.split(",") if args.types else list(TYPES)
    for n in nodes:
        if n not in GENERATORS:
            ap.error("unknown node type %r" % n)
    for t in types:
        if t not in TYPES:
            ap.error("unknown output type %r" % t)
    if not os.access(args.qxhost, os.X_OK):
        ap.error("not an executable: %s" % args.qxhost)
    host = [args.qxhost] + (["--plugin", args.plugin] if args.plugin else [])

    # Every type qxhost offers, the host's own included, must be known to the model: a new node
    # or host choice without one would otherwise pass unchecked.
    listing = subprocess.run(host + ["list"], capture_output=True, text=True, timeout=60)
    if listing.returncode != 0:
        print("qxhost list failed: %s" % listing.stderr.strip())
        return 1
    missing = unmodelled(listing.stdout)
    if missing:
        for line in missing:
            print("not cross-checked: %s" % line)
        return 1

    rng = random.Random(args.seed)
    cases = []
    for n in nodes:
        for t in types:
            for i in range(args.cases):
                scene, points = make_scene(rng, n, args.points)
                cases.append(Case(n, t, i, scene, points))

    with tempfile.TemporaryDirectory() as tmpdir:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            futures = [pool.submit(check_case, c, host, tmpdir, args.seed * 1000003 + k)
                       for k, c in enumerate(cases)]
            for f in futures:
                f.result()

        counts = {}
        errors = []
        shown = {}
        failures = 0
        for c in cases:
            key = (c.node_type, c.T)
            cnt = counts.setdefault(key, {"exact": 0, "value": 0, "printing": 0, "sphere": 0})
            if c.error is not None:
                errors.append(c)
                failures += 1
                continue
            for p, status, pl, rl, sphere in c.results:
                cnt[status] += 1
                cnt["sphere"] += sphere
                if status in ("value", "printing"):
                    failures += 1
                    lst = shown.setdefault(key, [])
                    if len(lst) < args.show:
                        lst.append((c, p, status, pl, rl))

        print("%-28s %-7s %7s %7s %8s" % ("node", "type", "exact", "diverge", "printing"))
        for (n, t), cnt in counts.items():
            print("%-28s %-7s %7d %7d %8d" % (n, t, cnt["exact"], cnt["value"], cnt["printing"]))
        for c in errors:
            print("\nqxhost refused scene %s/%s #%d: %s\n  scene: %s" % (
                c.node_type, c.T, c.index, c.error, json.dumps(c.scene)))
        k = 0
        for (n, t), lst in shown.items():
            for c, p, status, pl, rl in lst:
                scene = c.scene
                if args.minimize:
                    scene = minimize(host, scene, t, p, tmpdir)
                    # the reduced scene's own answers
                    pl = run_qxhost(host, scene, t, [p], tmpdir)[0][0]
                    rl = reference_lines(scene, t, [p])[0][0]
                print("\n%s divergence: %s, --type %s, point %s" % (status, n, t, fmt_point(p)))
                print("  scene:     %s" % json.dumps(scene))
                print("  qxhost:    %s" % pl)
                print("  reference: %s" % rl)
                if args.save:
                    os.makedirs(args.save, exist_ok=True)
                    base = os.path.join(args.save, "div%03d" % k)
                    with open(base + ".json", "w") as f:
                        json.dump(scene, f, indent=1)
                    with open(base + ".txt", "w") as f:
                        f.write("qxhost eval %s.json --type %s --at %s\nqxhost:    %s\n"
                                "reference: %s\n" % (base, t, ",".join(
                                    R.fmt_double(x) for x in p), pl, rl))
                k += 1
        total = sum(sum(v for kk, v in cnt.items() if kk != "sphere") for cnt in counts.values())
        print("\n%d cases, %d points, %d divergences (seed %d)" % (len(cases), total, failures,
                                                                  args.seed))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
