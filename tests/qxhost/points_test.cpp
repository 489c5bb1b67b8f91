// Sample points: "X,Y,Z" and points files.
#include "scene/Points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <istream>
#include <new>
#include <sstream>

#include "HostTest.h"

namespace {

using qxhost::ParsePoint;
using qxhost::ReadPoints;

// x, y and z are read only where ok is true; in refused rows the zeros just fill the fields.
struct PointCase {
  const char* text;
  bool ok;
  double x, y, z;
};

// One comma, with blanks around it or none, parts two numbers. So "1,,2,3", ",1,2,3" and "1,2,3,"
// are refused, though each holds three good numbers.
const PointCase kPoints[] = {
    {"1,2,3", true, 1, 2, 3},
    {"1 2 3", true, 1, 2, 3},
    {"  1\t2  ,  3  ", true, 1, 2, 3},
    {"-0.5,+2,1e300", true, -0.5, 2, 1e300},
    {"6e-324,-1E2,0x1", false, 0, 0, 0},  // hexadecimal is not a number here
    {"inf,-inf,0", true, INFINITY, -INFINITY, 0},
    {"1,2", false, 0, 0, 0},
    {"1,2,3,4", false, 0, 0, 0},
    {"1,2,3,", false, 0, 0, 0},
    {",1,2,3", false, 0, 0, 0},
    {"1,,2,3", false, 0, 0, 0},
    {"1;2;3", false, 0, 0, 0},
    {"1,2,three", false, 0, 0, 0},
    {"+-1,2,3", false, 0, 0, 0},
    {"1e400,0,0", false, 0, 0, 0},  // beyond double: refused, not taken as infinity
    {"1e-400,-1e-400,4.9e-324", true, 0, -0.0, 4.9e-324},  // below: the zero it rounds to
    {"", false, 0, 0, 0},
};

TEST(Points, ParsePointTable) {
  for (const PointCase& c : kPoints) {
    // No accepted row expects 7, so a parse that returned true without writing the point would
    // fail the comparison below.
    vorn::Vec3d p{7, 7, 7};
    EXPECT_EQ(ParsePoint(c.text, p), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(p, vorn::Vec3d(c.x, c.y, c.z)) << c.text;
    }
  }
  vorn::Vec3d p;
  // NaN is unequal to itself and -0 equals 0, so == could not check these; isnan and signbit can.
  ASSERT_TRUE(ParsePoint("nan,-0,-1e-400", p));
  EXPECT_TRUE(std::isnan(p.x));
  EXPECT_TRUE(std::signbit(p.y));
  EXPECT_TRUE(std::signbit(p.z));
}

TEST(Points, FileSkipsBlankAndCommentLinesAndReadsCrLf) {
  std::istringstream in("# x y z\n\n1 2 3\r\n   \n  # indented comment\n4,5,6\n-1, -2, -3");
  const auto pts = ReadPoints(in, "pts.txt");
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_EQ(pts[0], vorn::Vec3d(1, 2, 3));
  EXPECT_EQ(pts[1], vorn::Vec3d(4, 5, 6));
  EXPECT_EQ(pts[2], vorn::Vec3d(-1, -2, -3));
  std::istringstream empty("");
  EXPECT_TRUE(ReadPoints(empty, "empty.txt").empty());
}

TEST(Points, MemoryRunningOutIsNotABadFile) {
  // An istream catches what its buffer throws while reading and sets badbit. A reader that looked
  // at the state alone would take that for the end of the file or a bad one.
  qxhosttest::OutOfMemoryAfter buf("1 2 3\n4 5 6");
  std::istream in(&buf);
  EXPECT_THROW(ReadPoints(in, "pts.txt"), std::bad_alloc);
  EXPECT_EQ(in.exceptions(), std::ios::goodbit);  // the caller's stream as it was
}

TEST(Points, MalformedLineNamesFileAndLine) {
  std::istringstream in("1 2 3\n# fine\n\n4 5\n7 8 9\n");
  try {
    ReadPoints(in, "pts.txt");
    FAIL() << "read";
  } catch (const qxhost::PointError& e) {
    EXPECT_STREQ(e.what(),
                 "pts.txt:4: expected three numbers separated by blanks or commas, got \"4 5\"");
  }
}

}  // namespace
