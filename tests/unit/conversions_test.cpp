// The conversion rules, seen from both sides that use them: a node's derived outputs and a
// parameter read in another type than its own.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "TestNodes.h"
#include "plugin/Node.h"
#include "vorn/EvalCache.h"
#include "vorn/Param.h"
#include "vorn/ValueSource.h"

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

namespace {

// A sample position as the host's is made, counting the calls of its Eval.
class CountedSamplePosition final : public ValueSource<CountedSamplePosition, Vec3d> {
 public:
  CountedSamplePosition() { SetAnswersPosition(); }
  std::uint32_t ObjectType() const override { return 0xFFFF0020; }
  std::uint32_t ObjectSubType() const override { return 0; }
  std::string TypeName() const override { return "Counted sample position"; }
  std::string Category() const override { return "test"; }
  Vec3d Value(const FunContext& c) const {
    ++calls;
    return {c.x, c.y, c.z};
  }
  mutable int calls = 0;
};

template <class T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The getter of each type, and what the position node itself answers for that type.
template <class T>
void ExpectReadFromTheContext(const Param& p, const CountedSamplePosition& position,
                              const FunContext& c, T (Param::*get)(const FunContext&) const) {
  const int before = position.calls;
  const T got = (p.*get)(c);
  EXPECT_EQ(position.calls, before) << "the node was called";
  T want{};
  position.Eval(want, c);
  EXPECT_TRUE(SameBits(got, want));
}

}  // namespace

// A parameter connected to a node that answers the sample position converts the context's
// position itself, bit for bit what the node answers, with or without a cache, in every type.
TEST(ParamGetters, AConnectedSamplePositionIsReadFromTheContext) {
  CountedSamplePosition position;
  ASSERT_TRUE(position.AnswersPosition());
  EXPECT_FALSE(VecNode({1, 2, 3}).AnswersPosition());
  // Read through both operands: the plan keeps the position, and the getter still reads the
  // context.
  const qxtest::Made cross = qxtest::MakeNode(qx::kCrossProduct);
  cross->GetParam(0)->Connect(&position);
  cross->GetParam(1)->Connect(&position);
  const Param& p = *cross->GetParam(0);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const CachePlan plan = CachePlan::ForGraph(*cross);
  ASSERT_EQ(plan.Size(), 1);
  EvalCache cache(plan);
  for (const Vec3d& at : {Vec3d{1.5, -2.25, 1e300}, Vec3d{-0.0, 0.0, -3e9}, Vec3d{nan, inf, -inf},
                          Vec3d{2147483648.0, -0.5, 7}}) {
    for (EvalCache* withCache : {static_cast<EvalCache*>(nullptr), &cache}) {
      SCOPED_TRACE(withCache ? "with a cache" : "without a cache");
      const FunContext c{at.x, at.y, at.z, withCache};
      ExpectReadFromTheContext(p, position, c, &Param::GetInt);
      ExpectReadFromTheContext(p, position, c, &Param::GetDouble);
      ExpectReadFromTheContext(p, position, c, &Param::GetVec2d);
      ExpectReadFromTheContext(p, position, c, &Param::GetVec3d);
      ExpectReadFromTheContext(p, position, c, &Param::GetVec4d);
      ExpectReadFromTheContext(p, position, c, &Param::GetColor);
      ExpectReadFromTheContext(p, position, c, &Param::GetColorA);
    }
  }
}
