// Leapfrog fractal: the escape-time iteration, its degenerate inputs and its own derived outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "TestNodes.h"
#include "plugin/NodeTable.h"

using namespace vorn;
using qxtest::EvalAs;

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSqrt3Half = 0.8660254037844386;  // √3 / 2

// A node with every parameter given; unit directions for the defaults.
struct Inputs {
  Vec3d a{1, 0, 0}, b{0, 1, 0}, c{0, 0, 1};
  double radius = 0.1;
  int iterations = 100;
};

double Leap(const Inputs& s) {
  auto n = qxtest::MakeNode(qx::kLeapFrogFractal);
  qxtest::Set(*n, 0, s.a);
  qxtest::Set(*n, 1, s.b);
  qxtest::Set(*n, 2, s.c);
  qxtest::Set(*n, 3, s.radius);
  qxtest::Set(*n, 4, s.iterations);
  return EvalAs<double>(*n);
}

// Bit-exact equality that also matches not-a-number with not-a-number.
void ExpectSame(double got, double want, const std::string& what) {
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << what << ": " << got;
  } else {
    EXPECT_EQ(got, want) << what;
  }
}
}  // namespace

TEST(LeapFrog, DefaultsRunEveryStepAndAnswerOneOverRadiusSquared) {
  auto n = qxtest::MakeNode(qx::kLeapFrogFractal);
  // 1 / (0.1 · 0.1) in double precision, not 100.
  EXPECT_EQ(EvalAs<double>(*n), 99.99999999999999);
  EXPECT_EQ(EvalAs<double>(*n), 1 / (0.1 * 0.1));
}

TEST(LeapFrog, Examples) {
  struct Case {
    const char* what;
    Inputs s;
    double want;
  };
  const Case cases[] = {
      // |B + C|² = 0 passes the first test at once.
      {"cancelling pair", {.b = {0, 1, 0}, .c = {0, -1, 0}}, 0},
      // The first test sees |B + C|² = 2 < 2.25.
      {"radius 1.5", {.radius = 1.5}, 2 / 2.25},
      // No sum test passes (2 ≥ 1.44); sub-step 7 stops the first step with |A'|² = 1.
      {"radius 1.2", {.radius = 1.2}, 1 / (1.2 * 1.2)},
      {"radius 0 never escapes", {.radius = 0}, kInf},
      {"not-a-number radius", {.radius = kNaN}, kNaN},
      {"negative radius", {.radius = -0.1}, 99.99999999999999},
      {"negative radius 1.5", {.radius = -1.5}, 2 / 2.25},
      {"one iteration", {.iterations = 1}, 99.99999999999999},
      // Only the directions' ratios matter: they are scaled to unit length first.
      {"scaled directions", {.a = {3, 0, 0}, .b = {0, 0.25, 0}, .c = {0, 0, 8}}, 99.99999999999999},
  };
  for (const Case& c : cases) ExpectSame(Leap(c.s), c.want, c.what);
}

// No step runs below one iteration: the output is 1 / R², whatever the directions.
TEST(LeapFrog, IterationsBelowOneAnswerOneOverRadiusSquared) {
  struct Case {
    const char* what;
    Inputs s;
    double want;
  };
  const Case cases[] = {
      {"zero", {.iterations = 0}, 99.99999999999999},
      {"negative", {.iterations = -5}, 99.99999999999999},
      {"cancelling pair is not tested",
       {.b = {0, 1, 0}, .c = {0, -1, 0}, .iterations = 0},
       99.99999999999999},
      {"zero-length direction", {.a = {0, 0, 0}, .iterations = 0}, 99.99999999999999},
      {"radius 1.5", {.radius = 1.5, .iterations = 0}, 1 / 2.25},
      {"radius 0", {.radius = 0, .iterations = 0}, kInf},
  };
  for (const Case& c : cases) ExpectSame(Leap(c.s), c.want, c.what);
}

// A zero-length direction scales to not-a-number; only a test not involving it can still stop
// the first step, otherwise the answer is not-a-number.
TEST(LeapFrog, ZeroLengthDirection) {
  struct Case {
    const char* what;
    Inputs s;
    double want;
  };
  const Case cases[] = {
      {"A zero", {.a = {0, 0, 0}}, kNaN},
      {"B zero", {.b = {0, 0, 0}}, kNaN},
      {"C zero", {.c = {0, 0, 0}}, kNaN},
      {"all zero", {.a = {0, 0, 0}, .b = {0, 0, 0}, .c = {0, 0, 0}}, kNaN},
      {"A zero, radius 0", {.a = {0, 0, 0}, .radius = 0}, kNaN},
      {"A zero, one iteration", {.a = {0, 0, 0}, .iterations = 1}, kNaN},
      // Large radius: every test involving the zero direction fails, the finite ones do not.
      {"A zero, radius 2", {.a = {0, 0, 0}, .radius = 2}, 2 / 4.0},
      // The tests not involving the zero direction: B + C, A + C, A + B.
      {"A zero, B + C cancels", {.a = {0, 0, 0}, .b = {0, 1, 0}, .c = {0, -1, 0}}, 0},
      {"B zero, A + C cancels", {.a = {1, 0, 0}, .b = {0, 0, 0}, .c = {-1, 0, 0}}, 0},
      {"C zero, A + B cancels", {.a = {1, 0, 0}, .b = {-1, 0, 0}, .c = {0, 0, 0}}, 0},
  };
  for (const Case& c : cases) ExpectSame(Leap(c.s), c.want, c.what);
}

