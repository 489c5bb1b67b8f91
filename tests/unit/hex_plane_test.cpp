// The plane lattice kernel of Hexagonal lattice 3D: the lattice bases, the lattice triangle, the
// distance sort, and the scalar and vector results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "hwy/highway.h"
#include "kernels/hexlattice/Lattice-inl.h"
#include "kernels/hexlattice/Lattice.h"
#include "vorn/CurveHolder.h"

namespace {

// The kernels' steps in their scalar instantiation, as the per-sample path runs them.
namespace k = qx::kernels::HWY_NAMESPACE;
using qx::hex::Mat2;
using qx::lanes::V2;
struct LatticePoint {
  double i, j;
};
using qx::hex::PlaneScalar;
using qx::hex::PlaneVector;
using vorn::Vec2d;

const double kSqrt3 = std::sqrt(3.0);
const double kInvSqrt3 = 1 / std::sqrt(3.0);
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The node's three curves with its input ranges; new curves are the identity, so w = d.
struct Curves {
  vorn::CurveHolder w1{1, "W1"}, w2{1, "W2"}, w3{1, "W3"};
  Curves() {
    w1.SetInputRange(0, kInvSqrt3);
    w2.SetInputRange(0.5, 1);
    w3.SetInputRange(kInvSqrt3, 1);
  }
  qx::hex::WeightCurves Get() const { return {w1, w2, w3}; }
};

// A single control point makes a curve constant.
void SetConstant(vorn::CurveHolder& c, double y) { ASSERT_TRUE(c.SetPoints(0, {{0, y}})); }
void SetLine(vorn::CurveHolder& c, double slope) {
  ASSERT_TRUE(c.SetPoints(0, {{0, 0}, {1, slope}}));
}

TEST(HexPlane, Invert2x2) {
  struct Case {
    Mat2 in, out;
  };
  // Exact in binary: the determinants are 1 and 2.
  const Case cases[] = {
      {{{{2, 1}, {1, 1}}}, {{{1, -1}, {-1, 2}}}},
      {{{{4, 2}, {0, 0.5}}}, {{{0.25, -1}, {0, 2}}}},
      {{{{0, 1}, {-1, 0}}}, {{{0, -1}, {1, 0}}}},
  };
  for (const Case& c : cases) {
    const Mat2 r = qx::hex::Invert2x2(c.in);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) EXPECT_EQ(r.m[i][j], c.out.m[i][j]) << i << j;
  }
}

TEST(HexPlane, BasesAreTheLatticeAndItsInverse) {
  const qx::hex::PlaneBases& b = qx::hex::Bases();
  EXPECT_EQ(&b, &qx::hex::Bases());  // formed once
  const auto& m = b.latticeBasis.m;
  EXPECT_EQ(m[0][0], 1);
  EXPECT_EQ(m[0][1], 0.5);
  EXPECT_EQ(m[1][0], 0);
  EXPECT_EQ(m[1][1], std::sqrt(3.0) * 0.5);
  EXPECT_EQ(m[1][1], 0.8660254037844386);

  // The inverse is exactly what Invert2x2 makes of the basis.
  const Mat2 inv = qx::hex::Invert2x2(b.latticeBasis);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_EQ(b.latticeBasisInverse.m[i][j], inv.m[i][j]);
  // Its values, [[1, −1/√3], [0, 2/√3]], within rounding of the two products and reciprocal.
  const auto& n = b.latticeBasisInverse.m;
  EXPECT_NEAR(n[0][0], 1, 1e-15);
  EXPECT_NEAR(n[0][1], -0.5773502691896258, 1e-15);
  EXPECT_EQ(n[1][0], 0);
  EXPECT_NEAR(n[1][1], 1.1547005383792517, 1e-15);
}

