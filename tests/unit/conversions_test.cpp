// The conversion rules, seen from both sides that use them: a node's derived outputs and a
// parameter read in another type than its own.
#include <gtest/gtest.h>

#include <string>

#include "TestNodes.h"
#include "plugin/Node.h"
#include "vorn/Param.h"

using namespace vorn;

namespace {

// Nodes with one natural output and the scaffolding's rules for the rest.
class VecNode final : public qx::Node<VecNode, qx::kCrossProduct, qx::kVec3dRules> {
 public:
  explicit VecNode(Vec3d v) : Node({}), v(v) {}
  using Node::Eval;
  void Eval(Vec3d& out, const FunContext&) const override { out = v; }
  Vec3d v;
};

class DoubleNode final : public qx::Node<DoubleNode, qx::kCrossProduct, qx::kDoubleRules> {
 public:
  explicit DoubleNode(double d) : Node({}), d(d) {}
  using Node::Eval;
  void Eval(double& out, const FunContext&) const override { out = d; }
  double d;
};

class ColorNode final : public qx::Node<ColorNode, qx::kCrossProduct, qx::kColorRules> {
 public:
  explicit ColorNode(Color c) : Node({}), c(c) {}
  using Node::Eval;
  void Eval(Color& out, const FunContext&) const override { out = c; }
  Color c;
};

template <class T>
T Ev(const Function& f) {
  return qxtest::EvalAs<T>(f);
}

}  // namespace

TEST(DerivedOutputs, FromVec3d) {
  const VecNode n({2.7, -1, 5});
  EXPECT_EQ(Ev<int>(n), 2);
  EXPECT_EQ(Ev<double>(n), 2.7);
  EXPECT_EQ(Ev<Vec2d>(n), Vec2d(2.7, -1));
  EXPECT_EQ(Ev<Vec3d>(n), Vec3d(2.7, -1, 5));
  EXPECT_EQ(Ev<Vec4d>(n), Vec4d(2.7, -1, 5, 0));
  EXPECT_EQ(Ev<Quaternion>(n), Quaternion(2.7, -1, 5, 0));
  EXPECT_EQ(Ev<Color>(n), Color(2.7, -1, 5));  // not clamped
  EXPECT_EQ(Ev<ColorA>(n), ColorA(2.7, -1, 5, 1));
  EXPECT_EQ(Ev<std::string>(n), "(2.7, -1, 5)");
  EXPECT_EQ(Ev<int>(VecNode({-2.7, 0, 0})), -2);  // truncation, not flooring
}

TEST(DerivedOutputs, FromDouble) {
  const DoubleNode n(0.5);
  EXPECT_EQ(Ev<int>(n), 0);
  EXPECT_EQ(Ev<Vec2d>(n), Vec2d(0.5, 0.5));
  EXPECT_EQ(Ev<Vec3d>(n), Vec3d(0.5, 0.5, 0.5));
  EXPECT_EQ(Ev<Vec4d>(n), Vec4d(0.5, 0.5, 0.5, 0.5));
  EXPECT_EQ(Ev<Quaternion>(n), Quaternion(0, 0, 0, 0.5));
  EXPECT_EQ(Ev<Color>(n), Color(0.5, 0.5, 0.5));
  EXPECT_EQ(Ev<ColorA>(n), ColorA(0.5, 0.5, 0.5, 1));
  EXPECT_EQ(Ev<std::string>(n), "0.5");
  EXPECT_EQ(Ev<int>(DoubleNode(-1e300)), -2147483647 - 1);
}

