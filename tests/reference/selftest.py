"""Checks of the reference model against the nodes' documented examples.

Run: python3 selftest.py   (standard library only)
"""

import math
import os
import sys
import unittest

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crosscheck  # noqa: E402
import reference as R  # noqa: E402

S3 = math.sqrt(3.0)


def run(node_type, T, params=None, at=(0.0, 0.0, 0.0), curves=None, gradients=None,
        radius=None, position_param=None, **extra):
    desc = {"type": node_type, "params": dict(params or {})}
    if curves:
        desc["curves"] = curves
    if gradients:
        desc["gradients"] = gradients
    desc.update(extra)
    nodes = {"n": desc}
    if position_param is not None:
        nodes["p"] = {"type": "Sample position"}
        desc["params"][position_param] = {"node": "p"}
    scene = {"format": 1, "nodes": nodes, "output": "n"}
    if radius is not None:
        scene["planet_radius"] = radius
    g = R.Graph(scene)
    g.update()
    return g.eval(T, at)


def isnan_all(v):
    return all(c != c for c in (v if isinstance(v, tuple) else (v,)))


class CrosscheckCoverage(unittest.TestCase):
    HEAD = ("module:  m.so\n\nindex  name                         type id     category  natural\n")

    def listing(self, *rows):
        return self.HEAD + "".join("%-6s %-28s %s  Nodes-Q   Vec3d\n" % r for r in rows)

    def test_every_listed_type_needs_a_model(self):
        known = self.listing(("9", "Twister", "0x92512353"), ("10", "Cross Product", "0x92512354"),
                             ("-", "Sample position", "0x51480001"))
        self.assertEqual(crosscheck.listed_types(known), [
            ("Twister", True), ("Cross Product", True), ("Sample position", False)])
        self.assertEqual(crosscheck.unmodelled(known), [])
        cases = [
            (("11", "Spiral galaxy", "0x92512355"), "'Spiral galaxy' has no model"),
            (("-", "Sample normal", "0x51480002"), "'Sample normal' has no model"),
            # the host's position source is modelled, but is no module node to generate scenes of
            (("11", "Sample position", "0x92512355"), "'Sample position' has no scene generator"),
        ]
        for row, message in cases:
            with self.subTest(row=row):
                missing = crosscheck.unmodelled(known + self.listing(row)[len(self.HEAD):])
                self.assertEqual(len(missing), 1)
                self.assertIn(message, missing[0])
        self.assertEqual(crosscheck.unmodelled("usage: qxhost ...\n"),
                         ["qxhost list shows no node type"])


class Numbers(unittest.TestCase):
    def test_c_like_functions(self):
        self.assertEqual(R.div(1.0, 0.0), math.inf)
        self.assertEqual(R.div(1.0, -0.0), -math.inf)
        self.assertTrue(R.div(0.0, 0.0) != R.div(0.0, 0.0))
        self.assertTrue(math.isnan(R.sqrt(-1.0)))
        self.assertEqual(R.log(0.0), -math.inf)
        self.assertTrue(math.isnan(R.sin(math.inf)))
        self.assertTrue(R.signbit(R.floor(-0.0)))
        self.assertEqual(R.floor(-0.5), -1.0)
        self.assertEqual(R.floor(1e300), 1e300)

    def test_truncation(self):
        for d, i in [(2.7, 2), (-2.7, -2), (math.nan, 0), (1e300, 2147483647),
                     (-1e300, -2147483648), (-0.9, 0)]:
            self.assertEqual(R.trunc_int(d), i)

    def test_text(self):
        for d, s in [(100.0, "100"), (0.1, "0.1"), (1e-5, "1e-05"), (1e16, "1e+16"),
                     (123456.0, "123456"), (-0.0, "-0"), (math.inf, "inf"), (-math.inf, "-inf"),
                     (math.nan, "nan"), (0.0001, "1e-04"), (0.001, "0.001"), (1.5e300, "1.5e+300"),
                     (2.0 ** 70, "1180591620717411303424")]:
            self.assertEqual(R.fmt_double(d), s)
        self.assertEqual(R.text_triple(2.7, -1.0, 5.0), "(2.7, -1, 5)")

    def test_conversion_rules(self):
        v = (2.7, -1.0, 5.0)
        expect = {"int": 2, "double": 2.7, "vec2": (2.7, -1.0), "vec4": (2.7, -1.0, 5.0, 0.0),
                  "quat": (2.7, -1.0, 5.0, 0.0), "color": v, "colora": (2.7, -1.0, 5.0, 1.0)}
        for T, e in expect.items():
            self.assertEqual(R.from_vec3(v, T), e, T)
        self.assertEqual(R.from_vec3((-2.7, 0, 0), "int"), -2)
        self.assertEqual(R.from_double(0.5, "int"), 0)
        self.assertEqual(R.from_double(0.5, "vec3"), (0.5, 0.5, 0.5))
        self.assertEqual(R.from_color((1.0, 1.0, 1.0), "int"), 254)
        # 3 · 0.3333333333333 rounds to the double just above 0.9999999999999
        self.assertEqual(R.from_color((1.0, 1.0, 1.0), "double"), 0.9999999999999001)
        self.assertEqual(R.from_color((0.2, 0.4, 0.6), "vec4"), (0.2, 0.4, 0.6, 0.0))


