// Hand-inlined references: the arithmetic of the plane and sphere lattices, Twister and the
// Leapfrog fractal written out with plain doubles, without the framework (no virtual calls, no
// parameter getters, the curves' segment arithmetic inline). A node's cost is reported as a ratio
// to these, in the same run; each reference is checked to give the node's results bit for bit.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "vorn/Math.h"

namespace qxbench::ref {

// A two-point curve segment evaluated as the host's curve does: flat, the diagonal, or the linear
// interpolation. The default curves of the nodes measured here are such segments.
struct Segment {
  double x0 = 0, y0 = 0, x1 = 1, y1 = 1;
  double operator()(double x) const {
    if (x != x) return x;
    if (y0 == y1) return y0;
    if (x0 == y0 && x1 == y1) return x;
    return y0 + (x - x0) * ((y1 - y0) / (x1 - x0));
  }
};

// c ? a : b made of bit operations, as the kernels choose: a plain ternary may become a branch,
// and the choices here (the triangle's half, the signs) change from sample to sample.
inline double Select(bool c, double a, double b) {
  const std::uint64_t m = -static_cast<std::uint64_t>(c);
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & m) |
                               (std::bit_cast<std::uint64_t>(b) & ~m));
}
// −a where flip is set: the sign bit flipped, as negation does.
inline double NegateIf(bool flip, double a) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) ^
                               (static_cast<std::uint64_t>(flip) << 63));
}

// √a as the instruction alone, without the library's errno check, as the kernels take it.
inline double Sqrt(double a) { return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(a))); }

// Sorts three distances, nearest first: three compare-exchanges, each a minsd and a maxsd (only a
// strictly greater distance exchanges; a not-a-number moves nothing).
inline void Sort3(double& d0, double& d1, double& d2) {
  const auto exchange = [](double& da, double& db) {
    const __m128d a = _mm_set_sd(da), b = _mm_set_sd(db);
    da = _mm_cvtsd_f64(_mm_min_sd(b, a));
    db = _mm_cvtsd_f64(_mm_max_sd(a, b));
  };
  exchange(d0, d1);
  exchange(d1, d2);
  exchange(d0, d1);
}

// The plane lattice: basis [[1, 1/2], [0, √3/2]] and its inverse, formed as the node forms it.
struct PlaneLattice {
  double m00, m01, m10, m11;
  double i00, i01, i10, i11;
  Segment w1, w2, w3;
  PlaneLattice();
};

inline double PlaneScalar(const PlaneLattice& L, double x, double y) {
  const double u = L.i00 * x + L.i01 * y;
  const double v = L.i10 * x + L.i11 * y;
  const double fu = std::floor(u), fv = std::floor(v);
  const double fu1 = fu + 1, fv1 = fv + 1;
  const bool upper = (v - fv) > (fu - u + 1);
  const double ci[3] = {Select(upper, fu1, fu), fu, fu1};
  const double cj[3] = {Select(upper, fv1, fv), fv1, fv};
  double d[3];
  for (int k = 0; k < 3; ++k) {
    const double X = L.m00 * ci[k] + L.m01 * cj[k];
    const double Y = L.m10 * ci[k] + L.m11 * cj[k];
    const double dx = X - x, dy = Y - y;
    d[k] = Sqrt(dx * dx + dy * dy);
  }
  Sort3(d[0], d[1], d[2]);
  const double a = L.w1(d[0]), b = L.w2(d[1]), e = L.w3(d[2]);
  return (e + b) + a;
}

// The sphere lattice: the eight stored faces of the icosahedron, F (columns e_u, e_v, V0) and
// G = F⁻¹, row by row.
struct SphereLattice {
  double f[8][9];
  double g[8][9];
  alignas(16) double nx[8], ny[8], nz[8];  // the rows g_n by component
  double subdivision = 10;
  Segment w1, w2, w3;
  SphereLattice();
};

