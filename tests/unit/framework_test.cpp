// The host framework's own behaviour: curves, gradients, streams, storage and copying of nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "TestNodes.h"
#include "plugin/NodeTable.h"
#include "vorn/Converter.h"
#include "vorn/CurveHolder.h"
#include "vorn/Function.h"
#include "vorn/Gradient.h"
#include "vorn/Param.h"
#include "vorn/Stream.h"

using namespace vorn;

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(Curve, NewCurveIsTheIdentityOverItsInputRange) {
  CurveHolder c(1, "W");
  EXPECT_EQ(c.Caption(), "W");
  for (double x : {-3.0, 0.0, 0.3, 1.0, 7.5}) EXPECT_EQ(c.EvalGrey(x), x);
  c.SetInputRange(0.5, 1);
  EXPECT_EQ(c.Points(0), (std::vector<CurvePoint>{{0.5, 0.5}, {1, 1}}));
  // Exactly the input, also far outside the range, where interpolation would round.
  for (double x : {0.1, 0.5, 0.7777777777777777, 1.0, 1e6, -kInf}) EXPECT_EQ(c.EvalGrey(x), x);
  EXPECT_TRUE(std::isnan(c.EvalGrey(kNaN)));
}

TEST(Curve, PiecewiseLinearWithLinearExtension) {
  CurveHolder c(3, "Curve");
  ASSERT_TRUE(c.SetPoints(1, {{0, 0}, {0.5, 1}, {1, 0}}));
  struct Case {
    double x, y;
  };
  const Case cases[] = {{0.25, 0.5}, {0.5, 1}, {0.75, 0.5}, {1, 0}, {2, -2}, {-1, -2}};
  for (const Case& k : cases) EXPECT_EQ(c.EvalGreen(k.x), k.y) << k.x;
  EXPECT_EQ(c.EvalRed(0.3), 0.3);  // channels are independent
  EXPECT_EQ(c.EvalBlue(0.3), 0.3);

  ASSERT_TRUE(c.SetPoints(2, {{0, 0.25}}));  // a single point is a constant
  EXPECT_EQ(c.EvalBlue(-kInf), 0.25);
  ASSERT_TRUE(c.SetPoints(2, {{0, 0.25}, {1, 0.25}}));  // flat stays finite at infinity
  EXPECT_EQ(c.EvalBlue(kInf), 0.25);
}

TEST(Curve, RefusesBadPoints) {
  CurveHolder c(1, "W");
  const std::vector<std::vector<CurvePoint>> bad = {
      {}, {{1, 0}, {0, 1}}, {{0, 0}, {0, 1}}, {{0, kNaN}}, {{kInf, 0}}};
  for (const auto& pts : bad) EXPECT_FALSE(c.SetPoints(0, pts));
  EXPECT_FALSE(c.SetPoints(1, {{0, 0}}));  // no such channel
  EXPECT_EQ(c.EvalGrey(0.4), 0.4);         // unchanged
}

TEST(GradientTest, LinearBetweenStopsHeldOutside) {
  Gradient g("X color");
  Color out;
  g.GetColour(0.25, out);
  EXPECT_EQ(out, Color(0.25, 0.25, 0.25));  // black at 0 to white at 1
  ASSERT_TRUE(g.SetStops({{0, 1, 0, 0}, {0.5, 0, 1, 0}, {1, 0, 0, 1}}));
  struct Case {
    double t;
    Color c;
  };
  const Case cases[] = {{-1, {1, 0, 0}},   {0, {1, 0, 0}},        {0.25, {0.5, 0.5, 0}},
                        {0.5, {0, 1, 0}},  {0.75, {0, 0.5, 0.5}}, {1, {0, 0, 1}},
                        {kInf, {0, 0, 1}}, {-kInf, {1, 0, 0}}};
  for (const Case& k : cases) {
    g.GetColour(k.t, out);
    EXPECT_EQ(out, k.c) << k.t;
  }
  g.GetColour(kNaN, out);
  EXPECT_TRUE(std::isnan(out.red) && std::isnan(out.green) && std::isnan(out.blue));
  EXPECT_FALSE(g.SetStops({}));
  EXPECT_FALSE(g.SetStops({{0.5, 0, 0, 0}, {0.5, 1, 1, 1}}));
  EXPECT_FALSE(g.SetStops({{0, kNaN, 0, 0}}));
}

