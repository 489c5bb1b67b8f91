// A host's own node on the scaffolding alone: this executable links the scaffolding and the
// framework, not the module's nodes, and the node's identity comes from its class.
#include <gtest/gtest.h>

#include <memory>

#include "scaffold/BasicNode.h"
#include "vorn/CurveHolder.h"
#include "vorn/Gradient.h"

namespace {

using vorn::FunContext;
using vorn::ParamType;
using vorn::Vec3d;

// Position in this list is the parameter's index: Eval reads P(0) and P(1), and the tests reach
// the same entries through GetParam, so inserting an entry before the end shifts the ones after
// it.
constexpr qx::ParamSpec kParams[] = {
    {"Input", ParamType::Vec3d, {1, 2, 3}, 1},
    {"Factor", ParamType::Double, {0.5}, 1, vorn::kWidgetUnset, true, -4, 4},
    {"Enabled", ParamType::Int, {1}, 0, 3},
};
constexpr qx::CurveSpec kCurves[] = {{1, "Shape", true, -1, 1}};
constexpr const char* kGradients[] = {"Colours"};

// The length of its input, scaled: a double node whose other outputs come by the double rules.
class FHostScale final : public qx::BasicNode<FHostScale, qx::kDoubleRules> {
 public:
  static std::uint32_t TypeId() { return 0x51480101; }
  static std::string NodeName() { return "Host scale"; }
  static std::string NodeCategory() { return "Host"; }

  FHostScale()
      : BasicNode(
            {.params = kParams, .curves = kCurves, .gradients = kGradients, .usageFlags = 4}) {}
  using BasicNode::Eval;
  // With both defaults in place, the length of (1, 2, 3), about 3.742, is halved to about 1.871.
  void Eval(double& out, const FunContext& ctx) const override {
    out = P(0).GetVec3d(ctx).Length() * P(1).GetDouble(ctx);
  }
};

TEST(HostNode, TakesItsIdentityFromItsClassAndItsMembersFromItsLists) {
  FHostScale n;
  EXPECT_EQ(n.ObjectType(), 0x51480101u);
  EXPECT_EQ(n.ObjectSubType(), 0u);
  EXPECT_EQ(n.TypeName(), "Host scale");
  EXPECT_EQ(n.Name(), "Host scale");
  EXPECT_EQ(n.Category(), "Host");
  EXPECT_EQ(n.IsValidEvaluator(), 1);
  EXPECT_EQ(n.UsageFlags(), 4u);

  // ASSERT rather than EXPECT, because a wrong count must stop the test before the lines below
  // dereference what GetParam returns.
  ASSERT_EQ(n.NumParams(), 3);
  EXPECT_EQ(n.GetParam(0)->Name(), "Input");
  EXPECT_EQ(n.GetParam(0)->Type(), ParamType::Vec3d);
  EXPECT_EQ(n.GetParam(2)->widgetKind, 3);
  EXPECT_EQ(n.GetParam(2)->pluggable, 0);
  double low = 0, high = 0;
  // The downcast is unchecked, so it holds only while index 1 is declared as ParamType::Double in
  // kParams.
  static_cast<const vorn::SParam<double>&>(*n.GetParam(1)).GetRange(low, high);
  EXPECT_EQ(low, -4);
  EXPECT_EQ(high, 4);
  ASSERT_EQ(n.NumCurves(), 1);
  EXPECT_EQ(n.GetCurve(0)->Caption(), "Shape");
  EXPECT_EQ(n.GetCurve(0)->InputLow(), -1);
  ASSERT_EQ(n.NumGradients(), 1);
  EXPECT_EQ(n.GetGradient(0)->Caption(), "Colours");
}

TEST(HostNode, DerivesTheOtherOutputsAndClones) {
  FHostScale n;
  // Only Input changes; Factor keeps its default 0.5, so the expected value rests on that entry of
  // kParams.
  ASSERT_TRUE(vorn::SetValue(*n.GetParam(0), Vec3d{3, 4, 0}));
  const double d = 2.5;  // |(3, 4, 0)| · 0.5
  double out = 0;
  n.Eval(out, FunContext{});
  // Exact comparison works because 3, 4, 5, 0.5 and 2.5 are all exact in binary.
  EXPECT_EQ(out, d);
  Vec3d v;
  n.Eval(v, FunContext{});
  EXPECT_EQ(v, Vec3d(d, d, d));
  int i = 0;
  n.Eval(i, FunContext{});
  // The int output drops the fraction of 2.5.
  EXPECT_EQ(i, 2);

  // Renaming before cloning tells a true copy from a fresh object, which would be called "Host
  // scale".
  n.SetName("mine");
  std::unique_ptr<vorn::Function> copy(n.Clone(0, 0));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(dynamic_cast<FHostScale*>(copy.get()), nullptr);
  EXPECT_EQ(copy->Name(), "mine");
  copy->Eval(out, FunContext{});
  EXPECT_EQ(out, d);
}

}  // namespace
