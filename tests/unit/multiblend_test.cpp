// Multi Blend: the weighted choice in every output type, which colours it reads, and loading of
// its older parameter layout from the host's streams.
#include "nodes/MultiBlend.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "TestNodes.h"
#include "plugin/NodeTable.h"
#include "vorn/Converter.h"
#include "vorn/Stream.h"

using namespace vorn;
using qxtest::EvalAs;

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kLinear = 1;
constexpr int W(int k) { return 2 + 2 * k; }
constexpr int Col(int k) { return 3 + 2 * k; }

const Color kRed{1, 0, 0}, kBlue{0, 0, 1};

// A node with pair 0 and pair 1 set, the other pairs at their defaults.
qxtest::Made TwoPairs(double smoothness, int linear, double w0, Color c0, double w1, Color c1) {
  auto n = qxtest::MakeNode(qx::kMultiBlend);
  qxtest::Set(*n, 0, smoothness);
  qxtest::Set(*n, kLinear, linear);
  qxtest::Set(*n, W(0), w0);
  qxtest::Set(*n, Col(0), c0);
  qxtest::Set(*n, W(1), w1);
  qxtest::Set(*n, Col(1), c1);
  return n;
}

// A node whose eight Color parameters are connected to counting probes with distinct values.
struct Probed {
  qxtest::Made node = qxtest::MakeNode(qx::kMultiBlend);
  std::vector<std::string> log;
  std::vector<std::unique_ptr<qxtest::Probe>> probes;
  std::array<Vec4d, 8> values;

  Probed() {
    for (int k = 0; k < 8; ++k) {
      values[k] = {k + 1.0, -2.0 * k, 0.25 * k, 8.0 - k};
      probes.push_back(std::make_unique<qxtest::Probe>("c" + std::to_string(k), values[k], &log));
      node->GetParam(Col(k))->Connect(probes.back().get());
    }
  }
  void SetWeights(const std::array<double, 8>& w) {
    for (int k = 0; k < 8; ++k) qxtest::Set(*node, W(k), w[k]);
  }
  std::array<int, 8> Counts() const {
    std::array<int, 8> c{};
    for (int k = 0; k < 8; ++k) c[k] = probes[k]->Count();
    return c;
  }
  // The blend of pairs that all count fully, the first one leading: their plain average, summed
  // in order.
  Color Mean(const std::vector<int>& pairs) const {
    auto colour = [&](int k) { return Color{values[k].x, values[k].y, values[k].z}; };
    Color acc = colour(pairs[0]);
    for (std::size_t i = 1; i < pairs.size(); ++i) acc += colour(pairs[i]) * 1.0;
    return acc * (1.0 / static_cast<double>(pairs.size()));
  }
};
}  // namespace

TEST(MultiBlend, DefaultsAverageAllEightColours) {
  auto n = qxtest::MakeNode(qx::kMultiBlend);
  EXPECT_EQ(EvalAs<Color>(*n), Color(0, 0, 0));
  for (int k = 0; k < 8; ++k) qxtest::Set(*n, Col(k), Color(k, 1, -2.0 * k));
  EXPECT_EQ(EvalAs<Color>(*n), Color(3.5, 1, -7));
}