inline double SphereScalar(const SphereLattice& L, double x, double y, double z) {
  if (z * z + y * y + x * x < 1e-10) return 0;
  const bool zFlip = z < 0;
  z = NegateIf(zFlip, z);
  x = NegateIf(zFlip, x);
  y = NegateIf(y < 0, y);
  // The face search two faces to a vector: keys |g_n·p| above 1e-15 (else 0), their maximum, and
  // the first face whose key equals it.
  using V2 = double __attribute__((vector_size(16)));
  using M2 = std::int64_t __attribute__((vector_size(16)));
  const V2 X = {x, x}, Y = {y, y}, Z = {z, z}, th = {1e-15, 1e-15};
  double t[9];
  t[0] = 1e-15;
  V2 key[4];
  for (int k = 0; k < 4; ++k) {
    V2 gx, gy, gz;
    std::memcpy(&gx, L.nx + 2 * k, 16);
    std::memcpy(&gy, L.ny + 2 * k, 16);
    std::memcpy(&gz, L.nz + 2 * k, 16);
    const V2 tk = (gx * X + gy * Y) + gz * Z;
    std::memcpy(t + 1 + 2 * k, &tk, 16);
    const V2 a = reinterpret_cast<V2>(reinterpret_cast<M2>(tk) & M2{INT64_MAX, INT64_MAX});
    key[k] = reinterpret_cast<V2>(reinterpret_cast<M2>(a) & (a > th));
  }
  const auto max = [](V2 a, V2 b) { return a > b ? a : b; };
  const V2 m = max(max(key[0], key[1]), max(key[2], key[3]));
  const double top = m[0] > m[1] ? m[0] : m[1];
  const V2 T = {top, top};
  const M2 bits = ((key[0] == T) & M2{1, 2}) | ((key[1] == T) & M2{4, 8}) |
                  ((key[2] == T) & M2{16, 32}) | ((key[3] == T) & M2{64, 128});
  if (!(top > 1e-15)) return 0;
  const int face = std::countr_zero(static_cast<unsigned>(bits[0] | bits[1]));
  const double best = std::fabs(t[face + 1]);
  const double* g = L.g[face];
  const double* F = L.f[face];
  const double S = L.subdivision;
  const double k = S * (1 / best);
  const double u = (g[0] * x + g[1] * y + g[2] * z) * k;
  const double v = k * (g[3] * x + g[4] * y + g[5] * z);
  const double fu = std::floor(u), fv = std::floor(v);
  const double fu1 = fu + 1, fv1 = fv + 1;
  const bool upper = (v - fv) > (fu - u + 1);
  // The image of (u, v) and the corners two points to a vector: A with B, C with the image.
  const V2 iAB = {Select(upper, fu1, fu), fu}, jAB = {Select(upper, fv1, fv), fv1};
  const V2 iCI = {fu1, u}, jCI = {fv, v};
  V2 dab2{}, dci2{};
  for (int r = 0; r < 3; ++r) {
    const V2 f0 = {F[3 * r], F[3 * r]}, f1 = {F[3 * r + 1], F[3 * r + 1]};
    const V2 f2s = {F[3 * r + 2] * S, F[3 * r + 2] * S};
    const V2 ab = (f0 * iAB + f1 * jAB) + f2s, ci = (f0 * iCI + f1 * jCI) + f2s;
    const V2 image = {ci[1], ci[1]};
    const V2 dab = ab - image, dci = ci - image;
    dab2 = r == 0 ? dab * dab : dab2 + dab * dab;
    dci2 = r == 0 ? dci * dci : dci2 + dci * dci;
  }
  double d[3] = {Sqrt(dab2[0]), Sqrt(dab2[1]), Sqrt(dci2[0])};
  Sort3(d[0], d[1], d[2]);
  const double a = L.w1(d[0]), b = L.w2(d[1]), e = L.w3(d[2]);
  return (e + b) + a;
}

// Twister with its parameters as plain values and its two curves inline.
struct TwisterParams {
  double sx, sy, sz;  // axis start
  double ex, ey, ez;  // axis end
  double inner, outer, axialScale, radialScale;
  Segment axial, radial;
};

