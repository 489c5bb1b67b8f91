// Hexagonal lattice 3D's blocks on every target this machine runs, forced one after another, give
// the per-sample path's bits for every output, over random points and the lattice's edge inputs:
// NaN, signed zeros, infinities, subnormals, huge values, lattice points, cell edges and the
// short diagonal, the icosahedron's corners, edges and face centres, the poles and the planes of
// the symmetries. A NaN result only has to be a NaN (kernels/Lanes.h).
#include "kernels/hexlattice/Lattice.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "hwy/targets.h"
#include "vorn/CurveHolder.h"

namespace {

using qx::kernels::LatticeParams;
using vorn::Vec3d;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Past the end of each output: a block must not write there.
constexpr double kSentinel = -12345.0;

bool SameOrBothNaN(double got, double want) {
  if (std::isnan(want)) return std::isnan(got);
  return std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want);
}

std::vector<Vec3d> EdgePoints() {
  std::vector<Vec3d> p;
  const double specials[] = {0.0,       -0.0,     kNaN,  -kNaN,  kInf,   -kInf, 4.9e-324,
                             -4.9e-324, 2.2e-308, 1e300, -1e300, 1e-160, 0.5,   -1};
  for (double a : specials)
    for (double b : specials) {
      p.push_back({a, b, 0.25});
      p.push_back({0.3, a, b});
      p.push_back({b, -0.7, a});
    }
  // The plane lattice: its points, the midpoints of its edges, the short diagonal's points.
  const double h = std::sqrt(3.0) * 0.5;
  for (int i = -3; i <= 3; ++i)
    for (int j = -3; j <= 3; ++j) {
      const double x = i + 0.5 * j, y = h * j;
      p.push_back({x, y, 0});
      p.push_back({x + 0.5, y, 0});
      p.push_back({x + 0.25, y + 0.5 * h, 0});
      p.push_back({x + 0.75, y + 0.5 * h, 0});
    }
  // The sphere: the icosahedron's corners, edge midpoints and face centres (from the stored
  // faces' matrices), the lattice points of each face at 10 steps per edge, the poles and axes.
  const qx::hex::FaceTables& t = qx::hex::Faces();
  const auto at = [&](int f, double i, double j, double s) {
    const auto& m = t.faceToWorld[f].m;
    return Vec3d{(m[0][0] * i + m[0][1] * j) + m[0][2] * s,
                 (m[1][0] * i + m[1][1] * j) + m[1][2] * s,
                 (m[2][0] * i + m[2][1] * j) + m[2][2] * s};
  };
  for (int f = 0; f < qx::hex::kNumFaces; ++f) {
    for (const auto& ij : {std::pair{0.0, 0.0},
                           {1.0, 0.0},
                           {0.0, 1.0},
                           {0.5, 0.0},
                           {0.5, 0.5},
                           {0.0, 0.5},
                           {1.0 / 3, 1.0 / 3}})
      for (double sign : {1.0, -1.0}) {
        const Vec3d q = at(f, ij.first, ij.second, 1);
        p.push_back({sign * q.x, sign * q.y, sign * q.z});
        p.push_back({sign * q.x, -sign * q.y, sign * q.z});
      }
    for (int i = 0; i <= 10; i += 2)
      for (int j = 0; i + j <= 10; j += 3) p.push_back(at(f, i, j, 10));
  }
  for (double s : {1.0, -1.0}) {
    p.push_back({0, 0, s});
    p.push_back({s, 0, 0});
    p.push_back({0, s, 0});
    p.push_back({0, -0.0, s});
    p.push_back({-0.0, s, -0.0});
    p.push_back({s * 1e-6, s * 1e-6, s * 1e-6});  // squared length between 1e-20 and 1e-10
    p.push_back({s * 1e-11, 0, 0});               // below both
  }
  return p;
}

std::vector<Vec3d> RandomPoints(int n, std::uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<Vec3d> p;
  for (int i = 0; i < n; ++i) {
    const double scale = std::ldexp(1.0, static_cast<int>(rng() % 40) - 10);
    p.push_back({u(rng) * scale, u(rng) * scale, u(rng) * scale});
  }
  return p;
}

struct Curves {
  vorn::CurveHolder w1{1, "W1"}, w2{1, "W2"}, w3{1, "W3"};
};