// Pair 0 = (1 → red), pair 1 = (7/8 → blue). The expected values are formed as the blend forms
// them: accumulator times 1 / total.
TEST(MultiBlend, SmoothnessAndFalloff) {
  struct Case {
    const char* what;
    double smoothness;
    int linear;
    Color want;
    Color near;  // the same as fractions, to a rounding
    int blueReads;
  };
  const double smooth = 27.0 / 32;  // (3 − 2t)·t·t at t = 3/4
  const Case cases[] = {
      {"linear", 0.5, 1, {1 * (1 / 1.75), 0, 0.75 * (1 / 1.75)}, {4.0 / 7, 0, 3.0 / 7}, 1},
      {"smoothstep",
       0.5,
       0,
       {1 * (1 / (1 + smooth)), 0, smooth * (1 / (1 + smooth))},
       {32.0 / 59, 0, 27.0 / 59},
       1},
      {"any nonzero Linear is linear",
       0.5,
       -3,
       {1 * (1 / 1.75), 0, 0.75 * (1 / 1.75)},
       {4.0 / 7, 0, 3.0 / 7},
       1},
      // e = −1 exactly: a pair a full Smoothness below the maximum is left out, unread.
      {"edge of the band, linear", 0.125, 1, kRed, kRed, 0},
      {"edge of the band, smoothstep", 0.125, 0, kRed, kRed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto n = TwoPairs(c.smoothness, c.linear, 1, kRed, 7.0 / 8, kBlue);
    const Color got = EvalAs<Color>(*n);
    EXPECT_EQ(got, c.want);
    EXPECT_NEAR(got.red, c.near.red, 1e-15);
    EXPECT_NEAR(got.blue, c.near.blue, 1e-15);

    qxtest::Probe red("red", {1, 0, 0, 0}), blue("blue", {0, 0, 1, 0});
    n->GetParam(Col(0))->Connect(&red);
    n->GetParam(Col(1))->Connect(&blue);
    EXPECT_EQ(EvalAs<Color>(*n), c.want);
    EXPECT_EQ(red.Count(), 1);
    EXPECT_EQ(blue.Count(), c.blueReads);
  }
}

// Pairs 2 and 5 tie for the largest weight.
TEST(MultiBlend, HardChoiceAndTies) {
  struct Case {
    double smoothness;
    std::vector<int> blended;
  };
  const Case cases[] = {
      {0, {2}},
      {1e-20, {2}},
      {-0.5, {2}},
      {kNaN, {2}},
      {-kInf, {2}},
      {std::nextafter(1e-20, 1.0), {2, 5}},
      {0.1, {2, 5}},
      {kInf, {2, 0, 1, 3, 4, 5, 6, 7}},  // r = 0: every pair has e = 0 and counts fully
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smoothness);
    Probed p;
    p.SetWeights({-5, -5, 3, -5, -5, 3, -5, -5});
    qxtest::Set(*p.node, 0, c.smoothness);
    const Color got = EvalAs<Color>(*p.node);
    EXPECT_EQ(got, p.Mean(c.blended));
    std::array<int, 8> reads{};
    for (int k : c.blended) reads[k] = 1;
    EXPECT_EQ(p.Counts(), reads) << "only the leader and contributors are read";
  }
}

