// The noise kernels of qxhost's own nodes: lattice wrapping, zeros on the lattice, octave sums
// composed exactly from single octaves, seeds, and positions that are not finite.
#include "hostnodes/Noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

namespace nz = qxhost::noise;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::uint64_t Bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

TEST(NoiseWrap, CellsModuloTwoTo32) {
  const struct {
    double cell;
    std::uint32_t want;
  } cases[] = {
      {0.0, 0u},
      {-0.0, 0u},
      {1.0, 1u},
      {-1.0, 4294967295u},
      {4294967296.0, 0u},
      {4294967301.0, 5u},
      {-4294967296.0, 0u},
      {9007199254740994.0, 2u},  // 2^53 + 2
      {-9007199254740994.0, 4294967294u},
      {1e300, 0u},
      {-1e300, 0u},
      {2147483648.0, 2147483648u},
  };
  for (const auto& c : cases) EXPECT_EQ(nz::WrapCell(c.cell), c.want) << c.cell;
}

TEST(NoiseHash, ZeroCellOfSeedZeroIsFixedPoint) {
  // Every multiplier meets a zero and the finaliser keeps zero: a check of the combination.
  EXPECT_EQ(nz::HashCell(0, 0, 0, 0), 0u);
  EXPECT_NE(nz::HashCell(1, 0, 0, 0), nz::HashCell(0, 1, 0, 0));
  EXPECT_NE(nz::HashCell(0, 0, 1, 0), nz::HashCell(0, 0, 0, 1));
}

TEST(NoiseGradient, ZeroOnLatticePoints) {
  for (std::uint32_t seed : {0u, 1u, 77u, 4294967295u})
    for (double x : {0.0, 1.0, -3.0, 1e6, -2e9})
      for (double z : {0.0, -1.0, 17.0}) EXPECT_EQ(nz::Gradient(x, 5.0, z, seed), 0.0);
}

TEST(NoiseGradient, BoundedContinuousAndSeeded) {
  double lo = 0, hi = 0;
  int differ = 0;
  for (int i = 0; i < 4000; ++i) {
    const double x = i * 0.0173 - 30, y = i * 0.0291 + 0.5, z = i * -0.0113;
    const double a = nz::Gradient(x, y, z, 7);
    lo = std::min(lo, a);
    hi = std::max(hi, a);
    // A step of 1e-6 moves the value by no more than the gradient's bound times the step.
    EXPECT_LT(std::fabs(nz::Gradient(x + 1e-6, y, z, 7) - a), 1e-5);
    EXPECT_EQ(Bits(a), Bits(nz::Gradient(x, y, z, 7)));
    differ += nz::Gradient(x, y, z, 8) != a;
  }
  EXPECT_GE(lo, -1.1);
  EXPECT_LE(hi, 1.1);
  EXPECT_LT(lo, -0.5);  // it does vary
  EXPECT_GT(hi, 0.5);
  EXPECT_GT(differ, 3900);
}

TEST(NoiseGradient, NotFiniteGivesNaN) {
  const double bad[] = {kNaN, kInf, -kInf};
  for (double b : bad) {
    EXPECT_TRUE(std::isnan(nz::Gradient(b, 0.5, 0.5, 1)));
    EXPECT_TRUE(std::isnan(nz::Gradient(0.5, b, 0.5, 1)));
    EXPECT_TRUE(std::isnan(nz::Fbm(0.5, 0.5, b, {})));
    EXPECT_TRUE(std::isnan(nz::Ridged(b, 0.5, 0.5, {})));
    EXPECT_TRUE(std::isnan(nz::Billow(b, 0.5, 0.5, {})));
    const nz::Cells c = nz::Cellular(0.5, b, 0.5, 3);
    EXPECT_TRUE(std::isnan(c.f1) && std::isnan(c.f2) && std::isnan(c.cell));
  }
}

TEST(NoiseFractal, OctavesClamped) {
  const struct {
    int in, want;
  } cases[] = {{-2147483647 - 1, 1}, {-1, 1}, {0, 1}, {1, 1}, {6, 6}, {30, 30}, {31, 30},
               {2147483647, 30}};
  for (const auto& c : cases) EXPECT_EQ(nz::ClampOctaves(c.in), c.want) << c.in;
}

