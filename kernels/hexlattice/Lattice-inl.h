// Hexagonal lattice 3D's arithmetic, once, as templates over the lane type (kernels/Lanes.h): the
// plane lattice (spacing 1, a lattice point at the origin) and the sphere lattice (an icosahedron
// of edge 1 whose faces carry the plane lattice with `subdivision` steps per edge), each with its
// scalar output (the curves at the sorted corner distances, summed) and its vector output (the
// corners combined with their weights). The scalar instantiation is the module's per-sample path
// (kernels/hexlattice/Lattice.h), the vector ones its batched blocks.
//
// Every choice that changes from sample to sample (the triangle's half, the distance order, the
// face, the signs, the degenerate cases) is a select, never a branch; branches are only on the
// node's settings (the rescale flag, a zero subdivision), the same for every lane.
//
// Thread and ownership contract: pure functions of their arguments and the constant tables
// (kernels/hexlattice/Tables.h); the curves are read, never changed.
#if defined(QX_KERNELS_HEXLATTICE_LATTICE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QX_KERNELS_HEXLATTICE_LATTICE_INL_H_
#undef QX_KERNELS_HEXLATTICE_LATTICE_INL_H_
#else
#define QX_KERNELS_HEXLATTICE_LATTICE_INL_H_
#endif

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "hwy/highway.h"
#include "kernels/Curves-inl.h"
#include "kernels/Lanes.h"
#include "kernels/hexlattice/Lattice.h"
#include "kernels/hexlattice/Tables.h"
#include "vorn/CurveHolder.h"

HWY_BEFORE_NAMESPACE();
namespace qx::kernels::HWY_NAMESPACE {
using namespace qx::lanes;

using HexCurves = hex::WeightCurves;

// A lattice point by its lattice coordinates.
template <class L>
struct LatticeIJ {
  L i, j;
};

// The lattice triangle holding (u, v): A is (fu, fv) for the lower half of the rhombus cell and
// (fu + 1, fv + 1) for the upper half; B = (fu, fv + 1) and C = (fu + 1, fv) in both. A point on
// the short diagonal (fractional parts summing to exactly 1) takes the lower triangle.
template <class L>
struct LatticeTriangle {
  LatticeIJ<L> a, b, c;
  MaskOf<L> upper;
};
template <class L>
HWY_INLINE LatticeTriangle<L> TriangleOf(L u, L v) {
  const auto fl = FloorAndNext2(u, v);
  const auto upper = Gt(v - fl.fb, (fl.fa - u) + 1);
  return {{Select(upper, fl.fa1, fl.fa), Select(upper, fl.fb1, fl.fb)},
          {fl.fa, fl.fb1},
          {fl.fa1, fl.fb},
          upper};
}

// One compare-exchange of the corner sort: only a strictly greater distance exchanges, so equal
// distances keep their order and a NaN distance moves nothing. The distances by Min/Max (a < b ?
// a : b order, kernels/Lanes.h), the positions by the same choice.
template <class L>
HWY_INLINE void Exchange(L& da, L& db) {
  const L lo = Min(db, da), hi = Max(da, db);
  da = lo;
  db = hi;
}
template <class L, int N>
HWY_INLINE void Exchange(L& da, L& db, L (&pa)[N], L (&pb)[N]) {
  const auto x = Gt(da, db);
  Exchange(da, db);
  for (int k = 0; k < N; ++k) {
    const L lo = Select(x, pb[k], pa[k]), hi = Select(x, pa[k], pb[k]);
    pa[k] = lo;
    pb[k] = hi;
  }
}

// The three compare-exchanges A–B, B–C, A–B, on distances alone or with the corners' positions.
template <class L>
HWY_INLINE void SortDistances(L& d0, L& d1, L& d2) {
  Exchange(d0, d1);
  Exchange(d1, d2);
  Exchange(d0, d1);
}
// A vector lane exchanges the positions with the distances, by the same masks. The scalar lane
// exchanges the corners' indices instead and gathers the positions once at the end (fewer
// selects on the way to the weights); the same choice, so the same corners in the same places.
template <class L, int N>
HWY_INLINE void SortCorners(L (&d)[3], L (&p)[3][N]) {
  if constexpr (std::is_same_v<L, double>) {
    // The indices in the integer registers, chosen by the language's compare (a bool), off the
    // distances' chain; the distances by Min and Max as in Exchange.
    int i[3] = {0, 1, 2};
    const auto exchange = [&](int a, int b) {
      const int m = -static_cast<int>(d[a] > d[b]);
      const int lo = (i[b] & m) | (i[a] & ~m), hi = (i[a] & m) | (i[b] & ~m);
      Exchange(d[a], d[b]);
      i[a] = lo;
      i[b] = hi;
    };
    exchange(0, 1);
    exchange(1, 2);
    exchange(0, 1);
    double sorted[3][N];
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < N; ++c) sorted[k][c] = p[i[k]][c];
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < N; ++c) p[k][c] = sorted[k][c];
  } else {
    Exchange(d[0], d[1], p[0], p[1]);
    Exchange(d[1], d[2], p[1], p[2]);
    Exchange(d[0], d[1], p[0], p[1]);
  }
}