TEST(HexPlane, LatticeTriangle) {
  struct Case {
    double u, v;
    LatticePoint a, b, c;
  };
  const Case cases[] = {
      {0.3, 0.2, {0, 0}, {0, 1}, {1, 0}},      // lower half of the cell
      {0.7, 0.6, {1, 1}, {0, 1}, {1, 0}},      // upper half
      {0.5, 0.5, {0, 0}, {0, 1}, {1, 0}},      // on the short diagonal: lower
      {0.25, 0.75, {0, 0}, {0, 1}, {1, 0}},    // on the diagonal again
      {0, 0, {0, 0}, {0, 1}, {1, 0}},          // a lattice point is the lower corner
      {-0.2, -0.3, {0, 0}, {-1, 0}, {0, -1}},  // floor, not truncation: upper half of (−1, −1)
      {-0.9, -0.95, {-1, -1}, {-1, 0}, {0, -1}},  // lower half of (−1, −1)
      {3.5, -2.75, {3, -3}, {3, -2}, {4, -3}},
      {3.5, -2.25, {4, -2}, {3, -2}, {4, -3}},
  };
  for (const Case& c : cases) {
    const k::LatticeTriangle<double> t = k::TriangleOf(c.u, c.v);
    const LatticePoint got[3] = {{t.a.i, t.a.j}, {t.b.i, t.b.j}, {t.c.i, t.c.j}};
    const LatticePoint want[3] = {c.a, c.b, c.c};
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(got[k].i, want[k].i) << c.u << "," << c.v << " corner " << k;
      EXPECT_EQ(got[k].j, want[k].j) << c.u << "," << c.v << " corner " << k;
    }
  }
}

// The two-lane floor answers std::floor's bits in each lane, at the edges where a rounding trick
// can slip: signed zeros, values a hair from an integer (either side, either sign), halves (which
// round to even on the way), the largest magnitudes still rounded and the first already integral,
// tiny and subnormal values, infinities and not-a-number; each value in either lane, beside
// another.
// Values at the edges of the two-lane floor: signed zeros, halves, values a hair from integers,
// near 2^51 and 2^52 and beyond, subnormals, infinities and not-a-numbers.
std::vector<double> FloorEdgeValues() {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double below52 = std::nextafter(0x1p52, 0.0);
  return {0.0,
          -0.0,
          0.3,
          -0.3,
          0.5,
          -0.5,
          1.5,
          -1.5,
          2.5,
          -2.5,
          1,
          -1,
          std::nextafter(1.0, 0.0),
          std::nextafter(-1.0, 0.0),
          std::nextafter(1.0, 2.0),
          std::nextafter(-1.0, -2.0),
          std::nextafter(3.0, 0.0),
          std::nextafter(-3.0, 0.0),
          below52,
          -below52,
          below52 - 0.5,
          -(below52 - 0.5),
          0x1p51 + 0.5,
          -(0x1p51 + 0.5),
          0x1p52,
          -0x1p52,
          0x1p52 + 1,
          -(0x1p52 + 1),
          0x1p53,
          1e300,
          -1e300,
          1e-300,
          -1e-300,
          std::numeric_limits<double>::denorm_min(),
          -std::numeric_limits<double>::denorm_min(),
          inf,
          -inf,
          nan,
          -nan};
}

std::uint64_t Bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

TEST(HexPlane, FloorOfBothLanesIsTheLibrarysBitForBit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const double x : FloorEdgeValues())
    for (const double other : {0.75, -0.0, nan}) {
      const V2 f = qx::lanes::FloorAndNext(V2{x, other}).f;
      const V2 g = qx::lanes::FloorAndNext(V2{other, x}).f;
      EXPECT_EQ(Bits(f[0]), Bits(std::floor(x))) << x << " beside " << other;
      EXPECT_EQ(Bits(g[1]), Bits(std::floor(x))) << x << " beside " << other;
      EXPECT_EQ(Bits(f[1]), Bits(std::floor(other))) << other << " beside " << x;
    }
}