TEST(DerivedOutputs, FromColor) {
  struct Case {
    Color c;
    int i;
    double d;
  };
  const Case cases[] = {
      // 254.99999999999744, not 255; 3 · 0.3333333333333 is 0.9999999999999001, not 1
      {{1, 1, 1}, 254, 3 * 0.3333333333333},
      {{0, 0, 0}, 0, 0},
      // (g + b) + r: here the order changes the last bit of the sum
      {{0.1, 0.2, 0.3},
       static_cast<int>(((0.2 + 0.3) + 0.1) * 84.99999999999915),
       ((0.2 + 0.3) + 0.1) * 0.3333333333333},
  };
  for (const Case& c : cases) {
    const ColorNode n(c.c);
    EXPECT_EQ(Ev<int>(n), c.i);
    EXPECT_EQ(Ev<double>(n), c.d);
  }
  EXPECT_NE((0.2 + 0.3) + 0.1, 0.1 + 0.2 + 0.3);  // the case above really tells the orders apart
  const ColorNode n({0.2, 0.4, 0.6});
  EXPECT_EQ(Ev<Vec2d>(n), Vec2d(0.2, 0.4));
  EXPECT_EQ(Ev<Vec3d>(n), Vec3d(0.2, 0.4, 0.6));
  EXPECT_EQ(Ev<Vec4d>(n), Vec4d(0.2, 0.4, 0.6, 0));
  EXPECT_EQ(Ev<Quaternion>(n), Quaternion(0.2, 0.4, 0.6, 0));
  EXPECT_EQ(Ev<ColorA>(n), ColorA(0.2, 0.4, 0.6, 1));
  EXPECT_EQ(Ev<std::string>(n), "(0.2, 0.4, 0.6)");
}

TEST(ParamGetters, OwnValueConvertsByTheSameTable) {
  const FunContext c;
  SParam<Vec3d> v(nullptr, {2.7, -1, 5});
  EXPECT_EQ(v.GetInt(c), 2);
  EXPECT_EQ(v.GetDouble(c), 2.7);
  EXPECT_EQ(v.GetVec2d(c), Vec2d(2.7, -1));
  EXPECT_EQ(v.GetVec4d(c), Vec4d(2.7, -1, 5, 0));
  EXPECT_EQ(v.GetColorA(c), ColorA(2.7, -1, 5, 1));

  SParam<double> d(nullptr, -2.5);
  EXPECT_EQ(d.GetInt(c), -2);
  EXPECT_EQ(d.GetVec3d(c), Vec3d(-2.5, -2.5, -2.5));
  EXPECT_EQ(d.GetColorA(c), ColorA(-2.5, -2.5, -2.5, 1));

  SParam<int> i(nullptr, 7);
  EXPECT_EQ(i.GetInt(c), 7);
  EXPECT_EQ(i.GetDouble(c), 7);
  EXPECT_EQ(i.GetVec2d(c), Vec2d(7, 7));

  SParam<Color> col(nullptr, {1, 1, 1});
  EXPECT_EQ(col.GetInt(c), 254);
  EXPECT_EQ(col.GetDouble(c), 3 * 0.3333333333333);
  EXPECT_EQ(col.GetVec3d(c), Vec3d(1, 1, 1));
  Color got;
  col.Get(got, c);
  EXPECT_EQ(got, Color(1, 1, 1));

  SParam<Vec4d> q(nullptr, {1, 2, 3, 4});
  EXPECT_EQ(q.GetDouble(c), 1);
  EXPECT_EQ(q.GetVec2d(c), Vec2d(1, 2));
  EXPECT_EQ(q.GetVec3d(c), Vec3d(1, 2, 3));
  EXPECT_EQ(q.GetColor(c), Color(1, 2, 3));
  EXPECT_EQ(q.GetColorA(c), ColorA(1, 2, 3, 4));
}

TEST(ParamGetters, ConnectedParameterEvaluatesItsSourceForTheAskedType) {
  std::vector<std::string> log;
  qxtest::Probe probe("src", {0.25, 0.5, 0.75, 1}, &log);
  SParam<Vec3d> p(nullptr, {9, 9, 9});
  p.Connect(&probe);
  const FunContext c{1, 2, 3};
  EXPECT_EQ(p.GetDouble(c), 0.25);
  EXPECT_EQ(p.GetColor(c), Color(0.25, 0.5, 0.75));
  EXPECT_EQ(p.GetVec4d(c), Vec4d(0.25, 0.5, 0.75, 1));
  EXPECT_EQ(log, (std::vector<std::string>{"src:double", "src:Color", "src:Vec4d"}));
  p.Connect(nullptr);
  EXPECT_EQ(p.GetVec3d(c), Vec3d(9, 9, 9));
}