// The node's defaults (identity curves over its ranges), edited curves of every segment shape, and
// constant weights summing to zero (the rescaled output's nearest-corner case).
void Shape(Curves& c, int shape) {
  const double r = 1 / std::sqrt(3.0);
  switch (shape) {
    case 0:
      c.w1.SetInputRange(0, r);
      c.w2.SetInputRange(0.5, 1);
      c.w3.SetInputRange(r, 1);
      break;
    case 1:
      ASSERT_TRUE(c.w1.SetPoints(0, {{0, 1}, {0.3, 0.2}, {r, 0}}));
      ASSERT_TRUE(c.w2.SetPoints(0, {{0.5, 0}, {0.6, 0.5}, {0.7, 0.1}, {0.9, 0.3}, {1, 0}}));
      ASSERT_TRUE(c.w3.SetPoints(0, {{r, 0.25}}));
      break;
    case 2:
      ASSERT_TRUE(c.w1.SetPoints(0, {{0, 1}}));
      ASSERT_TRUE(c.w2.SetPoints(0, {{0, -0.5}}));
      ASSERT_TRUE(c.w3.SetPoints(0, {{0, -0.5}}));
      break;
  }
}

// Every output of both lattices through the blocks, against the per-sample functions.
void CheckAllOutputs(const std::vector<Vec3d>& pts, const std::string& where) {
  const size_t n = pts.size();
  std::vector<double> x(n), y(n), z(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = pts[i].x;
    y[i] = pts[i].y;
    z[i] = pts[i].z;
  }
  for (int shape = 0; shape < 3; ++shape) {
    Curves curves;
    Shape(curves, shape);
    const qx::hex::WeightCurves wc{curves.w1, curves.w2, curves.w3};
    for (int subdivision : {10, 1, 3, 0})
      for (int rescale : {1, 0, 2}) {
        const LatticeParams params{&curves.w1, &curves.w2, &curves.w3, subdivision, rescale};
        std::vector<double> o[4];
        for (auto& v : o) v.assign(n + 1, kSentinel);
        const std::string at = where + " on " + qx::kernels::BlockTarget() + ", curves " +
                               std::to_string(shape) + ", subdivision " +
                               std::to_string(subdivision) + ", rescale " + std::to_string(rescale);
        const auto check = [&](const char* what, size_t i, double got, double want) {
          ASSERT_TRUE(SameOrBothNaN(got, want))
              << what << " " << at << " at (" << x[i] << ", " << y[i] << ", " << z[i] << "): got "
              << got << ", want " << want;
        };
        const auto untouched = [&](const char* what) {
          for (const auto& v : o) ASSERT_EQ(v[n], kSentinel) << what << " wrote past n " << at;
        };
        if (subdivision == 10) {  // the plane does not read the subdivision
          qx::kernels::PlaneBlock(params, x.data(), y.data(), z.data(), o[0].data(), n);
          qx::kernels::PlaneVectorBlock(params, x.data(), y.data(), nullptr, o[1].data(),
                                        o[2].data(), n);
          untouched("plane");
          for (size_t i = 0; i < n; ++i) {
            check("plane scalar", i, o[0][i], qx::hex::PlaneScalar(wc, x[i], y[i]));
            const vorn::Vec2d v = qx::hex::PlaneVector(wc, rescale, x[i], y[i]);
            check("plane vector x", i, o[1][i], v.x);
            check("plane vector y", i, o[2][i], v.y);
          }
        }
        qx::kernels::SphereBlock(params, x.data(), y.data(), z.data(), o[0].data(), n);
        qx::kernels::SphereVectorBlock(params, x.data(), y.data(), z.data(), o[1].data(),
                                       o[2].data(), o[3].data(), n);
        untouched("sphere");
        for (size_t i = 0; i < n; ++i) {
          // The scalar first, then the vector and the scalar again: the second scalar takes the
          // distances the vector kept, the per-sample path's other way to the same bits.
          const double s = qx::hex::SphereScalar(wc, subdivision, pts[i]);
          const Vec3d v = qx::hex::SphereVector(wc, subdivision, rescale, pts[i]);
          check("sphere scalar", i, o[0][i], s);
          check("sphere scalar after the vector", i, o[0][i],
                qx::hex::SphereScalar(wc, subdivision, pts[i]));
          check("sphere vector x", i, o[1][i], v.x);
          check("sphere vector y", i, o[2][i], v.y);
          check("sphere vector z", i, o[3][i], v.z);
        }
      }
  }
}