// The scalar both lattices give for three unsorted distances: the curves at the sorted distances
// (evaluated W1, W2, W3), summed (w3 + w2) + w1.
template <class L>
HWY_INLINE L WeighedSum(const HexCurves& curves, L d0, L d1, L d2) {
  SortDistances(d0, d1, d2);
  const L w1 = EvalGrey(curves.w1, d0);
  const L w2 = EvalGrey(curves.w2, d1);
  const L w3 = EvalGrey(curves.w3, d2);
  return (w3 + w2) + w1;
}

// ---- the plane ----

// The corners of the triangle holding (x, y), placed in the plane, in the order A, B, C: each
// (m00·i + m01·j, m10·i + m11·j) with the distance √(dx·dx + dy·dy).
template <class L>
struct PlaneTriangle {
  L pos[3][2];
  L d[3];
};
template <class L>
HWY_INLINE PlaneTriangle<L> PlaneCorners(L x, L y) {
  const auto& inv = hex::kPlaneBases.latticeBasisInverse.m;
  const auto& m = hex::kPlaneBases.latticeBasis.m;
  const L u = L(inv[0][0]) * x + L(inv[0][1]) * y;
  const L v = L(inv[1][0]) * x + L(inv[1][1]) * y;
  const LatticeTriangle<L> t = TriangleOf(u, v);
  PlaneTriangle<L> s;
  L d2[3];
  // Corner by corner, each from its own coordinates (an array of the corners, copied, went
  // through memory in pieces in the vector instantiations).
  const auto place = [&](int k, L i, L j) HWY_ATTR {
    s.pos[k][0] = L(m[0][0]) * i + L(m[0][1]) * j;
    s.pos[k][1] = L(m[1][0]) * i + L(m[1][1]) * j;
    const L dx = s.pos[k][0] - x, dy = s.pos[k][1] - y;
    d2[k] = dx * dx + dy * dy;
  };
  place(0, t.a.i, t.a.j);
  place(1, t.b.i, t.b.j);
  place(2, t.c.i, t.c.j);
  Sqrt2(d2[0], d2[1]);
  s.d[0] = d2[0];
  s.d[1] = d2[1];
  s.d[2] = Sqrt(d2[2]);
  return s;
}

// (w3 + w2) + w1 for the triangle holding (x, y).
template <class L>
HWY_INLINE L PlaneScalar(const HexCurves& curves, L x, L y) {
  const PlaneTriangle<L> s = PlaneCorners(x, y);
  return WeighedSum(curves, s.d[0], s.d[1], s.d[2]);
}

// The triangle's corners combined with their weights: the weighted mean when rescaleResult is 1
// (the nearest corner when the weights sum to within 1e-15 of zero), the plain weighted sum for
// any other value.
template <class L>
HWY_INLINE void PlaneVector(const HexCurves& curves, int rescaleResult, L x, L y, L& ox, L& oy) {
  PlaneTriangle<L> s = PlaneCorners(x, y);
  SortCorners(s.d, s.pos);
  const L w1 = EvalGrey(curves.w1, s.d[0]);
  const L w2 = EvalGrey(curves.w2, s.d[1]);
  const L w3 = EvalGrey(curves.w3, s.d[2]);
  const auto& p = s.pos;
  if (rescaleResult == 1) {
    const L sum = (w2 + w3) + w1;
    const auto nearest = Not(Gt(Abs(sum), L(1e-15)));  // no division by a (nearly) zero weight sum
    const L r = L(1) / sum;
    ox = Select(nearest, p[0][0], ((w1 * p[0][0] + w2 * p[1][0]) + w3 * p[2][0]) * r);
    oy = Select(nearest, p[0][1], ((w1 * p[0][1] + w2 * p[1][1]) + w3 * p[2][1]) * r);
  } else {
    ox = (p[0][0] * w1 + p[1][0] * w2) + p[2][0] * w3;
    oy = (p[0][1] * w1 + p[1][1] * w2) + p[2][1] * w3;
  }
}

