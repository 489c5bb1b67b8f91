"""An independent model of the eleven qxfunctions nodes, of the host pieces they use and of
qxhost's own nodes.

Written from the node descriptions alone, in plain Python floats (IEEE doubles, no fused
operations), so that its answers can be compared bit for bit with the C++ nodes run through
`qxhost eval`. sin, cos, atan2, log and pow are correctly rounded (the exact value rounded to the
nearest double, by MPFR through gmpy2), as the nodes' own are; the mathematics functions are wrapped
so that they answer like C where Python raises (sqrt and log of negatives, sin/cos of infinities,
division by zero).

Every sum is formed in the order the node states; where a node multiplies by a reciprocal, so does
this model.

Usage as a library:  graph = Graph(scene_dict); graph.eval("double", (x, y, z))
Usage as a tool:     reference.py SCENE --type T --at X,Y,Z ...   (prints like qxhost eval)
"""

import math
import struct
import sys
from decimal import Decimal, getcontext

try:
    import gmpy2
except ImportError:
    sys.exit("reference.py: needs gmpy2 for correctly rounded sin, cos, atan2, log and pow "
             "(Debian: apt-get install python3-gmpy2)")

NAN = float("nan")
INF = float("inf")

TYPES = ("int", "double", "vec2", "vec3", "vec4", "quat", "color", "colora", "string")

# ---------------------------------------------------------------------------------------------
# C-like arithmetic
# ---------------------------------------------------------------------------------------------

# The one source of sin, cos, atan2, log and pow: MPFR in a double's precision and exponent range,
# so each result is rounded once, to nearest, subnormals included.
_CR = gmpy2.ieee(64)


def div(a, b):
    """IEEE division: a / 0 is a signed infinity, 0 / 0 and nan / 0 are not-a-number."""
    try:
        return a / b
    except ZeroDivisionError:
        if a != a or a == 0:
            return NAN
        return math.copysign(INF, math.copysign(1.0, a) * math.copysign(1.0, b))


def sqrt(x):
    if x != x or x < 0:
        return NAN
    return math.sqrt(x)


def log(x):
    if x != x or x < 0:
        return NAN
    if x == 0:
        return -INF
    return float(_CR.log(x))


def sin(x):
    if x != x or math.isinf(x):
        return NAN
    return float(_CR.sin(x))


def cos(x):
    if x != x or math.isinf(x):
        return NAN
    return float(_CR.cos(x))


def atan2(y, x):
    if x != x or y != y:
        return NAN
    return float(_CR.atan2(y, x))


def floor(x):
    if x != x or math.isinf(x) or x == int(x):
        return x  # keeps -0.0 and huge integral values as they are
    return float(math.floor(x))


def trunc_int(d):
    """The host's double to int conversion: toward zero, saturating, not-a-number gives 0."""
    if d != d:
        return 0
    if d >= 2147483647.0:
        return 2147483647
    if d <= -2147483648.0:
        return -2147483648
    return int(d)


def signbit(d):
    return math.copysign(1.0, d) < 0


# ---------------------------------------------------------------------------------------------
# Text: the shortest round-trip form of std::to_chars (fixed or scientific, whichever is shorter,
# fixed on a tie; exponent with a sign and at least two digits)
# ---------------------------------------------------------------------------------------------


def fmt_double(d):
    if d != d:
        return "nan"
    if math.isinf(d):
        return "-inf" if d < 0 else "inf"
    if d == 0:
        return "-0" if signbit(d) else "0"
    sign = "-" if d < 0 else ""
    t = Decimal(repr(abs(d))).normalize().as_tuple()
    digits = "".join(str(c) for c in t.digits)
    n = len(digits)
    e10 = t.exponent + n - 1
    sci = digits[0] + ("." + digits[1:] if n > 1 else "") + "e" + ("+" if e10 >= 0 else "-")
    sci += "%02d" % abs(e10)
    if e10 >= 0:
        if n <= e10 + 1:
            fixed = str(int(abs(d)))  # an integral value is printed with all its exact digits
        else:
            fixed = digits[: e10 + 1] + "." + digits[e10 + 1 :]
    else:
        fixed = "0." + "0" * (-e10 - 1) + digits
    return sign + (fixed if len(fixed) <= len(sci) else sci)


def text_triple(a, b, c):
    return "(" + fmt_double(a) + ", " + fmt_double(b) + ", " + fmt_double(c) + ")"


def format_output(value, T):
    """One line as qxhost eval prints it."""
    if T == "string":
        return value
    if T == "int":
        return str(value)
    if T == "double":
        return fmt_double(value)
    return " ".join(fmt_double(c) for c in value)


# ---------------------------------------------------------------------------------------------
# Conversions (the host's table): from a Vec3d by the V rules, from a double (or int) by the
# extended D rules, from a Color by the C rules, from a Vec4d componentwise
# ---------------------------------------------------------------------------------------------

COLOR_TO_INT = 84.99999999999915
COLOR_TO_DOUBLE = 0.3333333333333


def from_vec3(v, T):
    x, y, z = v
    if T == "int":
        return trunc_int(x)
    if T == "double":
        return x
    if T == "vec2":
        return (x, y)
    if T in ("vec3", "color"):
        return (x, y, z)
    if T in ("vec4", "quat"):
        return (x, y, z, 0.0)
    if T == "colora":
        return (x, y, z, 1.0)
    if T == "string":
        return text_triple(x, y, z)
    raise ValueError(T)


def from_double(d, T):
    if T == "int":
        return trunc_int(d)
    if T == "double":
        return d
    if T == "vec2":
        return (d, d)
    if T in ("vec3", "color"):
        return (d, d, d)
    if T == "vec4":
        return (d, d, d, d)
    if T == "quat":
        return (0.0, 0.0, 0.0, d)
    if T == "colora":
        return (d, d, d, 1.0)
    if T == "string":
        return fmt_double(d)
    raise ValueError(T)


def from_color(c, T):
    r, g, b = c
    if T == "int":
        return trunc_int(((g + b) + r) * COLOR_TO_INT)
    if T == "double":
        return ((g + b) + r) * COLOR_TO_DOUBLE
    if T == "vec2":
        return (r, g)
    if T in ("vec3", "color"):
        return (r, g, b)
    if T in ("vec4", "quat"):
        return (r, g, b, 0.0)
    if T == "colora":
        return (r, g, b, 1.0)
    if T == "string":
        return text_triple(r, g, b)
    raise ValueError(T)


def from_vec4(v, T):
    x, y, z, w = v
    if T == "int":
        return trunc_int(x)
    if T == "double":
        return x
    if T == "vec2":
        return (x, y)
    if T in ("vec3", "color"):
        return (x, y, z)
    if T in ("vec4", "quat", "colora"):
        return (x, y, z, w)
    raise ValueError(T)


def convert(value, kind, T):
    if kind == "int":
        return value if T == "int" else from_double(float(value), T)
    if kind == "double":
        return from_double(value, T)
    if kind == "vec3":
        return from_vec3(value, T)
    if kind == "color":
        return from_color(value, T)
    if kind == "vec4":
        return from_vec4(value, T)
    raise ValueError(kind)


# ---------------------------------------------------------------------------------------------
# Vectors (tuples) in the host's arithmetic
# ---------------------------------------------------------------------------------------------


def length(v):
    """Vec3d::Length: sqrt((x·x + y·y) + z·z)."""
    return sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2])


def scale_unit(v):
    """Scaling to unit length without a guard: k = 1 / length, every component times k."""
    k = div(1.0, length(v))
    return (v[0] * k, v[1] * k, v[2] * k)


def normalize(v):
    """Vec3d::Normalize: a zero vector is left as it is."""
    n = length(v)
    if n == 0:
        return v
    k = div(1.0, n)
    return (v[0] * k, v[1] * k, v[2] * k)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