class KernelLattice : public ::testing::Test {
 protected:
  void TearDown() override { hwy::SetSupportedTargetsForTest(0); }

  // Runs f once per target this machine can run, each forced.
  template <class F>
  void ForEachTarget(const F& f) {
    int targets = 0;
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
      hwy::SetSupportedTargetsForTest(target);
      ASSERT_STREQ(qx::kernels::BlockTarget(), hwy::TargetName(target));
      f();
      ++targets;
    }
    // The baseline and SSSE3 at least; this machine's AVX2 and AVX-512 besides where it has them.
    EXPECT_GE(targets, 2);
  }
};

TEST_F(KernelLattice, EdgeInputsGiveThePerSampleBits) {
  const std::vector<Vec3d> pts = EdgePoints();
  ForEachTarget([&] { CheckAllOutputs(pts, "edge inputs"); });
}

// 1001 points: not a multiple of any vector width, so each target's last vector is partial.
TEST_F(KernelLattice, RandomPointsGiveThePerSampleBits) {
  const std::vector<Vec3d> pts = RandomPoints(1001, 20270104);
  ForEachTarget([&] { CheckAllOutputs(pts, "random points"); });
}

// A NaN coordinate gives NaN from the plane (both outputs) and 0 and (0, 0, 0) from the sphere (no
// face qualifies), whatever the other coordinates, infinities included.
TEST_F(KernelLattice, NaNGivesNaNOnThePlaneAndZeroOnTheSphere) {
  Curves curves;
  Shape(curves, 0);
  const LatticeParams params{&curves.w1, &curves.w2, &curves.w3, 10, 1};
  // Nine samples: more than a vector of AVX-512, so that both a whole and a partial vector run.
  const std::vector<double> x = {kNaN, 0.5, -kNaN, 0.5, 0.5, kInf, 0.25, kNaN, 1},
                            y = {0.5, kNaN, 0.5, -kNaN, 0.5, 0.5, -kInf, 0.1, kNaN},
                            z = {0.5, 0.5, 0.5, 0.5, kNaN, 0.5, 0.5, kInf, 0.5};
  const size_t n = x.size();
  ForEachTarget([&] {
    std::vector<double> s(n), vx(n), vy(n), vz(n);
    qx::kernels::PlaneBlock(params, x.data(), y.data(), z.data(), s.data(), n);
    qx::kernels::PlaneVectorBlock(params, x.data(), y.data(), z.data(), vx.data(), vy.data(), n);
    for (size_t i = 0; i < n; ++i) {
      if (!(std::isnan(x[i]) || std::isnan(y[i]))) continue;
      EXPECT_TRUE(std::isnan(s[i])) << qx::kernels::BlockTarget() << " plane scalar, sample " << i;
      EXPECT_TRUE(std::isnan(vx[i]) && std::isnan(vy[i]))
          << qx::kernels::BlockTarget() << " plane vector, sample " << i;
    }
    qx::kernels::SphereBlock(params, x.data(), y.data(), z.data(), s.data(), n);
    qx::kernels::SphereVectorBlock(params, x.data(), y.data(), z.data(), vx.data(), vy.data(),
                                   vz.data(), n);
    for (size_t i = 0; i < n; ++i) {
      if (!(std::isnan(x[i]) || std::isnan(y[i]) || std::isnan(z[i]))) continue;
      EXPECT_EQ(s[i], 0) << qx::kernels::BlockTarget() << " sphere scalar, sample " << i;
      EXPECT_TRUE(vx[i] == 0 && vy[i] == 0 && vz[i] == 0)
          << qx::kernels::BlockTarget() << " sphere vector, sample " << i;
    }
  });
}

// A block of fewer samples than one vector, and an empty one, which writes nothing.
TEST_F(KernelLattice, ShortAndEmptyBlocks) {
  const std::vector<Vec3d> pts = RandomPoints(3, 7);
  ForEachTarget([&] {
    CheckAllOutputs(pts, "three points");
    Curves curves;
    Shape(curves, 0);
    const LatticeParams params{&curves.w1, &curves.w2, &curves.w3, 10, 1};
    double out = kSentinel;
    const double in = 0.5;
    qx::kernels::SphereBlock(params, &in, &in, &in, &out, 0);
    qx::kernels::PlaneBlock(params, &in, &in, nullptr, &out, 0);
    EXPECT_EQ(out, kSentinel);
  });
}

}  // namespace
