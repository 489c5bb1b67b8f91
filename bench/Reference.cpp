#include "Reference.h"

#include "kernels/hexlattice/Tables.h"

namespace qxbench::ref {

PlaneLattice::PlaneLattice() : m00(1), m01(0.5), m10(0), m11(std::sqrt(3.0) * 0.5) {
  const double e = 1 / (m00 * m11 - m01 * m10);
  i00 = m11 * e;
  i01 = -(m01 * e);
  i10 = -(m10 * e);
  i11 = m00 * e;
  const double r = 1 / std::sqrt(3.0);
  w1 = {0, 0, r, r};
  w2 = {0.5, 0.5, 1, 1};
  w3 = {r, r, 1, 1};
}

// The face tables are the kernel's constants: data, not arithmetic, and a copy made with other
// roundings would move some samples to another corner.
SphereLattice::SphereLattice() {
  const qx::hex::FaceTables& t = qx::hex::Faces();
  for (int n = 0; n < 8; ++n)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        f[n][3 * r + c] = t.faceToWorld[n].m[r][c];
        g[n][3 * r + c] = t.worldToFace[n].m[r][c];
      }
  for (int n = 0; n < 8; ++n) {
    nx[n] = g[n][6];
    ny[n] = g[n][7];
    nz[n] = g[n][8];
  }
  const double r = 1 / std::sqrt(3.0);
  w1 = {0, 0, r, r};
  w2 = {0.5, 0.5, 1, 1};
  w3 = {r, r, 1, 1};
}

}  // namespace qxbench::ref