// ---- the sphere ----

// The sample reduced by the solid's symmetries: the half-turn about y for z < 0, then the mirror
// in y for y < 0 (a negative zero is not below 0 and stays). flipXZ and flipY say which.
template <class L>
struct Reduced {
  L x, y, z;
  MaskOf<L> flipXZ, flipY;
};
template <class L>
HWY_INLINE Reduced<L> Reduce(L x, L y, L z) {
  const auto fz = Lt(z, L(0)), fy = Lt(y, L(0));
  return {FlipSign(fz, x), FlipSign(fy, y), FlipSign(fz, z), fz, fy};
}

// The stored face that a reduced direction or its opposite meets: the largest |g_n·p| above 1e-15,
// the earlier face on a tie. best keeps the sign of g_n·p (negative: the opposite direction meets
// the face); none is set where no face qualifies (a NaN coordinate), face is then 0. A face's
// key is |g_n·p| where that exceeds 1e-15 and 0 otherwise (a NaN product too), so the largest key
// is the largest qualifying magnitude, whatever order the maxima take, and the winner is the
// lowest face whose key equals it.
template <class L>
struct FaceFound {
  L face, best;
  L inverse;  // 1 / best
  MaskOf<L> none;
};

// g_n·p for a face (or two faces, lane by lane), the one expression of both searches below.
template <class A, class B>
HWY_INLINE A FaceDot(A nx, A ny, A nz, B x, B y, B z) {
  return (nx * x + ny * y) + nz * z;
}

template <class L>
HWY_INLINE FaceFound<L> SearchFaces(const hex::FaceNormals& n, L x, L y, L z) {
  constexpr int kFaces = hex::kNumFaces;
  static_assert(kFaces == 8, "the searches below are written out for eight faces");
#if defined(__SSE2__)
  if constexpr (std::is_same_v<L, double>) {
    // One sample: two faces at a time in the halves of an SSE2 register, the winner read from
    // the equal keys' sign bits at once (packed to two bytes per face, in face order). The same
    // products, keys and winner as the lanes' search.
    const V2 px = Both(x), py = Both(y), pz = Both(z), threshold = Both(1e-15);
    const M2 magnitude = {INT64_MAX, INT64_MAX};
    alignas(16) double t[kFaces], inv[kFaces];
    V2 key[kFaces / 2];
    for (int k = 0; k < kFaces / 2; ++k) {
      V2 nx, ny, nz;
      std::memcpy(&nx, n.x + 2 * k, sizeof nx);
      std::memcpy(&ny, n.y + 2 * k, sizeof ny);
      std::memcpy(&nz, n.z + 2 * k, sizeof nz);
      const V2 tk = FaceDot(nx, ny, nz, px, py, pz);
      std::memcpy(t + 2 * k, &tk, sizeof tk);
      // The reciprocals beside the search, two to a division, so that 1 / best does not wait for
      // the winner: the same quotient as dividing after it.
      const V2 ik = Both(1) / tk;
      std::memcpy(inv + 2 * k, &ik, sizeof ik);
      const V2 a = reinterpret_cast<V2>(reinterpret_cast<M2>(tk) & magnitude);
      key[k] = reinterpret_cast<V2>(reinterpret_cast<M2>(a) & (a > threshold));
    }
    // Keys are numbers (never NaN), so the order of the maxima does not matter.
    const auto max = [](V2 a, V2 b) { return a > b ? a : b; };
    const V2 m = max(max(key[0], key[1]), max(key[2], key[3]));
    const double largest = m[0] > m[1] ? m[0] : m[1];
    const V2 l = Both(largest);
    const auto packed = [](M2 a, M2 b) {
      return _mm_packs_epi32(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b));
    };
    const __m128i bytes =
        _mm_packs_epi16(packed(key[0] == l, key[1] == l), packed(key[2] == l, key[3] == l));
    const int first =
        std::countr_zero(static_cast<unsigned>(_mm_movemask_epi8(bytes)) | 0x10000u) / 2;
    const int face = first & (kFaces - 1);  // 0 where no key equals (cannot happen: one does)
    return {static_cast<double>(face), t[face], inv[face], Not(Gt(largest, 1e-15))};
  } else
