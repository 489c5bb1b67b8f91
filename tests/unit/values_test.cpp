/*
 * Pins down the arithmetic and text rules of the value helpers, one test per group: vector
 * operations, number-to-text conversion, type extremes and double-to-int truncation. Results are
 * compared exactly, without tolerance, so a change in the order of operations or in rounding can
 * fail a test. The tests share only the constants below and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "vorn/Convert.h"
#include "vorn/Converter.h"
#include "vorn/Extremes.h"
#include "vorn/Vec.h"

using vorn::Vec3d;

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();
}  // namespace

TEST(Values, CrossProductLengthNormalize) {
  EXPECT_EQ(vorn::CrossProd({1, 0, 0}, {0, 1, 0}), Vec3d(0, 0, 1));
  // Swapping the operands flips the sign, which fixes the handedness.
  EXPECT_EQ(vorn::CrossProd({0, 1, 0}, {1, 0, 0}), Vec3d(0, 0, -1));
  EXPECT_EQ(Vec3d(3, 4, 0).Length(), 5);
  // The sum order (x·x + y·y) + z·z shows in the last bit for these components.
  const Vec3d odd(0.1, 0.7, 1e-9);
  EXPECT_EQ(odd.Length(), std::sqrt((0.1 * 0.1 + 0.7 * 0.7) + 1e-9 * 1e-9));

  Vec3d zero;
  zero.Normalize();
  EXPECT_EQ(zero, Vec3d(0, 0, 0));  // no division by zero
  Vec3d v(0, 3, 4);
  v.Normalize();
  // In doubles 3 * (1 / 5.0) is 0.6000000000000001 while 3 / 5.0 is 0.6, so the exact comparison
  // tells the two ways apart.
  EXPECT_EQ(v, Vec3d(0, 3 * (1 / 5.0), 4 * (1 / 5.0)));  // scaled by the reciprocal
}

TEST(Values, ConverterTexts) {
  struct Case {
    double d;
    const char* text;
  };
  // Not-a-number loses its sign in the text, while infinity and zero keep theirs.
  const Case cases[] = {{0.1, "0.1"},   {1, "1"},
                        {-2.5, "-2.5"}, {1e300, "1e+300"},
                        {kNaN, "nan"},  {-kNaN, "nan"},
                        {kInf, "inf"},  {-kInf, "-inf"},
                        {-0.0, "-0"},   {0.3333333333333, "0.3333333333333"}};
  for (const Case& c : cases) {
    // Starting from old text shows that convert replaces the string and does not append to it.
    std::string s = "old";
    vorn::Converter::convert(c.d, s);
    EXPECT_EQ(s, c.text) << c.d;
  }
  std::string s;
  vorn::Converter::convert(Vec3d(0.5, -1, 1e-7), s);
  EXPECT_EQ(s, "(0.5, -1, 1e-07)");
  vorn::Converter::convert(vorn::Color(1, 0.25, kNaN), s);
  EXPECT_EQ(s, "(1, 0.25, nan)");
}

TEST(Values, Extremes) {
  int il, ih;
  vorn::ExtremeHelper::GetExtremes(il, ih);
  EXPECT_EQ(il, std::numeric_limits<int>::min());
  EXPECT_EQ(ih, std::numeric_limits<int>::max());
  double dl, dh;
  vorn::ExtremeHelper::GetExtremes(dl, dh);
  // The low end is the negated maximum, because numeric_limits<double>::min() is the smallest
  // positive normal value.
  EXPECT_EQ(dl, -kMax);
  EXPECT_EQ(dh, kMax);
  vorn::Vec4d vl, vh;
  vorn::ExtremeHelper::GetExtremes(vl, vh);
  EXPECT_EQ(vl, vorn::Vec4d(-kMax, -kMax, -kMax, -kMax));
  EXPECT_EQ(vh, vorn::Vec4d(kMax, kMax, kMax, kMax));
  vorn::Color cl, ch;
  vorn::ExtremeHelper::GetExtremes(cl, ch);
  EXPECT_EQ(ch, vorn::Color(kMax, kMax, kMax));
}

TEST(Values, TruncationSaturates) {
  struct Case {
    double d;
    int i;
  };
  // Casting not-a-number or an out-of-range double to int is undefined in C++, so these cases need
  // defined answers. 2147483647.9 reaches the limit by plain truncation, and 2147483646.5 shows
  // that saturation does not start early.
  const Case cases[] = {
      {2.7, 2},
      {-2.7, -2},
      {0.99999, 0},
      {-0.0, 0},
      {kNaN, 0},
      {kInf, 2147483647},
      {-kInf, -2147483648},
      {1e300, 2147483647},
      {-1e300, -2147483648},
      {2147483647.9, 2147483647},
      {-2147483648.9, -2147483648},
      {2147483646.5, 2147483646},
  };
  for (const Case& c : cases) EXPECT_EQ(vorn::TruncToInt(c.d), c.i) << c.d;
}