TEST(Streams, RoundTripAndFailures) {
  VornOutputStream out;
  out.Write(std::int32_t{-7});
  out.Write(std::uint32_t{0x92512342});
  out.Write(-0.0);
  out.Write(std::string("hex"));
  out.Write(Vec3d(1, 2, 3));
  out.Write(Vec4d(1, 2, 3, 4));
  out.Write(Color(0.1, 0.2, kNaN));
  VornInputStream in(out.Bytes());
  std::int32_t i = 0;
  std::uint32_t u = 0;
  double d = 1;
  std::string s;
  Vec3d v;
  Vec4d w;
  Color c;
  ASSERT_TRUE(in.Read(i) && in.Read(u) && in.Read(d) && in.Read(s) && in.Read(v) && in.Read(w) &&
              in.Read(c));
  EXPECT_EQ(i, -7);
  EXPECT_EQ(u, 0x92512342u);
  EXPECT_TRUE(std::signbit(d));
  EXPECT_EQ(s, "hex");
  EXPECT_EQ(v, Vec3d(1, 2, 3));
  EXPECT_EQ(w, Vec4d(1, 2, 3, 4));
  EXPECT_TRUE(std::isnan(c.blue));
  EXPECT_TRUE(in.AtEnd());
  EXPECT_FALSE(in.Read(d));  // past the end
  EXPECT_FALSE(in.Ok());

  // A wrong tag fails, sticks, and leaves the output untouched.
  VornInputStream wrong(out.Bytes());
  d = 5;
  EXPECT_FALSE(wrong.Read(d));
  EXPECT_EQ(d, 5);
  EXPECT_FALSE(wrong.Read(i));  // the failure sticks

  // A text whose length runs past the end fails without allocating that much.
  VornOutputStream text;
  text.Write(std::string("abc"));
  std::vector<std::uint8_t> bytes = text.Bytes();
  bytes[1] = 0xff;
  bytes[4] = 0x7f;
  VornInputStream huge(bytes);
  EXPECT_FALSE(huge.Read(s));
}

namespace {

std::vector<std::uint8_t> Saved(const Function& f) {
  VornOutputStream out;
  f.Save(out);
  return out.Bytes();
}

}  // namespace

TEST(Storage, SaveLoadRoundTripKeepsValuesCurvesAndGradients) {
  auto a = qxtest::MakeNode(qx::kHexLattice);
  qxtest::Set<Vec3d>(*a, 0, {1.5, -0.0, kNaN});
  qxtest::Set<int>(*a, 1, -4);
  ASSERT_TRUE(a->GetCurve(1)->SetPoints(0, {{0, 1}, {0.7, 0.2}, {1, 3}}));
  auto b = qxtest::MakeNode(qx::kHexLattice);
  VornInputStream in(Saved(*a));
  ASSERT_TRUE(b->Load(in));
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(Saved(*b), Saved(*a));  // bit for bit, NaN and signed zero included
  EXPECT_EQ(b->GetCurve(1)->Points(0), a->GetCurve(1)->Points(0));

  auto g = qxtest::MakeNode(qx::kVectorToColor);
  ASSERT_TRUE(g->GetGradient(2)->SetStops({{0, 1, 0, 0}, {2, 0, 1, 1}}));
  auto h = qxtest::MakeNode(qx::kVectorToColor);
  VornInputStream gin(Saved(*g));
  ASSERT_TRUE(h->Load(gin));
  EXPECT_EQ(h->GetGradient(2)->Stops(), g->GetGradient(2)->Stops());
}

// A host that writes the parameter values of another layout itself leaves the rest to the node:
// that rest must be exactly the tail of Save.
TEST(Storage, CurvesAndGradientsAreTheTailOfSave) {
  auto curves = qxtest::MakeNode(qx::kHexLattice);
  ASSERT_TRUE(curves->GetCurve(1)->SetPoints(0, {{0, 1}, {0.7, 0.2}, {1, 3}}));
  auto gradients = qxtest::MakeNode(qx::kVectorToColor);
  ASSERT_TRUE(gradients->GetGradient(2)->SetStops({{0, 1, 0, 0}, {2, 0, 1, 1}}));
  for (const Function* f : {curves.node.get(), gradients.node.get()}) {
    VornOutputStream tail;
    f->SaveCurvesAndGradients(tail);
    const auto whole = Saved(*f);
    ASSERT_GT(whole.size(), tail.Bytes().size());
    EXPECT_TRUE(std::equal(tail.Bytes().begin(), tail.Bytes().end(),
                           whole.end() - static_cast<std::ptrdiff_t>(tail.Bytes().size())))
        << f->TypeName();
    // Header and parameters before it: type id, version, count, then the values.
    VornOutputStream head;
    head.Write(f->ObjectType());
    head.Write(static_cast<std::int32_t>(f->ParamVersion()));
    head.Write(static_cast<std::int32_t>(f->NumParams()));
    for (int i = 0; i < f->NumParams(); ++i) f->GetParam(i)->Save(head);
    EXPECT_EQ(head.Bytes().size() + tail.Bytes().size(), whole.size()) << f->TypeName();
  }
}

