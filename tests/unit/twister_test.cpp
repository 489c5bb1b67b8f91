#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "TestNodes.h"
#include "plugin/NodeTable.h"
#include "vorn/CurveHolder.h"
#include "vorn/Math.h"
#include "vorn/Vec.h"

using qxtest::EvalAs;
using vorn::CurvePoint;
using vorn::Vec3d;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

enum : int { kInput, kStart, kEnd, kInner, kOuter, kAxialScale, kRadialScale };
enum : int { kAxialCurve, kRadialCurve };

struct TwistParams {
  Vec3d input{0, 0, 0};
  Vec3d start{6000000, 0, 0};
  Vec3d end{0, 0, 0};
  double inner = 100, outer = 10000, axialScale = 1, radialScale = 1;
};

void Apply(vorn::Function& node, const TwistParams& s) {
  qxtest::Set(node, kInput, s.input);
  qxtest::Set(node, kStart, s.start);
  qxtest::Set(node, kEnd, s.end);
  qxtest::Set(node, kInner, s.inner);
  qxtest::Set(node, kOuter, s.outer);
  qxtest::Set(node, kAxialScale, s.axialScale);
  qxtest::Set(node, kRadialScale, s.radialScale);
}

Vec3d Twist(vorn::Function& node, const TwistParams& s) {
  Apply(node, s);
  return EvalAs<Vec3d>(node);
}

// The twist written out step by step in the node's order of operations, for exact comparison on
// inputs away from the clamps.
Vec3d Reference(const vorn::Function& node, const TwistParams& p) {
  const Vec3d d = p.input - p.start, e = p.end - p.start;
  const double rIn = p.inner < 0.001 ? 0.001 : p.inner;
  const double rOut = p.outer < rIn + 0.001 ? rIn + 0.001 : p.outer;
  const double len = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
  const double k = 1 / len;
  const double x = e.x * k, y = e.y * k, z = e.z * k;
  const double a = x * d.x + y * d.y + z * d.z;
  double r = std::sqrt((d.x * d.x + d.y * d.y + d.z * d.z) - a * a);
  if (r < 0.001) r = 0.001;
  const double w = vorn::math::Log(rOut / rIn);
  const double t = vorn::math::Log(r / rIn) / w;
  const double rho = node.GetCurve(kRadialCurve)->EvalGrey(t) * w * p.radialScale;
  const double theta =
      node.GetCurve(kAxialCurve)->EvalGrey(a * k) * p.axialScale * 6.283185307179586 + rho;
  const double sn = vorn::math::Sin(theta), cs = vorn::math::Cos(theta), c = 1 - sn;
  const double m[3][3] = {
      {sn + c * (x * x), c * x * y - cs * z, c * x * z + cs * y},
      {c * x * y + cs * z, sn + c * (y * y), c * y * z - cs * x},
      {c * x * z - cs * y, c * y * z + cs * x, sn + c * (z * z)},
  };
  return {p.start.x + (m[0][0] * d.x + m[0][1] * d.y + m[0][2] * d.z),
          p.start.y + (m[1][0] * d.x + m[1][1] * d.y + m[1][2] * d.z),
          p.start.z + (m[2][0] * d.x + m[2][1] * d.y + m[2][2] * d.z)};
}

bool AllNaN(const Vec3d& v) { return std::isnan(v.x) && std::isnan(v.y) && std::isnan(v.z); }

// Within a few units of the last place of the largest magnitude involved.
void ExpectClose(const Vec3d& got, const Vec3d& want, double scale) {
  const double tol = 8 * std::numeric_limits<double>::epsilon() * scale;
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

class Twister : public ::testing::Test {
 protected:
  qxtest::Made node = qxtest::MakeNode(qx::kTwister);
  void SetCurve(int i, std::vector<CurvePoint> pts) {
    ASSERT_TRUE(node->GetCurve(i)->SetPoints(0, std::move(pts)));
  }
};

}  // namespace

TEST_F(Twister, ReadsEachParameterOnceInOrder) {
  std::vector<std::string> log;
  const auto probes = qxtest::ProbeAllParams(*node, &log);
  const Vec3d out = EvalAs<Vec3d>(*node);
  EXPECT_EQ(log, (std::vector<std::string>{"1:Vec3d", "0:Vec3d", "2:Vec3d", "3:double", "4:double",
                                           "5:double", "6:double"}));
  // The probes answer the defaults, so the result is the default one.
  TwistParams defaults;
  EXPECT_EQ(out, Reference(*node, defaults));
}

