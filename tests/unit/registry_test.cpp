// Every node as constructed through its factory, against the node types' published layouts:
// names, identifiers, parameters, curves, gradients, flags and layout versions.
#include "plugin/Registry.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "TestNodes.h"
#include "plugin/NodeTable.h"
#include "vorn/Components.h"
#include "vorn/CurveHolder.h"
#include "vorn/Extremes.h"
#include "vorn/Gradient.h"
#include "vorn/Param.h"
#include "vorn/Stream.h"

using namespace vorn;

namespace {

// One expected parameter. def holds one double per component, so a Double has one entry and a
// Vec4d four. low and high count only when narrowed is true; otherwise the parameter must span its
// type's full extremes, and the two zeros are ignored.
struct P {
  const char* name;
  ParamType type;
  std::vector<double> def;
  int pluggable;
  int widgetKind = kWidgetUnset;
  bool narrowed = false;
  double low = 0, high = 0;
};
struct Cv {
  int channels;
  const char* caption;
  double low, high;
};
// One row per node, filled by position, so a field added or moved here shifts the meaning of each
// row in Table().
struct Expected {
  const char* factoryName;
  const char* nodeName;
  std::uint32_t id;
  std::vector<P> params;
  std::vector<Cv> curves;
  std::vector<const char*> gradients;
  std::uint32_t usageFlags;
  int paramVersion;
};

// About 0.57735. The curve limits are compared with EXPECT_EQ, without tolerance, so the node has
// to arrive at exactly this double.
const double s3 = 1 / std::sqrt(3.0);
const ParamType I = ParamType::Int, Dbl = ParamType::Double, V3 = ParamType::Vec3d,
                V4 = ParamType::Vec4d, Col = ParamType::Color;

// Two leading parameters, then eight Weight and Color pairs: 2 + 8 * 2 = 18. Pair k sits at
// indices 2 + 2k and 3 + 2k, so the last pair is 16 and 17.
std::vector<P> MultiBlendParams() {
  std::vector<P> p = {{"Smoothness", Dbl, {0.1}, 1}, {"Linear", I, {1}, 0, 3}};
  for (int k = 0; k < 8; ++k) {
    p.push_back({"Weight", Dbl, {-10000}, 1});
    p.push_back({"Color", Col, {0, 0, 0}, 1});
  }
  return p;
}

// Row order is the node index: the tests pair Table()[i] with MakeNode(i), so a new node's row
// must stand at that node's index. The table is built on the first call and lives until exit,
// which keeps the returned reference valid.
const std::vector<Expected>& Table() {
  static const std::vector<Expected> t = {
      {"Hexagonal lattice 3D(1)",
       "Hexagonal lattice 3D (1)",
       0x92512342,
       {{"Position", V3, {0, 0, 0}, 1},
        {"Subdivision", I, {10}, 1},
        {"Rescale result?", I, {1}, 0, 3},
        {"(2=plane, 3=sphere)(how to make list box]", I, {3}, 0, 0, true, 2, 3}},
       {{1, "W1", 0, s3}, {1, "W2", 0.5, 1}, {1, "W3", s3, 1}},
       {},
       12,
       1},
      {"Vector to color",
       "Vector to color",
       0x92512343,
       {{"In", V4, {0, 0, 0, 0}, 1}, {"Weights", V4, {1, 1, 1, 1}, 1}},
       {},
       {"X color", "Y color", "Z color", "W color"},
       0,
       1},
      {"Curve3",
       "Curve3",
       0x92512344,
       {{"In", Col, {0.5, 0.5, 0.5}, 1}},
       {{3, "Curve", 0, 1}},
       {},
       0,
       1},
      {"W Distortion",
       "W Distortion",
       0x92512345,
       {{"Position", V3, {0, 0, 0}, 1}, {"Distortion", Dbl, {0}, 1}},
       {},
       {},
       0,
       1},
      {"Leapfrog fractal",
       "Leapfrog fractal",
       0x92512346,
       {{"A", V3, {1, 0, 0}, 1},
        {"B", V3, {0, 1, 0}, 1},
        {"C", V3, {0, 0, 1}, 1},
        {"Radius", Dbl, {0.1}, 1},
        {"Iterations", I, {100}, 1}},
       {},
       {},
       0,
       1},
      {"Compass heading",
       "Compass heading",
       0x92512348,
       {{"Position", V3, {1, 0, 0}, 1}, {"Direction", V3, {0, 1, 0}, 1}},
       {},
       {},
       0,
       1},
      {"Global UVpos", "Global UVpos", 0x92512349, {}, {}, {}, 1, 1},
      {"Multi Blend", "Multi Blend", 0x92512350, MultiBlendParams(), {}, {}, 0, 2},
      {"Scale vertical feature size",
       "Scale vertical feature size",
       0x92512352,
       {{"Point", V3, {0, 0, 0}, 1}, {"VFSscale", Dbl, {1}, 0}},
       {},
       {},
       0,
       1},
      {"Twister",
       "Twister",
       0x92512353,
       {{"Input point", V3, {0, 0, 0}, 1},
        {"Axis start", V3, {6000000, 0, 0}, 1},
        {"Axis end", V3, {0, 0, 0}, 1},
        {"Inner radius", Dbl, {100}, 1},
        {"Outer radius", Dbl, {10000}, 1},
        {"Axial twist scale", Dbl, {1}, 1},
        {"Radial twist scale", Dbl, {1}, 1}},
       {{1, "Axial", 0, 1}, {1, "Radial", 0, 1}},
       {},
       0,
       1},
      {"Cross Product",
       "Cross Product",
       0x92512354,
       {{"CrossProd 1", V3, {1, 0, 0}, 1}, {"CrossProd 2", V3, {0, 1, 0}, 1}},
       {},
       {},
       0,
       1},
  };
  return t;
}

// The parameter's value and range, as doubles, componentwise.
template <class T>
std::vector<double> Values(const T& v) {
  // Kept in a named local so that begin and end come from the same object.
  const auto c = vorn::Components(v);
  return {c.begin(), c.end()};
}

// T must be the parameter's real type, because the cast below is unchecked. CheckParam makes sure
// of that before calling.
template <class T>
void CheckTyped(const Param& p, const P& e) {
  const auto& sp = static_cast<const SParam<T>&>(p);
  // Comparing vectors compares lengths too, so a row with too few or too many default components
  // fails even when the shared ones agree.
  EXPECT_EQ(Values(sp.Value()), e.def);
  T low, high, wideLow, wideHigh;
  sp.GetRange(low, high);
  ExtremeHelper::GetExtremes(wideLow, wideHigh);
  // A narrowed range is compared with a one-element vector, so it suits only types with a single
  // component. The lattice's last parameter uses it: an Int limited to 2 through 3.
  if (e.narrowed) {
    EXPECT_EQ(Values(low), std::vector<double>{e.low});
    EXPECT_EQ(Values(high), std::vector<double>{e.high});
  } else {
    EXPECT_EQ(Values(low), Values(wideLow));
    EXPECT_EQ(Values(high), Values(wideHigh));
  }
}

void CheckParam(const Param& p, const P& e) {
  SCOPED_TRACE(e.name);
  EXPECT_EQ(p.Name(), e.name);
  // Has to be fatal and come before the switch, which casts by the expected type. It leaves only
  // this function, so the caller goes on to the node's next parameter.
  ASSERT_EQ(p.Type(), e.type);
  EXPECT_EQ(p.pluggable, e.pluggable);
  EXPECT_EQ(p.widgetKind, e.widgetKind);
  EXPECT_EQ(p.Source(), nullptr);
  switch (e.type) {
    case ParamType::Int:
      CheckTyped<int>(p, e);
      break;
    case ParamType::Double:
      CheckTyped<double>(p, e);
      break;
    case ParamType::Vec3d:
      CheckTyped<Vec3d>(p, e);
      break;
    case ParamType::Vec4d:
      CheckTyped<Vec4d>(p, e);
      break;
    case ParamType::Color:
      CheckTyped<Color>(p, e);
      break;
  }
}

// The guard of per-node lists: a list missing a type, or naming one outside the table, fails it.
struct IndexRow {
  int index;
};
// Every index once but skip (none when out of range), then extra.
constexpr std::array<IndexRow, qx::kNumNodes + 1> Rows(int skip, int extra) {
  std::array<IndexRow, qx::kNumNodes + 1> rows{};
  // The skipped slot repeats index 0, so the list keeps its length but lacks one node. Skipping 0
  // itself would therefore change nothing.
  for (int i = 0; i < qx::kNumNodes; ++i) rows[i].index = i == skip ? 0 : i;
  rows[qx::kNumNodes].index = extra;
  return rows;
}
// Never equal to a loop index, so no row is replaced.
constexpr int kNone = -1;
// Checked while compiling. Index 0 appears twice here and the list still passes: duplicates are
// allowed, gaps are not.
static_assert(qx::CoversEveryNode(Rows(kNone, 0), &IndexRow::index));
static_assert(qx::CoversEveryNode(Rows(kNone, qx::kTwister), &IndexRow::index));
static_assert(!qx::CoversEveryNode(Rows(qx::kTwister, 0), &IndexRow::index));
static_assert(!qx::CoversEveryNode(Rows(qx::kCrossProduct, 0), &IndexRow::index));
// One past the last index and, below, one before the first: a complete list still fails if it also
// names an index outside the table.
static_assert(!qx::CoversEveryNode(Rows(kNone, qx::kNumNodes), &IndexRow::index));
static_assert(!qx::CoversEveryNode(Rows(kNone, -1), &IndexRow::index));

}  // namespace

