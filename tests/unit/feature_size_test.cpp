/*
 * Checks a node that scales a point's height above or below the planet's sphere while keeping it
 * on its line through the centre. The radius comes from the global core, so the fixture sets it
 * before each test and puts it back afterwards. Run sets both inputs and evaluates, and Moved
 * repeats the arithmetic so that results can be compared bit for bit. Further tests cover the
 * cut-off near the centre, NaN and the derived outputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "TestNodes.h"
#include "plugin/NodeTable.h"
#include "vorn/Core.h"
#include "vorn/Vec.h"

using qxtest::EvalAs;
using vorn::Vec3d;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The examples assume a planet radius of 1000; the host's default is restored afterwards.
class FeatureSize : public ::testing::Test {
 protected:
  void SetUp() override { globalCore->SetPlanetRadius(1000); }
  void TearDown() override { globalCore->SetPlanetRadius(6000000); }

  // A new fixture, and so a new node, is built for each test before SetUp runs. The node therefore
  // exists before the radius becomes 1000.
  qxtest::Made node = qxtest::MakeNode(qx::kFeatureSizeScale);

  // The inputs stay set after the call, so a test can go on to evaluate other output types.
  Vec3d Run(const Vec3d& point, double scale) {
    qxtest::Set(*node, 0, point);
    qxtest::Set(*node, 1, scale);
    return EvalAs<Vec3d>(*node);
  }
};

// The node's arithmetic, step by step, for exact comparisons.
Vec3d Moved(const Vec3d& p, double s, double radius) {
  // Keep the order of the sums and the grouping below: regrouping can change the last bit and
  // break the exact comparisons.
  const double len = std::sqrt(p.z * p.z + p.y * p.y + p.x * p.x);
  const double q = radius / len;
  // The new length k · len equals radius + s · (len - radius). For length 1100 and s = 0.5, k is
  // about 0.9545 and the length 1050.
  const double k = (q + s) - q * s;
  return {k * p.x, k * p.y, k * p.z};
}

struct ScaleCase {
  Vec3d point;
  double scale;
  Vec3d expected;
  double tolerance;  // 0: exact
};

}  // namespace

TEST_F(FeatureSize, HeightsScaleAboutThePlanetRadius) {
  const double third = 1000 / std::sqrt(3.0);
  const ScaleCase cases[] = {
      {{0, 0, 1100}, 0.5, {0, 0, 1050}, 0},
      {{0, 0, 1100}, 0, {0, 0, 1000}, 0},
      {{0, 0, 1100}, 1, {0, 0, 1100}, 0},
      // R/L and the sum round: these two land within a few units of the last place.
      {{0, 0, 1100}, 2, {0, 0, 1200}, 1e-12},
      {{0, 0, 1100}, -1, {0, 0, 900}, 1e-12},
      // Inside the sphere and flattened: pushed out onto it.
      {{2, 2, 2}, 0, {577.3502691896258, 577.3502691896258, 577.3502691896258}, 0},
      {{2, 2, 2}, 0, {third, third, third}, 1e-12},
      // A negative distance along p puts the point on the far side of the centre.
      {{0, 0, 3000}, -1, {0, 0, -1000}, 1e-12},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "point z " << c.point.z << " scale " << c.scale);
    const Vec3d out = Run(c.point, c.scale);
    // Holds exactly for every row; the tolerance is only for the expected values worked out by
    // hand.
    EXPECT_EQ(out, Moved(c.point, c.scale, 1000));
    if (c.tolerance == 0) {
      EXPECT_EQ(out, c.expected);
    } else {
      EXPECT_NEAR(out.x, c.expected.x, c.tolerance);
      EXPECT_NEAR(out.y, c.expected.y, c.tolerance);
      EXPECT_NEAR(out.z, c.expected.z, c.tolerance);
    }
  }
}

TEST_F(FeatureSize, UsesTheRadiusTheHostReportsNow) {
  // Changed after the node was made, so a radius stored at construction would fail here.
  globalCore->SetPlanetRadius(500);
  EXPECT_EQ(Run({0, 0, 1100}, 0), Vec3d(0, 0, 500));
}

TEST_F(FeatureSize, CentreGivesZeroAndSkipsScaleRead) {
  std::vector<std::string> log;
  struct Case {
    Vec3d point;
    bool scaled;
  };
  // The cut-off is on the distance from the centre: the third point's length is about 0.00087,
  // below 0.001. The last row gives 1000 + 0.25 · (0.001 - 1000) = 750.00025.
  const Case cases[] = {
      {{0, 0, 0}, false},
      {{0, 0, 0.000999}, false},
      {{0.0005, -0.0005, 0.0005}, false},
      {{0, 0, 0.001}, true},  // exactly 0.001: the scaling applies
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "point z " << c.point.z);
    log.clear();
    qxtest::Probe point("p", {c.point.x, c.point.y, c.point.z, 0}, &log);
    qxtest::Probe scale("s", {0.25, 0, 0, 0}, &log);
    node->GetParam(0)->Connect(&point);
    node->GetParam(1)->Connect(&scale);
    const Vec3d out = EvalAs<Vec3d>(*node);
    if (c.scaled) {
      EXPECT_EQ(log, (std::vector<std::string>{"p:Vec3d", "s:double"}));
      EXPECT_EQ(out, Moved(c.point, 0.25, 1000));
    } else {
      EXPECT_EQ(log, std::vector<std::string>{"p:Vec3d"});
      EXPECT_EQ(scale.Count(), 0);
      EXPECT_EQ(out, Vec3d(0, 0, 0));
    }
    // The probes end with this pass of the loop but the node lives on, so it must let go of them
    // first.
    node->GetParam(0)->Connect(nullptr);
    node->GetParam(1)->Connect(nullptr);
  }
}

TEST_F(FeatureSize, DefaultsAndNaN) {
  EXPECT_EQ(EvalAs<Vec3d>(*node), Vec3d(0, 0, 0));
  // One NaN component makes the length and then k NaN, which spreads to all three. The cut-off
  // must not treat a NaN length as near the centre, or zeros would come out.
  const Vec3d out = Run({kNaN, 0, 1100}, 0.5);
  EXPECT_TRUE(std::isnan(out.x) && std::isnan(out.y) && std::isnan(out.z));
}

TEST_F(FeatureSize, DerivedOutputs) {
  Run({3, 4, 1100}, 1);  // scale 1 leaves the point where it is: k rounds to 1 exactly
  ASSERT_EQ(EvalAs<Vec3d>(*node), Vec3d(3, 4, 1100));
  EXPECT_EQ(EvalAs<int>(*node), 3);
  EXPECT_EQ(EvalAs<double>(*node), 3);
  EXPECT_EQ(EvalAs<vorn::Vec2d>(*node), vorn::Vec2d(3, 4));
  EXPECT_EQ(EvalAs<vorn::Vec4d>(*node), vorn::Vec4d(3, 4, 1100, 0));
  EXPECT_EQ(EvalAs<vorn::Quaternion>(*node), vorn::Quaternion(3, 4, 1100, 0));
  EXPECT_EQ(EvalAs<vorn::Color>(*node), vorn::Color(3, 4, 1100));
  EXPECT_EQ(EvalAs<vorn::ColorA>(*node), vorn::ColorA(3, 4, 1100, 1));
  EXPECT_EQ(EvalAs<std::string>(*node), "(3, 4, 1100)");
}