// Which pairs lead and contribute for extreme weights, and that no other colour is read.
TEST(MultiBlend, ExtremeWeights) {
  struct Case {
    const char* what;
    std::array<double, 8> w;
    std::vector<int> blended;  // the leader first
  };
  const double L = -1e50;
  const Case cases[] = {
      {"defaults", {-1e4, -1e4, -1e4, -1e4, -1e4, -1e4, -1e4, -1e4}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"all below -1e50", {-1e60, -1e60, -1e60, -1e60, -1e60, -1e60, -1e60, -1e60}, {0}},
      {"all exactly -1e50", {L, L, L, L, L, L, L, L}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"+inf leads, the first of several", {0, 0, kInf, 0, 0, kInf, 0, 0}, {2}},
      {"all -inf", {-kInf, -kInf, -kInf, -kInf, -kInf, -kInf, -kInf, -kInf}, {0}},
      {"-inf never leads nor contributes", {-kInf, 1, 1, -kInf, -1e4, -1e4, -1e4, -1e4}, {1, 2}},
      {"not-a-number never leads nor contributes",
       {kNaN, 0, 0, 0, 0, -1e4, -1e4, kNaN},
       {1, 2, 3, 4}},
      {"all not-a-number", {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}, {0}},
      {"last pair leads alone", {-1e4, -1e4, -1e4, -1e4, -1e4, -1e4, -1e4, 7}, {7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Probed p;
    p.SetWeights(c.w);
    EXPECT_EQ(EvalAs<Color>(*p.node), p.Mean(c.blended));
    std::array<int, 8> reads{};
    for (int k : c.blended) reads[k] = 1;
    EXPECT_EQ(p.Counts(), reads);
  }
}

// Pair 0 leads (value (1, 2, 3, 4)), pair 1 contributes with ω = 3/4 (value (5, 6, 7, 8)); every
// output type reads both colours once, with its own getter.
TEST(MultiBlend, EveryOutputTypeBlendsWhatItsGetterFetches) {
  std::vector<std::string> log;
  qxtest::Probe c0("c0", {1, 2, 3, 4}, &log), c1("c1", {5, 6, 7, 8}, &log);
  auto n = TwoPairs(0.5, 1, 1, {}, 7.0 / 8, {});
  n->GetParam(Col(0))->Connect(&c0);
  n->GetParam(Col(1))->Connect(&c1);
  const double k = 1 / 1.75;
  auto mix = [k](double a, double b) { return (a + b * 0.75) * k; };
  auto reads = [&log](const std::string& type) {
    const std::vector<std::string> want{"c0:" + type, "c1:" + type};
    EXPECT_EQ(log, want) << type;
    log.clear();
  };

  EXPECT_EQ(EvalAs<double>(*n), mix(1, 5));
  reads("double");
  EXPECT_EQ(EvalAs<int>(*n), 2);  // 2.714… truncated
  reads("double");
  std::string text;
  Converter::convert(mix(1, 5), text);
  EXPECT_EQ(EvalAs<std::string>(*n), text);
  reads("double");
  EXPECT_EQ(EvalAs<Vec2d>(*n), Vec2d(mix(1, 5), mix(2, 6)));
  reads("Vec2d");
  EXPECT_EQ(EvalAs<Vec3d>(*n), Vec3d(mix(1, 5), mix(2, 6), mix(3, 7)));
  reads("Vec3d");
  EXPECT_EQ(EvalAs<Vec4d>(*n), Vec4d(mix(1, 5), mix(2, 6), mix(3, 7), mix(4, 8)));
  reads("Vec4d");
  EXPECT_EQ(EvalAs<Color>(*n), Color(mix(1, 5), mix(2, 6), mix(3, 7)));
  reads("Color");
  EXPECT_EQ(EvalAs<ColorA>(*n), ColorA(mix(1, 5), mix(2, 6), mix(3, 7), mix(4, 8)));
  reads("ColorA");
  // The Color blend with a fourth component 0 (the probe's colour drops its w).
  EXPECT_EQ(EvalAs<Quaternion>(*n), Quaternion(mix(1, 5), mix(2, 6), mix(3, 7), 0));
  reads("Color");
}

TEST(MultiBlend, EveryOutputTypeReadsOnlyTheLeaderUnderAHardChoice) {
  Probed p;
  p.SetWeights({0, 0, 0, 9, 0, 0, 0, 0});
  qxtest::Set(*p.node, 0, 0.0);
  const Vec4d v = p.values[3];
  EXPECT_EQ(EvalAs<double>(*p.node), v.x);
  EXPECT_EQ(EvalAs<int>(*p.node), 4);
  EXPECT_EQ(EvalAs<std::string>(*p.node), "4");
  EXPECT_EQ(EvalAs<Vec2d>(*p.node), Vec2d(v.x, v.y));
  EXPECT_EQ(EvalAs<Vec3d>(*p.node), Vec3d(v.x, v.y, v.z));
  EXPECT_EQ(EvalAs<Vec4d>(*p.node), v);
  EXPECT_EQ(EvalAs<Color>(*p.node), Color(v.x, v.y, v.z));
  EXPECT_EQ(EvalAs<ColorA>(*p.node), ColorA(v.x, v.y, v.z, v.w));
  EXPECT_EQ(EvalAs<Quaternion>(*p.node), Quaternion(v.x, v.y, v.z, 0));
  EXPECT_EQ(p.Counts(), (std::array<int, 8>{0, 0, 0, 9, 0, 0, 0, 0}));
}

TEST(MultiBlend, IntTruncatesAndStringIsTheDoubleBlend) {
  struct Case {
    double value;
    int i;
    const char* text;
  };
  const Case cases[] = {
      {2.7, 2, "2.7"}, {-2.7, -2, "-2.7"}, {0.5, 0, "0.5"}, {1e300, 2147483647, "1e+300"}};
  for (const Case& c : cases) {
    auto n = qxtest::MakeNode(qx::kMultiBlend);
    qxtest::Probe v("v", {c.value, 0, 0, 0});
    n->GetParam(Col(0))->Connect(&v);
    qxtest::Set(*n, W(0), 1.0);  // pair 0 leads alone
    EXPECT_EQ(EvalAs<int>(*n), c.i) << c.value;
    std::string want;
    Converter::convert(c.value, want);
    EXPECT_EQ(EvalAs<std::string>(*n), want);
  }
  // Unconnected colours are read as doubles too: the text is of a number, not of a colour.
  auto n = qxtest::MakeNode(qx::kMultiBlend);
  for (int k = 0; k < 8; ++k) qxtest::Set(*n, Col(k), Color(0.5, 1, 2));
  std::string want;
  Converter::convert(EvalAs<double>(*n), want);
  EXPECT_EQ(EvalAs<std::string>(*n), want);
  EXPECT_EQ(EvalAs<double>(*n), ((1 + 2) + 0.5) * 0.3333333333333);
}

TEST(MultiBlend, ReadsLinearWeightsSmoothnessThenTheColoursThatCount) {
  auto n = qxtest::MakeNode(qx::kMultiBlend);
  const double w[8] = {0, 5, 0, 4.95, 0, 0, 0, 0};  // pair 1 leads, pair 3 contributes
  for (int k = 0; k < 8; ++k) qxtest::Set(*n, W(k), w[k]);
  std::vector<std::string> log;
  auto probes = qxtest::ProbeAllParams(*n, &log);
  EvalAs<Color>(*n);
  const std::vector<std::string> want{"1:int",     "2:double",  "4:double",  "6:double",
                                      "8:double",  "10:double", "12:double", "14:double",
                                      "16:double", "0:double",  "5:Color",   "9:Color"};
  EXPECT_EQ(log, want);
}

// ---- Older layout ----

namespace {
constexpr std::uint32_t kMultiBlendType = 0x92512350;

// The stored form Function::Save writes, for layout 1: type, version, count, Smoothness and the
// eight pairs, then no curves and no gradients.
std::vector<std::uint8_t> LayoutOneNode() {
  VornOutputStream out;
  out.Write(kMultiBlendType);
  out.Write(std::int32_t{1});
  out.Write(std::int32_t{17});
  out.Write(0.25);
  for (int k = 0; k < 8; ++k) {
    out.Write(10.0 + k);
    out.Write(Color(k, 0.5, -1.0 * k));
  }
  out.Write(std::int32_t{0});
  out.Write(std::int32_t{0});
  return out.Bytes();
}

template <class T>
const T& Value(const Function& n, int i) {
  return static_cast<const SParam<T>&>(*n.GetParam(i)).Value();
}

void ExpectLayoutOneValues(const Function& n) {
  EXPECT_EQ(Value<double>(n, 0), 0.25);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(Value<double>(n, W(k)), 10.0 + k) << k;
    EXPECT_EQ(Value<Color>(n, Col(k)), Color(k, 0.5, -1.0 * k)) << k;
  }
}
}  // namespace

TEST(MultiBlendLayout, LoadsLayoutOneFromAStreamAndKeepsLinear) {
  auto n = qxtest::MakeNode(qx::kMultiBlend);
  VornInputStream in(LayoutOneNode());
  ASSERT_TRUE(n->Load(in));
  EXPECT_TRUE(in.AtEnd());
  ExpectLayoutOneValues(*n);
  EXPECT_EQ(Value<int>(*n, kLinear), 1);

  // Nothing in layout 1 is Linear's: a node switched to smoothstep stays so.
  auto s = qxtest::MakeNode(qx::kMultiBlend);
  qxtest::Set(*s, kLinear, 0);
  VornInputStream again(LayoutOneNode());
  ASSERT_TRUE(s->Load(again));
  ExpectLayoutOneValues(*s);
  EXPECT_EQ(Value<int>(*s, kLinear), 0);
}

TEST(MultiBlendLayout, CurrentLayoutRoundTripsThroughSaveAndLoad) {
  auto a = qxtest::MakeNode(qx::kMultiBlend);
  qxtest::Set(*a, 0, 0.75);
  qxtest::Set(*a, kLinear, 0);
  for (int k = 0; k < 8; ++k) {
    qxtest::Set(*a, W(k), -1.0 * k);
    qxtest::Set(*a, Col(k), Color(k, 2, 3));
  }
  VornOutputStream out;
  a->Save(out);
  VornInputStream peek(out.Bytes());
  std::uint32_t type = 0;
  std::int32_t version = 0;
  ASSERT_TRUE(peek.Read(type) && peek.Read(version));
  EXPECT_EQ(version, 2);

  auto b = qxtest::MakeNode(qx::kMultiBlend);
  VornInputStream in(out.Bytes());
  ASSERT_TRUE(b->Load(in));
  EXPECT_EQ(Value<double>(*b, 0), 0.75);
  EXPECT_EQ(Value<int>(*b, kLinear), 0);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(Value<double>(*b, W(k)), -1.0 * k);
    EXPECT_EQ(Value<Color>(*b, Col(k)), Color(k, 2, 3));
  }
}