# ---------------------------------------------------------------------------------------------
# Curves and gradients (the host's)
# ---------------------------------------------------------------------------------------------


class Curve:
    """Piecewise linear channels, linear beyond the end segments, one point a constant."""

    def __init__(self, channels, low=0.0, high=1.0):
        self.low, self.high = low, high
        self.channels = [[(low, low), (high, high)] for _ in range(channels)]

    @staticmethod
    def _segment(a, b, x):
        if a[1] == b[1]:
            return a[1]
        if a[0] == a[1] and b[0] == b[1]:
            return x
        return a[1] + (x - a[0]) * div(b[1] - a[1], b[0] - a[0])

    def eval(self, ch, x):
        p = self.channels[ch]
        if len(p) == 1:
            return p[0][1]
        if x != x:
            return NAN
        i = 1
        if len(p) > 2:
            # first point among p[1 .. n-2] whose x exceeds the input, else the last point
            i = len(p) - 1
            for k in range(1, len(p) - 1):
                if x < p[k][0]:
                    i = k
                    break
        return self._segment(p[i - 1], p[i], x)


class Gradient:
    """Stops (t, r, g, b), linear between, held at the end colours; black at 0 to white at 1."""

    def __init__(self):
        self.stops = [(0.0, 0.0, 0.0, 0.0), (1.0, 1.0, 1.0, 1.0)]

    def colour(self, t):
        if t != t:
            return (NAN, NAN, NAN)
        first, last = self.stops[0], self.stops[-1]
        if t <= first[0]:
            return first[1:]
        if t >= last[0]:
            return last[1:]
        hi = next(i for i, s in enumerate(self.stops) if t < s[0])
        a, b = self.stops[hi - 1], self.stops[hi]
        f = div(t - a[0], b[0] - a[0])
        return tuple(a[c] + (b[c] - a[c]) * f for c in (1, 2, 3))


# ---------------------------------------------------------------------------------------------
# The framework: parameters, nodes, derived outputs
# ---------------------------------------------------------------------------------------------


class Param:
    def __init__(self, name, kind, default, pluggable=1):
        self.name, self.kind, self.value, self.pluggable = name, kind, default, pluggable
        self.source = None

    def get(self, T, ctx):
        """A connected parameter asks its node for the wanted type; a plain one converts."""
        if self.source is not None:
            return self.source.eval(T, ctx)
        return convert(self.value, self.kind, T)


class Node:
    name = ""
    # per output type: "O" (own), "V", "D" or "C" (derived from own vec3, double or color)
    rules = {}

    def __init__(self, graph):
        self.graph = graph
        self.params = []
        self.curves = []  # (caption, Curve)
        self.gradients = []  # (caption, Gradient)

    def P(self, i, T, ctx):
        return self.params[i].get(T, ctx)

    def curve(self, i):
        return self.curves[i][1]

    def update(self, ctx):
        pass

    def eval(self, T, ctx):
        rule = self.rules[T]
        if rule == "O":
            return self.own(T, ctx)
        if rule == "V":
            return from_vec3(self.own("vec3", ctx), T)
        if rule == "D":
            return from_double(self.own("double", ctx), T)
        if rule == "C":
            return from_color(self.own("color", ctx), T)
        raise ValueError(rule)

    def own(self, T, ctx):
        raise NotImplementedError


def rules_from(row):
    return dict(zip(TYPES, row.split()))


VEC3_NODE = rules_from("V V V O V V V V V")
DOUBLE_VEC2_VEC3 = rules_from("D O O O V V V V V")
COLOR_NODE = rules_from("C C C C C C O C C")


class SamplePosition(Node):
    """The host's own node: the sample position as a Vec3d, the rest by the V rules."""

    name = "Sample position"
    rules = VEC3_NODE

    def own(self, T, ctx):
        return tuple(ctx)


# ----- Cross Product -------------------------------------------------------------------------


class CrossProduct(Node):
    name = "Cross Product"
    rules = VEC3_NODE

    def __init__(self, graph):
        super().__init__(graph)
        self.params = [Param("CrossProd 1", "vec3", (1.0, 0.0, 0.0)),
                       Param("CrossProd 2", "vec3", (0.0, 1.0, 0.0))]

    def own(self, T, ctx):
        b = self.P(1, "vec3", ctx)
        a = self.P(0, "vec3", ctx)
        return cross(a, b)


# ----- Compass heading -----------------------------------------------------------------------


def dot_zyx(u, w):
    return (u[2] * w[2] + u[1] * w[1]) + u[0] * w[0]


class Compass(Node):
    name = "Compass heading"
    rules = rules_from("D O O O O O D O D")

    def __init__(self, graph):
        super().__init__(graph)
        self.params = [Param("Position", "vec3", (1.0, 0.0, 0.0)),
                       Param("Direction", "vec3", (0.0, 1.0, 0.0))]

    def _common(self, ctx):
        P = self.P(0, "vec3", ctx)
        D = self.P(1, "vec3", ctx)
        E = scale_unit((-P[1], P[0], 0.0))
        P = scale_unit(P)
        D = scale_unit(D)
        s = dot_zyx(P, D)
        H = (D[0] - s * P[0], D[1] - s * P[1], D[2] - s * P[2])
        east = dot_zyx(E, H)
        return P, E, H, east

    def own(self, T, ctx):
        if T == "double":
            P, E, H, east = self._common(ctx)
            q = dot_zyx(P, cross(H, E))
            return 180.0 - atan2(east, q) * 57.29577951308232
        if T == "vec2":
            P, E, H, east = self._common(ctx)
            north = dot_zyx(P, cross(E, H))
            return (east, north)
        east, north = self.own("vec2", ctx)
        if T == "vec3":
            return (east, north, 0.0)
        if T == "vec4":
            return (east, north, 0.0, 0.0)
        if T == "quat":
            return (0.0, 0.0, 0.0, east)
        if T == "colora":
            return (east, east, east, north)
        raise ValueError(T)


# ----- Global UVpos --------------------------------------------------------------------------


class GlobalUV(Node):
    name = "Global UVpos"
    rules = DOUBLE_VEC2_VEC3

    def own(self, T, ctx):
        x, y, z = ctx
        u = atan2(x, y) * 0.15915494309189535 + 0.5
        if T == "double":
            return u
        v = 0.5 - atan2(z, sqrt(y * y + x * x)) * 0.3183098861837907
        if T == "vec2":
            return (u, v)
        w = sqrt((z * z + y * y) + x * x)
        return (u, v, w)


# ----- Scale vertical feature size -----------------------------------------------------------


class FeatureSizeScale(Node):
    name = "Scale vertical feature size"
    rules = VEC3_NODE

    def __init__(self, graph):
        super().__init__(graph)
        self.params = [Param("Point", "vec3", (0.0, 0.0, 0.0)),
                       Param("VFSscale", "double", 1.0, pluggable=0)]

    def own(self, T, ctx):
        x, y, z = self.P(0, "vec3", ctx)
        L = sqrt((z * z + y * y) + x * x)
        if L < 0.001:
            return (0.0, 0.0, 0.0)
        s = self.P(1, "double", ctx)
        R = self.graph.planet_radius
        q = div(R, L)
        k = (q + s) - q * s
        return (k * x, k * y, k * z)


# ----- W Distortion --------------------------------------------------------------------------