TEST(Registry, EveryNodeMatchesItsLayout) {
  // Fatal, since the loop indexes the table by node number.
  ASSERT_EQ(Table().size(), static_cast<std::size_t>(qx::kNumNodes));
  for (int i = 0; i < qx::kNumNodes; ++i) {
    const Expected& e = Table()[i];
    SCOPED_TRACE(e.nodeName);
    auto m = qxtest::MakeNode(i);
    const Function& n = *m;
    EXPECT_EQ(m.factory->TypeName(), e.factoryName);
    EXPECT_EQ(m.factory->ObjectType(), e.id);
    EXPECT_EQ(m.factory->ObjectSubType(), 0u);
    EXPECT_EQ(n.TypeName(), e.nodeName);
    EXPECT_EQ(n.Name(), e.nodeName);  // the instance name starts as the type name
    EXPECT_EQ(n.ObjectType(), e.id);
    EXPECT_EQ(n.ObjectSubType(), 0u);
    EXPECT_EQ(n.Category(), "Nodes-Q");
    EXPECT_EQ(n.IsValidEvaluator(), 1);
    EXPECT_EQ(n.UsageFlags(), e.usageFlags);
    EXPECT_EQ(n.ParamVersion(), e.paramVersion);
    // Fatal before the loop that indexes e.params; a wrong count ends the whole test, so later
    // nodes go unchecked. The curve and gradient counts work the same way.
    ASSERT_EQ(n.NumParams(), static_cast<int>(e.params.size()));
    for (int p = 0; p < n.NumParams(); ++p) CheckParam(*n.GetParam(p), e.params[p]);
    ASSERT_EQ(n.NumCurves(), static_cast<int>(e.curves.size()));
    for (int c = 0; c < n.NumCurves(); ++c) {
      const CurveHolder& curve = *n.GetCurve(c);
      EXPECT_EQ(curve.Channels(), e.curves[c].channels);
      EXPECT_EQ(curve.Caption(), e.curves[c].caption);
      EXPECT_EQ(curve.InputLow(), e.curves[c].low);
      EXPECT_EQ(curve.InputHigh(), e.curves[c].high);
    }
    ASSERT_EQ(n.NumGradients(), static_cast<int>(e.gradients.size()));
    for (int g = 0; g < n.NumGradients(); ++g)
      EXPECT_EQ(n.GetGradient(g)->Caption(), e.gradients[g]);
  }
}