class CrossProduct(unittest.TestCase):
    def test_examples(self):
        N = "Cross Product"
        self.assertEqual(run(N, "vec3"), (0.0, 0.0, 1.0))
        self.assertEqual(run(N, "int"), 0)
        self.assertEqual(run(N, "colora"), (0.0, 0.0, 1.0, 1.0))
        self.assertEqual(run(N, "vec3", {"0": [0, 1, 0], "1": [1, 0, 0]}), (0.0, 0.0, -1.0))
        self.assertEqual(run(N, "vec3", {"0": [2, 0, 0], "1": [0, 3, 0]}), (0.0, 0.0, 6.0))
        self.assertEqual(run(N, "vec3", {"0": [2, 0, 0], "1": [4, 0, 0]}), (0.0, 0.0, 0.0))


class Compass(unittest.TestCase):
    N = "Compass heading"

    def test_defaults(self):
        self.assertEqual(run(self.N, "double"), 90.0)
        self.assertEqual(run(self.N, "vec2"), (1.0, 0.0))
        self.assertEqual(run(self.N, "int"), 90)
        self.assertEqual(run(self.N, "color"), (90.0, 90.0, 90.0))
        self.assertEqual(run(self.N, "vec3"), (1.0, 0.0, 0.0))
        self.assertEqual(run(self.N, "colora"), (1.0, 1.0, 1.0, 0.0))
        self.assertEqual(run(self.N, "quat"), (0.0, 0.0, 0.0, 1.0))

    def test_headings(self):
        for d, h in [([0, 0, 1], (0.0, 360.0)), ([0, 0, -1], (180.0,)), ([0, -1, 0], (270.0,))]:
            self.assertIn(run(self.N, "double", {"Direction": d}), h)
        self.assertEqual(run(self.N, "vec2", {"Direction": [0, 0, 1]}), (0.0, 1.0))
        self.assertAlmostEqual(run(self.N, "double", {"Direction": [5, 1, 1]}), 45.0, places=12)
        e, n = run(self.N, "vec2", {"Direction": [5, 1, 1]})
        self.assertAlmostEqual(e, 1 / math.sqrt(27), places=15)
        self.assertAlmostEqual(n, 1 / math.sqrt(27), places=15)

    def test_degenerate(self):
        for p in ([0, 0, 1], [0, 0, 0]):
            self.assertTrue(isnan_all(run(self.N, "double", {"Position": p})))
            self.assertTrue(isnan_all(run(self.N, "vec2", {"Position": p})))
        self.assertTrue(isnan_all(run(self.N, "double", {"Direction": [0, 0, 0]})))


