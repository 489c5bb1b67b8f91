/*
 * Checks two nodes, one giving the cross product of its inputs and one the heading of a direction
 * seen from a position. Each test makes its own nodes by table index, sets inputs by parameter
 * number and evaluates through EvalAs, whose type argument picks the output. Worked examples pin
 * the natural results, unset inputs pin the conversions, and probes writing to a log pin which
 * inputs are read, as what type and in what order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "TestNodes.h"
#include "plugin/NodeTable.h"

using namespace vorn;
using qxtest::EvalAs;

TEST(CrossProduct, Examples) {
  struct Case {
    Vec3d a, b, r;
  };
  // Small whole numbers keep the products and differences exact, so no tolerance is needed. The
  // last row is (12 - 15, 12 - 6, 5 - 8) = (-3, 6, -3).
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
      {{2, 0, 0}, {0, 3, 0}, {0, 0, 6}},
      {{2, 0, 0}, {4, 0, 0}, {0, 0, 0}},
      {{0, 0, 0}, {1, 2, 3}, {0, 0, 0}},
      {{1, 2, 3}, {4, 5, 6}, {2 * 6 - 3 * 5, 3 * 4 - 1 * 6, 1 * 5 - 2 * 4}},
  };
  for (const Case& c : cases) {
    auto n = qxtest::MakeNode(qx::kCrossProduct);
    qxtest::Set(*n, 0, c.a);
    qxtest::Set(*n, 1, c.b);
    EXPECT_EQ(EvalAs<Vec3d>(*n), c.r);
  }
}

TEST(CrossProduct, DefaultsInEveryOutputType) {
  auto n = qxtest::MakeNode(qx::kCrossProduct);
  EXPECT_EQ(EvalAs<Vec3d>(*n), Vec3d(0, 0, 1));
  EXPECT_EQ(EvalAs<int>(*n), 0);
  EXPECT_EQ(EvalAs<double>(*n), 0);
  EXPECT_EQ(EvalAs<Vec2d>(*n), Vec2d(0, 0));
  EXPECT_EQ(EvalAs<Vec4d>(*n), Vec4d(0, 0, 1, 0));
  EXPECT_EQ(EvalAs<Quaternion>(*n), Quaternion(0, 0, 1, 0));
  EXPECT_EQ(EvalAs<Color>(*n), Color(0, 0, 1));
  EXPECT_EQ(EvalAs<ColorA>(*n), ColorA(0, 0, 1, 1));
  EXPECT_EQ(EvalAs<std::string>(*n), "(0, 0, 1)");
}

TEST(CrossProduct, ReadsTheSecondOperandFirstOncePerEvaluation) {
  auto n = qxtest::MakeNode(qx::kCrossProduct);
  std::vector<std::string> log;
  auto probes = qxtest::ProbeAllParams(*n, &log);
  EXPECT_EQ(EvalAs<Vec3d>(*n), Vec3d(0, 0, 1));
  // An entry is the parameter number and the type it was read as. Comparing the whole log fails on
  // a repeated read as well as on a changed order.
  EXPECT_EQ(log, (std::vector<std::string>{"1:Vec3d", "0:Vec3d"}));
  log.clear();
  EvalAs<int>(*n);  // a derived output evaluates the natural one once
  EXPECT_EQ(log, (std::vector<std::string>{"1:Vec3d", "0:Vec3d"}));
}

namespace {
struct Heading {
  Vec3d pos, dir;
  double heading;
  Vec2d pair;
};
}  // namespace

TEST(Compass, HeadingsAndPairs) {
  // At (1, 0, 0) east is +y and north is +z. The direction (5, 1, 1) has length √27, so its east
  // and north parts are both 1/√27: the upward 5 shortens the pair but leaves the heading at 45.
  const double r27 = 1 / std::sqrt(27.0);
  const Heading cases[] = {
      {{1, 0, 0}, {0, 1, 0}, 90, {1, 0}},
      {{1, 0, 0}, {0, 0, 1}, 0, {0, 1}},
      {{1, 0, 0}, {0, 0, -1}, 180, {0, -1}},
      {{1, 0, 0}, {0, -1, 0}, 270, {-1, 0}},
      {{1, 0, 0}, {5, 1, 1}, 45, {r27, r27}},
      {{0, 5, 0}, {-1, 0, 0}, 90, {1, 0}},  // east at +y is -x
  };
  for (const Heading& c : cases) {
    auto n = qxtest::MakeNode(qx::kCompass);
    qxtest::Set(*n, 0, c.pos);
    qxtest::Set(*n, 1, c.dir);
    // Unit scaling by reciprocals and atan2 leave a rounding or two: 1e-12 degrees, 1e-15 in the
    // pair.
    EXPECT_NEAR(EvalAs<double>(*n), c.heading, 1e-12);
    const Vec2d pair = EvalAs<Vec2d>(*n);
    EXPECT_NEAR(pair.x, c.pair.x, 1e-15);
    EXPECT_NEAR(pair.y, c.pair.y, 1e-15);
  }
}

TEST(Compass, DefaultsInEveryOutputType) {
  auto n = qxtest::MakeNode(qx::kCompass);
  EXPECT_EQ(EvalAs<double>(*n), 90);
  EXPECT_EQ(EvalAs<Vec2d>(*n), Vec2d(1, 0));
  EXPECT_EQ(EvalAs<int>(*n), 90);
  // The colour repeats the heading in all channels, while the Vec3d and Vec4d below extend the
  // pair (1, 0) with zeros.
  EXPECT_EQ(EvalAs<Color>(*n), Color(90, 90, 90));
  EXPECT_EQ(EvalAs<std::string>(*n), "90");
  EXPECT_EQ(EvalAs<Vec3d>(*n), Vec3d(1, 0, 0));
  EXPECT_EQ(EvalAs<Vec4d>(*n), Vec4d(1, 0, 0, 0));
  EXPECT_EQ(EvalAs<ColorA>(*n), ColorA(1, 1, 1, 0));
  EXPECT_EQ(EvalAs<Quaternion>(*n), Quaternion(0, 0, 0, 1));
}

TEST(Compass, DueNorthDependsOnTheSignOfAZeroEast) {
  // The heading is 180 − atan2(east, q) with q < 0: east = +0 gives 0, east = −0 gives 360.
  auto n = qxtest::MakeNode(qx::kCompass);
  qxtest::Set(*n, 0, Vec3d(1, 0, 0));
  qxtest::Set(*n, 1, Vec3d(0, 0, 1));
  const double h = EvalAs<double>(*n);
  EXPECT_TRUE(h == 0 || h == 360) << h;
  const double east = EvalAs<Vec2d>(*n).x;
  // signbit is needed because -0 == 0 compares equal; it ties the heading to the pair's own east.
  EXPECT_EQ(h, std::signbit(east) ? 360 : 0);
}

TEST(Compass, DegenerateInputsAreNotANumber) {
  const Vec3d positions[][2] = {
      {{0, 0, 1}, {0, 1, 0}},  // on the z axis: no east
      {{0, 0, 0}, {0, 1, 0}},  // zero position
      {{1, 0, 0}, {0, 0, 0}},  // zero direction
  };
  for (const auto& pd : positions) {
    auto n = qxtest::MakeNode(qx::kCompass);
    qxtest::Set(*n, 0, pd[0]);
    qxtest::Set(*n, 1, pd[1]);
    // NaN differs from itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(EvalAs<double>(*n)));
    const Vec2d pair = EvalAs<Vec2d>(*n);
    EXPECT_TRUE(std::isnan(pair.x) && std::isnan(pair.y));
  }
}

TEST(Compass, ReadsPositionThenDirectionOncePerOutput) {
  auto n = qxtest::MakeNode(qx::kCompass);
  std::vector<std::string> log;
  auto probes = qxtest::ProbeAllParams(*n, &log);
  EvalAs<double>(*n);
  EvalAs<ColorA>(*n);
  // The log is not cleared between the two evaluations, so it holds one pair of reads for each.
  EXPECT_EQ(log, (std::vector<std::string>{"0:Vec3d", "1:Vec3d", "0:Vec3d", "1:Vec3d"}));
}