class WDistortion(Node):
    name = "W Distortion"
    rules = rules_from("O O O O O O O O V")

    def __init__(self, graph):
        super().__init__(graph)
        self.params = [Param("Position", "vec3", (0.0, 0.0, 0.0)),
                       Param("Distortion", "double", 0.0)]

    def own(self, T, ctx):
        if T == "int":
            return trunc_int(self.P(1, "double", ctx))
        if T == "double":
            return self.P(1, "double", ctx)
        if T == "vec2":
            p = self.P(0, "double", ctx)
            return (p, self.P(1, "double", ctx))
        if T in ("vec3", "color"):
            p = self.P(0, "vec2", ctx)
            return (p[0], p[1], self.P(1, "double", ctx))
        if T in ("vec4", "quat"):
            p = self.P(0, "vec3", ctx)
            return (p[0], p[1], p[2], self.P(1, "double", ctx))
        if T == "colora":
            p = self.P(0, "color", ctx)
            return (p[0], p[1], p[2], self.P(1, "double", ctx))
        raise ValueError(T)


# ----- Twister -------------------------------------------------------------------------------


class Twister(Node):
    name = "Twister"
    rules = VEC3_NODE
    TWO_PI = 6.283185307179586

    def __init__(self, graph):
        super().__init__(graph)
        self.params = [Param("Input point", "vec3", (0.0, 0.0, 0.0)),
                       Param("Axis start", "vec3", (6000000.0, 0.0, 0.0)),
                       Param("Axis end", "vec3", (0.0, 0.0, 0.0)),
                       Param("Inner radius", "double", 100.0),
                       Param("Outer radius", "double", 10000.0),
                       Param("Axial twist scale", "double", 1.0),
                       Param("Radial twist scale", "double", 1.0)]
        self.curves = [("Axial", Curve(1)), ("Radial", Curve(1))]

    def own(self, T, ctx):
        S = self.P(1, "vec3", ctx)
        P = self.P(0, "vec3", ctx)
        E = self.P(2, "vec3", ctx)
        inner = self.P(3, "double", ctx)
        outer = self.P(4, "double", ctx)
        axial_scale = self.P(5, "double", ctx)
        radial_scale = self.P(6, "double", ctx)
        d = (P[0] - S[0], P[1] - S[1], P[2] - S[2])
        e = (E[0] - S[0], E[1] - S[1], E[2] - S[2])
        # The clamps replace only values below the bound: a not-a-number radius passes unchanged.
        r_in = inner
        if r_in < 0.001:
            r_in = 0.001
        r_out = outer
        if r_out < r_in + 0.001:
            r_out = r_in + 0.001
        L = sqrt((e[0] * e[0] + e[1] * e[1]) + e[2] * e[2])
        k = div(1.0, L)
        n = (e[0] * k, e[1] * k, e[2] * k)
        a = (n[0] * d[0] + n[1] * d[1]) + n[2] * d[2]
        dd = (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]
        rad = dd - a * a
        if rad < 0:  # rounding next to the axis: on the axis
            rad = 0.0
        r = sqrt(rad)
        if r < 0.001:
            r = 0.001
        w = log(div(r_out, r_in))
        t = div(log(div(r, r_in)), w)
        rho = self.curve(1).eval(0, t) * w * radial_scale
        s = a * k
        theta = self.curve(0).eval(0, s) * axial_scale * self.TWO_PI + rho
        sg = sin(theta)
        kp = cos(theta)
        x, y, z = n
        om = 1.0 - sg
        m = ((sg + om * (x * x), om * x * y - kp * z, om * x * z + kp * y),
             (om * x * y + kp * z, sg + om * (y * y), om * y * z - kp * x),
             (om * x * z - kp * y, om * y * z + kp * x, sg + om * (z * z)))
        return tuple(S[i] + ((m[i][0] * d[0] + m[i][1] * d[1]) + m[i][2] * d[2])
                     for i in range(3))


# ----- Hexagonal lattice 3D ------------------------------------------------------------------


def invert2x2(m):
    (a, b), (c, d) = m
    e = div(1.0, a * d - b * c)
    return ((d * e, -(b * e)), (-(c * e), a * e))


LATTICE_BASIS = ((1.0, 0.5), (0.0, math.sqrt(3.0) * 0.5))
LATTICE_INV = invert2x2(LATTICE_BASIS)
INV_SQRT3 = 1.0 / math.sqrt(3.0)


def lattice_triangle(u, v):
    fu = floor(u)
    fv = floor(v)
    if (v - fv) > (fu - u + 1):
        A = (fu + 1, fv + 1)
    else:
        A = (fu, fv)
    return A, (fu, fv + 1), (fu + 1, fv)


def sort_by_distance(recs):
    """Three (distance, position) records; a strictly greater distance exchanges."""
    r = list(recs)
    if r[0][0] > r[1][0]:
        r[0], r[1] = r[1], r[0]
    if r[1][0] > r[2][0]:
        r[1], r[2] = r[2], r[1]
    if r[0][0] > r[1][0]:
        r[0], r[1] = r[1], r[0]
    return r


def _exact_tables():
    """The icosahedron face tables: every entry the exact value rounded to a double.

    Computed in 60-digit decimal arithmetic from the closed forms of the corners (sin 72°,
    cos 36° and the like are expressions in √5), so each entry is within half an ulp of the exact
    value. The node may round its tables differently in the last bit or two, which the comparison
    allows for in sphere mode.
    """
    getcontext().prec = 60
    D = Decimal
    s5 = D(5).sqrt()
    c36 = (1 + s5) / 4
    c72 = (s5 - 1) / 4
    s72 = (D(10) + 2 * s5).sqrt() / 4
    s36 = (D(10) - 2 * s5).sqrt() / 4
    R = s72
    h = R / s5
    r = 2 * R / s5
    # cos/sin of 36° + 72°·k and 72°·k, k = 0..4, from the pentagon's symmetry
    cos_k = [D(1), c72, -c36, -c36, c72]  # angles 0, 72, 144, 216, 288
    sin_k = [D(0), s72, s36, -s36, -s72]
    cos_u = [c36, -c72, -1, -c72, c36]  # angles 36, 108, 180, 252, 324
    sin_u = [s36, s72, D(0), -s72, -s36]
    T = (D(0), D(0), R)
    U = [(r * cos_u[k], r * sin_u[k], h) for k in range(5)]
    L = [(r * cos_k[k], r * sin_k[k], -h) for k in range(5)]
    faces = [(L[0], U[0], U[4]), (U[1], L[2], U[2]), (U[0], L[1], U[1]), (U[2], L[3], U[3]),
             (U[3], L[4], U[4]), (U[0], U[1], T), (U[4], U[0], T), (U[1], U[2], T)]
    F_tab, G_tab = [], []
    for V0, V1, V2 in faces:
        eu = [V1[i] - V0[i] for i in range(3)]
        ev = [V2[i] - V0[i] for i in range(3)]
        F = [[eu[i], ev[i], V0[i]] for i in range(3)]
        # inverse by cofactors
        (a, b, c), (d, e, f), (g, hh, k) = F
        det = a * (e * k - f * hh) - b * (d * k - f * g) + c * (d * hh - e * g)
        G = [[(e * k - f * hh) / det, (c * hh - b * k) / det, (b * f - c * e) / det],
             [(f * g - d * k) / det, (a * k - c * g) / det, (c * d - a * f) / det],
             [(d * hh - e * g) / det, (b * g - a * hh) / det, (a * e - b * d) / det]]
        F_tab.append(tuple(tuple(float(x) + 0.0 for x in row) for row in F))
        G_tab.append(tuple(tuple(float(x) + 0.0 for x in row) for row in G))
    return F_tab, G_tab