class GlobalUV(unittest.TestCase):
    N = "Global UVpos"

    def test_examples(self):
        cases = [((0, 1, 0), (0.5, 0.5, 1.0)), ((1, 0, 0), (0.75, 0.5, 1.0)),
                 ((-1, 0, 0), (0.25, 0.5, 1.0)), ((0, 0, 1), (0.5, 0.0, 1.0)),
                 ((0, 0, -1), (0.5, 1.0, 1.0)), ((0, 0, 0), (0.5, 0.5, 0.0)),
                 ((0.0, -1, 0), (1.0, 0.5, 1.0)), ((-0.0, -1, 0), (0.0, 0.5, 1.0))]
        for at, e in cases:
            self.assertEqual(run(self.N, "vec3", at=at), e, at)
        u, v, w = run(self.N, "vec3", at=(1, 1, 0))
        self.assertEqual((u, v, w), (0.625, 0.5, math.sqrt(2)))
        u, v, w = run(self.N, "vec3", at=(1, 1, math.sqrt(2)))
        self.assertAlmostEqual(u, 0.625, places=15)
        self.assertAlmostEqual(v, 0.25, places=15)
        self.assertAlmostEqual(w, 2.0, places=15)
        self.assertEqual(run(self.N, "int", at=(0.0, -1, 0)), 1)
        self.assertEqual(run(self.N, "int", at=(1, 0, 0)), 0)
        self.assertEqual(run(self.N, "double", at=(1, 0, 0)), 0.75)
        self.assertEqual(run(self.N, "vec2", at=(1, 0, 0)), (0.75, 0.5))


class FeatureSize(unittest.TestCase):
    N = "Scale vertical feature size"

    def test_examples(self):
        def f(p, s):
            return run(self.N, "vec3", {"Point": p, "VFSscale": s}, radius=1000)
        self.assertEqual(f([0, 0, 1100], 0.5), (0.0, 0.0, 1050.0))
        self.assertEqual(f([0, 0, 1100], 0), (0.0, 0.0, 1000.0))
        self.assertEqual(f([0, 0, 1100], 1), (0.0, 0.0, 1100.0))
        self.assertAlmostEqual(f([0, 0, 1100], 2)[2], 1200.0, places=9)
        self.assertAlmostEqual(f([0, 0, 1100], -1)[2], 900.0, places=9)
        self.assertEqual(f([2, 2, 2], 0), (577.3502691896258,) * 3)
        self.assertEqual(f([0, 0, 0.000999], 3), (0.0, 0.0, 0.0))
        self.assertEqual(f([0, 0, 0.001], 0), (0.0, 0.0, 1000.0))
        self.assertTrue(isnan_all(f([0, "nan", 0], 1)))


class WDistortion(unittest.TestCase):
    N = "W Distortion"

    def test_examples(self):
        p = {"Position": [1, 2, 3], "Distortion": 5}
        self.assertEqual(run(self.N, "vec4", p), (1.0, 2.0, 3.0, 5.0))
        self.assertEqual(run(self.N, "quat", p), (1.0, 2.0, 3.0, 5.0))
        self.assertEqual(run(self.N, "vec3", p), (1.0, 2.0, 5.0))
        self.assertEqual(run(self.N, "color", p), (1.0, 2.0, 5.0))
        self.assertEqual(run(self.N, "vec2", p), (1.0, 5.0))
        self.assertEqual(run(self.N, "colora", p), (1.0, 2.0, 3.0, 5.0))
        self.assertEqual(run(self.N, "string", p), "(1, 2, 5)")
        self.assertEqual(run(self.N, "int", {"Distortion": 2.7}), 2)
        self.assertEqual(run(self.N, "int", {"Distortion": -2.7}), -2)
        self.assertEqual(run(self.N, "vec4"), (0.0, 0.0, 0.0, 0.0))


