#include "nodes/hexlattice/SphereLattice.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace qx::hex {

namespace {

using vorn::Vec3d;

inline double Dot(const double (&row)[3], const Vec3d& p) {
  return (row[0] * p.x + row[1] * p.y) + row[2] * p.z;
}

inline Vec3d Apply(const Mat3& f, double a, double b, double c) {
  return {(f.m[0][0] * a + f.m[0][1] * b) + f.m[0][2] * c,
          (f.m[1][0] * a + f.m[1][1] * b) + f.m[1][2] * c,
          (f.m[2][0] * a + f.m[2][1] * b) + f.m[2][2] * c};
}

// −a where flip is set, a otherwise: the sign bit flipped, as negation does, with no branch on
// the sample's signs.
inline double NegateIf(bool flip, double a) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) ^
                               (static_cast<std::uint64_t>(flip) << 63));
}

// The sample reduced by the solid's symmetries: the half-turn about y for z < 0, then the mirror
// in y for y < 0. A negative zero is not below 0 and stays as it is.
struct Reduced {
  Vec3d p;
  bool zFlip = false, yFlip = false;
};

Reduced Reduce(Vec3d p) {
  Reduced r;
  r.zFlip = p.z < 0;
  p.z = NegateIf(r.zFlip, p.z);
  p.x = NegateIf(r.zFlip, p.x);
  r.yFlip = p.y < 0;
  p.y = NegateIf(r.yFlip, p.y);
  r.p = p;
  return r;
}

// The corners of the lattice triangle holding the projection of p on face `face`, in the face's
// plane scaled by S, in the order A, B, C; k = S / best.
// Inlined into each caller, as the plane's corners are.
[[gnu::always_inline]] inline void FaceCorners(const FaceTables& t, int face, double k, double s,
                                               const Vec3d& p, Corner<Vec3d> (&slot)[3]) {
  const Mat3& g = t.worldToFace[face];
  const Mat3& f = t.faceToWorld[face];
  const double u = Dot(g.m[0], p) * k;
  const double v = k * Dot(g.m[1], p);
  const LatticeCorners c = LatticeTriangle(u, v);
  const Vec3d image = Apply(f, u, v, s);
  const LatticePoint corners[3] = {c.a, c.b, c.c};
  for (int n = 0; n < 3; ++n) {
    const Vec3d q = Apply(f, corners[n].i, corners[n].j, s);
    const double dx = q.x - image.x, dy = q.y - image.y, dz = q.z - image.z;
    slot[n] = {q, std::sqrt((dx * dx + dy * dy) + dz * dz)};
  }
}

inline double SquaredLength(const Vec3d& p) { return (p.z * p.z + p.y * p.y) + p.x * p.x; }

}  // namespace

FaceHit FindFace(const Mat3 (&worldToFace)[kNumFaces], const Vec3d& p) {
  // The largest magnitude so far is kept apart from the face and its signed value, as a maximum
  // (a select the compiler makes a max instruction: it keeps the earlier value on a tie or a
  // not-a-number), so that the search's chain from face to face is short and has no branch.
  double t[kNumFaces + 1];
  t[0] = 1e-15;
  double largest = t[0];
  int face = -1;
  for (int f = 0; f < kNumFaces; ++f) {
    t[f + 1] = Dot(worldToFace[f].m[2], p);
    const double a = std::fabs(t[f + 1]);
    face = a > largest ? f : face;
    largest = a > largest ? a : largest;
  }
  return {face, t[face + 1]};
}

double SphereScalar(const WeightCurves& curves, int subdivision, const Vec3d& p) {
  if (SquaredLength(p) < 1e-10) return 0;
  const Reduced r = Reduce(p);
  // The scalar compares and keeps |g_n·p|: the same face as the signed search, and the lattice is
  // symmetric under the point reflection, so the distances do not depend on the sign.
  const FaceTables& t = Faces();
  const FaceHit hit = FindFace(t.worldToFace, r.p);
  if (hit.face < 0) return 0;
  const double s = subdivision;
  Corner<Vec3d> slot[3];
  FaceCorners(t, hit.face, s * (1 / std::fabs(hit.best)), s, r.p, slot);
  return WeighedSum(curves, slot[0].dist, slot[1].dist, slot[2].dist);
}

Vec3d SphereVector(const WeightCurves& curves, int subdivision, int rescaleResult, const Vec3d& p) {
  // With no steps per edge the lattice collapses: one corner of every triangle is the origin,
  // which has no direction. The vector then answers (0, 0, 0), as for other degenerate inputs;
  // the scalar keeps its value W1(0) + W2(1) + W3(1).
  if (subdivision == 0) return {};
  if (SquaredLength(p) < 1e-20) return {};
  const Reduced r = Reduce(p);
  const FaceTables& t = Faces();
  const FaceHit hit = FindFace(t.worldToFace, r.p);
  if (hit.face < 0) return {};
  const bool invert = hit.best < 0;
  const double s = subdivision;
  Corner<Vec3d> slot[3];
  // A negative best gives a negative k: (u, v) then belong to the opposite direction's projection.
  FaceCorners(t, hit.face, s * (1 / hit.best), s, r.p, slot);
  SortByDistance(slot);
  Vec3d q[3];
  for (int n = 0; n < 3; ++n) {
    Vec3d c = slot[n].pos;
    c.x = NegateIf(r.zFlip, c.x);
    c.z = NegateIf(r.zFlip, c.z);
    c.y = NegateIf(r.yFlip, c.y);
    c = {NegateIf(invert, c.x), NegateIf(invert, c.y), NegateIf(invert, c.z)};
    q[n] = c * (1 / c.Length());
  }
  const Weights w = WeighCorners(curves, slot[0].dist, slot[1].dist, slot[2].dist);
  if (rescaleResult == 1) {
    const double sum = (w.w2 + w.w3) + w.w1;
    if (sum > 1e-25 || sum < -1e-25) return (q[2] * w.w3 + (q[1] * w.w2 + q[0] * w.w1)) * (1 / sum);
    return q[0];
  }
  return (q[0] * w.w1 + q[1] * w.w2) + q[2] * w.w3;
}

}  // namespace qx::hex
