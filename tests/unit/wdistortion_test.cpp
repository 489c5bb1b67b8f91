#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "TestNodes.h"
#include "plugin/NodeTable.h"
#include "vorn/Components.h"
#include "vorn/Vec.h"

using qxtest::EvalAs;
using vorn::Color;
using vorn::ColorA;
using vorn::Quaternion;
using vorn::Vec2d;
using vorn::Vec3d;
using vorn::Vec4d;

namespace {

// One output type: how to evaluate it as text-free numbers, the getter type Position must be read
// through, and the result for Position (1, 2, 3) (fourth component 4 when a probe answers) and
// Distortion 5.
struct TypeCase {
  const char* type;
  const char* positionRead;  // nullptr: Position is not read
  std::function<std::vector<double>(const vorn::Function&)> eval;
  std::vector<double> expected;
};

template <class T>
std::vector<double> Flat(const T& v) {
  const auto c = vorn::Components(v);
  return {c.begin(), c.end()};
}

template <class T>
std::vector<double> EvalFlat(const vorn::Function& node) {
  return Flat(EvalAs<T>(node));
}

const TypeCase kTypes[] = {
    {"int", nullptr, EvalFlat<int>, {5}},
    {"double", nullptr, EvalFlat<double>, {5}},
    {"Vec2d", "double", EvalFlat<Vec2d>, {1, 5}},
    {"Vec3d", "Vec2d", EvalFlat<Vec3d>, {1, 2, 5}},
    {"Color", "Vec2d", EvalFlat<Color>, {1, 2, 5}},
    {"Vec4d", "Vec3d", EvalFlat<Vec4d>, {1, 2, 3, 5}},
    {"Quaternion", "Vec3d", EvalFlat<Quaternion>, {1, 2, 3, 5}},
    {"ColorA", "Color", EvalFlat<ColorA>, {1, 2, 3, 5}},
};

}  // namespace

TEST(WDistortion, OutputsFromOwnValues) {
  const auto node = qxtest::MakeNode(qx::kWDistortion);
  qxtest::Set(*node, 0, Vec3d(1, 2, 3));
  qxtest::Set(*node, 1, 5.0);
  for (const TypeCase& c : kTypes) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(c.eval(*node), c.expected);
  }
  // The text is that of the Vec3d result.
  EXPECT_EQ(EvalAs<std::string>(*node), "(1, 2, 5)");
}

// Connected parameters show the getter each output reads Position through: the probe behind it
// holds a fourth component, which no result may show, and the z reaches only the four-component
// outputs.
TEST(WDistortion, PositionReadOnceThroughTheNamedGetterThenDistortion) {
  const auto node = qxtest::MakeNode(qx::kWDistortion);
  std::vector<std::string> log;
  qxtest::Probe position("pos", {1, 2, 3, 4}, &log);
  qxtest::Probe distortion("dist", {5, 6, 7, 8}, &log);
  node->GetParam(0)->Connect(&position);
  node->GetParam(1)->Connect(&distortion);
  for (const TypeCase& c : kTypes) {
    SCOPED_TRACE(c.type);
    log.clear();
    EXPECT_EQ(c.eval(*node), c.expected);
    std::vector<std::string> reads;
    if (c.positionRead) reads.push_back(std::string("pos:") + c.positionRead);
    reads.push_back("dist:double");
    EXPECT_EQ(log, reads);
  }
  log.clear();
  EXPECT_EQ(EvalAs<std::string>(*node), "(1, 2, 5)");
  EXPECT_EQ(log, (std::vector<std::string>{"pos:Vec2d", "dist:double"}));
}

TEST(WDistortion, DefaultsGiveZero) {
  const auto node = qxtest::MakeNode(qx::kWDistortion);
  EXPECT_EQ(EvalAs<Vec4d>(*node), Vec4d(0, 0, 0, 0));
  EXPECT_EQ(EvalAs<Quaternion>(*node), Quaternion(0, 0, 0, 0));
  EXPECT_EQ(EvalAs<double>(*node), 0);
  EXPECT_EQ(EvalAs<int>(*node), 0);
}

TEST(WDistortion, IntTruncatesTowardZero) {
  const auto node = qxtest::MakeNode(qx::kWDistortion);
  struct Case {
    double distortion;
    int expected;
  };
  // Beyond the int range the truncation saturates; not-a-number gives 0.
  const Case cases[] = {{2.7, 2},
                        {-2.7, -2},
                        {0.999, 0},
                        {-0.999, 0},
                        {1e12, 2147483647},
                        {-1e12, -2147483647 - 1},
                        {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distortion);
    qxtest::Set(*node, 1, c.distortion);
    EXPECT_EQ(EvalAs<int>(*node), c.expected);
  }
}