class Twister(unittest.TestCase):
    N = "Twister"
    Z_AXIS = {"Axis start": [0, 0, 0], "Axis end": [0, 0, 1]}

    def test_quarter_turn(self):
        p = dict(self.Z_AXIS, **{"Axial twist scale": 0, "Radial twist scale": 0,
                                 "Input point": [1, 0, 0]})
        self.assertEqual(run(self.N, "vec3", p), (0.0, 1.0, 0.0))
        p = {"Axial twist scale": 0, "Radial twist scale": 0, "Input point": [6000000, 1, 0]}
        self.assertEqual(run(self.N, "vec3", p), (6000000.0, 0.0, -1.0))

    def test_fixed_points(self):
        p = dict(self.Z_AXIS, **{"Axial twist scale": 0.25, "Radial twist scale": 0,
                                 "Input point": [3, -2, 7]})
        out = run(self.N, "vec3", p, curves={"Axial": [[0, 1]]})
        for a, b in zip(out, (3, -2, 7)):
            self.assertAlmostEqual(a, b, places=12)
        out = run(self.N, "vec3", dict(self.Z_AXIS, **{"Input point": [0, 0, 5]}))
        for a, b in zip(out, (0, 0, 5)):
            self.assertAlmostEqual(a, b, places=12)
        self.assertEqual(run(self.N, "vec3", {"Input point": [6000000, 0, 0]}),
                         (6000000.0, 0.0, 0.0))

    def test_degenerate(self):
        self.assertTrue(isnan_all(run(self.N, "vec3", {"Axis end": [6000000, 0, 0],
                                                       "Input point": [1, 2, 3]})))
        self.assertTrue(isnan_all(run(self.N, "vec3", {"Inner radius": "nan",
                                                       "Input point": [1, 2, 3]})))
        # radii below the clamps behave as the clamps
        a = run(self.N, "vec3", {"Inner radius": -5, "Outer radius": -7, "Input point": [1, 2, 3]})
        b = run(self.N, "vec3", {"Inner radius": 0.001, "Outer radius": 0.002,
                                 "Input point": [1, 2, 3]})
        self.assertEqual(a, b)


class HexPlane(unittest.TestCase):
    N = "Hexagonal lattice 3D(1)"
    IDENT = {"W1": [[0, 0], [1, 1]], "W2": [[0, 0], [1, 1]], "W3": [[0, 0], [1, 1]]}

    def hx(self, T, at, rescale=1, curves=None, mode=2):
        return run(self.N, T, {"1": 10, "2": rescale, "3": mode}, at=at,
                   curves=curves or self.IDENT, position_param="Position")

    def test_lattice_points(self):
        self.assertEqual(self.hx("double", (0, 0, 0)), 2.0)
        v = self.hx("vec2", (0, 0, 0))
        self.assertAlmostEqual(v[0], 0.75, places=15)
        self.assertAlmostEqual(v[1], S3 / 4, places=15)
        v = self.hx("vec2", (0, 0, 0), rescale=0)
        self.assertAlmostEqual(v[0], 1.5, places=15)
        self.assertAlmostEqual(v[1], S3 / 2, places=15)
        self.assertEqual(self.hx("double", (1, 0, 0)), 2.0)
        v = self.hx("vec2", (1, 0, 0))
        self.assertAlmostEqual(v[0], 1.75, places=15)

    def test_midpoint_and_centroid(self):
        self.assertAlmostEqual(self.hx("double", (0.5, 0, 0)), 1 + S3 / 2, places=15)
        v = self.hx("vec2", (0.5, 0, 0))
        self.assertAlmostEqual(v[0], 0.5, places=7)
        self.assertAlmostEqual(v[1], 0.4019238, places=7)
        self.assertAlmostEqual(self.hx("double", (0.5, S3 / 6, 0)), S3, places=14)
        v = self.hx("vec2", (0.5, S3 / 6, 0))
        self.assertAlmostEqual(v[0], 0.5, places=14)
        self.assertAlmostEqual(v[1], S3 / 6, places=14)

    def test_zero_weights_and_modes(self):
        zero = {"W1": [[0, 0]], "W2": [[0, 0]], "W3": [[0, 0]]}
        self.assertEqual(self.hx("vec2", (0.3, 0.2, 0), curves=zero), (0.0, 0.0))
        self.assertEqual(self.hx("vec2", (0.3, 0.2, 0), rescale=2),
                         self.hx("vec2", (0.3, 0.2, 0), rescale=0))
        self.assertEqual(self.hx("vec3", (0.3, 0.2, 5))[:2], self.hx("vec2", (0.3, 0.2, -1)))
        self.assertEqual(self.hx("vec3", (0.3, 0.2, 5))[2], 0.0)
        self.assertEqual(self.hx("double", (0.3, 0.2, 5), mode=4), 0.0)
        self.assertEqual(self.hx("vec3", (0.3, 0.2, 5), mode=4), (0.0, 0.0, 0.0))


