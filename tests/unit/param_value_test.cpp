// Getters answer the parameter's current value: every way a value changes (Set, Load, CopyFrom,
// a node's Clone) reaches every getter, connected or not in between.
#include <gtest/gtest.h>

#include <memory>

#include "TestNodes.h"
#include "plugin/NodeTable.h"
#include "vorn/Convert.h"
#include "vorn/Param.h"
#include "vorn/Stream.h"

namespace {

using namespace vorn;

// Every getter of p against the conversion table applied to v.
template <class T>
void ExpectAnswers(const Param& p, const T& v) {
  const FunContext c{4, 5, 6};
  int i;
  double d;
  Vec2d v2;
  Vec3d v3;
  Vec4d v4;
  Color col;
  ColorA ca;
  Convert(v, i);
  Convert(v, d);
  Convert(v, v2);
  Convert(v, v3);
  Convert(v, v4);
  Convert(v, col);
  Convert(v, ca);
  EXPECT_EQ(p.GetInt(c), i);
  EXPECT_EQ(p.GetDouble(c), d);
  EXPECT_EQ(p.GetVec2d(c), v2);
  EXPECT_EQ(p.GetVec3d(c), v3);
  EXPECT_EQ(p.GetVec4d(c), v4);
  EXPECT_EQ(p.GetColor(c), col);
  EXPECT_EQ(p.GetColorA(c), ca);
}

// For each type: a default, a second value set, a third loaded, a fourth copied in.
template <class T>
void ValueChanges(const T (&v)[4]) {
  SParam<T> p(nullptr, v[0]);
  ExpectAnswers(p, v[0]);

  p.Set(v[1]);
  ExpectAnswers(p, v[1]);

  VornOutputStream out;
  out.Write(v[2]);
  VornInputStream in(out.Bytes());
  ASSERT_TRUE(p.Load(in));
  ExpectAnswers(p, v[2]);

  // A failed load keeps the value, and what the getters answer.
  VornInputStream empty(nullptr, 0);
  EXPECT_FALSE(p.Load(empty));
  ExpectAnswers(p, v[2]);

  SParam<T> q(nullptr, v[3]);
  ASSERT_TRUE(p.CopyFrom(q));
  ExpectAnswers(p, v[3]);

  // Set while connected: the source answers; disconnected, the value set meanwhile.
  qxtest::Probe probe("src", {0.5, 0.25, 0.125, 2});
  p.Connect(&probe);
  p.Set(v[0]);
  EXPECT_EQ(p.GetVec4d(FunContext{}), Vec4d(0.5, 0.25, 0.125, 2));
  p.Connect(nullptr);
  ExpectAnswers(p, v[0]);
}

TEST(ParamValue, EveryChangeReachesEveryGetter) {
  {
    SCOPED_TRACE("int");
    const int v[4] = {3, -7, 2147483647, 0};
    ValueChanges(v);
  }
  {
    SCOPED_TRACE("double");
    const double v[4] = {0.1, -2.7, 1e300, -0.0};
    ValueChanges(v);
  }
  {
    SCOPED_TRACE("Vec3d");
    const Vec3d v[4] = {{1, 2, 3}, {-2.7, 0.5, 9}, {1e-300, -4, 0}, {6, 6, -6}};
    ValueChanges(v);
  }
  {
    SCOPED_TRACE("Vec4d");
    const Vec4d v[4] = {{1, 2, 3, 4}, {-1, -2, -3, -4}, {0.5, 0, 0, 7}, {9, 8, 7, 6}};
    ValueChanges(v);
  }
  {
    SCOPED_TRACE("Color");
    const Color v[4] = {{1, 1, 1}, {0.2, 0.4, 0.6}, {0, 0, 0}, {-1, 2, 0.5}};
    ValueChanges(v);
  }
}

// A copied node's parameters answer the copied values, not their own defaults.
TEST(ParamValue, CloneAnswersTheCopiedValues) {
  const qxtest::Made node = qxtest::MakeNode(qx::kTwister);
  qxtest::Set(*node, 0, Vec3d{1, 2, 3});
  qxtest::Set(*node, 3, 42.5);
  const std::unique_ptr<Function> copy(node->Clone(0, 0));
  ASSERT_NE(copy, nullptr);
  ExpectAnswers(*copy->GetParam(0), Vec3d{1, 2, 3});
  ExpectAnswers(*copy->GetParam(3), 42.5);
}

}  // namespace