// The floor's successor is formed beside the floor, not from it: each lane must still be the
// library's floor + 1, bit for bit, the floor itself unchanged.
TEST(HexPlane, FloorAndNextAreTheLibrarysFloorAndItsSuccessor) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const double x : FloorEdgeValues())
    for (const double other : {0.75, -0.0, -0.25, nan}) {
      const qx::lanes::Floors<V2> f = qx::lanes::FloorAndNext(V2{x, other});
      const qx::lanes::Floors<V2> g = qx::lanes::FloorAndNext(V2{other, x});
      EXPECT_EQ(Bits(f.f[0]), Bits(std::floor(x))) << x << " beside " << other;
      EXPECT_EQ(Bits(f.f1[0]), Bits(std::floor(x) + 1)) << x << " beside " << other;
      EXPECT_EQ(Bits(g.f1[1]), Bits(std::floor(x) + 1)) << x << " beside " << other;
      EXPECT_EQ(Bits(f.f1[1]), Bits(std::floor(other) + 1)) << other << " beside " << x;
    }
}

TEST(HexPlane, SortsAreStableAndLeaveNaNInPlace) {
  struct Case {
    double d[3];
    int order[3];  // the slots' original positions after sorting
  };
  const Case cases[] = {
      {{1, 2, 3}, {0, 1, 2}},
      {{3, 2, 1}, {2, 1, 0}},
      {{2, 3, 1}, {2, 0, 1}},
      {{2, 1, 3}, {1, 0, 2}},
      {{1, 1, 0}, {2, 0, 1}},
      {{1, 1, 1}, {0, 1, 2}},  // ties keep A, B, C
      {{0.5, 0.7, 0.5}, {0, 2, 1}},
      // A not-a-number distance exchanges nothing: only 1 > 0 in the second step swaps.
      {{kNaN, 1, 0}, {0, 2, 1}},
      {{1, kNaN, 0}, {0, 1, 2}},
      {{kNaN, kNaN, 0}, {0, 1, 2}},
      {{0, 0.5, kNaN}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    // Each corner's position is its original slot (and its negation, a second component).
    double dist[3] = {c.d[0], c.d[1], c.d[2]};
    double pos[3][2] = {{0, -0.0}, {1, -1}, {2, -2}};
    k::SortCorners(dist, pos);
    // The scalar outputs sort the distances alone: the same values in the same slots, bit for bit.
    double d[3] = {c.d[0], c.d[1], c.d[2]};
    k::SortDistances(d[0], d[1], d[2]);
    for (int s = 0; s < 3; ++s)
      EXPECT_EQ(std::memcmp(&d[s], &dist[s], sizeof(double)), 0)
          << c.d[0] << " " << c.d[1] << " " << c.d[2] << " slot " << s;
    for (int s = 0; s < 3; ++s) {
      EXPECT_EQ(pos[s][0], c.order[s]) << c.d[0] << " " << c.d[1] << " " << c.d[2];
      EXPECT_EQ(pos[s][1], -c.order[s]) << c.d[0] << " " << c.d[1] << " " << c.d[2];
      // The record moves whole: its distance went with its position.
      const double want = c.d[c.order[s]];
      if (std::isnan(want))
        EXPECT_TRUE(std::isnan(dist[s]));
      else
        EXPECT_EQ(dist[s], want);
    }
  }
}

TEST(HexPlane, IdentityCurveExamples) {
  const Curves curves;
  struct Case {
    const char* what;
    double x, y;
    double scalar;
    Vec2d mean;  // rescaling on
  };
  const Case cases[] = {
      {"origin", 0, 0, 2, {0.75, kSqrt3 / 4}},
      {"next lattice point", 1, 0, 2, {1.75, kSqrt3 / 4}},
      // distances 0.5, 0.5, √3/2: the mean (0.5·(0, 0) + 0.5·(1, 0) + √3/2·(1/2, √3/2)) / (1 +
      // √3/2)
      {"edge midpoint",
       0.5,
       0,
       1 + kSqrt3 / 2,
       {(0.5 + kSqrt3 / 4) / (1 + kSqrt3 / 2), 0.75 / (1 + kSqrt3 / 2)}},
      {"centroid", 0.5, kSqrt3 / 6, kSqrt3, {0.5, kSqrt3 / 6}},
  };
  // The expected values are exact; the distances carry a few roundings (√3/2 is rounded before it
  // is squared), so the results agree to about 1e-15.
  for (const Case& c : cases) {
    EXPECT_NEAR(PlaneScalar(curves.Get(), c.x, c.y), c.scalar, 1e-14) << c.what;
    const Vec2d v = PlaneVector(curves.Get(), 1, c.x, c.y);
    EXPECT_NEAR(v.x, c.mean.x, 1e-14) << c.what;
    EXPECT_NEAR(v.y, c.mean.y, 1e-14) << c.what;
  }
  // The printed approximation of the edge midpoint's mean.
  EXPECT_NEAR(PlaneVector(curves.Get(), 1, 0.5, 0).y, 0.4019238, 1e-7);
}

TEST(HexPlane, OnlyRescaleValueOneGivesTheMean) {
  const Curves curves;
  // At the origin the plain weighted sum is 0·(0, 0) + 1·(1/2, √3/2) + 1·(1, 0).
  for (int rescale : {0, 2, -1, 3}) {
    const Vec2d v = PlaneVector(curves.Get(), rescale, 0, 0);
    EXPECT_NEAR(v.x, 1.5, 1e-15) << rescale;
    EXPECT_NEAR(v.y, kSqrt3 / 2, 1e-15) << rescale;
  }
  const Vec2d mean = PlaneVector(curves.Get(), 1, 0, 0);
  EXPECT_NEAR(mean.x, 0.75, 1e-15);
}

TEST(HexPlane, EachCurveReceivesItsSortedDistance) {
  Curves curves;
  SetLine(curves.w2, 10);
  SetLine(curves.w3, 100);
  // Edge midpoint: d1 = d2 = 0.5, d3 = √3/2.
  EXPECT_NEAR(PlaneScalar(curves.Get(), 0.5, 0), 0.5 + 5 + 50 * kSqrt3, 1e-12);
  // (0.1, 0): d1 = 0.1 (origin), d2 = 0.9 (1, 0), d3 = |(0.4, √3/2)|.
  EXPECT_NEAR(PlaneScalar(curves.Get(), 0.1, 0), 0.1 + 9 + 100 * std::sqrt(0.16 + 0.75), 1e-12);
}

// With one curve 1 and the others 0, the vector (either mode) is the corner in that slot: this
// shows the sorted order, ties included.
TEST(HexPlane, SortedCornersAndTieOrder) {
  const double s = std::sqrt(3.0) * 0.5;
  struct Case {
    const char* what;
    double x, y;
    int slot;
    Vec2d corner;
  };
  const Case cases[] = {
      // origin: A (0, 0) at 0, then B and C at distance 1, kept in the order B, C
      {"origin", 0, 0, 0, {0, 0}},
      {"origin", 0, 0, 1, {0.5, s}},
      {"origin", 0, 0, 2, {1, 0}},
      // edge midpoint: A and C tie at exactly 0.5 and keep the order A, C
      {"midpoint", 0.5, 0, 0, {0, 0}},
      {"midpoint", 0.5, 0, 1, {1, 0}},
      {"midpoint", 0.5, 0, 2, {0.5, s}},
      // upper triangle: A = (1, 1) at (1.5, √3/2) is nearest
      {"upper", 1.4, 0.8, 0, {1.5, s}},
      {"upper", 1.4, 0.8, 1, {1, 0}},
      {"upper", 1.4, 0.8, 2, {0.5, s}},
      {"negative", -0.6, -0.1, 0, {-1, 0}},
  };
  for (const Case& c : cases) {
    Curves curves;
    vorn::CurveHolder* w[3] = {&curves.w1, &curves.w2, &curves.w3};
    for (int k = 0; k < 3; ++k) SetConstant(*w[k], k == c.slot ? 1 : 0);
    for (int rescale : {0, 1}) {
      const Vec2d v = PlaneVector(curves.Get(), rescale, c.x, c.y);
      EXPECT_EQ(v, c.corner) << c.what << " slot " << c.slot << " rescale " << rescale;
    }
  }
}

TEST(HexPlane, VanishingWeightSumFallsBackToTheNearestCorner) {
  struct Case {
    double w1, w2, w3;
    Vec2d want;  // at (0.3, 0.2): corners (0, 0), (0.5, √3/2), (1, 0) nearest first
  };
  const double s = std::sqrt(3.0) * 0.5;
  const Case cases[] = {
      {0, 0, 0, {0, 0}},
      {0, 1e-16, 0, {0, 0}},  // |sum| below 1e-15: not divided
      {0, 0, 1e-15, {0, 0}},  // exactly 1e-15 is not above it
      {0, -1e-15, 0, {0, 0}},
      {0, 4e-15, 0, {0.5, s}},  // above 1e-15: the mean, here the second corner
      {0, 0, -4e-15, {1, 0}},
  };
  for (const Case& c : cases) {
    Curves curves;
    SetConstant(curves.w1, c.w1);
    SetConstant(curves.w2, c.w2);
    SetConstant(curves.w3, c.w3);
    const Vec2d v = PlaneVector(curves.Get(), 1, 0.3, 0.2);
    // The mean of a single weighted corner is exact up to w·(1/w).
    EXPECT_NEAR(v.x, c.want.x, 1e-15) << c.w2 << " " << c.w3;
    EXPECT_NEAR(v.y, c.want.y, 1e-15) << c.w2 << " " << c.w3;
  }
}

// The scalar with only curve k answering its input is the k-th sorted distance. Compared with the
// three nearest lattice points found by brute force, the triangle's corners are exactly those,
// and the distances stay in the curves' input ranges.
TEST(HexPlane, SortedDistancesAreTheThreeNearestLatticePoints) {
  Curves only[3];
  for (int k = 0; k < 3; ++k) {
    vorn::CurveHolder* w[3] = {&only[k].w1, &only[k].w2, &only[k].w3};
    for (int n = 0; n < 3; ++n)
      if (n != k) SetConstant(*w[n], 0);
  }
  const double lo[3] = {0, 0.5, kInvSqrt3}, hi[3] = {kInvSqrt3, 1, 1};
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> coord(-20, 20);
  for (int n = 0; n < 2000; ++n) {
    const double x = coord(rng), y = coord(rng);
    std::vector<double> d;
    const int j0 = static_cast<int>(std::floor(y / (kSqrt3 / 2)));
    for (int j = j0 - 2; j <= j0 + 3; ++j)
      for (int i = static_cast<int>(std::floor(x - j / 2.0)) - 3; i <= x - j / 2.0 + 3; ++i)
        d.push_back(std::hypot(i + j / 2.0 - x, j * (kSqrt3 / 2) - y));
    std::partial_sort(d.begin(), d.begin() + 3, d.end());
    for (int k = 0; k < 3; ++k) {
      const double got = PlaneScalar(only[k].Get(), x, y);
      EXPECT_NEAR(got, d[k], 1e-12) << x << "," << y << " d" << k + 1;
      EXPECT_GE(got, lo[k] - 1e-12);
      EXPECT_LE(got, hi[k] + 1e-12);
    }
  }
}

TEST(HexPlane, NonFinitePointPropagates) {
  const Curves curves;
  EXPECT_TRUE(std::isnan(PlaneScalar(curves.Get(), kNaN, 0)));
  const Vec2d v = PlaneVector(curves.Get(), 1, 0, kNaN);
  EXPECT_TRUE(std::isnan(v.x) && std::isnan(v.y));
}

}  // namespace