class FaceTables(unittest.TestCase):
    # the outward rows g_n, to ten places
    GN = [(1.2996787849, 0, 0.2482165607), (-1.0514622242, 0.7639320225, 0.2482165607),
          (0.4016228318, 1.2360679775, 0.2482165607), (-1.0514622242, -0.7639320225, 0.2482165607),
          (0.4016228318, -1.2360679775, 0.2482165607), (0.2482165607, 0.7639320225, 1.0514622242),
          (0.8032456635, 0, 1.0514622242), (-0.6498393925, 0.4721359550, 1.0514622242)]
    F5 = [(-0.9510565163, -0.6881909602, 0.6881909602), (0.3090169944, -0.5, 0.5),
          (0, 0.5257311121, 0.4253254042)]

    def test_tables_to_ten_places(self):
        for kind, (F, G) in R.TABLES.items():
            for f in range(8):
                for a, b in zip(G[f][2], self.GN[f]):
                    self.assertAlmostEqual(a, b, delta=6e-11, msg=(kind, f))
            for row, expect in zip(F[5], self.F5):
                for a, b in zip(row, expect):
                    self.assertAlmostEqual(a, b, delta=6e-11, msg=kind)
            for a, b in zip(G[0][0], (0.3249196962, 1, 0.6498393925)):
                self.assertAlmostEqual(a, b, delta=6e-11, msg=kind)

    def test_tables_are_inverses(self):
        for kind, (F, G) in R.TABLES.items():
            for f in range(8):
                for i in range(3):
                    for j in range(3):
                        e = sum(G[f][i][k] * F[f][k][j] for k in range(3))
                        self.assertAlmostEqual(e, 1.0 if i == j else 0.0, delta=1e-15)

    def test_corner_tables_near_exact(self):
        # the corner-formed tables are a few ulps from the exactly rounded ones
        ex, co = R.TABLES["exact"], R.TABLES["corners"]
        for t in (0, 1):
            for f in range(8):
                for i in range(3):
                    for j in range(3):
                        a, b = ex[t][f][i][j], co[t][f][i][j]
                        self.assertLessEqual(abs(a - b), 8 * math.ulp(a) + 1e-300)