TEST(MultiBlendLayout, LayoutTwoReadsAllEighteenInIndexOrder) {
  VornOutputStream out;
  out.Write(0.5);
  out.Write(std::int32_t{0});
  for (int k = 0; k < 8; ++k) {
    out.Write(1.0 * k);
    out.Write(Color(0, k, 0));
  }
  auto n = qxtest::MakeNode(qx::kMultiBlend);
  VornInputStream in(out.Bytes());
  EXPECT_EQ(n->LoadOldVersionParams(2, in), 1);
  EXPECT_TRUE(in.Ok() && in.AtEnd());
  EXPECT_EQ(Value<double>(*n, 0), 0.5);
  EXPECT_EQ(Value<int>(*n, kLinear), 0);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(Value<Color>(*n, Col(k)), Color(0, k, 0));
}

TEST(MultiBlendLayout, UnknownVersionsReadNothing) {
  for (int version : {-1, 0, 3, 17}) {
    auto n = qxtest::MakeNode(qx::kMultiBlend);
    const auto bytes = LayoutOneNode();
    VornInputStream direct(bytes);
    EXPECT_EQ(n->LoadOldVersionParams(version, direct), 0) << version;
    EXPECT_EQ(direct.Remaining(), bytes.size()) << version;

    // The stored node as a whole is refused.
    VornOutputStream out;
    out.Write(kMultiBlendType);
    out.Write(std::int32_t{version});
    out.Write(std::int32_t{17});
    VornInputStream in(out.Bytes());
    EXPECT_FALSE(n->Load(in)) << version;
  }
}