#endif
  {
    const L threshold(1e-15);
    L t[kFaces], key[kFaces];
    for (int k = 0; k < kFaces; ++k) {
      t[k] = FaceDot(L(n.x[k]), L(n.y[k]), L(n.z[k]), x, y, z);
      key[k] = SelectOrZero(Gt(Abs(t[k]), threshold), Abs(t[k]));
    }
    const L largest = Max(Max(Max(key[0], key[1]), Max(key[2], key[3])),
                          Max(Max(key[4], key[5]), Max(key[6], key[7])));
    // The lowest face whose key is the largest, found by a tree of choices (pairs, then pairs of
    // pairs) rather than a scan, so that the corners' look-ups wait three choices, not seven.
    struct Pick {
      L face, best;
      MaskOf<L> any;
    };
    const auto pair = [&](int k) HWY_ATTR {
      const auto first = Eq(key[k], largest);
      return Pick{Select(first, L(k), L(k + 1)), Select(first, t[k], t[k + 1]),
                  Or(first, Eq(key[k + 1], largest))};
    };
    const auto merge = [](const Pick& a, const Pick& b) HWY_ATTR {
      return Pick{Select(a.any, a.face, b.face), Select(a.any, a.best, b.best), Or(a.any, b.any)};
    };
    const Pick w = merge(merge(pair(0), pair(2)), merge(pair(4), pair(6)));
    return {w.face, w.best, L(1) / w.best, Not(Gt(largest, threshold))};
  }
}

// The lattice triangle holding the projection of the reduced p on the found face, in the face's
// plane scaled by S, placed in space: corners A (the half's), B, C with their distances from the
// projection. k = S · (1 / best) (signed: a negative best gives the opposite direction's
// projection; the scalar output takes |1 / best|).
// (u, v) is (g_u·p, g_v·p)·k, each product (g0·x + g1·y) + g2·z; each point, the projection and
// the corners (i, j), is faceToWorld·(i, j, S) row by row as (f0·i + f1·j) + f2·S, and each
// distance is √((dx·dx + dy·dy) + dz·dz).
template <class L>
struct SphereTriangle {
  L pos[3][3];  // A, B, C by x, y, z
  L d[3];
};
// The expressions both ways below share (A a lane type, or the scalar lane's pairs): a face
// coordinate of p, ((g0·x + g1·y) + g2·z)·k, and a point of the face's plane placed in space, row
// by row, (f0·i + f1·j) + f2s.
template <class A>
HWY_INLINE A FaceCoordinate(A g0, A g1, A g2, A x, A y, A z, A k) {
  return ((g0 * x + g1 * y) + g2 * z) * k;
}
template <class A>
HWY_INLINE A PlaceRow(A f0, A f1, A i, A j, A f2s) {
  return (f0 * i + f1 * j) + f2s;
}
#if defined(__SSE2__)
// The scalar lane's triangle in pairs: u and v in the halves of an SSE2 register, then A placed
// both ways (the lower half's (fu, fv) in the low half, the upper half's (fu + 1, fv + 1) in the
// high half) in one register per row and B with C in another, A's half chosen only after: the
// same operations lane by lane as the lanes' SphereCorners, in half the instructions. Row r of
// a and bc is the corners' x, y or z; da and dbc their distances.
struct CornerPairs {
  V2 a[3], bc[3];
  V2 da, dbc;
  Mask1 upper;
};
HWY_INLINE CornerPairs SphereCornerPairs(double face, double k, double s,
                                         const Reduced<double>& p) {
  const hex::FaceColumns& c = hex::Faces().columns;
  const int f = static_cast<int>(face);
  const auto col = [&](int n) { return V2{c.gu[n][f], c.gv[n][f]}; };
  const V2 uv = FaceCoordinate(col(0), col(1), col(2), Both(p.x), Both(p.y), Both(p.z), Both(k));
  const double u = uv[0], v = uv[1];
  const LatticeTriangle<double> t = TriangleOf(u, v);
  // B is (fu, fv + 1) and C (fu + 1, fv); A below (fu, fv), above (fu + 1, fv + 1): the same i
  // in both registers.
  const V2 i = {t.b.i, t.c.i}, jA = {t.c.j, t.b.j}, jBC = {t.b.j, t.c.j};
  CornerPairs r;
  r.upper = t.upper;
  V2 da2{}, dbc2{};
  for (int row = 0; row < 3; ++row) {
    const V2 f0 = Both(c.f2w[row][0][f]), f1 = Both(c.f2w[row][1][f]);
    const V2 f2s = Both(c.f2w[row][2][f] * s);
    const V2 image = Both(PlaceRow(f0[0], f1[0], u, v, f2s[0]));
    r.a[row] = PlaceRow(f0, f1, i, jA, f2s);
    r.bc[row] = PlaceRow(f0, f1, i, jBC, f2s);
    const V2 da = r.a[row] - image, dbc = r.bc[row] - image;
    da2 = row == 0 ? da * da : da2 + da * da;
    dbc2 = row == 0 ? dbc * dbc : dbc2 + dbc * dbc;
  }
  r.da = Sqrt(da2);
  r.dbc = Sqrt(dbc2);
  return r;
}
#endif