class HexSphere(unittest.TestCase):
    N = "Hexagonal lattice 3D(1)"
    IDENT = HexPlane.IDENT

    def hx(self, T, at, S=10, rescale=1):
        return run(self.N, T, {"1": S, "2": rescale, "3": 3}, at=at, curves=self.IDENT,
                   position_param="Position")

    def test_scale_and_origin(self):
        p = (0.3, -0.7, 0.2)
        self.assertEqual(self.hx("double", p), self.hx("double", tuple(2 * c for c in p)))
        self.assertEqual(self.hx("vec3", p), self.hx("vec3", tuple(2 * c for c in p)))
        self.assertEqual(self.hx("double", (0, 0, 0)), 0.0)
        self.assertEqual(self.hx("vec3", (0, 0, 0)), (0.0, 0.0, 0.0))
        small = (1e-6, 0, 0)
        self.assertEqual(self.hx("double", small), 0.0)
        self.assertNotEqual(self.hx("vec3", small), (0.0, 0.0, 0.0))

    def test_symmetry(self):
        x, y, z = 0.31, 0.52, 0.17
        base_s, base_v = self.hx("double", (x, y, z)), self.hx("vec3", (x, y, z))
        for q, sign in [((x, -y, z), (1, -1, 1)), ((-x, y, -z), (-1, 1, -1)),
                        ((-x, -y, -z), (-1, -1, -1))]:
            self.assertEqual(self.hx("double", q), base_s)
            v = self.hx("vec3", q)
            for a, b, s in zip(v, base_v, sign):
                self.assertAlmostEqual(a, s * b, places=14)

    def test_face_centre(self):
        n = R.WORLD_TO_FACE[6][2]
        self.assertAlmostEqual(self.hx("double", n, S=1), S3, places=13)
        v = self.hx("vec3", n, S=1)
        self.assertAlmostEqual(R.length(v), 0.7946544723, places=9)
        self.assertAlmostEqual(self.hx("double", n, S=3), 2.0, places=13)

    def test_negative_and_zero_subdivision(self):
        p = (0.2, 0.9, -0.4)
        self.assertAlmostEqual(self.hx("double", p, S=-7), self.hx("double", p, S=7), places=12)
        for a, b in zip(self.hx("vec3", p, S=-7), self.hx("vec3", p, S=7)):
            self.assertAlmostEqual(a, -b, places=12)
        # W1(0) + W2(1) + W3(1); the face edges have length 1 up to the tables' rounding
        self.assertAlmostEqual(self.hx("double", p, S=0), 2.0, places=15)
        self.assertEqual(self.hx("vec3", p, S=0), (0.0, 0.0, 0.0))


class Leapfrog(unittest.TestCase):
    N = "Leapfrog fractal"

    def test_examples(self):
        self.assertEqual(run(self.N, "double"), 99.99999999999999)
        self.assertEqual(run(self.N, "double", {"B": [0, 1, 0], "C": [0, -1, 0]}), 0.0)
        self.assertEqual(run(self.N, "double", {"Radius": 1.5}), 2 / 2.25)
        self.assertEqual(run(self.N, "double", {"Radius": 0}), math.inf)
        self.assertTrue(isnan_all(run(self.N, "double", {"Radius": "nan"})))
        self.assertEqual(run(self.N, "double", {"Radius": -0.1}), 99.99999999999999)
        self.assertEqual(run(self.N, "double", {"Iterations": 0}), 1 / (0.1 * 0.1))
        self.assertEqual(run(self.N, "double", {"Iterations": -3, "Radius": 2}), 0.25)
        self.assertEqual(run(self.N, "quat"), (0.0, 0.0, 0.0, 99.99999999999999))
        self.assertEqual(run(self.N, "colora"), (99.99999999999999,) * 3 + (1.0,))
        self.assertEqual(run(self.N, "int"), 99)

    def test_escape_in_reflections(self):
        # no sum test passes at Radius 1.2 (|B + C|² = 2 > 1.44), sub-step 7 stops with ~1/R²
        v = run(self.N, "double", {"Radius": 1.2})
        self.assertAlmostEqual(v, 1 / 1.44, places=14)

    def test_zero_direction(self):
        self.assertTrue(isnan_all(run(self.N, "double", {"A": [0, 0, 0]})))