// Both twist scales 0: theta = 0, a quarter turn in the right-hand sense about the axis.
TEST_F(Twister, ZeroTwistTurnsAQuarterTurn) {
  struct Case {
    const char* what;
    Vec3d start, end, input, expected;
  };
  const Case cases[] = {
      {"z axis, +x", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {"z axis, +y", {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
      {"x axis, +y", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"default axis", {6000000, 0, 0}, {0, 0, 0}, {6000000, 1, 0}, {6000000, 0, -1}},
      {"shifted axis, off the start", {10, 0, 0}, {10, 0, 2}, {11, 0, 3}, {10, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwistParams s{.input = c.input, .start = c.start, .end = c.end};
    s.axialScale = 0;
    s.radialScale = 0;
    EXPECT_EQ(Twist(*node, s), c.expected);
  }
}

// A constant axial curve of 1 makes theta = axial scale · 2pi; theta = pi/2 is the identity and a
// larger theta turns against the right-hand sense. sin and cos of the rounded angles are off by
// an ulp or so, hence the tolerance.
TEST_F(Twister, TwistAngleTurnsThroughQuarterTurnMinusTheta) {
  SetCurve(kAxialCurve, {{0, 1}});
  struct Case {
    double axialScale;
    Vec3d input, expected;
  };
  const Case cases[] = {
      {0.25, {1, 0, 0}, {1, 0, 0}},    // theta = pi/2: left in place
      {0.25, {3, -2, 7}, {3, -2, 7}},  // also off the axis plane
      {0.5, {1, 0, 0}, {0, -1, 0}},    // theta = pi: a quarter turn back
      {1.25, {0, 1, 0}, {0, 1, 0}},    // a full turn further: identity again
      {0.75, {1, 0, 0}, {-1, 0, 0}},   // theta = 3pi/2: a half turn
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axialScale);
    TwistParams s{.input = c.input, .start = {0, 0, 0}, .end = {0, 0, 1}};
    s.axialScale = c.axialScale;
    s.radialScale = 0;
    ExpectClose(Twist(*node, s), c.expected, 8);
  }
}

TEST_F(Twister, PointsOnTheAxisStayPut) {
  struct Case {
    double axialScale, radialScale;
  };
  const Case twists[] = {{1, 1}, {0, 0}, {3.7, -2}, {-0.4, 11}};
  for (const Case& c : twists) {
    SCOPED_TRACE(testing::Message() << c.axialScale << ", " << c.radialScale);
    TwistParams s{.input = {0, 0, 5}, .start = {0, 0, 0}, .end = {0, 0, 1}};
    s.axialScale = c.axialScale;
    s.radialScale = c.radialScale;
    const Vec3d out = Twist(*node, s);
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.y, 0);
    EXPECT_NEAR(out.z, 5, 4 * std::numeric_limits<double>::epsilon() * 5);
  }
}

TEST_F(Twister, InputAtTheAxisStartIsTheAxisStart) {
  const Vec3d starts[] = {{6000000, 0, 0}, {-3, 2.5, 8}};
  for (const Vec3d& start : starts) {
    TwistParams s{.input = start, .start = start, .end = {1, 1, 1}};
    EXPECT_EQ(Twist(*node, s), start);
  }
}

// Next to the axis |d|² − a² rounds slightly below zero; the point counts as on the axis rather
// than giving not-a-number.
TEST_F(Twister, NegativeRadicandCountsAsOnTheAxis) {
  const Vec3d onAxis{2, 2, 2};
  const double k = 1 / std::sqrt(3.0);
  const double a = k * 2 + k * 2 + k * 2;
  ASSERT_LT((4.0 + 4.0 + 4.0) - a * a, 0) << "the example no longer rounds below zero";
  TwistParams s{.input = onAxis, .start = {0, 0, 0}, .end = {1, 1, 1}};
  ExpectClose(Twist(*node, s), onAxis, 8);
}

TEST_F(Twister, MatchesTheStepsAcrossCurvesAndRanges) {
  // Curves that are not the identity and extend beyond [0, 1]: s and t reach them unclamped.
  SetCurve(kAxialCurve, {{0, 0.2}, {1, 0.7}});
  SetCurve(kRadialCurve, {{0, 0.1}, {0.5, 0.9}, {1, 0.3}});
  const TwistParams base{.input = {0, 0, 0}, .start = {1, -2, 0.5}, .end = {4, 2, 3.5}};
  struct Case {
    const char* what;
    Vec3d input;
  };
  const Case cases[] = {
      {"between the radii, within the axis", {3, 1, 0}},
      {"inside the inner radius (t < 0)", {2.5, 0, 2}},
      {"beyond the outer radius (t > 1)", {300, -900, 40}},
      {"behind the start (s < 0)", {-20, -7, 1}},
      {"beyond the end (s > 1)", {30, 42, 25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwistParams s = base;
    s.input = c.input;
    s.inner = 0.5;
    s.outer = 60;
    s.axialScale = 1.3;
    s.radialScale = -0.6;
    const Vec3d out = Twist(*node, s);
    EXPECT_EQ(out, Reference(*node, s));
    // A rotation about an axis through the start keeps the distance from it.
    const Vec3d d = c.input - s.start, o = out - s.start;
    EXPECT_NEAR(o.Length(), d.Length(), 1e-12 * d.Length());
  }
}

TEST_F(Twister, RadiusClamps) {
  // A constant radial curve makes the angle the ring width ln(r_out / r_in) itself.
  SetCurve(kRadialCurve, {{0, 1}});
  const TwistParams base{.input = {2, 3, 7}, .start = {0, 0, 0}, .end = {0, 0, 10}};
  auto withRadii = [&](double inner, double outer) {
    TwistParams s = base;
    s.inner = inner;
    s.outer = outer;
    return Twist(*node, s);
  };
  // Inner radius below 0.001 behaves as 0.001.
  const Vec3d minInner = withRadii(0.001, 50);
  for (double inner : {0.0, -0.0, -5.0, 0.0005, -1e300}) {
    SCOPED_TRACE(inner);
    EXPECT_EQ(withRadii(inner, 50), minInner);
  }
  // Outer radius not 0.001 above the clamped inner one behaves as inner + 0.001.
  const Vec3d thin = withRadii(1, 1 + 0.001);
  for (double outer : {1.0, 1.0005, 0.5, -20.0}) {
    SCOPED_TRACE(outer);
    EXPECT_EQ(withRadii(1, outer), thin);
  }
  EXPECT_EQ(withRadii(0, 0), withRadii(0.001, 0.001 + 0.001));
  // A radius just clear of its bound is kept.
  TwistParams kept = base;
  kept.inner = 1;
  kept.outer = 1.0011;
  EXPECT_EQ(Twist(*node, kept), Reference(*node, kept));
  EXPECT_NE(Twist(*node, kept), thin);
}

TEST_F(Twister, NotANumberRadiiAndDegenerateAxis) {
  const TwistParams base{.input = {2, 3, 7}, .start = {0, 0, 0}, .end = {0, 0, 10}};
  TwistParams s = base;
  s.inner = kNaN;  // fails the clamp and is kept
  EXPECT_TRUE(AllNaN(Twist(*node, s)));
  s = base;
  s.outer = kNaN;
  EXPECT_TRUE(AllNaN(Twist(*node, s)));
  s = base;
  s.end = s.start;  // no axis direction
  EXPECT_TRUE(AllNaN(Twist(*node, s)));
}

TEST_F(Twister, DerivedOutputs) {
  TwistParams s{.input = {11, 0, 3}, .start = {10, 0, 0}, .end = {10, 0, 2}};
  s.axialScale = 0;
  s.radialScale = 0;
  Apply(*node, s);
  ASSERT_EQ(EvalAs<Vec3d>(*node), Vec3d(10, 1, 3));
  EXPECT_EQ(EvalAs<int>(*node), 10);
  EXPECT_EQ(EvalAs<double>(*node), 10);
  EXPECT_EQ(EvalAs<vorn::Vec2d>(*node), vorn::Vec2d(10, 1));
  EXPECT_EQ(EvalAs<vorn::Vec4d>(*node), vorn::Vec4d(10, 1, 3, 0));
  EXPECT_EQ(EvalAs<vorn::Quaternion>(*node), vorn::Quaternion(10, 1, 3, 0));
  EXPECT_EQ(EvalAs<vorn::Color>(*node), vorn::Color(10, 1, 3));
  EXPECT_EQ(EvalAs<vorn::ColorA>(*node), vorn::ColorA(10, 1, 3, 1));
  EXPECT_EQ(EvalAs<std::string>(*node), "(10, 1, 3)");
}