TEST(Registry, FactoryAndNodeNamesDifferOnlyForTheLattice) {
  for (int i = 0; i < qx::kNumNodes; ++i) {
    auto m = qxtest::MakeNode(i);
    // Equality is expected for every index but 0, where the factory name lacks the space before
    // "(1)".
    EXPECT_EQ(m.factory->TypeName() == m->TypeName(), i != 0) << i;
  }
  EXPECT_EQ(qx::MakePlug(-1), nullptr);
  EXPECT_EQ(qx::MakePlug(qx::kNumNodes), nullptr);
}

TEST(Registry, LayoutOperations) {
  VornOutputStream empty;
  for (int i = 0; i < qx::kNumNodes; ++i) {
    auto m = qxtest::MakeNode(i);
    Function& n = *m;
    SCOPED_TRACE(n.TypeName());
    // A fresh stream over zero bytes for each node, so the load calls below have nothing to
    // consume.
    VornInputStream s(empty.Bytes());
    if (i == 0) {  // the lattice refuses every older layout
      EXPECT_EQ(n.LoadOldVersionParams(1, s), 0);
      EXPECT_EQ(n.OldVersionNumParams(1), -1);
      EXPECT_EQ(n.OldVersionNumParams(7), -1);
      EXPECT_EQ(n.OldVersionParamIndex(3, 5), -1);
    } else if (i == 7) {  // Multi Blend: layouts 1 and 2
      // Layout 1 has one parameter fewer, the one now at index 1. Index 0 stays, and later ones
      // move up by one: 1 becomes 2 and 16 becomes 17. Layout 2 maps each index to itself.
      EXPECT_EQ(n.OldVersionNumParams(1), 17);
      EXPECT_EQ(n.OldVersionNumParams(2), 18);
      EXPECT_EQ(n.OldVersionNumParams(3), -1);
      EXPECT_EQ(n.OldVersionParamIndex(1, 0), 0);
      EXPECT_EQ(n.OldVersionParamIndex(1, 1), 2);
      EXPECT_EQ(n.OldVersionParamIndex(1, 16), 17);
      EXPECT_EQ(n.OldVersionParamIndex(2, 5), 5);
      EXPECT_EQ(n.LoadOldVersionParams(-1, s), 0);
      EXPECT_EQ(n.LoadOldVersionParams(3, s), 0);
    } else {  // the defaults
      // Layout 1 is the current version of all these nodes and is accepted without reading
      // anything; layout 2 is refused.
      EXPECT_EQ(n.LoadOldVersionParams(1, s), 1);
      EXPECT_EQ(n.LoadOldVersionParams(2, s), 0);
      EXPECT_EQ(n.OldVersionNumParams(7), 1);
      // The index comes back unchanged and unchecked against the parameter count: even Global
      // UVpos, with no parameters, answers 5.
      EXPECT_EQ(n.OldVersionParamIndex(3, 5), 5);
    }
    EXPECT_TRUE(s.Ok()) << "nothing was read";
  }
}