def _corner_tables():
    """The face tables formed in double arithmetic from the corners.

    The corners come from sin 72° and the cosines and sines of 36° and 72° in degrees converted
    to radians, h = R/√5 and r = 2R/√5; F holds e_u = V1 − V0, e_v = V2 − V0 and V0, and G is its
    inverse by cofactors divided by the determinant. This is one of the roundings the tables may
    have (entries a few ulps from the exact values); with it the sphere lattice can be compared
    bit for bit with a node that forms its tables the same way.
    """
    deg = math.pi / 180
    big_r = math.sin(72 * deg)
    h = big_r / math.sqrt(5.0)
    r = 2 * big_r / math.sqrt(5.0)
    c36, s36 = r * math.cos(36 * deg), r * math.sin(36 * deg)
    c72, s72 = r * math.cos(72 * deg), r * math.sin(72 * deg)
    T = (0.0, 0.0, big_r)
    U = [(c36, s36, h), (-c72, s72, h), (-r, 0.0, h), (-c72, -s72, h), (c36, -s36, h)]
    L = [(r, 0.0, -h), (c72, s72, -h), (-c36, s36, -h), (-c36, -s36, -h), (c72, -s72, -h)]
    faces = [(L[0], U[0], U[4]), (U[1], L[2], U[2]), (U[0], L[1], U[1]), (U[2], L[3], U[3]),
             (U[3], L[4], U[4]), (U[0], U[1], T), (U[4], U[0], T), (U[1], U[2], T)]
    F_tab, G_tab = [], []
    for V0, V1, V2 in faces:
        m = [[V1[i] - V0[i], V2[i] - V0[i], V0[i]] for i in range(3)]
        c = [[m[1][1] * m[2][2] - m[1][2] * m[2][1], m[0][2] * m[2][1] - m[0][1] * m[2][2],
              m[0][1] * m[1][2] - m[0][2] * m[1][1]],
             [m[1][2] * m[2][0] - m[1][0] * m[2][2], m[0][0] * m[2][2] - m[0][2] * m[2][0],
              m[0][2] * m[1][0] - m[0][0] * m[1][2]],
             [m[1][0] * m[2][1] - m[1][1] * m[2][0], m[0][1] * m[2][0] - m[0][0] * m[2][1],
              m[0][0] * m[1][1] - m[0][1] * m[1][0]]]
        det = (m[0][0] * c[0][0] + m[0][1] * c[1][0]) + m[0][2] * c[2][0]
        F_tab.append(tuple(tuple(row) for row in m))
        G_tab.append(tuple(tuple(e / det for e in row) for row in c))
    return F_tab, G_tab


TABLES = {"exact": _exact_tables(), "corners": _corner_tables()}
FACE_TO_WORLD, WORLD_TO_FACE = TABLES["exact"]

# Set whenever an evaluation goes through the face tables (whose last bits the node may round
# otherwise); the cross-check reads and clears it.
SPHERE_USED = [False]


def _dot(g, p):
    return (g[0] * p[0] + g[1] * p[1]) + g[2] * p[2]


def _mat_vec(F, a, b, c):
    return tuple((F[i][0] * a + F[i][1] * b) + F[i][2] * c for i in range(3))


class HexLattice(Node):
    name = "Hexagonal lattice 3D(1)"
    rules = DOUBLE_VEC2_VEC3

    def __init__(self, graph):
        super().__init__(graph)
        self.subdivision, self.rescale, self.mode = 10, 1, 3
        self.params = [Param("Position", "vec3", (0.0, 0.0, 0.0)),
                       Param("Subdivision", "int", 10),
                       Param("Rescale result?", "int", 1, pluggable=0),
                       Param("(2=plane, 3=sphere)(how to make list box]", "int", 3, pluggable=0)]
        self.curves = [("W1", Curve(1, 0.0, INV_SQRT3)), ("W2", Curve(1, 0.5, 1.0)),
                       ("W3", Curve(1, INV_SQRT3, 1.0))]
        self.fragile = False  # set when a lattice decision sat on (or next to) a boundary

    def update(self, ctx):
        self.subdivision = self.P(1, "int", ctx)
        self.rescale = self.P(2, "int", ctx)
        self.mode = self.P(3, "int", ctx)

    def _weights(self, d1, d2, d3):
        return (self.curve(0).eval(0, d1), self.curve(1).eval(0, d2), self.curve(2).eval(0, d3))

    # plane
    def _plane(self, x, y):
        Inv, M = LATTICE_INV, LATTICE_BASIS
        u = Inv[0][0] * x + Inv[0][1] * y
        v = Inv[1][0] * x + Inv[1][1] * y
        recs = []
        for i, j in lattice_triangle(u, v):
            X = M[0][0] * i + M[0][1] * j
            Y = M[1][0] * i + M[1][1] * j
            dx, dy = X - x, Y - y
            recs.append((sqrt(dx * dx + dy * dy), (X, Y)))
        recs = sort_by_distance(recs)
        w = self._weights(recs[0][0], recs[1][0], recs[2][0])
        return recs, w

    def plane_scalar(self, x, y):
        _, (w1, w2, w3) = self._plane(x, y)
        return (w3 + w2) + w1

    def plane_vector(self, x, y):
        recs, (w1, w2, w3) = self._plane(x, y)
        P1, P2, P3 = recs[0][1], recs[1][1], recs[2][1]
        if self.rescale == 1:
            s = (w2 + w3) + w1
            if abs(s) > 1e-15:
                k = div(1.0, s)
                return tuple(((w1 * P1[c] + w2 * P2[c]) + w3 * P3[c]) * k for c in (0, 1))
            return P1
        return tuple((w1 * P1[c] + w2 * P2[c]) + w3 * P3[c] for c in (0, 1))

    # sphere
    def _sphere(self, p, scalar):
        SPHERE_USED[0] = True
        x, y, z = p
        zflip = yflip = False
        if z < 0:
            z, x, zflip = -z, -x, True
        if y < 0:
            y, yflip = -y, True
        q = (x, y, z)
        best, face, invert = 1e-15, None, False
        second = 0.0
        for f in range(8):
            t = _dot(self.graph.tables[1][f][2], q)
            if scalar:
                t = abs(t)
            if (best < t) if scalar else (abs(t) > abs(best)):
                if face is not None:
                    second = max(second, abs(best))
                best, face, invert = t, f, (t < 0)
            else:
                second = max(second, abs(t))
        if face is None:
            return None
        if abs(best) - second <= 1e-9 * abs(best):
            self.fragile = True
        S = float(self.subdivision)
        G, F = self.graph.tables[1][face], self.graph.tables[0][face]
        k = S * div(1.0, best)
        u = _dot(G[0], q) * k
        v = k * _dot(G[1], q)
        self._check_fragile(u, v)
        P = _mat_vec(F, u, v, S)
        recs = []
        for i, j in lattice_triangle(u, v):
            Q = _mat_vec(F, i, j, S)
            dx, dy, dz = Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]
            recs.append((sqrt((dx * dx + dy * dy) + dz * dz), Q))
        recs = sort_by_distance(recs)
        self._check_ties(recs)
        return recs, zflip, yflip, invert

    def _check_fragile(self, u, v):
        eps = 1e-9 * (1 + abs(u) + abs(v))
        fu, fv = floor(u), floor(v)
        fr_u, fr_v = u - fu, v - fv
        if (min(fr_u, 1 - fr_u) < eps or min(fr_v, 1 - fr_v) < eps
                or abs(fr_u + fr_v - 1) < eps):
            self.fragile = True

    def _check_ties(self, recs):
        d = [r[0] for r in recs]
        eps = 1e-9 * (1 + abs(d[2]))
        if d[1] - d[0] < eps or d[2] - d[1] < eps:
            self.fragile = True

    def sphere_scalar(self, p):
        x, y, z = p
        if (z * z + y * y) + x * x < 1e-10:
            return 0.0
        res = self._sphere(p, True)
        if res is None:
            return 0.0
        recs = res[0]
        w1, w2, w3 = self._weights(recs[0][0], recs[1][0], recs[2][0])
        return (w3 + w2) + w1

    def sphere_vector(self, p):
        x, y, z = p
        if (z * z + y * y) + x * x < 1e-20:
            return (0.0, 0.0, 0.0)
        # Subdivision 0 puts a corner at the origin, which has no direction: the node answers the
        # zero vector.
        if self.subdivision == 0:
            return (0.0, 0.0, 0.0)
        res = self._sphere(p, False)
        if res is None:
            return (0.0, 0.0, 0.0)
        recs, zflip, yflip, invert = res
        Qs = []
        for _, Q in recs:
            qx, qy, qz = Q
            if zflip:
                qx, qz = -qx, -qz
            if yflip:
                qy = -qy
            if invert:
                qx, qy, qz = -qx, -qy, -qz
            Qs.append(scale_unit((qx, qy, qz)))
        Q1, Q2, Q3 = Qs
        w1, w2, w3 = self._weights(recs[0][0], recs[1][0], recs[2][0])
        if self.rescale == 1:
            s = (w2 + w3) + w1
            if s > 1e-25 or s < -1e-25:
                k = div(1.0, s)
                return tuple((w3 * Q3[c] + (w2 * Q2[c] + w1 * Q1[c])) * k for c in range(3))
            return Q1
        return tuple((w1 * Q1[c] + w2 * Q2[c]) + w3 * Q3[c] for c in range(3))

    def own(self, T, ctx):
        p = self.P(0, "vec3", ctx)
        if T == "vec2":
            return self.plane_vector(p[0], p[1])
        if T == "double":
            if self.mode == 2:
                return self.plane_scalar(p[0], p[1])
            if self.mode == 3:
                return self.sphere_scalar(p)
            return 0.0
        if T == "vec3":
            if self.mode == 2:
                X, Y = self.plane_vector(p[0], p[1])
                return (X, Y, 0.0)
            if self.mode == 3:
                return self.sphere_vector(p)
            return (0.0, 0.0, 0.0)
        raise ValueError(T)


