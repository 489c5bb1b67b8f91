#include "kernels/hexlattice/Tables.h"

#include <cmath>
#include <numbers>

namespace qx::hex {

namespace {

// The tables are formed in extended precision and rounded once to double, so that each entry is
// the exact value to double precision; forming them in double leaves some entries several units
// in the last place off, and a sample at a lattice point could then pick another triangle than
// the exact geometry gives.
using Wide = long double;

struct Point {
  Wide x, y, z;
};

struct WideMat3 {
  Wide m[3][3];
};

// The corners of faces 0 to 7 in the order V0, V1, V2 (e_u × e_v points out of the solid), as
// indices into the corner list made below.
enum CornerId { kT, kU0, kU1, kU2, kU3, kU4, kL0, kL1, kL2, kL3, kL4, kNumCorners };
constexpr CornerId kFaceCorners[kNumFaces][3] = {
    {kL0, kU0, kU4}, {kU1, kL2, kU2}, {kU0, kL1, kU1}, {kU2, kL3, kU3},
    {kU3, kL4, kU4}, {kU0, kU1, kT},  {kU4, kU0, kT},  {kU1, kU2, kT},
};

// The top T = (0, 0, R) with the circumradius R = sin 72°, the upper ring U_k at the angle
// 36° + 72°·k and height h, the lower ring L_k at 72°·k and height −h, both at radius r, with
// h = R/√5 and r = 2R/√5. The angles are reduced to 36° and 72° by hand so that the corners on
// the x axis have a y of exactly 0.
void MakeCorners(Point (&c)[kNumCorners]) {
  constexpr Wide kDeg = std::numbers::pi_v<Wide> / 180;
  const Wide bigR = std::sin(72 * kDeg);
  const Wide h = bigR / std::sqrt(Wide{5});
  const Wide r = 2 * bigR / std::sqrt(Wide{5});
  const Wide c36 = r * std::cos(36 * kDeg), s36 = r * std::sin(36 * kDeg);
  const Wide c72 = r * std::cos(72 * kDeg), s72 = r * std::sin(72 * kDeg);
  c[kT] = {0, 0, bigR};
  c[kU0] = {c36, s36, h};
  c[kU1] = {-c72, s72, h};
  c[kU2] = {-r, 0, h};
  c[kU3] = {-c72, -s72, h};
  c[kU4] = {c36, -s36, h};
  c[kL0] = {r, 0, -h};
  c[kL1] = {c72, s72, -h};
  c[kL2] = {-c36, s36, -h};
  c[kL3] = {-c36, -s36, -h};
  c[kL4] = {c72, -s72, -h};
}

// The inverse by cofactors; the face matrices are far from singular.
WideMat3 Invert3x3(const WideMat3& a) {
  const auto& m = a.m;
  WideMat3 c;
  c.m[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  c.m[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
  c.m[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
  c.m[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  c.m[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
  c.m[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
  c.m[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  c.m[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
  c.m[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  const Wide det = m[0][0] * c.m[0][0] + m[0][1] * c.m[1][0] + m[0][2] * c.m[2][0];
  for (auto& row : c.m)
    for (Wide& e : row) e /= det;
  return c;
}

Mat3 Round(const WideMat3& w) {
  Mat3 d;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) d.m[i][j] = static_cast<double>(w.m[i][j]);
  return d;
}

}  // namespace

FaceNormals NormalsOf(const Mat3 (&worldToFace)[kNumFaces]) {
  FaceNormals n;
  for (int f = 0; f < kNumFaces; ++f) {
    n.x[f] = worldToFace[f].m[2][0];
    n.y[f] = worldToFace[f].m[2][1];
    n.z[f] = worldToFace[f].m[2][2];
  }
  return n;
}

FaceColumns ColumnsOf(const Mat3 (&faceToWorld)[kNumFaces], const Mat3 (&worldToFace)[kNumFaces]) {
  FaceColumns l;
  for (int f = 0; f < kNumFaces; ++f)
    for (int c = 0; c < 3; ++c) {
      l.gu[c][f] = worldToFace[f].m[0][c];
      l.gv[c][f] = worldToFace[f].m[1][c];
      for (int r = 0; r < 3; ++r) l.f2w[r][c][f] = faceToWorld[f].m[r][c];
    }
  return l;
}

FaceTables MakeFaceTables() {
  Point c[kNumCorners];
  MakeCorners(c);
  FaceTables t;
  for (int f = 0; f < kNumFaces; ++f) {
    const Point& v0 = c[kFaceCorners[f][0]];
    const Point& v1 = c[kFaceCorners[f][1]];
    const Point& v2 = c[kFaceCorners[f][2]];
    const WideMat3 f2w = {{{v1.x - v0.x, v2.x - v0.x, v0.x},
                           {v1.y - v0.y, v2.y - v0.y, v0.y},
                           {v1.z - v0.z, v2.z - v0.z, v0.z}}};
    t.faceToWorld[f] = Round(f2w);
    t.worldToFace[f] = Round(Invert3x3(f2w));
  }
  t.normals = NormalsOf(t.worldToFace);
  t.columns = ColumnsOf(t.faceToWorld, t.worldToFace);
  return t;
}

const FaceTables kFaceTables = MakeFaceTables();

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

}  // namespace qx::hex
