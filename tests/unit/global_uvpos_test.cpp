/*
 * Checks a node that maps a position to spherical coordinates: u is the angle around the z axis, v
 * falls from 1 at the -z pole to 0 at the +z pole, and w is the distance from the origin. A table
 * of points drives the first test, which reads several output types at each point. The other tests
 * cover the node's properties and its remaining output types.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "TestNodes.h"
#include "plugin/NodeTable.h"
#include "vorn/Math.h"
#include "vorn/Vec.h"

using qxtest::EvalAs;
using vorn::FunContext;
using vorn::Vec2d;
using vorn::Vec3d;

namespace {

struct UvCase {
  const char* what;
  // The sign of a zero x matters: at y = -1, atan2(x, y) is pi for +0 and -pi for -0, so u = 0.5 +
  // angle / (2 pi) gives 1 or 0.
  FunContext at;
  Vec3d uvw;
};

// Every expectation is exact: the results are single roundings of atan2 (correctly rounded), sqrt
// and two constants.
const UvCase kCases[] = {
    {"+y", {0, 1, 0}, {0.5, 0.5, 1}},
    {"+x", {1, 0, 0}, {0.75, 0.5, 1}},
    {"-x", {-1, 0, 0}, {0.25, 0.5, 1}},
    {"between +x and +y", {1, 1, 0}, {0.625, 0.5, std::sqrt(2.0)}},
    {"above the diagonal", {1, 1, std::sqrt(2.0)}, {0.625, 0.25, 2}},
    // v by the node's own factor 1/pi, multiplied rather than divided.
    {"y-z plane", {0, 3, 4}, {0.5, 0.5 - vorn::math::Atan2(4.0, 3.0) * 0.3183098861837907, 5}},
    {"seam, +0 x", {0.0, -1, 0}, {1, 0.5, 1}},
    {"seam, -0 x", {-0.0, -1, 0}, {0, 0.5, 1}},
    {"+z pole", {0, 0, 1}, {0.5, 0, 1}},
    {"-z pole", {0, 0, -1}, {0.5, 1, 1}},
    {"far on the z axis", {0, 0, 250}, {0.5, 0, 250}},
    {"origin", {0, 0, 0}, {0.5, 0.5, 0}},
};

}  // namespace

TEST(GlobalUVpos, CoordinatesSeamAndPoles) {
  const auto node = qxtest::MakeNode(qx::kGlobalUVA);
  for (const UvCase& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EvalAs<Vec3d>(*node, c.at), c.uvw);
    EXPECT_EQ(EvalAs<Vec2d>(*node, c.at), Vec2d(c.uvw.x, c.uvw.y));
    EXPECT_EQ(EvalAs<double>(*node, c.at), c.uvw.x);
    // int comes from u: 1 only where u reaches 1, on the seam's +0 side.
    EXPECT_EQ(EvalAs<int>(*node, c.at), c.uvw.x == 1 ? 1 : 0);
  }
}

TEST(GlobalUVpos, TheParametersOfTheNodeAreNone) {
  const auto node = qxtest::MakeNode(qx::kGlobalUVA);
  EXPECT_EQ(node->NumParams(), 0);
  EXPECT_EQ(node->UsageFlags(), 1u);
  EXPECT_EQ(node->TypeName(), "Global UVpos");
}

TEST(GlobalUVpos, DerivedOutputsComeFromUvw) {
  const auto node = qxtest::MakeNode(qx::kGlobalUVA);
  // atan2(1, 1) = pi/4 gives u = 0.5 + 1/8; z equals the distance from the axis, so v = 0.5 - 1/4;
  // w = sqrt(1 + 1 + 2).
  const FunContext at{1, 1, std::sqrt(2.0)};  // (0.625, 0.25, 2)
  EXPECT_EQ(EvalAs<vorn::Vec4d>(*node, at), vorn::Vec4d(0.625, 0.25, 2, 0));
  EXPECT_EQ(EvalAs<vorn::Quaternion>(*node, at), vorn::Quaternion(0.625, 0.25, 2, 0));
  EXPECT_EQ(EvalAs<vorn::Color>(*node, at), vorn::Color(0.625, 0.25, 2));
  // Alpha is filled with 1, unlike the fourth component of Vec4d and Quaternion, which is 0.
  EXPECT_EQ(EvalAs<vorn::ColorA>(*node, at), vorn::ColorA(0.625, 0.25, 2, 1));
  EXPECT_EQ(EvalAs<std::string>(*node, at), "(0.625, 0.25, 2)");
  EXPECT_EQ(EvalAs<int>(*node, at), 0);
}