# ----- Leapfrog fractal ----------------------------------------------------------------------


def _add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def _sq(a):
    return (a[0] * a[0] + a[1] * a[1]) + a[2] * a[2]


def _dot3(a, b):
    return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]


def _reflect(a, m, s):
    k = _dot3(a, m) * div(2.0, s)
    return (a[0] - k * m[0], a[1] - k * m[1], a[2] - k * m[2])


def _times(a, k):
    return (a[0] * k, a[1] * k, a[2] * k)


class Leapfrog(Node):
    name = "Leapfrog fractal"
    rules = rules_from("D O O D O O D O D")

    def __init__(self, graph):
        super().__init__(graph)
        self.params = [Param("A", "vec3", (1.0, 0.0, 0.0)), Param("B", "vec3", (0.0, 1.0, 0.0)),
                       Param("C", "vec3", (0.0, 0.0, 1.0)), Param("Radius", "double", 0.1),
                       Param("Iterations", "int", 100)]

    def value(self, ctx):
        A = scale_unit(self.P(0, "vec3", ctx))
        B = scale_unit(self.P(1, "vec3", ctx))
        C = scale_unit(self.P(2, "vec3", ctx))
        radius = self.P(3, "double", ctx)
        R2 = radius * radius
        N = self.P(4, "int", ctx)
        last = 1.0  # no step ran: the output is 1 / R²
        for _ in range(max(N, 0)):
            m = _add(B, C)
            s = _sq(m)
            if s < R2:
                return div(s, R2)
            A1 = _reflect(A, m, s)
            m = _add(A, C)
            s = _sq(m)
            if s < R2:
                return div(s, R2)
            B1 = _reflect(B, m, s)
            m = _add(A, B)
            s = _sq(m)
            if s < R2:
                return div(s, R2)
            C1 = _reflect(C, m, s)
            s = _sq(A1)
            if s < R2:
                return div(s, R2)
            A1 = _times(A1, div(1.0, sqrt(s)))
            s = _sq(B1)
            if s < R2:
                return div(s, R2)
            B1 = _times(B1, div(1.0, sqrt(s)))
            s = _sq(C1)
            if s < R2:
                return div(s, R2)
            C1 = _times(C1, div(1.0, sqrt(s)))
            last = s
            A, B, C = normalize(A1), normalize(B1), normalize(C1)
        return div(last, R2)

    def own(self, T, ctx):
        v = self.value(ctx)
        if T == "double":
            return v
        if T == "vec2":
            return (v, v)
        if T == "vec4":
            return (v, v, v, v)
        if T == "quat":
            return (0.0, 0.0, 0.0, v)
        if T == "colora":
            return (v, v, v, 1.0)
        raise ValueError(T)


# ----- Multi Blend ---------------------------------------------------------------------------


class MultiBlend(Node):
    name = "Multi Blend"
    rules = rules_from("O O O O O O O O O")
    GETTER = {"int": "double", "double": "double", "string": "double", "vec2": "vec2",
              "vec3": "vec3", "vec4": "vec4", "quat": "color", "color": "color",
              "colora": "colora"}

    def __init__(self, graph):
        super().__init__(graph)
        self.params = [Param("Smoothness", "double", 0.1), Param("Linear", "int", 1, pluggable=0)]
        for _ in range(8):
            self.params.append(Param("Weight", "double", -10000.0))
            self.params.append(Param("Color", "color", (0.0, 0.0, 0.0)))

    def blend(self, G, ctx):
        linear = self.P(1, "int", ctx) != 0
        m, leader = -1e50, 0
        w = []
        for k in range(8):
            wk = self.P(2 + 2 * k, "double", ctx)
            w.append(wk)
            if wk > m:
                m, leader = wk, k
        S = self.P(0, "double", ctx)
        if not (S > 1e-20):
            return self.P(3 + 2 * leader, G, ctx)
        r = div(1.0, S)
        acc = self.P(3 + 2 * leader, G, ctx)
        scalar = G == "double"
        if scalar:
            acc = [acc]
        else:
            acc = list(acc)
        total = 1.0
        for j in range(8):
            if j == leader:
                continue
            e = (w[j] - m) * r
            if not (e > -1):
                continue
            t = e + 1
            om = t if linear else (3 - 2 * t) * t * t
            total += om
            vj = self.P(3 + 2 * j, G, ctx)
            if scalar:
                vj = [vj]
            acc = [acc[c] + om * vj[c] for c in range(len(acc))]
        k = div(1.0, total)
        out = [a * k for a in acc]
        return out[0] if scalar else tuple(out)

    def own(self, T, ctx):
        v = self.blend(self.GETTER[T], ctx)
        if T == "int":
            return trunc_int(v)
        if T == "string":
            return fmt_double(v)
        if T == "quat":
            return (v[0], v[1], v[2], 0.0)
        return v

    def load_old(self, version, stored):
        """The layout-1 values: Smoothness, then the eight pairs (Linear keeps its default)."""
        if version != 1:
            raise ValueError("only layout 1 is modelled")
        for i, val in enumerate(stored):
            p = self.params[0 if i == 0 else i + 1]
            p.value = param_value(p.kind, val)


# ----- Vector to color -----------------------------------------------------------------------


class VectorToColor(Node):
    name = "Vector to color"
    rules = COLOR_NODE

    def __init__(self, graph):
        super().__init__(graph)
        self.params = [Param("In", "vec4", (0.0, 0.0, 0.0, 0.0)),
                       Param("Weights", "vec4", (1.0, 1.0, 1.0, 1.0))]
        self.gradients = [(c, Gradient()) for c in ("X color", "Y color", "Z color", "W color")]

    def own(self, T, ctx):
        In = self.P(0, "vec4", ctx)
        W = self.P(1, "vec4", ctx)
        k = div(1.0, ((W[3] + W[2]) + W[1]) + W[0])
        a = [W[i] * k for i in range(4)]
        res = None
        for i in range(4):
            c = self.gradients[i][1].colour(In[i])
            term = (c[0] * a[i], c[1] * a[i], c[2] * a[i])
            res = term if res is None else tuple(res[ch] + term[ch] for ch in range(3))
        return res


# ----- Curve3 --------------------------------------------------------------------------------