template <class L>
HWY_INLINE SphereTriangle<L> SphereCorners(L face, L k, L s, const Reduced<L>& p) {
#if defined(__SSE2__)
  if constexpr (std::is_same_v<L, double>) {
    const CornerPairs q = SphereCornerPairs(face, k, s, p);
    SphereTriangle<double> r;
    for (int row = 0; row < 3; ++row) {
      r.pos[0][row] = Select(q.upper, q.a[row][1], q.a[row][0]);
      r.pos[1][row] = q.bc[row][0];
      r.pos[2][row] = q.bc[row][1];
    }
    r.d[0] = Select(q.upper, q.da[1], q.da[0]);
    r.d[1] = q.dbc[0];
    r.d[2] = q.dbc[1];
    return r;
  } else
#endif
  {
    const hex::FaceColumns& c = hex::Faces().columns;
    L g[2][3];
    for (int col = 0; col < 3; ++col) {
      g[0][col] = Lookup(c.gu[col], face);
      g[1][col] = Lookup(c.gv[col], face);
    }
    const L u = FaceCoordinate(g[0][0], g[0][1], g[0][2], p.x, p.y, p.z, k);
    const L v = FaceCoordinate(g[1][0], g[1][1], g[1][2], p.x, p.y, p.z, k);
    const LatticeTriangle<L> t = TriangleOf(u, v);
    SphereTriangle<L> r;
    L d2[3];
    for (int row = 0; row < 3; ++row) {
      const L f0 = Lookup(c.f2w[row][0], face), f1 = Lookup(c.f2w[row][1], face);
      const L f2s = Lookup(c.f2w[row][2], face) * s;
      const L image = PlaceRow(f0, f1, u, v, f2s);
      const auto place = [&](int n, L i, L j) HWY_ATTR {
        r.pos[n][row] = PlaceRow(f0, f1, i, j, f2s);
        const L dd = r.pos[n][row] - image;
        d2[n] = row == 0 ? dd * dd : d2[n] + dd * dd;
      };
      place(0, t.a.i, t.a.j);
      place(1, t.b.i, t.b.j);
      place(2, t.c.i, t.c.j);
    }
    Sqrt2(d2[0], d2[1]);
    r.d[0] = d2[0];
    r.d[1] = d2[1];
    r.d[2] = Sqrt(d2[2]);
    return r;
  }
}

template <class L>
HWY_INLINE L SquaredLength(L x, L y, L z) {
  return (z * z + y * y) + x * x;
}

// (w3 + w2) + w1 for the lattice triangle holding the direction of p; 0 for a squared length below
// 1e-10 or where no face qualifies (a NaN coordinate). The scalar places its triangle by |best|:
// the lattice is symmetric under the point reflection, so the distances do not depend on the sign.
template <class L>
HWY_INLINE L SphereScalar(const HexCurves& curves, int subdivision, L x, L y, L z) {
  const auto tiny = Lt(SquaredLength(x, y, z), L(1e-10));
  const Reduced<L> r = Reduce(x, y, z);
  const FaceFound<L> found = SearchFaces(hex::Faces().normals, r.x, r.y, r.z);
  const L s(static_cast<double>(subdivision));
  const SphereTriangle<L> t = SphereCorners(found.face, s * Abs(found.inverse), s, r);
  const L sum = WeighedSum(curves, t.d[0], t.d[1], t.d[2]);
  return Select(Or(tiny, found.none), L(0), sum);
}