class MultiBlend(unittest.TestCase):
    N = "Multi Blend"

    def mb(self, T, smooth, linear, weights, colors):
        p = {"Smoothness": smooth, "Linear": linear}
        for k, (w, c) in enumerate(zip(weights, colors)):
            p[str(2 + 2 * k)] = w
            p[str(3 + 2 * k)] = c
        return run(self.N, T, p)

    def test_defaults(self):
        self.assertEqual(run(self.N, "color"), (0.0, 0.0, 0.0))

    def test_examples(self):
        w = [1, 0.875]
        c = [[1, 0, 0], [0, 0, 1]]
        r = self.mb("color", 0.5, 1, w, c)
        self.assertAlmostEqual(r[0], 4 / 7, places=15)
        self.assertAlmostEqual(r[2], 3 / 7, places=15)
        r = self.mb("color", 0.5, 0, w, c)
        self.assertAlmostEqual(r[0], 32 / 59, places=15)
        self.assertAlmostEqual(r[2], 27 / 59, places=15)
        self.assertEqual(self.mb("color", 0.125, 1, w, c), (1.0, 0.0, 0.0))
        self.assertEqual(self.mb("quat", 0.125, 1, w, c), (1.0, 0.0, 0.0, 0.0))

    def test_ties_and_hard_choice(self):
        c = [[1, 0, 0], [0, 0, 1]]
        self.assertEqual(self.mb("color", 0, 1, [3, 3], c), (1.0, 0.0, 0.0))
        self.assertEqual(self.mb("color", 1e-20, 1, [3, 3], c), (1.0, 0.0, 0.0))
        self.assertEqual(self.mb("color", "nan", 1, [3, 3], c), (1.0, 0.0, 0.0))
        r = self.mb("color", 2e-20, 1, [3, 3, -1e4, -1e4, -1e4, -1e4, -1e4, -1e4], c)
        self.assertEqual(r, (0.5, 0.0, 0.5))

    def test_extremes(self):
        c = [[k, 0, 0] for k in range(8)]
        self.assertEqual(self.mb("color", 0.1, 1, [-1e60] * 8, c), (0.0, 0.0, 0.0))
        r = self.mb("color", 0.1, 1, [-1e50] * 8, c)
        self.assertAlmostEqual(r[0], 3.5, places=14)
        r = self.mb("color", 0.1, 1, [0, "inf", 0, "inf", 0, 0, 0, 0], c)
        self.assertEqual(r, (1.0, 0.0, 0.0))

    def test_scalar_outputs(self):
        c = [[2.7, 2.7, 2.7], [0, 0, 0]]
        self.assertEqual(self.mb("int", 0, 1, [1, 0], c), 2)
        self.assertEqual(self.mb("int", 0, 1, [1, 0], [[-2.7] * 3]), -2)
        self.assertEqual(self.mb("string", 0, 1, [1, 0], [[0.3, 0.3, 0.3]]),
                         R.fmt_double((0.3 + 0.3 + 0.3) * 0.3333333333333))

    def test_old_layout(self):
        stored = [0.5] + [1, [1, 0, 0], 0.875, [0, 0, 1]] + [-10000, [0, 0, 0]] * 6
        r = run(self.N, "color", {}, version=1, stored=stored)
        self.assertAlmostEqual(r[0], 4 / 7, places=15)


class VectorToColor(unittest.TestCase):
    N = "Vector to color"
    G = {"X color": [[0, 1, 0, 0]], "Y color": [[0, 0, 1, 0]], "Z color": [[0, 0, 0, 1]],
         "W color": [[0, 0.5, 0.5, 0.5]]}

    def test_examples(self):
        r = run(self.N, "color", gradients=self.G)
        for a, b in zip(r, (0.375, 0.375, 0.375)):
            self.assertAlmostEqual(a, b, places=15)
        self.assertEqual(run(self.N, "color", {"Weights": [2, 0, 0, 0]}, gradients=self.G),
                         (1.0, 0.0, 0.0))
        self.assertEqual(run(self.N, "color", {"Weights": [3, -1, 0, 0]}, gradients=self.G),
                         (1.5, -0.5, 0.0))
        self.assertTrue(isnan_all(run(self.N, "color", {"Weights": [1, -1, 0, 0]})))
        self.assertEqual(run(self.N, "color", {"In": [0.25, 0.25, 0.25, 0.25]}),
                         (0.25, 0.25, 0.25))