class Curve3(Node):
    name = "Curve3"
    rules = COLOR_NODE

    def __init__(self, graph):
        super().__init__(graph)
        self.params = [Param("In", "color", (0.5, 0.5, 0.5))]
        self.curves = [("Curve", Curve(3))]

    def own(self, T, ctx):
        r, g, b = self.P(0, "color", ctx)
        c = self.curve(0)
        return (c.eval(0, r), c.eval(1, g), c.eval(2, b))


# ---------------------------------------------------------------------------------------------
# qxhost's own nodes beside "Sample position": constants, componentwise arithmetic, the position
# transform, vector length and direction, and the seeded noise (32-bit integer hashing, floor and
# the four operations; sums in the stated order)
# ---------------------------------------------------------------------------------------------

M32 = 0xFFFFFFFF
TWO32 = 4294967296.0
INV_TWO32 = 1.0 / 4294967296.0
MAX_OCTAVES = 30


def fmix32(h):
    """The 32-bit finaliser of MurmurHash3."""
    h ^= h >> 16
    h = (h * 0x85EBCA6B) & M32
    h ^= h >> 13
    h = (h * 0xC2B2AE35) & M32
    h ^= h >> 16
    return h


def hash_cell(x, y, z, seed):
    return fmix32((x * 0x8DA6B343 + y * 0xD8163841 + z * 0xCB1AB31F + seed * 0x9E3779B9) & M32)


def wrap_cell(c):
    """A floor value as a lattice coordinate modulo 2^32 (every step exact)."""
    return int(c - floor(c * INV_TWO32) * TWO32)


def finite3(x, y, z):
    return all(not (v != v or math.isinf(v)) for v in (x, y, z))


def grad(h, x, y, z):
    k = h & 15
    u = x if k < 8 else y
    v = y if k < 4 else (x if k in (12, 14) else z)
    return (-u if k & 1 else u) + (-v if k & 2 else v)


def fade(t):
    return t * t * t * (t * (t * 6.0 - 15.0) + 10.0)


def lerp(t, a, b):
    return a + t * (b - a)


def gradient_noise(x, y, z, seed):
    """Improved gradient noise at a finite position (lattice units)."""
    cx, cy, cz = floor(x), floor(y), floor(z)
    fx, fy, fz = x - cx, y - cy, z - cz
    ix, iy, iz = wrap_cell(cx), wrap_cell(cy), wrap_cell(cz)
    jx, jy, jz = (ix + 1) & M32, (iy + 1) & M32, (iz + 1) & M32
    gx, gy, gz = fx - 1.0, fy - 1.0, fz - 1.0
    n000 = grad(hash_cell(ix, iy, iz, seed), fx, fy, fz)
    n100 = grad(hash_cell(jx, iy, iz, seed), gx, fy, fz)
    n010 = grad(hash_cell(ix, jy, iz, seed), fx, gy, fz)
    n110 = grad(hash_cell(jx, jy, iz, seed), gx, gy, fz)
    n001 = grad(hash_cell(ix, iy, jz, seed), fx, fy, gz)
    n101 = grad(hash_cell(jx, iy, jz, seed), gx, fy, gz)
    n011 = grad(hash_cell(ix, jy, jz, seed), fx, gy, gz)
    n111 = grad(hash_cell(jx, jy, jz, seed), gx, gy, gz)
    u, v, w = fade(fx), fade(fy), fade(fz)
    x00, x10 = lerp(u, n000, n100), lerp(u, n010, n110)
    x01, x11 = lerp(u, n001, n101), lerp(u, n011, n111)
    return lerp(w, lerp(v, x00, x10), lerp(v, x01, x11))


def term_fbm(n, weight):
    return n, weight


def term_billow(n, weight):
    return 2.0 * abs(n) - 1.0, weight


def term_ridged(n, weight):
    s = 1.0 - abs(n)
    s = s * s
    s = s * weight
    weight = s * 2.0
    if weight > 1:
        weight = 1.0
    if weight < 0:
        weight = 0.0
    return s, weight


def fractal_sum(term, x, y, z, seed, octaves, lacunarity, persistence):
    if not finite3(x, y, z):
        return NAN
    n = min(max(octaves, 1), MAX_OCTAVES)
    total, amp, weight = 0.0, 1.0, 1.0
    for k in range(n):
        s, weight = term(gradient_noise(x, y, z, (seed + k) & M32), weight)
        total = total + s * amp
        x, y, z = x * lacunarity, y * lacunarity, z * lacunarity
        amp = amp * persistence
        if not finite3(x, y, z):
            if x != x or y != y or z != z:
                return NAN
            break
    return total


def cellular(x, y, z, seed):
    if not finite3(x, y, z):
        return (NAN, NAN, NAN)
    cx, cy, cz = floor(x), floor(y), floor(z)
    fx, fy, fz = x - cx, y - cy, z - cz
    ix, iy, iz = wrap_cell(cx), wrap_cell(cy), wrap_cell(cz)
    unit, value_unit = 1.0 / 1024, 1.0 / 16777216
    d1 = d2 = INF
    nearest = 0
    for i in (-1, 0, 1):
        for j in (-1, 0, 1):
            for k in (-1, 0, 1):
                h = hash_cell((ix + i) & M32, (iy + j) & M32, (iz + k) & M32, seed)
                dx = (i + (h & 1023) * unit) - fx
                dy = (j + ((h >> 10) & 1023) * unit) - fy
                dz = (k + ((h >> 20) & 1023) * unit) - fz
                d = (dx * dx + dy * dy) + dz * dz
                if d < d1:
                    d2, d1, nearest = d1, d, h
                elif d < d2:
                    d2 = d
    value = (fmix32(nearest ^ 0x5BD1E995) >> 8) * value_unit
    return (sqrt(d1), sqrt(d2), value)


COMPONENTWISE = rules_from("D O O O O V O O V")
CELLULAR_RULES = rules_from("D O D O D D D D D")
DOUBLE_NODE = rules_from("D O D D D D D D D")


class Componentwise(Node):
    """Parameters read in the asked type, the operation applied to each component."""

    rules = COMPONENTWISE
    specs = ()  # (name, default)

    def __init__(self, graph):
        super().__init__(graph)
        self.params = [Param(n, "double", d) for n, d in self.specs]

    def own(self, T, ctx):
        vals = [self.P(i, T, ctx) for i in range(len(self.params))]
        if T == "double":
            return self.op(*vals)
        return tuple(self.op(*c) for c in zip(*vals))


def smaller(a, b):
    if a != a:
        return a
    if b != b:
        return b
    return b if b < a else a


def larger(a, b):
    if a != a:
        return a
    if b != b:
        return b
    return b if b > a else a


def power(a, b):
    """pow correctly rounded (MPFR's, whose special values are C's: pow(x, 0) = 1 and
    pow(1, y) = 1 even for not-a-number, a negative base with a non-integer exponent gives
    not-a-number, signed zeros and infinities for odd integer exponents)."""
    return float(_CR.pow(a, b))


def _arith(name, specs, op):
    return type(name.replace(" ", ""), (Componentwise,),
                {"name": name, "specs": specs, "op": staticmethod(op)})


SUM_SPECS = (("A", 0.0), ("B", 0.0))
PRODUCT_SPECS = (("A", 1.0), ("B", 1.0))
HostAdd = _arith("Add", SUM_SPECS, lambda a, b: a + b)
HostSubtract = _arith("Subtract", SUM_SPECS, lambda a, b: a - b)
HostMultiply = _arith("Multiply", PRODUCT_SPECS, lambda a, b: a * b)
HostDivide = _arith("Divide", PRODUCT_SPECS, div)
HostMin = _arith("Min", SUM_SPECS, smaller)
HostMax = _arith("Max", SUM_SPECS, larger)
HostAbs = _arith("Abs", (("A", 0.0),), abs)
HostClamp = _arith("Clamp", (("A", 0.0), ("Low", 0.0), ("High", 1.0)),
                   lambda a, lo, hi: (lambda r: hi if r > hi else r)(lo if a < lo else a))