// SphereVector's result, with what the per-sample path keeps for the scalar at the same position:
// the unsorted distances A, B, C and whether they are the scalar's too (best > 0).
template <class L>
struct SphereVectorResult {
  L x, y, z;
  L d[3];
  MaskOf<L> sameForScalar;
};

// The unit directions of the triangle's corners combined with their weights: the weighted mean
// when rescaleResult is 1 (the nearest corner when the weights sum to within 1e-25 of zero), the
// plain weighted sum otherwise; (0, 0, 0) for a squared length below 1e-20, where no face
// qualifies (a NaN coordinate) or for a subdivision of 0 (the lattice has collapsed onto the
// origin, which has no direction).
template <class L>
HWY_INLINE SphereVectorResult<L> SphereVector(const HexCurves& curves, int subdivision,
                                              int rescaleResult, L x, L y, L z) {
  SphereVectorResult<L> out;
  if (subdivision == 0) {
    out.x = out.y = out.z = L(0);
    out.d[0] = out.d[1] = out.d[2] = L(0);
    out.sameForScalar = Ne(L(0), L(0));
    return out;
  }
  const auto tiny = Lt(SquaredLength(x, y, z), L(1e-20));
  const Reduced<L> r = Reduce(x, y, z);
  const FaceFound<L> found = SearchFaces(hex::Faces().normals, r.x, r.y, r.z);
  const L s(static_cast<double>(subdivision));
  SphereTriangle<L> t = SphereCorners(found.face, s * found.inverse, s, r);
  for (int n = 0; n < 3; ++n) out.d[n] = t.d[n];
  out.sameForScalar = Gt(found.best, L(0));
  // Each corner's unit direction, c · (1 / √((x·x + y·y) + z·z)); then the signs of the
  // symmetries and of the inversion given back, each coordinate's flips combined into one. A
  // negation is exact and commutes with the scaling and the squares, so the bits are those of
  // flipping first.
  // best < 0: where a face was found |best| > 1e-15, so this is its sign bit; elsewhere the
  // result is zero whatever the flips.
  const auto invert = Lt(found.best, L(0));
  const auto flipXZ = Xor(r.flipXZ, invert), flipY = Xor(r.flipY, invert);
  for (auto& c : t.pos) {
    const L k = L(1) / Sqrt((c[0] * c[0] + c[1] * c[1]) + c[2] * c[2]);
    c[0] = FlipSign(flipXZ, c[0] * k);
    c[1] = FlipSign(flipY, c[1] * k);
    c[2] = FlipSign(flipXZ, c[2] * k);
  }
  SortCorners(t.d, t.pos);
  const L w1 = EvalGrey(curves.w1, t.d[0]);
  const L w2 = EvalGrey(curves.w2, t.d[1]);
  const L w3 = EvalGrey(curves.w3, t.d[2]);
  const auto& p = t.pos;
  L o[3];
  if (rescaleResult == 1) {
    const L sum = (w2 + w3) + w1;
    const auto nearest = Not(Or(Gt(sum, L(1e-25)), Lt(sum, L(-1e-25))));
    const L k = L(1) / sum;
    for (int c = 0; c < 3; ++c)
      o[c] = Select(nearest, p[0][c], (p[2][c] * w3 + (p[1][c] * w2 + p[0][c] * w1)) * k);
  } else {
    for (int c = 0; c < 3; ++c) o[c] = (p[0][c] * w1 + p[1][c] * w2) + p[2][c] * w3;
  }
  const auto zero = Or(tiny, found.none);
  out.x = Select(zero, L(0), o[0]);
  out.y = Select(zero, L(0), o[1]);
  out.z = Select(zero, L(0), o[2]);
  out.sameForScalar = AndNot(zero, out.sameForScalar);
  return out;
}

}  // namespace qx::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // QX_KERNELS_HEXLATTICE_LATTICE_INL_H_