// Each sum is its octaves, formed as the documentation states; the arithmetic is fixed, so the
// comparison is exact.
TEST(NoiseFractal, SumsComposeFromOctaves) {
  const double x = 0.37, y = -1.61, z = 2.9;
  const nz::Octaves o{.seed = 11, .octaves = 3, .lacunarity = 2.5, .persistence = 0.4};
  const double n0 = nz::Gradient(x, y, z, 11);
  const double n1 = nz::Gradient(x * 2.5, y * 2.5, z * 2.5, 12);
  const double n2 = nz::Gradient(x * 2.5 * 2.5, y * 2.5 * 2.5, z * 2.5 * 2.5, 13);
  const double a1 = 0.4, a2 = 0.4 * 0.4;
  EXPECT_EQ(nz::Fbm(x, y, z, o), ((0 + n0) + n1 * a1) + n2 * a2);
  EXPECT_EQ(nz::Billow(x, y, z, o), ((0 + (2 * std::fabs(n0) - 1)) + (2 * std::fabs(n1) - 1) * a1) +
                                        (2 * std::fabs(n2) - 1) * a2);
  double w = 1, sum = 0, amp = 1;
  for (double n : {n0, n1, n2}) {
    double s = (1 - std::fabs(n)) * (1 - std::fabs(n)) * w;
    w = std::clamp(s * 2, 0.0, 1.0);
    sum = sum + s * amp;
    amp = amp * 0.4;
  }
  EXPECT_EQ(nz::Ridged(x, y, z, o), sum);
}

TEST(NoiseFractal, SeedsGiveOtherFields) {
  int differ = 0;
  for (int i = 0; i < 500; ++i) {
    const double x = i * 0.131 + 0.01, y = i * -0.071, z = 0.3;
    const nz::Octaves a{.seed = 1}, b{.seed = 2};
    differ += nz::Fbm(x, y, z, a) != nz::Fbm(x, y, z, b);
    EXPECT_EQ(Bits(nz::Fbm(x, y, z, a)), Bits(nz::Fbm(x, y, z, a)));
  }
  EXPECT_GT(differ, 490);
}

TEST(NoiseFractal, LacunarityOverflowStopsTheSum) {
  // 1e295 · 1e10 · 1e10 leaves the double range: the sum is the first two octaves.
  const nz::Octaves o{.seed = 3, .octaves = 8, .lacunarity = 1e10, .persistence = 0.5};
  const double x = 1e295, y = 0.25, z = 0.5;
  EXPECT_EQ(nz::Fbm(x, y, z, o),
            (0 + nz::Gradient(x, y, z, 3)) + nz::Gradient(x * 1e10, y * 1e10, z * 1e10, 4) * 0.5);
  const nz::Octaves bad{.seed = 3, .octaves = 4, .lacunarity = kNaN};
  EXPECT_TRUE(std::isnan(nz::Fbm(0.3, 0.2, 0.1, bad)));
}

TEST(NoiseCellular, ZeroAtTheFeaturePointAndOrdered) {
  for (std::uint32_t seed : {0u, 5u, 123456u}) {
    const std::uint32_t h = nz::HashCell(0, 0, 0, seed);
    const double fx = (h & 1023u) / 1024.0, fy = ((h >> 10) & 1023u) / 1024.0,
                 fz = ((h >> 20) & 1023u) / 1024.0;
    const nz::Cells at = nz::Cellular(fx, fy, fz, seed);
    EXPECT_EQ(at.f1, 0.0);
    EXPECT_GT(at.f2, 0.0);
    // The cell value is the nearest point's: the same a little way off, in any direction.
    const nz::Cells near = nz::Cellular(fx + 1e-4, fy - 1e-4, fz + 1e-4, seed);
    EXPECT_EQ(near.cell, at.cell);
    EXPECT_GT(near.f1, 0.0);
  }
  for (int i = 0; i < 1000; ++i) {
    const nz::Cells c = nz::Cellular(i * 0.173 - 80, i * 0.057, -i * 0.031, 9);
    EXPECT_LE(c.f1, c.f2);
    EXPECT_GE(c.f1, 0.0);
    EXPECT_LT(c.f1, 1.8);  // never farther than the own cell's point
    EXPECT_GE(c.cell, 0.0);
    EXPECT_LT(c.cell, 1.0);
  }
}

}  // namespace