HostMix = _arith("Mix", (("A", 0.0), ("B", 1.0), ("T", 0.5)), lambda a, b, t: a + (b - a) * t)
HostPower = _arith("Power", (("Base", 1.0), ("Exponent", 1.0)), power)


def vec4_text(v):
    return "(" + ", ".join(fmt_double(c) for c in v) + ")"


class HostConstant(Node):
    """Value (a Vec4d) answered as the kind "Type" names: 0 double, 1 Vec3d, 2 Color, 3 Vec4d,
    4 int; any other number a double. Connected, it reads its source as that kind."""

    name = "Constant"

    def __init__(self, graph):
        super().__init__(graph)
        self.params = [Param("Value", "vec4", (0.0, 0.0, 0.0, 0.0)),
                       Param("Type", "int", 0, pluggable=0)]

    def eval(self, T, ctx):
        """The value is read in its kind's own type (a connected node: its output of that kind)."""
        kind = self.P(1, "int", ctx)
        if kind == 1:
            return from_vec3(self.P(0, "vec3", ctx), T)
        if kind == 2:
            return from_color(self.P(0, "color", ctx), T)
        if kind == 3:
            v = self.P(0, "vec4", ctx)
            return vec4_text(v) if T == "string" else from_vec4(v, T)
        if kind == 4:
            return convert(self.P(0, "int", ctx), "int", T)
        return from_double(self.P(0, "double", ctx), T)


RADIANS_PER_DEGREE = 0.017453292519943295


def turn(degrees, a, b):
    if degrees == 0:
        return a, b
    r = degrees * RADIANS_PER_DEGREE
    sn, cs = sin(r), cos(r)
    return a * cs - b * sn, a * sn + b * cs


class HostTransformPosition(Node):
    """Scale, turn about x, y, z (degrees), translate; the input evaluated at the result, or
    the result itself by the Vec3d rules when nothing is connected."""

    name = "Transform position"

    def __init__(self, graph):
        super().__init__(graph)
        self.params = [Param("Input", "vec3", (0.0, 0.0, 0.0)),
                       Param("Scale", "vec3", (1.0, 1.0, 1.0)),
                       Param("Rotation", "vec3", (0.0, 0.0, 0.0)),
                       Param("Translation", "vec3", (0.0, 0.0, 0.0))]

    def moved(self, ctx):
        s = self.P(1, "vec3", ctx)
        r = self.P(2, "vec3", ctx)
        t = self.P(3, "vec3", ctx)
        x, y, z = ctx[0] * s[0], ctx[1] * s[1], ctx[2] * s[2]
        y, z = turn(r[0], y, z)
        z, x = turn(r[1], z, x)
        x, y = turn(r[2], x, y)
        return (x + t[0], y + t[1], z + t[2])

    def eval(self, T, ctx):
        q = self.moved(ctx)
        if self.params[0].source is None:
            return from_vec3(q, T)
        return self.params[0].source.eval(T, q)


class HostNormalize(Node):
    name = "Normalize"
    rules = VEC3_NODE

    def __init__(self, graph):
        super().__init__(graph)
        self.params = [Param("Vector", "vec3", (1.0, 0.0, 0.0))]

    def own(self, T, ctx):
        return normalize(self.P(0, "vec3", ctx))


class HostLength(Node):
    name = "Length"
    rules = DOUBLE_NODE

    def __init__(self, graph):
        super().__init__(graph)
        self.params = [Param("Vector", "vec3", (1.0, 0.0, 0.0))]

    def own(self, T, ctx):
        return length(self.P(0, "vec3", ctx))


def noise_position(node, ctx):
    """The "Position" parameter when connected, else the sample position; times "Frequency"."""
    p = node.P(0, "vec3", ctx) if node.params[0].source is not None else tuple(ctx)
    f = node.P(2, "double", ctx)
    return (p[0] * f, p[1] * f, p[2] * f)


class HostFractal(Node):
    rules = DOUBLE_NODE
    term = None

    def __init__(self, graph):
        super().__init__(graph)
        self.params = [Param("Position", "vec3", (0.0, 0.0, 0.0)), Param("Seed", "int", 0),
                       Param("Frequency", "double", 1.0), Param("Octaves", "int", 6),
                       Param("Lacunarity", "double", 2.0), Param("Persistence", "double", 0.5)]

    def own(self, T, ctx):
        x, y, z = noise_position(self, ctx)
        seed = self.P(1, "int", ctx) & M32
        return fractal_sum(self.term, x, y, z, seed, self.P(3, "int", ctx),
                           self.P(4, "double", ctx), self.P(5, "double", ctx))


class HostFractalNoise(HostFractal):
    name = "Fractal noise"
    term = staticmethod(term_fbm)


class HostRidged(HostFractal):
    name = "Ridged multifractal"
    term = staticmethod(term_ridged)


class HostBillow(HostFractal):
    name = "Billow noise"
    term = staticmethod(term_billow)


class HostCellular(Node):
    name = "Cellular noise"
    rules = CELLULAR_RULES

    def __init__(self, graph):
        super().__init__(graph)
        self.params = [Param("Position", "vec3", (0.0, 0.0, 0.0)), Param("Seed", "int", 0),
                       Param("Frequency", "double", 1.0), Param("Measure", "int", 0, pluggable=0)]

    def own(self, T, ctx):
        """Vec3d (F1, F2, cell); the double is what Measure names: 1 F2, 2 F2 - F1, 3 the cell
        value, anything else F1."""
        x, y, z = noise_position(self, ctx)
        f1, f2, cell = cellular(x, y, z, self.P(1, "int", ctx) & M32)
        if T != "double":
            return (f1, f2, cell)
        measure = self.P(3, "int", ctx)
        return {1: f2, 2: f2 - f1, 3: cell}.get(measure, f1)


class HostComponent(Node):
    """One component as a double: "Input" read as "Of" names (0 vec3, 1 color, 2 vec4, 3 colora;
    anything else vec3), component "Index"; an index past the kind's components is NaN."""

    name = "Component"
    rules = DOUBLE_NODE
    KINDS = {1: "color", 2: "vec4", 3: "colora"}

    def __init__(self, graph):
        super().__init__(graph)
        self.params = [Param("Input", "vec4", (0.0, 0.0, 0.0, 0.0)),
                       Param("Of", "int", 0, pluggable=0), Param("Index", "int", 0, pluggable=0)]

    def own(self, T, ctx):
        index = self.P(2, "int", ctx)
        kind = self.KINDS.get(self.P(1, "int", ctx), "vec3")
        c = tuple(self.P(0, kind, ctx))
        return c[index] if 0 <= index < len(c) else math.nan


def relief_normal(node, ctx):
    """The unit normal of the height connected to "Height" in the frame (first tangent, second
    tangent, up): central differences a step either way along each tangent."""
    p = tuple(ctx)
    frame = node.P(1, "int", ctx)
    on_sphere = True
    if frame == 1:
        e, n = node.P(4, "vec3", ctx), node.P(5, "vec3", ctx)
        on_sphere = False
    elif frame == 2:
        ax, ay, az = abs(p[0]), abs(p[1]), abs(p[2])
        if ax >= ay and ax >= az:
            e, n = (0.0, 0.0, -1.0 if p[0] >= 0 else 1.0), (0.0, 1.0, 0.0)
        elif ay >= az:
            e, n = (1.0, 0.0, 0.0), (0.0, 0.0, -1.0 if p[1] >= 0 else 1.0)
        else:
            e, n = (1.0 if p[2] >= 0 else -1.0, 0.0, 0.0), (0.0, 1.0, 0.0)
    else:
        e = (0.0, 1.0, 0.0) if p[0] == 0 and p[1] == 0 else normalize((-p[1], p[0], 0.0))
        n = cross(normalize(p), e)
    r = length(p)
    h = node.P(2, "double", ctx)

    def height(a, b):
        q = tuple((p[i] + e[i] * a) + n[i] * b for i in range(3))
        if on_sphere:
            k = div(r, length(q))
            q = (q[0] * k, q[1] * k, q[2] * k)
        return node.P(0, "double", q)

    k = div(node.P(3, "double", ctx), h + h)
    gx = (height(h, 0.0) - height(-h, 0.0)) * k
    gy = (height(0.0, h) - height(0.0, -h)) * k
    return normalize((-gx, -gy, 1.0))


