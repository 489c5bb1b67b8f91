// Curves of up to three points are evaluated on an inline path; it must answer exactly what the
// general path answers for the same points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "vorn/CurveHolder.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using vorn::CurveHolder;
using vorn::CurvePoint;

struct Case {
  CurvePoint a, b;
  double x, y;
};

TEST(CurveSegment, OneSegmentAnswersAsTheGeneralPath) {
  const Case cases[] = {
      {{0, 1}, {2, 0}, 1, 0.5},          // interpolated
      {{0, 1}, {2, 0}, -2, 2},           // extended before the first point
      {{0, 1}, {2, 0}, 4, -1},           // and after the last
      {{0, 1}, {2, 0}, kInf, -kInf},     // a sloped segment follows an infinite input
      {{0, 3}, {1, 3}, -kInf, 3},        // flat: finite at infinity
      {{1, 1}, {3, 3}, -1e300, -1e300},  // on the diagonal: the input itself, unrounded
      {{1, 1}, {3, 3}, 0.1, 0.1},
  };
  for (const Case& k : cases) {
    CurveHolder c(3, "Segment");
    ASSERT_TRUE(c.SetPoints(1, {k.a, k.b}));
    EXPECT_EQ(c.EvalGreen(k.x), k.y)
        << k.a.x << "," << k.a.y << " " << k.b.x << "," << k.b.y << " at " << k.x;
  }
}

// Two segments of every kind on either side of the inner point, probed at it, beside it and
// beyond both ends: the inner point and everything after it belong to the last segment.
TEST(CurveSegment, TwoSegmentsAnswerAsTheGeneralPath) {
  struct Bend {
    CurvePoint a, b, c;
    double x, y;
  };
  const double belowOne = std::nextafter(1.0, 0.0);
  const Bend cases[] = {
      {{0, 0}, {1, 1}, {2, 5}, 0.1, 0.1},          // on the diagonal, then sloped
      {{0, 0}, {1, 1}, {2, 5}, -1e300, -1e300},    // the diagonal extended, unrounded
      {{0, 0}, {1, 1}, {2, 5}, 1, 1},              // the inner point: the last segment
      {{0, 0}, {1, 1}, {2, 5}, 1.5, 3},            //
      {{0, 0}, {1, 1}, {2, 5}, kInf, kInf},        //
      {{0, 3}, {1, 3}, {2, 1}, -kInf, 3},          // flat, then sloped
      {{0, 3}, {1, 3}, {2, 1}, belowOne, 3},       //
      {{0, 3}, {1, 3}, {2, 1}, 3, -1},             //
      {{0, 3}, {1, 3}, {2, 1}, kInf, -kInf},       //
      {{0, 1}, {2, 0}, {3, 0}, -2, 2},             // sloped, then flat
      {{0, 1}, {2, 0}, {3, 0}, kInf, 0},           // flat: finite at infinity
      {{0, 0}, {0.5, 0.25}, {1, 1}, 0.25, 0.125},  // sloped twice
      {{0, 0}, {0.5, 0.25}, {1, 1}, 0.75, 0.625},  //
      {{0, 0}, {0.5, 0.25}, {1, 1}, -1, -0.5},     //
      {{0, 0}, {0.5, 0.25}, {1, 1}, 0.5, 0.25},    //
      {{-1, 2}, {0, 0}, {1, 1}, -0.5, 1},          // sloped, then on the diagonal
      {{-1, 2}, {0, 0}, {1, 1}, 1e300, 1e300},     //
      {{0, 1}, {2, 0}, {3, 0}, kNaN, kNaN},        // not-a-number, though the last is flat
      {{0, 3}, {1, 3}, {2, 1}, kNaN, kNaN},        //
  };
  for (const Bend& k : cases) {
    CurveHolder c(3, "Bend");
    ASSERT_TRUE(c.SetPoints(2, {k.a, k.b, k.c}));
    const double y = c.EvalBlue(k.x);
    if (std::isnan(k.y))
      EXPECT_TRUE(std::isnan(y)) << k.a.y << "," << k.b.y << "," << k.c.y << ": " << y;
    else
      EXPECT_EQ(y, k.y) << k.a.y << "," << k.b.y << "," << k.c.y << " at " << k.x;
  }
}

TEST(CurveSegment, NotANumberStaysNotANumberOnEveryShape) {
  // A flat segment would answer its height to any number; not-a-number is checked first.
  const std::vector<std::vector<CurvePoint>> shapes = {
      {{0, 3}, {1, 3}}, {{0, 0}, {1, 1}}, {{0, 1}, {2, 0}}, {{0, 0}, {0.5, 1}, {1, 0}}};
  for (const auto& s : shapes) {
    CurveHolder c(1, "W");
    ASSERT_TRUE(c.SetPoints(0, s));
    EXPECT_TRUE(std::isnan(c.EvalGrey(kNaN))) << s.size() << " points";
  }
}

}  // namespace