TEST(Storage, LoadRefusesAnotherTypeAndEveryTruncation) {
  auto a = qxtest::MakeNode(qx::kTwister);
  const auto bytes = Saved(*a);
  auto other = qxtest::MakeNode(qx::kCrossProduct);
  VornInputStream in(bytes);
  EXPECT_FALSE(other->Load(in));
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    auto b = qxtest::MakeNode(qx::kTwister);
    VornInputStream cut(bytes.data(), n);
    EXPECT_FALSE(b->Load(cut)) << n;
  }
}

TEST(Storage, OtherLayoutVersionGoesThroughTheLayoutOperations) {
  // A node with the default operations reads nothing for version 1 and refuses others; the
  // lattice node refuses every older layout.
  for (int index : {qx::kCrossProduct, qx::kHexLattice}) {
    auto a = qxtest::MakeNode(index);
    VornOutputStream out;
    out.Write(a->ObjectType());
    out.Write(std::int32_t{7});
    out.Write(std::int32_t{0});
    VornInputStream in(out.Bytes());
    EXPECT_FALSE(a->Load(in)) << index;
  }
}

TEST(Clone, CopiesEverythingConnectionsIncluded) {
  auto a = qxtest::MakeNode(qx::kCrossProduct);
  qxtest::Probe probe("p", {0, 0, 2, 0});
  a->GetParam(0)->Connect(&probe);
  qxtest::Set<Vec3d>(*a, 1, {1, 0, 0});
  a->SetName("mine");
  std::unique_ptr<Function> b(a->Clone(0, 0));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Name(), "mine");
  EXPECT_EQ(b->GetParam(0)->Source(), &probe);
  EXPECT_EQ(qxtest::EvalAs<Vec3d>(*b), qxtest::EvalAs<Vec3d>(*a));
  EXPECT_EQ(qxtest::EvalAs<Vec3d>(*b), Vec3d(0, 2, 0));
  qxtest::Set<Vec3d>(*a, 1, {0, 1, 0});  // the copy is independent
  EXPECT_EQ(qxtest::EvalAs<Vec3d>(*b), Vec3d(0, 2, 0));

  auto c = qxtest::MakeNode(qx::kVectorToColor);
  ASSERT_TRUE(c->GetGradient(0)->SetStops({{0, 0.5, 0.5, 0.5}}));
  std::unique_ptr<Function> d(c->Clone(0, 0));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->GetGradient(0)->Stops(), c->GetGradient(0)->Stops());
}

TEST(Clone, NeedsNoFactory) {
  // Every node type: with its factory destroyed and none other alive, the copy is made from the
  // node alone and answers as the original does.
  for (int index = 0; index < qx::kNumNodes; ++index) {
    SCOPED_TRACE(index);
    auto a = qxtest::MakeNode(index);
    qxtest::Probe probe("p", {0.25, -0.5, 0.75, 1});
    for (int i = 0; i < a->NumParams(); ++i) a->GetParam(i)->Connect(&probe);
    a.factory.reset();
    std::unique_ptr<Function> b(a->Clone(0, 0));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->ObjectType(), a->ObjectType());
    EXPECT_EQ(b->TypeName(), a->TypeName());
    const FunContext at{0.3, -0.2, 0.9};
    // Compared as text, so that a not-a-number result compares equal to itself.
    const auto text = [&](const Function& f) {
      std::string v, c;
      Converter::convert(qxtest::EvalAs<Vec3d>(f, at), v);
      Converter::convert(qxtest::EvalAs<Color>(f, at), c);
      return v + c + qxtest::EvalAs<std::string>(f, at);
    };
    EXPECT_EQ(text(*b), text(*a));
  }
}