class Curve3(unittest.TestCase):
    def test_identity_and_curves(self):
        self.assertEqual(run("Curve3", "color"), (0.5, 0.5, 0.5))
        self.assertEqual(run("Curve3", "color", {"In": [2, -1, 0.25]}), (2.0, -1.0, 0.25))
        c = {"Curve": {"red": [[0, 1], [1, 0]], "blue": [[0, 0], [0.5, 1], [1, 1]]}}
        self.assertEqual(run("Curve3", "color", {"In": [0.25, 3, 0.25]}, curves=c),
                         (0.75, 3.0, 0.5))
        self.assertEqual(run("Curve3", "int", {"In": [1, 1, 1]}), 254)



# ----- qxhost's own nodes --------------------------------------------------------------------


class HostNodes(unittest.TestCase):
    def test_arithmetic_as_described(self):
        self.assertEqual(run("Divide", "double", {"A": 1, "B": 0}), R.INF)
        self.assertEqual(run("Divide", "double", {"A": 1, "B": -0.0}), -R.INF)
        self.assertTrue(isnan_all(run("Divide", "double", {"A": 0, "B": 0})))
        self.assertTrue(isnan_all(run("Min", "double", {"A": 1, "B": "nan"})))
        self.assertEqual(run("Clamp", "double", {"A": 5, "Low": 3, "High": 2}), 2.0)
        self.assertEqual(run("Mix", "vec3", {"A": 2, "B": 4, "T": 0.25}), (2.5, 2.5, 2.5))
        # a number reads as alpha 1 in ColorA
        self.assertEqual(run("Add", "colora", {"A": 1, "B": 2}), (3.0, 3.0, 3.0, 2.0))
        self.assertEqual(run("Multiply", "string", {"A": 3, "B": 0.5}), "(1.5, 1.5, 1.5)")

    def test_constant_kinds(self):
        v = {"Value": [-2.5, 0.5, 1, 4]}
        self.assertEqual(run("Constant", "vec3", dict(v, Type=0)), (-2.5, -2.5, -2.5))
        self.assertEqual(run("Constant", "quat", dict(v, Type=1)), (-2.5, 0.5, 1.0, 0.0))
        self.assertEqual(run("Constant", "string", dict(v, Type=3)), "(-2.5, 0.5, 1, 4)")
        self.assertEqual(run("Constant", "double", dict(v, Type=4)), -2.0)

    def test_transform_position(self):
        p = {"Scale": [2, 2, -1], "Translation": [1, 0, 0.5]}
        self.assertEqual(run("Transform position", "vec3", p, at=(1.0, 2.0, 3.0)),
                         (3.0, 4.0, -2.5))
        x, y, z = run("Transform position", "vec3", {"Rotation": [0, 0, 90]}, at=(1.0, 0.0, 0.0))
        self.assertAlmostEqual(x, 0.0, places=15)
        self.assertAlmostEqual(y, 1.0, places=15)

    def test_noise_zero_on_lattice_points_and_seeded(self):
        for seed in (0, 1, -1, 77):
            self.assertEqual(run("Fractal noise", "double", {"Seed": seed}, at=(3.0, -2.0, 5.0)),
                             0.0)
        a = run("Fractal noise", "double", {"Seed": 1}, at=(0.3, 0.2, 0.1))
        b = run("Fractal noise", "double", {"Seed": 2}, at=(0.3, 0.2, 0.1))
        self.assertNotEqual(a, b)
        self.assertTrue(isnan_all(run("Billow noise", "double", at=(R.INF, 0.0, 0.0))))
        self.assertEqual(R.hash_cell(0, 0, 0, 0), 0)
        self.assertEqual(R.wrap_cell(-1.0), 4294967295)
        f1, f2, cell = run("Cellular noise", "vec3", at=(0.5, 0.5, 0.5))
        self.assertLessEqual(f1, f2)
        self.assertTrue(0 <= cell < 1)

if __name__ == "__main__":
    unittest.main()
