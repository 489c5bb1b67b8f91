#include "nodes/hexlattice/SphereLattice.h"

#include <cmath>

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

// The sample reduced by the solid's symmetries: the half-turn about y for z < 0, then the mirror
// in y for y < 0. A negative zero is not below 0 and stays as it is.
struct Reduced {
  Vec3d p;
  bool zFlip = false, yFlip = false;
};

Reduced Reduce(Vec3d p) {
  Reduced r;
  if (p.z < 0) {
    p.z = -p.z;
    p.x = -p.x;
    r.zFlip = true;
  }
  if (p.y < 0) {
    p.y = -p.y;
    r.yFlip = true;
  }
  r.p = p;
  return r;
}

// The corners of the lattice triangle holding the projection of p on face `face`, in the face's
// plane scaled by S, sorted nearest first; k = S / best.
void FaceCorners(int face, double k, double s, const Vec3d& p, Corner<Vec3d> (&slot)[3]) {
  const FaceTables& t = Faces();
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
  SortByDistance(slot);
}

inline double SquaredLength(const Vec3d& p) { return (p.z * p.z + p.y * p.y) + p.x * p.x; }

}  // namespace

FaceHit FindFace(const Mat3 (&worldToFace)[kNumFaces], const Vec3d& p) {
  FaceHit hit{-1, 1e-15};
  for (int f = 0; f < kNumFaces; ++f) {
    const double t = Dot(worldToFace[f].m[2], p);
    if (std::fabs(t) > std::fabs(hit.best)) hit = {f, t};
  }
  return hit;
}

double SphereScalar(const WeightCurves& curves, int subdivision, const Vec3d& p) {
  if (SquaredLength(p) < 1e-10) return 0;
  const Reduced r = Reduce(p);
  // The scalar compares and keeps |g_n·p|: the same face as the signed search, and the lattice is
  // symmetric under the point reflection, so the distances do not depend on the sign.
  const FaceHit hit = FindFace(Faces().worldToFace, r.p);
  if (hit.face < 0) return 0;
  const double s = subdivision;
  Corner<Vec3d> slot[3];
  FaceCorners(hit.face, s * (1 / std::fabs(hit.best)), s, r.p, slot);
  const Weights w = WeighCorners(curves, slot[0].dist, slot[1].dist, slot[2].dist);
  return (w.w3 + w.w2) + w.w1;
}

Vec3d SphereVector(const WeightCurves& curves, int subdivision, int rescaleResult, const Vec3d& p) {
  // With no steps per edge the lattice collapses: one corner of every triangle is the origin,
  // which has no direction. The vector then answers (0, 0, 0), as for other degenerate inputs;
  // the scalar keeps its value W1(0) + W2(1) + W3(1).
  if (subdivision == 0) return {};
  if (SquaredLength(p) < 1e-20) return {};
  const Reduced r = Reduce(p);
  const FaceHit hit = FindFace(Faces().worldToFace, r.p);
  if (hit.face < 0) return {};
  const bool invert = hit.best < 0;
  const double s = subdivision;
  Corner<Vec3d> slot[3];
  // A negative best gives a negative k: (u, v) then belong to the opposite direction's projection.
  FaceCorners(hit.face, s * (1 / hit.best), s, r.p, slot);
  Vec3d q[3];
  for (int n = 0; n < 3; ++n) {
    Vec3d c = slot[n].pos;
    if (r.zFlip) {
      c.x = -c.x;
      c.z = -c.z;
    }
    if (r.yFlip) c.y = -c.y;
    if (invert) c = {-c.x, -c.y, -c.z};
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