// In the plane z = 0 the step maps the angles (a, b, c) to (b + c − a + 180°, a + c − b + 180°,
// a + b − c + 180°), all from the angles at the start of the step. From (0°, 30°, 120°) the
// first step gives B' and C' at 240° and 60°, opposite: the second step stops at its first test
// with |B' + C'|² = 0 up to rounding. Reflecting B in the already reflected A (or C in A' and B')
// gives B' at 240° and C' at 270° instead, which never escape at this radius.
TEST(LeapFrog, ReflectionsUseTheDirectionsAtTheStartOfTheStep) {
  Inputs s{.a = {1, 0, 0}, .b = {kSqrt3Half, 0.5, 0}, .c = {-0.5, kSqrt3Half, 0}, .radius = 0.5};
  s.iterations = 1;
  // A run of one step does not escape: |C'|² / R² is 4 up to rounding.
  EXPECT_NEAR(Leap(s), 4, 1e-12);
  s.iterations = 2;
  // Rounding leaves |B' + C'|² a few ulps of 1 above zero.
  EXPECT_LT(Leap(s), 1e-12);
  s.iterations = 100;
  EXPECT_LT(Leap(s), 1e-12);
}

TEST(LeapFrog, ReadsEachParameterOnceInOrder) {
  auto n = qxtest::MakeNode(qx::kLeapFrogFractal);
  std::vector<std::string> log;
  auto probes = qxtest::ProbeAllParams(*n, &log);
  const std::vector<std::string> order{"0:Vec3d", "1:Vec3d", "2:Vec3d", "3:double", "4:int"};
  EXPECT_EQ(EvalAs<double>(*n), 99.99999999999999);
  EXPECT_EQ(log, order);
  // An escape in the first test still read everything first.
  log.clear();
  probes[3] = std::make_unique<qxtest::Probe>("3", Vec4d{1.5, 0, 0, 0}, &log);
  n->GetParam(3)->Connect(probes[3].get());
  EXPECT_EQ(EvalAs<double>(*n), 2 / 2.25);
  EXPECT_EQ(log, order);
  log.clear();
  EvalAs<Quaternion>(*n);  // a derived output evaluates the double once
  EXPECT_EQ(log, order);
}

// The node's own rows of the double rules: every component carries v, quaternion (0, 0, 0, v).
TEST(LeapFrog, DerivedOutputsSpreadTheDouble) {
  auto n = qxtest::MakeNode(qx::kLeapFrogFractal);
  const double v = 99.99999999999999;
  EXPECT_EQ(EvalAs<int>(*n), 99);
  EXPECT_EQ(EvalAs<Vec2d>(*n), Vec2d(v, v));
  EXPECT_EQ(EvalAs<Vec3d>(*n), Vec3d(v, v, v));
  EXPECT_EQ(EvalAs<Vec4d>(*n), Vec4d(v, v, v, v));
  EXPECT_EQ(EvalAs<Quaternion>(*n), Quaternion(0, 0, 0, v));
  EXPECT_EQ(EvalAs<Color>(*n), Color(v, v, v));
  EXPECT_EQ(EvalAs<ColorA>(*n), ColorA(v, v, v, 1));
  EXPECT_EQ(EvalAs<std::string>(*n), "99.99999999999999");

  qxtest::Set(*n, 3, 1.5);
  const double e = 2 / 2.25;
  EXPECT_EQ(EvalAs<int>(*n), 0);
  EXPECT_EQ(EvalAs<Vec4d>(*n), Vec4d(e, e, e, e));
  EXPECT_EQ(EvalAs<ColorA>(*n), ColorA(e, e, e, 1));
  EXPECT_EQ(EvalAs<Quaternion>(*n), Quaternion(0, 0, 0, e));

  qxtest::Set(*n, 3, 0.0);  // +∞ saturates into int
  EXPECT_EQ(EvalAs<int>(*n), 2147483647);
  EXPECT_EQ(EvalAs<std::string>(*n), "inf");
}