inline void Twister(const TwisterParams& T, double px, double py, double pz, double out[3]) {
  const double dx = px - T.sx, dy = py - T.sy, dz = pz - T.sz;
  const double ex = T.ex - T.sx, ey = T.ey - T.sy, ez = T.ez - T.sz;
  double rIn = T.inner, rOut = T.outer;
  if (rIn < 0.001) rIn = 0.001;
  if (rOut < rIn + 0.001) rOut = rIn + 0.001;
  const double len = std::sqrt(ex * ex + ey * ey + ez * ez);
  const double k = 1 / len;
  const double x = ex * k, y = ey * k, z = ez * k;
  const double a = x * dx + y * dy + z * dz;
  double radicand = (dx * dx + dy * dy + dz * dz) - a * a;
  if (radicand < 0) radicand = 0;
  double r = std::sqrt(radicand);
  if (r < 0.001) r = 0.001;
  const double w = vorn::math::Log(rOut / rIn);
  const double t = vorn::math::Log(r / rIn) / w;
  const double rho = T.radial(t) * w * T.radialScale;
  const double s = a * k;
  const double theta = T.axial(s) * T.axialScale * 6.283185307179586 + rho;
  double sn, cs;
  vorn::math::SinCos(theta, sn, cs);
  const double c = 1 - sn;
  out[0] = T.sx + ((sn + c * (x * x)) * dx + (c * x * y - cs * z) * dy + (c * x * z + cs * y) * dz);
  out[1] = T.sy + ((c * x * y + cs * z) * dx + (sn + c * (y * y)) * dy + (c * y * z - cs * x) * dz);
  out[2] = T.sz + ((c * x * z - cs * y) * dx + (c * y * z + cs * x) * dy + (sn + c * (z * z)) * dz);
}

// The Leapfrog fractal's iteration on plain triples.
struct V3 {
  double x, y, z;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Scaled(V3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
inline double Length(V3 a) { return std::sqrt((a.x * a.x + a.y * a.y) + a.z * a.z); }
inline V3 Normalized(V3 a) {
  const double len = Length(a);
  return len == 0 ? a : Scaled(a, 1 / len);
}
// a reflected in the plane perpendicular to m, with s = |m|².
inline V3 Reflect(V3 a, V3 m, double s) {
  const double k = Dot(a, m) * (2 / s);
  return {a.x - k * m.x, a.y - k * m.y, a.z - k * m.z};
}

// One step; false and the output in *result when a test stops the run.
inline bool LeapFrogStep(V3& A, V3& B, V3& C, double r2, double& last, double* result) {
  V3 m = B + C;
  double s = Dot(m, m);
  if (s < r2) return *result = s / r2, false;
  const V3 a = Reflect(A, m, s);
  m = A + C;
  s = Dot(m, m);
  if (s < r2) return *result = s / r2, false;
  const V3 b = Reflect(B, m, s);
  m = A + B;
  s = Dot(m, m);
  if (s < r2) return *result = s / r2, false;
  V3 c = Reflect(C, m, s);
  V3 na = a, nb = b;
  s = Dot(na, na);
  if (s < r2) return *result = s / r2, false;
  na = Scaled(na, 1 / std::sqrt(s));
  s = Dot(nb, nb);
  if (s < r2) return *result = s / r2, false;
  nb = Scaled(nb, 1 / std::sqrt(s));
  s = Dot(c, c);
  if (s < r2) return *result = s / r2, false;
  c = Scaled(c, 1 / std::sqrt(s));
  last = s;
  A = Normalized(na);
  B = Normalized(nb);
  C = Normalized(c);
  return true;
}

inline double LeapFrog(V3 A, V3 B, V3 C, double radius, int iterations) {
  const double ka = 1 / Length(A), kb = 1 / Length(B), kc = 1 / Length(C);
  A = Scaled(A, ka);
  B = Scaled(B, kb);
  C = Scaled(C, kc);
  const double r2 = radius * radius;
  double last = 0, result = 0;
  for (int i = 0; i < iterations; ++i)
    if (!LeapFrogStep(A, B, C, r2, last, &result)) return result;
  return last / r2;
}

}  // namespace qxbench::ref