RELIEF_SPECS = [("Height", "double", 0.0, 1), ("Frame", "int", 0, 0), ("Step", "double", 1.0, 0),
                ("Strength", "double", 1.0, 1), ("Tangent", "vec3", (1.0, 0.0, 0.0), 0),
                ("Bitangent", "vec3", (0.0, 1.0, 0.0), 0)]


class HostNormalMap(Node):
    name = "Normal map"
    rules = rules_from("C C C O C C O C C")

    def __init__(self, graph):
        super().__init__(graph)
        self.params = [Param(nm, k, v, pluggable=pl) for nm, k, v, pl in RELIEF_SPECS]

    def own(self, T, ctx):
        v = relief_normal(self, ctx)
        return v if T == "vec3" else tuple(0.5 + 0.5 * c for c in v)


class HostHillshade(Node):
    name = "Hillshade"
    rules = rules_from("D O D D D D O C D")

    def __init__(self, graph):
        super().__init__(graph)
        self.params = [Param(nm, k, v, pluggable=pl) for nm, k, v, pl in RELIEF_SPECS] + [
            Param("Azimuth", "double", 315.0, pluggable=0),
            Param("Altitude", "double", 45.0, pluggable=0),
            Param("Color", "color", (1.0, 1.0, 1.0))]

    def own(self, T, ctx):
        v = relief_normal(self, ctx)
        a = self.P(6, "double", ctx) * RADIANS_PER_DEGREE
        h = self.P(7, "double", ctx) * RADIANS_PER_DEGREE
        sa, ca, sh, ch = sin(a), cos(a), sin(h), cos(h)
        d = (v[0] * (sa * ch) + v[1] * (ca * ch)) + v[2] * sh
        s = d if d != d else (d if d > 0 else 0.0)
        if T == "double":
            return s
        c = self.P(8, "color", ctx)
        return (c[0] * s, c[1] * s, c[2] * s)


HOST_NODE_CLASSES = [HostConstant, HostAdd, HostSubtract, HostMultiply, HostDivide, HostMin,
                     HostMax, HostAbs, HostClamp, HostMix, HostPower, HostTransformPosition,
                     HostNormalize, HostLength, HostFractalNoise, HostRidged, HostBillow,
                     HostCellular, HostComponent, HostNormalMap, HostHillshade]
HOST_TYPE_IDS = list(range(0x51480002, 0x51480002 + len(HOST_NODE_CLASSES)))

# ----- end of qxhost's own nodes -------------------------------------------------------------


# ---------------------------------------------------------------------------------------------
# Scenes
# ---------------------------------------------------------------------------------------------

NODE_CLASSES = [HexLattice, VectorToColor, Curve3, WDistortion, Leapfrog, Compass, GlobalUV,
                MultiBlend, FeatureSizeScale, Twister, CrossProduct]
TYPE_IDS = [0x92512342, 0x92512343, 0x92512344, 0x92512345, 0x92512346, 0x92512348, 0x92512349,
            0x92512350, 0x92512352, 0x92512353, 0x92512354]
NODE_NAMES = {}
for _i, _cls in enumerate(NODE_CLASSES):
    NODE_NAMES[_cls.name] = _cls
    NODE_NAMES["0x%08x" % TYPE_IDS[_i]] = _cls
NODE_NAMES["Hexagonal lattice 3D (1)"] = HexLattice
NODE_NAMES["Sample position"] = SamplePosition
NODE_NAMES["0x51480001"] = SamplePosition
for _i, _cls in enumerate(HOST_NODE_CLASSES):
    NODE_NAMES[_cls.name] = _cls
    NODE_NAMES["0x%08x" % HOST_TYPE_IDS[_i]] = _cls


def number(v):
    if isinstance(v, str):
        return {"nan": NAN, "inf": INF, "-inf": -INF}[v]
    return float(v)


def param_value(kind, v):
    if kind == "int":
        return int(v)
    if kind == "double":
        return number(v)
    return tuple(number(c) for c in v)


class Graph:
    """A scene in the qxhost format (the subset the cross-check writes)."""

    def __init__(self, scene, tables="exact"):
        """tables: "exact", "corners" or a pair (faceToWorld, worldToFace) for the sphere lattice."""
        self.tables = TABLES[tables] if isinstance(tables, str) else tables
        self.planet_radius = float(scene.get("planet_radius", 6000000.0))
        self.nodes = {}
        for nid, desc in scene["nodes"].items():
            self.nodes[nid] = NODE_NAMES[desc["type"]](self)
        for nid, desc in scene["nodes"].items():
            node = self.nodes[nid]
            if "version" in desc:
                node.load_old(desc["version"], desc["stored"])
            for key, v in desc.get("params", {}).items():
                p = node.params[self._param_index(node, key)]
                if isinstance(v, dict):
                    p.source = self.nodes[v["node"]]
                else:
                    p.value = param_value(p.kind, v)
            for key, pts in desc.get("curves", {}).items():
                c = self._find(node.curves, key)
                if isinstance(pts, dict):
                    for ch, name in enumerate(("red", "green", "blue")):
                        if name in pts:
                            c.channels[ch] = [tuple(float(a) for a in q) for q in pts[name]]
                else:
                    c.channels[0] = [tuple(float(a) for a in q) for q in pts]
            for key, stops in desc.get("gradients", {}).items():
                g = self._find(node.gradients, key)
                g.stops = [tuple(float(a) for a in s) for s in stops]
        self.output = self.nodes[scene["output"]]
        self.order = self._update_order()

    @staticmethod
    def _param_index(node, key):
        if key.isdigit():
            return int(key)
        return [p.name for p in node.params].index(key)

    @staticmethod
    def _find(items, key):
        if key.isdigit():
            return items[int(key)][1]
        return dict(items)[key]

    def _update_order(self):
        """Connected nodes first."""
        order, seen = [], set()

        def visit(n):
            if id(n) in seen:
                return
            seen.add(id(n))
            for p in n.params:
                if p.source is not None:
                    visit(p.source)
            order.append(n)

        for n in self.nodes.values():
            visit(n)
        return order

    def update(self):
        for n in self.order:
            n.update((0.0, 0.0, 0.0))

    def fragile(self):
        return any(getattr(n, "fragile", False) for n in self.nodes.values())

    def reset_fragile(self):
        for n in self.nodes.values():
            if hasattr(n, "fragile"):
                n.fragile = False

    def eval(self, T, point):
        return self.output.eval(T, tuple(float(c) for c in point))


def main(argv):
    import argparse
    import json
    ap = argparse.ArgumentParser(description="Evaluate a scene with the reference model.")
    ap.add_argument("scene")
    ap.add_argument("--type", required=True, choices=TYPES)
    ap.add_argument("--at", action="append", default=[])
    ap.add_argument("--tables", choices=sorted(TABLES), default="exact",
                    help="the sphere lattice's face tables")
    args = ap.parse_args(argv)
    with open(args.scene) as f:
        g = Graph(json.load(f), args.tables)
    g.update()
    for at in args.at:
        pt = [float(c) for c in at.split(",")]
        print(format_output(g.eval(args.type, pt), args.type))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
