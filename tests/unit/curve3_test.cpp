// Curve3: each colour channel through its own curve.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestNodes.h"
#include "plugin/NodeTable.h"
#include "vorn/Convert.h"
#include "vorn/CurveHolder.h"

using namespace vorn;
using qxtest::EvalAs;

namespace {
// Red inverted, green doubled up to 0.5 and flat above, blue the constant 0.25.
void Grade(Function& n) {
  CurveHolder& c = *n.GetCurve(0);
  // The first argument is the channel: 0 red, 1 green, 2 blue. A failed ASSERT returns from this
  // helper only, and the calling test carries on.
  ASSERT_TRUE(c.SetPoints(0, {{0, 1}, {1, 0}}));
  ASSERT_TRUE(c.SetPoints(1, {{0, 0}, {0.5, 1}, {1, 1}}));
  ASSERT_TRUE(c.SetPoints(2, {{0, 0.25}}));
}
}  // namespace

TEST(Curve3, IdentityCurvesPassTheColourUnclamped) {
  auto n = qxtest::MakeNode(qx::kCurve3);
  EXPECT_EQ(EvalAs<Color>(*n), Color(0.5, 0.5, 0.5));
  // Exact equality far outside [0, 1] shows that an identity curve hands back its input with
  // neither clamping nor rounding.
  for (const Color& in : {Color(0.1, 0.7, 0.3), Color(-0.5, 1.5, 2), Color(-7, 0, 1e6)}) {
    qxtest::Set(*n, 0, in);
    EXPECT_EQ(EvalAs<Color>(*n), in);
  }
}

TEST(Curve3, ChannelsGoThroughTheirOwnCurves) {
  struct Case {
    Color in, want;
  };
  // Third row: red 1 - 0.25 = 0.75, green 2 · 0.125 = 0.25, blue constant. In the last row green
  // stays at 1 for 3, since its end segment is flat.
  const Case cases[] = {
      {{0.5, 0.5, 0.5}, {0.5, 1, 0.25}},  // the default input: each curve at 0.5
      {{0.25, 0.25, 0.25}, {0.75, 0.5, 0.25}},
      {{0.25, 0.125, 0.9}, {0.75, 0.25, 0.25}},
      {{0, 1, 0}, {1, 1, 0.25}},
      // Outside [0, 1] the curves extend their end segments: the inputs were not clamped.
      {{1.5, -0.25, 9}, {-0.5, -0.5, 0.25}},
      {{-1, 3, -9}, {2, 1, 0.25}},
  };
  auto n = qxtest::MakeNode(qx::kCurve3);
  Grade(*n);
  for (const Case& c : cases) {
    qxtest::Set(*n, 0, c.in);
    EXPECT_EQ(EvalAs<Color>(*n), c.want) << c.in.red << " " << c.in.green << " " << c.in.blue;
  }
}

TEST(Curve3, ReadsInOnceAsAColour) {
  auto n = qxtest::MakeNode(qx::kCurve3);
  Grade(*n);
  std::vector<std::string> log;
  // The fourth value, 5, has no place in a colour and must not affect the result.
  qxtest::Probe in("in", {0.25, 0.125, 0.9, 5}, &log);
  n->GetParam(0)->Connect(&in);
  EXPECT_EQ(EvalAs<Color>(*n), Color(0.75, 0.25, 0.25));
  EXPECT_EQ(log, (std::vector<std::string>{"in:Color"}));
  log.clear();
  EvalAs<Vec4d>(*n);
  EXPECT_EQ(log, (std::vector<std::string>{"in:Color"}));
}

TEST(Curve3, DerivedOutputsFollowTheColourRules) {
  auto n = qxtest::MakeNode(qx::kCurve3);
  Grade(*n);
  // Gives three different channels, so a conversion that swaps two of them fails.
  qxtest::Set(*n, 0, Color(0.25, 0.25, 0.25));
  const Color c{0.75, 0.5, 0.25};
  ASSERT_EQ(EvalAs<Color>(*n), c);
  EXPECT_EQ(EvalAs<int>(*n), 127);  // 1.5 · 84.99999999999915
  // The channels sum to 1.5, and the factor is a shortened third: the result is just below 0.5, so
  // comparing with 0.5 would fail.
  EXPECT_EQ(EvalAs<double>(*n), 1.5 * 0.3333333333333);
  EXPECT_EQ(EvalAs<Vec2d>(*n), Vec2d(0.75, 0.5));
  EXPECT_EQ(EvalAs<Vec3d>(*n), Vec3d(0.75, 0.5, 0.25));
  EXPECT_EQ(EvalAs<Vec4d>(*n), Vec4d(0.75, 0.5, 0.25, 0));
  EXPECT_EQ(EvalAs<Quaternion>(*n), Quaternion(0.75, 0.5, 0.25, 0));
  EXPECT_EQ(EvalAs<ColorA>(*n), ColorA(0.75, 0.5, 0.25, 1));
  EXPECT_EQ(EvalAs<std::string>(*n), "(0.75, 0.5, 0.25)");
}
