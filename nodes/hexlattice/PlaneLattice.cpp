#include "nodes/hexlattice/PlaneLattice.h"

namespace qx::hex {

Mat2 Invert2x2(const Mat2& a) {
  const double e = 1 / (a.m[0][0] * a.m[1][1] - a.m[0][1] * a.m[1][0]);
  return {{{a.m[1][1] * e, -(a.m[0][1] * e)}, {-(a.m[1][0] * e), a.m[0][0] * e}}};
}

// The inverse is derived from the basis, not written out.
const PlaneBases kPlaneBases = [] {
  PlaneBases b;
  b.latticeBasis = {{{1, 0.5}, {0, std::sqrt(3.0) * 0.5}}};
  b.latticeBasisInverse = Invert2x2(b.latticeBasis);
  return b;
}();

namespace {

// The corners of the triangle holding (x, y), placed in the plane, in the order A, B, C.
struct TriangleCorners {
  Corner<vorn::Vec2d> slot[3];
};

// Inlined into each caller, so that the scalar keeps the distances in registers and the positions
// it does not read are never formed. Each corner is placed as (m00·i + m01·j, m10·i + m11·j) and
// its distance is √(dx·dx + dy·dy); A and B go through the lanes together, C alone.
[[gnu::always_inline]] inline TriangleCorners PlaneCorners(double x, double y) {
  const PlaneBases& b = Bases();
  const auto& inv = b.latticeBasisInverse.m;
  const auto& m = b.latticeBasis.m;
  const double u = inv[0][0] * x + inv[0][1] * y;
  const double v = inv[1][0] * x + inv[1][1] * y;
  const LatticeCorners t = LatticeTriangle(u, v);
  const V2 iAB = {t.a.i, t.b.i}, jAB = {t.a.j, t.b.j};
  const V2 pxAB = Both(m[0][0]) * iAB + Both(m[0][1]) * jAB;
  const V2 pyAB = Both(m[1][0]) * iAB + Both(m[1][1]) * jAB;
  const V2 dxAB = pxAB - Both(x), dyAB = pyAB - Both(y);
  const V2 dAB = Sqrt(dxAB * dxAB + dyAB * dyAB);
  const double pxC = m[0][0] * t.c.i + m[0][1] * t.c.j;
  const double pyC = m[1][0] * t.c.i + m[1][1] * t.c.j;
  const double dxC = pxC - x, dyC = pyC - y;
  TriangleCorners s;
  s.slot[0] = {{pxAB[0], pyAB[0]}, dAB[0]};
  s.slot[1] = {{pxAB[1], pyAB[1]}, dAB[1]};
  s.slot[2] = {{pxC, pyC}, Sqrt(dxC * dxC + dyC * dyC)};
  return s;
}

}  // namespace

double PlaneScalar(const WeightCurves& curves, double x, double y) {
  const TriangleCorners s = PlaneCorners(x, y);
  return WeighedSum(curves, s.slot[0].dist, s.slot[1].dist, s.slot[2].dist);
}

vorn::Vec2d PlaneVector(const WeightCurves& curves, int rescaleResult, double x, double y) {
  TriangleCorners s = PlaneCorners(x, y);
  SortByDistance(s.slot);
  const vorn::Vec2d& p1 = s.slot[0].pos;
  const vorn::Vec2d& p2 = s.slot[1].pos;
  const vorn::Vec2d& p3 = s.slot[2].pos;
  const Weights w = WeighCorners(curves, s.slot[0].dist, s.slot[1].dist, s.slot[2].dist);
  if (rescaleResult == 1) {
    const double sum = (w.w2 + w.w3) + w.w1;
    if (!(std::fabs(sum) > 1e-15)) return p1;  // no division by a (nearly) zero weight sum
    const double r = 1 / sum;
    return {((w.w1 * p1.x + w.w2 * p2.x) + w.w3 * p3.x) * r,
            ((w.w1 * p1.y + w.w2 * p2.y) + w.w3 * p3.y) * r};
  }
  return (p1 * w.w1 + p2 * w.w2) + p3 * w.w3;
}

}  // namespace qx::hex
