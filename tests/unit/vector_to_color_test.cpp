// Vector to color: four gradient colours mixed by normalised weights.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "TestNodes.h"
#include "plugin/NodeTable.h"
#include "vorn/Convert.h"
#include "vorn/Gradient.h"

using namespace vorn;
using qxtest::EvalAs;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Four ramps from black with distinct end colours, looked up at In = (0.5, 0.25, 0.75, 1.5);
// every colour and product below is exact in binary.
const Vec4d kIn{0.5, 0.25, 0.75, 1.5};
const Color kX{0.5, 0.25, 0.125};     // X ramp to (1, 0.5, 0.25) over [0, 1], at 0.5
const Color kY{0.0625, 0.25, 0.125};  // Y ramp to (0.25, 1, 0.5) over [0, 1], at 0.25
const Color kZ{0.375, 0.1875, 0.75};  // Z ramp to (0.5, 0.25, 1) over [0, 1], at 0.75
const Color kW{0.75, 0.375, 0};       // W ramp to (1, 0.5, 0) over [0, 2], at 1.5

qxtest::Made Node(const Vec4d& in, const Vec4d& weights) {
  auto n = qxtest::MakeNode(qx::kVectorToColor);
  const double ends[4][4] = {
      {1, 1, 0.5, 0.25}, {1, 0.25, 1, 0.5}, {1, 0.5, 0.25, 1}, {2, 1, 0.5, 0}};
  for (int g = 0; g < 4; ++g) {
    const double* e = ends[g];
    EXPECT_TRUE(n->GetGradient(g)->SetStops({{0, 0, 0, 0}, {e[0], e[1], e[2], e[3]}}));
  }
  qxtest::Set(*n, 0, in);
  qxtest::Set(*n, 1, weights);
  return n;
}

Color Mix(double ax, double ay, double az, double aw) {
  return {ax * kX.red + ay * kY.red + az * kZ.red + aw * kW.red,
          ax * kX.green + ay * kY.green + az * kZ.green + aw * kW.green,
          ax * kX.blue + ay * kY.blue + az * kZ.blue + aw * kW.blue};
}
}  // namespace

TEST(VectorToColor, WeightsAreNormalisedNotClamped) {
  struct Case {
    const char* what;
    Vec4d weights;
    Color want;
    Vec4d in = kIn;
  };
  const Case cases[] = {
      {"default weights: the mean", {1, 1, 1, 1}, Mix(0.25, 0.25, 0.25, 0.25)},
      {"x alone, unscaled", {2, 0, 0, 0}, kX},
      {"only ratios matter", {0.5, 0, 0, 0}, kX},
      {"w alone", {0, 0, 0, 3}, kW},
      {"mean of x and y", {1, 1, 0, 0}, Mix(0.5, 0.5, 0, 0)},
      {"negative weight", {3, -1, 0, 0}, Mix(1.5, -0.5, 0, 0)},
      {"z and w", {0, 0, 1, 3}, Mix(0, 0, 0.25, 0.75)},
      // Summed w + z + y + x = ((0 − 1e16) + 1e16) + 1 = 1, so a_x = 1; summed from x it would
      // be 0. The heavily weighted Y and Z colours are black at 0.
      {"sum order", {1, 1e16, -1e16, 0}, kX, {0.5, 0, 0, 1.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EvalAs<Color>(*Node(c.in, c.weights)), c.want);
  }
}

TEST(VectorToColor, NotANumberResults) {
  struct Case {
    const char* what;
    Vec4d in, weights;
  };
  const Case cases[] = {
      {"weights all 0", kIn, {0, 0, 0, 0}},
      {"weights summing to 0", kIn, {1, -1, 0, 0}},
      // Every gradient is looked up, also under a zero weight: 0 · not-a-number.
      {"not-a-number under a zero weight", {0.5, 0.25, 0.75, kNaN}, {1, 0, 0, 0}},
      {"infinite weight", kIn, {kInf, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Color got = EvalAs<Color>(*Node(c.in, c.weights));
    EXPECT_TRUE(std::isnan(got.red) && std::isnan(got.green) && std::isnan(got.blue))
        << got.red << " " << got.green << " " << got.blue;
  }
}

TEST(VectorToColor, NewGradientsAndOutOfRangeInputs) {
  // New gradients run black to white: the mean of four greys.
  auto n = qxtest::MakeNode(qx::kVectorToColor);
  qxtest::Set(*n, 0, Vec4d{0.5, 0.25, 1, 0});
  EXPECT_EQ(EvalAs<Color>(*n), Color(0.4375, 0.4375, 0.4375));
  EXPECT_EQ(EvalAs<Color>(*qxtest::MakeNode(qx::kVectorToColor)), Color(0, 0, 0));
  // Inputs outside a gradient's range get its end colours; with a negative weight the result
  // leaves the colour range.
  qxtest::Set(*n, 0, Vec4d{7, -3, 0, 0});
  qxtest::Set(*n, 1, Vec4d{2, -1, 0, 0});
  EXPECT_EQ(EvalAs<Color>(*n), Color(2, 2, 2));
}

TEST(VectorToColor, ReadsInThenWeightsOnce) {
  auto n = qxtest::MakeNode(qx::kVectorToColor);
  std::vector<std::string> log;
  auto probes = qxtest::ProbeAllParams(*n, &log);
  EvalAs<Color>(*n);
  EXPECT_EQ(log, (std::vector<std::string>{"0:Vec4d", "1:Vec4d"}));
  log.clear();
  EvalAs<int>(*n);
  EXPECT_EQ(log, (std::vector<std::string>{"0:Vec4d", "1:Vec4d"}));
}

TEST(VectorToColor, DerivedOutputsFollowTheColourRules) {
  auto n = Node(kIn, {1, 1, 0, 0});
  const Color c = Mix(0.5, 0.5, 0, 0);
  ASSERT_EQ(EvalAs<Color>(*n), c);
  EXPECT_EQ(EvalAs<int>(*n), TruncToInt(((c.green + c.blue) + c.red) * 84.99999999999915));
  EXPECT_EQ(EvalAs<double>(*n), ((c.green + c.blue) + c.red) * 0.3333333333333);
  EXPECT_EQ(EvalAs<Vec2d>(*n), Vec2d(c.red, c.green));
  EXPECT_EQ(EvalAs<Vec3d>(*n), Vec3d(c.red, c.green, c.blue));
  EXPECT_EQ(EvalAs<Vec4d>(*n), Vec4d(c.red, c.green, c.blue, 0));
  EXPECT_EQ(EvalAs<Quaternion>(*n), Quaternion(c.red, c.green, c.blue, 0));
  EXPECT_EQ(EvalAs<ColorA>(*n), ColorA(c.red, c.green, c.blue, 1));
  std::string text;
  Converter::convert(c, text);
  EXPECT_EQ(EvalAs<std::string>(*n), text);
}