// A parameter's own failure is not examined: a cut layout-1 list still answers 1, keeping what
// was read; the node's Load then fails on the stream.
TEST(MultiBlendLayout, CutLayoutOneKeepsWhatWasRead) {
  VornOutputStream out;
  out.Write(0.25);
  out.Write(3.0);             // Weight 0
  out.Write(Color(1, 2, 3));  // Color 0
  auto n = qxtest::MakeNode(qx::kMultiBlend);
  VornInputStream in(out.Bytes());
  EXPECT_EQ(n->LoadOldVersionParams(1, in), 1);
  EXPECT_FALSE(in.Ok());
  EXPECT_EQ(Value<double>(*n, 0), 0.25);
  EXPECT_EQ(Value<double>(*n, W(0)), 3.0);
  EXPECT_EQ(Value<Color>(*n, Col(0)), Color(1, 2, 3));
  EXPECT_EQ(Value<double>(*n, W(1)), -10000);  // not reached: defaults stay
  EXPECT_EQ(Value<int>(*n, kLinear), 1);
}

namespace {
// A node with two double parameters whose layout 1 maps stored parameter i to a chosen index,
// loaded through the same layout reader as Multi Blend.
class MappedLayoutNode final : public Function {
 public:
  explicit MappedLayoutNode(std::vector<int> map) : map(std::move(map)) {
    AllocParams(2);
    params[0] = std::make_unique<SParam<double>>(this, -1.0);
    params[1] = std::make_unique<SParam<double>>(this, -1.0);
  }
  std::uint32_t ObjectType() const override { return 0xFFFF0002; }
  std::uint32_t ObjectSubType() const override { return 0; }
  std::string TypeName() const override { return "Mapped layout"; }
  std::string Category() const override { return "test"; }
  int ParamVersion() const override { return 2; }
  int OldVersionNumParams(int version) const override {
    return version == 1 ? static_cast<int>(map.size()) : -1;
  }
  int OldVersionParamIndex(int, int i) const override { return map[i]; }
  int LoadOldVersionParams(int version, VornInputStream& in) override {
    return qx::LoadLayoutParams(*this, version, in);
  }

 private:
  std::vector<int> map;
};
}  // namespace

TEST(MultiBlendLayout, StoredIndexOutsideTheTableFailsKeepingWhatWasRead) {
  struct Case {
    std::vector<int> map;
    int result;
    double p0, p1;
    std::size_t unread;  // values left in the stream
  };
  const Case cases[] = {
      {{1, 0, 2}, 0, 20, 10, 1},   // third index past the end
      {{0, -1, 1}, 0, 10, -1, 2},  // negative index
      {{0, 1, 2}, 0, 10, 20, 1},  {{1, 0}, 1, 20, 10, 1},
      {{}, 1, -1, -1, 3},  // an empty layout reads nothing
  };
  for (const Case& c : cases) {
    VornOutputStream out;
    for (double v : {10.0, 20.0, 30.0}) out.Write(v);
    const std::size_t each = out.Bytes().size() / 3;
    MappedLayoutNode n(c.map);
    VornInputStream in(out.Bytes());
    EXPECT_EQ(n.LoadOldVersionParams(1, in), c.result);
    EXPECT_EQ(static_cast<const SParam<double>&>(*n.GetParam(0)).Value(), c.p0);
    EXPECT_EQ(static_cast<const SParam<double>&>(*n.GetParam(1)).Value(), c.p1);
    EXPECT_EQ(in.Remaining(), c.unread * each);
    EXPECT_EQ(n.LoadOldVersionParams(-1, in), 0);
    EXPECT_EQ(n.LoadOldVersionParams(5, in), 0);
  }
}
