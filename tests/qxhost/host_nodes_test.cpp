// qxhost's own nodes through scenes, as a user builds them: each node's outputs for a table of
// inputs (exact, the arithmetic being fixed), the derived types, not-a-number and infinities, and
// seeds: the same scene and seed give the same image on any thread count, another seed another.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "HostTest.h"
#include "hostnodes/HostMath.h"
#include "hostnodes/HostNodes.h"
#include "hostnodes/Noise.h"
#include "render/Render.h"
#include "scene/Scene.h"
#include "vorn/EvalCache.h"

namespace {

using qxhosttest::TestCatalog;
using vorn::Vec3d;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A scene whose output "n" is of the given type with the given params (JSON members), beside a
// Sample position "p" and a Constant "c" (Value (1, 2, 3, 4) as a Vec3d) to connect to.
qxhost::Scene Scene(const std::string& type, const std::string& params) {
  const std::string text = R"js({"format": 1, "output": "n", "nodes": {
      "p": {"type": "Sample position"},
      "c": {"type": "Constant", "params": {"Value": [1, 2, 3, 4], "Type": 1}},
      "n": {"type": ")js" + type +
                           R"js(", "params": {)js" + params + "}}}}";
  qxhost::Scene s = qxhost::ParseScene(text, "test.json", TestCatalog());
  s.Prepare();
  return s;
}

template <class T>
T At(const qxhost::Scene& s, double x, double y, double z) {
  T out{};
  s.Output().Eval(out, vorn::FunContext{x, y, z});
  return out;
}

// Bitwise equality, so that not-a-number equals not-a-number and 0 differs from −0.
bool Same(double a, double b) {
  if (a != a && b != b) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}
bool Same(const Vec3d& a, const Vec3d& b) {
  return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.z, b.z);
}

TEST(HostNodes, CatalogHasThemApartWithTheirIdentifiers) {
  for (int i = 0; i < qxhost::kNumHostNodes; ++i) {
    const qxhost::HostNodeRow& row = qxhost::kHostNodes[i];
    const qxhost::NodeType* t = TestCatalog().Find(row.name);
    ASSERT_NE(t, nullptr) << row.name;
    EXPECT_TRUE(t->host);
    EXPECT_EQ(t->index, -1);
    EXPECT_EQ(t->id >> 16, 0x5148u) << row.name;
    EXPECT_EQ(TestCatalog().Find(qxhost::FormatTypeId(row.typeId)), t);
    auto node = TestCatalog().Create(*t);
    EXPECT_EQ(node->TypeName(), row.name);
    EXPECT_EQ(node->Category(), "Host");
    EXPECT_EQ(node->ObjectType(), row.typeId);
    // A copy is of the same type with the same parameters.
    std::unique_ptr<vorn::Function> copy(node->Clone(0, 0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->ObjectType(), row.typeId);
    EXPECT_EQ(copy->NumParams(), node->NumParams());
  }
  int module = 0;
  for (const qxhost::NodeType& t : TestCatalog().Types()) module += !t.host;
  EXPECT_EQ(module, 11);
}

// Binary and ternary operations in double, with unconnected parameters.
TEST(HostNodes, ComponentwiseTable) {
  const struct {
    const char* type;
    const char* params;
    double want;
  } cases[] = {
      {"Add", R"("A": 1.5, "B": 2.25)", 3.75},
      {"Add", R"("A": "inf", "B": "-inf")", kNaN},
      {"Subtract", R"("A": 1, "B": 0.25)", 0.75},
      {"Multiply", R"("A": 3, "B": -0.5)", -1.5},
      {"Multiply", R"("A": 0, "B": "inf")", kNaN},
      {"Divide", R"("A": 1, "B": 0)", kInf},
      {"Divide", R"("A": -1, "B": 0)", -kInf},
      {"Divide", R"("A": 1, "B": -0.0)", -kInf},
      {"Divide", R"("A": 0, "B": 0)", kNaN},
      {"Divide", R"("A": 3, "B": 4)", 0.75},
      {"Min", R"("A": 2, "B": -3)", -3},
      {"Min", R"("A": 2, "B": "nan")", kNaN},
      {"Min", R"("A": "nan", "B": 2)", kNaN},
      {"Min", R"("A": 0, "B": -0.0)", 0.0},  // equal: A
      {"Max", R"("A": 2, "B": -3)", 2},
      {"Max", R"("A": -0.0, "B": 0)", -0.0},
      {"Max", R"("A": 1, "B": "inf")", kInf},
      {"Abs", R"("A": -2.5)", 2.5},
      {"Abs", R"("A": -0.0)", 0.0},
      {"Abs", R"("A": "-inf")", kInf},
      {"Clamp", R"("A": 1.5)", 1},
      {"Clamp", R"("A": -1)", 0},
      {"Clamp", R"("A": 0.25)", 0.25},
      {"Clamp", R"("A": "nan")", kNaN},
      {"Clamp", R"("A": 5, "Low": 3, "High": 2)", 2},  // Low above High: High
      {"Clamp", R"("A": 5, "High": "nan")", 5},        // no upper bound
      {"Mix", R"("A": 2, "B": 4, "T": 0.25)", 2.5},
      {"Mix", R"("A": 2, "B": 4, "T": 0)", 2},
      {"Mix", R"("A": 2, "B": 4, "T": 2)", 6},
      {"Mix", R"("A": 1, "B": 2)", 1.5},
      {"Power", R"("Base": 2, "Exponent": 10)", 1024},
      {"Power", R"("Base": -8, "Exponent": 0.5)", kNaN},
      {"Power", R"("Base": 0, "Exponent": -1)", kInf},
      {"Power", R"("Base": "nan", "Exponent": 0)", 1},
      {"Power", R"("Base": 9, "Exponent": 0.5)", 3},
  };
  for (const auto& c : cases) {
    const qxhost::Scene s = Scene(c.type, c.params);
    EXPECT_TRUE(Same(At<double>(s, 0.5, 0.5, 0.5), c.want)) << c.type << " " << c.params;
  }
}

// Vectors: a connected operand is its node's output in the asked type; an unconnected value is
// broadcast by the conversion table.
TEST(HostNodes, ComponentwiseInEveryVectorType) {
  const qxhost::Scene add = Scene("Multiply", R"("A": {"node": "c"}, "B": 2)");
  EXPECT_TRUE(Same(At<Vec3d>(add, 0, 0, 0), Vec3d{2, 4, 6}));
  const vorn::Vec2d v2 = At<vorn::Vec2d>(add, 0, 0, 0);
  EXPECT_EQ(v2.x, 2);
  EXPECT_EQ(v2.y, 4);
  // The constant is a Vec3d: its Vec4d is (1, 2, 3, 0), its ColorA (1, 2, 3, 1); 2 reads as
  // (2, 2, 2, 2) and (2, 2, 2, 1).
  const vorn::Vec4d v4 = At<vorn::Vec4d>(add, 0, 0, 0);
  EXPECT_EQ(v4.w, 0);
  EXPECT_EQ(v4.z, 6);
  const vorn::ColorA ca = At<vorn::ColorA>(add, 0, 0, 0);
  EXPECT_EQ(ca.alpha, 1);
  EXPECT_EQ(ca.blue, 6);
  const vorn::Color col = At<vorn::Color>(add, 0, 0, 0);
  EXPECT_EQ(col.green, 4);
  // int from the own double (the constant's double is its x), text and quaternion from the Vec3d.
  EXPECT_EQ(At<int>(add, 0, 0, 0), 2);
  EXPECT_EQ(At<std::string>(add, 0, 0, 0), "(2, 4, 6)");
  const vorn::Quaternion q = At<vorn::Quaternion>(add, 0, 0, 0);
  EXPECT_EQ(q, (vorn::Quaternion{2, 4, 6, 0}));
  // The sample position, componentwise.
  const qxhost::Scene sub = Scene("Subtract", R"("A": {"node": "p"}, "B": {"node": "c"})");
  EXPECT_TRUE(Same(At<Vec3d>(sub, 0.5, -1, kInf), Vec3d{-0.5, -3, kInf}));
  const qxhost::Scene div = Scene("Divide", R"("A": {"node": "c"}, "B": {"node": "p"})");
  EXPECT_TRUE(Same(At<Vec3d>(div, 0, -0.0, 2), Vec3d{kInf, -kInf, 1.5}));
}

TEST(HostNodes, ConstantInEveryKind) {
  const char* value = R"("Value": [-2.5, 0.5, 1, 4], )";
  struct Case {
    int kind;
    double dbl;
    int integer;
    Vec3d vec3;
    const char* text;
    double quatW, alpha;
  };
  const double mean = ((0.5 + 1) + -2.5) * 0.3333333333333;
  const Case cases[] = {
      {0, -2.5, -2, {-2.5, -2.5, -2.5}, "-2.5", -2.5, 1},
      {1, -2.5, -2, {-2.5, 0.5, 1}, "(-2.5, 0.5, 1)", 0, 1},
      {2,
       mean,
       vorn::TruncToInt(((0.5 + 1) + -2.5) * vorn::kColorToInt),
       {-2.5, 0.5, 1},
       "(-2.5, 0.5, 1)",
       0,
       1},
      {3, -2.5, -2, {-2.5, 0.5, 1}, "(-2.5, 0.5, 1, 4)", 4, 4},
      {4, -2, -2, {-2, -2, -2}, "-2", -2, 1},
      {7, -2.5, -2, {-2.5, -2.5, -2.5}, "-2.5", -2.5, 1},  // unknown: a double
  };
  for (const Case& c : cases) {
    const qxhost::Scene s =
        Scene("Constant", std::string(value) + "\"Type\": " + std::to_string(c.kind));
    EXPECT_EQ(At<double>(s, 9, 9, 9), c.dbl) << c.kind;
    EXPECT_EQ(At<int>(s, 9, 9, 9), c.integer) << c.kind;
    EXPECT_TRUE(Same(At<Vec3d>(s, 9, 9, 9), c.vec3)) << c.kind;
    EXPECT_EQ(At<std::string>(s, 9, 9, 9), c.text) << c.kind;
    EXPECT_EQ(At<vorn::Quaternion>(s, 9, 9, 9).q[3], c.quatW) << c.kind;
    EXPECT_EQ(At<vorn::ColorA>(s, 9, 9, 9).alpha, c.alpha) << c.kind;
  }
}

// A connected "Value" is read in the kind "Type" names: a cast of its node's output.
TEST(HostNodes, ConstantCastsAConnectedValue) {
  const std::string text = R"js({"format": 1, "output": "n", "nodes": {
      "p": {"type": "Sample position"},
      "col": {"type": "Constant", "params": {"Value": {"node": "p"}, "Type": 2}},
      "n": {"type": "Constant", "params": {"Value": {"node": "col"}, "Type": 0}}}})js";
  qxhost::Scene s = qxhost::ParseScene(text, "cast.json", TestCatalog());
  s.Prepare();
  // "col" is the position as a Color; "n" reads its double, the colour's mean, and spreads it.
  const double mean = ((4.0 + 5.0) + 3.0) * vorn::kColorToDouble;
  EXPECT_EQ(At<double>(s, 3, 4, 5), mean);
  EXPECT_TRUE(Same(At<Vec3d>(s, 3, 4, 5), Vec3d{mean, mean, mean}));
  EXPECT_EQ(At<int>(s, 3, 4, 5), vorn::TruncToInt(mean));
  const qxhost::Scene asInt = Scene("Constant", R"("Value": {"node": "p"}, "Type": 4)");
  EXPECT_EQ(At<double>(asInt, -2.75, 0, 0), -2);
  EXPECT_EQ(At<std::string>(asInt, 1e300, 0, 0), "2147483647");
}

TEST(HostNodes, NormalizeAndLength) {
  const qxhost::Scene n = Scene("Normalize", R"("Vector": {"node": "p"})");
  const qxhost::Scene l = Scene("Length", R"("Vector": {"node": "p"})");
  const double k = 1 / 5.0;
  EXPECT_TRUE(Same(At<Vec3d>(n, 0, 3, 4), Vec3d{0, 3 * k, 4 * k}));
  EXPECT_TRUE(Same(At<Vec3d>(n, 0, 0, 0), Vec3d{0, 0, 0}));        // a zero vector stays
  EXPECT_TRUE(Same(At<Vec3d>(n, kInf, 0, 0), Vec3d{kNaN, 0, 0}));  // ∞ · (1 / ∞)
  EXPECT_EQ(At<double>(l, 0, 3, 4), 5);
  EXPECT_EQ(At<double>(l, -kInf, 3, 4), kInf);
  EXPECT_TRUE(std::isnan(At<double>(l, kNaN, 0, 0)));
  EXPECT_EQ(At<std::string>(l, 0, 3, 4), "5");
}

TEST(HostNodes, ComponentTakesOneComponentOfTheKindItReads) {
  // The sample position read as each kind, through the conversion table: a Vec3d as a colour is
  // its components, as a Vec4d or ColorA it gains w = 0 or alpha = 1.
  const struct {
    int of, index;
    double expected;
  } cases[] = {
      {0, 0, 2}, {0, 2, -0.0}, {0, 3, kNaN}, {1, 1, -3.5}, {1, 3, kNaN}, {2, 3, 0},
      {3, 3, 1}, {3, 0, 2},   {-1, 1, -3.5}, {0, -1, kNaN}, {2, 4, kNaN},
  };
  for (const auto& c : cases) {
    const qxhost::Scene s = Scene("Component", R"("Input": {"node": "p"}, "Of": )" +
                                                   std::to_string(c.of) +
                                                   R"(, "Index": )" + std::to_string(c.index));
    const double got = At<double>(s, 2, -3.5, -0.0);
    EXPECT_TRUE(Same(got, c.expected)) << "Of " << c.of << ", Index " << c.index << ": " << got;
  }
  // Unconnected, the four numbers converted to the kind: a Vec3d drops w.
  const qxhost::Scene v = Scene("Component", R"("Input": [1, 2, 3, 4], "Index": 3, "Of": 2)");
  EXPECT_EQ(At<double>(v, 0, 0, 0), 4);
  EXPECT_EQ(At<std::string>(v, 0, 0, 0), "4");
}

TEST(HostNodes, TransformPositionMovesWhatItFeeds) {
  // Unconnected: the moved position itself.
  const qxhost::Scene m =
      Scene("Transform position", R"("Scale": [2, 2, -1], "Translation": [1, 0, 0.5])");
  EXPECT_TRUE(Same(At<Vec3d>(m, 1, 2, 3), Vec3d{3, 4, -2.5}));
  EXPECT_EQ(At<std::string>(m, 1, 2, 3), "(3, 4, -2.5)");
  EXPECT_EQ(At<int>(m, 1, 2, 3), 3);
  // Zero angles leave infinities alone (a turn would multiply them by a zero sine); the zero
  // translation is added: −0 + 0 is 0.
  const qxhost::Scene id = Scene("Transform position", "");
  EXPECT_TRUE(Same(At<Vec3d>(id, -0.0, kInf, 7), Vec3d{0, kInf, 7}));
  // A quarter turn about z, right-handed.
  const qxhost::Scene r = Scene("Transform position", R"("Rotation": [0, 0, 90])");
  const qxhost::SineCosine t = qxhost::HostSinCos(90 * 0.017453292519943295);
  EXPECT_TRUE(Same(At<Vec3d>(r, 1, 0, 0), Vec3d{1 * t.cos - 0 * t.sin, 1 * t.sin + 0 * t.cos, 0}));
  EXPECT_NEAR(At<Vec3d>(r, 1, 0, 0).y, 1, 1e-15);
  EXPECT_NEAR(At<Vec3d>(r, 1, 0, 0).x, 0, 1e-15);
  // Connected: the input evaluated at the moved position, in each asked type, the input's own.
  const std::string text = R"js({"format": 1, "output": "t", "nodes": {
      "noise": {"type": "Fractal noise", "params": {"Seed": 4, "Frequency": 0.5}},
      "t": {"type": "Transform position",
            "params": {"Input": {"node": "noise"}, "Scale": [2, 2, 2], "Translation": [0.25, 0, 0]}}}})js";
  qxhost::Scene s = qxhost::ParseScene(text, "t.json", TestCatalog());
  s.Prepare();
  const qxhost::noise::Octaves o{.seed = 4};
  const double want =
      qxhost::noise::Fbm((0.3 * 2 + 0.25) * 0.5, (0.7 * 2) * 0.5, (-1.1 * 2) * 0.5, o);
  EXPECT_EQ(At<double>(s, 0.3, 0.7, -1.1), want);
  EXPECT_TRUE(Same(At<Vec3d>(s, 0.3, 0.7, -1.1), Vec3d{want, want, want}));
  EXPECT_EQ(At<vorn::Quaternion>(s, 0.3, 0.7, -1.1), (vorn::Quaternion{0, 0, 0, want}));
}

// A node read directly and through Transform position is kept per position by the per-sample
// cache: both reads give their own position's value, as without the cache.
TEST(HostNodes, TransformPositionThroughTheCache) {
  const std::string text = R"js({"format": 1, "output": "sum", "nodes": {
      "noise": {"type": "Fractal noise", "params": {"Seed": 2}},
      "moved": {"type": "Transform position",
                "params": {"Input": {"node": "noise"}, "Translation": [0.5, 0.25, 0]}},
      "sum": {"type": "Subtract", "params": {"A": {"node": "noise"}, "B": {"node": "moved"}}}}})js";
  qxhost::Scene s = qxhost::ParseScene(text, "cache.json", TestCatalog());
  s.Prepare();
  const vorn::CachePlan plan = vorn::CachePlan::ForGraph(s.Output());
  ASSERT_EQ(plan.Size(), 1);  // the noise, reached by two paths
  vorn::EvalCache cache(plan);
  const qxhost::noise::Octaves o{.seed = 2};
  for (const Vec3d& p : {Vec3d{0.1, 0.2, 0.3}, Vec3d{-4, 7.5, 1.25}}) {
    cache.NextSample();
    double cached = 0;
    s.Output().Eval(cached, vorn::FunContext{p.x, p.y, p.z, &cache});
    const double want =
        qxhost::noise::Fbm(p.x, p.y, p.z, o) - qxhost::noise::Fbm(p.x + 0.5, p.y + 0.25, p.z, o);
    EXPECT_EQ(cached, want);
    EXPECT_EQ(At<double>(s, p.x, p.y, p.z), want);
  }
}

// The noise nodes are their kernels at the position times the frequency; a connected "Position"
// replaces the sample position.
TEST(HostNodes, NoiseNodesAreTheirKernels) {
  namespace nz = qxhost::noise;
  const char* params =
      R"("Seed": 77, "Frequency": 0.25, "Octaves": 4, "Lacunarity": 1.5, "Persistence": 0.75)";
  const nz::Octaves o{.seed = 77, .octaves = 4, .lacunarity = 1.5, .persistence = 0.75};
  const double x = 3.1, y = -7.25, z = 0.4;
  const double px = x * 0.25, py = y * 0.25, pz = z * 0.25;
  EXPECT_EQ(At<double>(Scene("Fractal noise", params), x, y, z), nz::Fbm(px, py, pz, o));
  EXPECT_EQ(At<double>(Scene("Ridged multifractal", params), x, y, z), nz::Ridged(px, py, pz, o));
  EXPECT_EQ(At<double>(Scene("Billow noise", params), x, y, z), nz::Billow(px, py, pz, o));
  const qxhost::Scene cell = Scene("Cellular noise", R"("Seed": 77, "Frequency": 0.25)");
  const nz::Cells k = nz::Cellular(px, py, pz, 77);
  EXPECT_EQ(At<double>(cell, x, y, z), k.f1);
  EXPECT_TRUE(Same(At<Vec3d>(cell, x, y, z), Vec3d{k.f1, k.f2, k.cell}));
  // "Measure" picks the double; every type but the Vec3d follows the double.
  const struct {
    int measure;
    double want;
  } measures[] = {{0, k.f1}, {1, k.f2}, {2, k.f2 - k.f1}, {3, k.cell}, {9, k.f1}};
  for (const auto& m : measures) {
    const qxhost::Scene s =
        Scene("Cellular noise",
              R"("Seed": 77, "Frequency": 0.25, "Measure": )" + std::to_string(m.measure));
    EXPECT_EQ(At<double>(s, x, y, z), m.want) << m.measure;
    EXPECT_EQ(At<vorn::Color>(s, x, y, z), (vorn::Color{m.want, m.want, m.want})) << m.measure;
    EXPECT_TRUE(Same(At<Vec3d>(s, x, y, z), Vec3d{k.f1, k.f2, k.cell})) << m.measure;
  }
  // The connected position: the constant (1, 2, 3) wherever the sample is.
  const qxhost::Scene fixed = Scene("Fractal noise", R"("Position": {"node": "c"}, "Seed": 5)");
  EXPECT_EQ(At<double>(fixed, 10, 20, 30), nz::Fbm(1, 2, 3, nz::Octaves{.seed = 5}));
  EXPECT_EQ(At<double>(fixed, -4, 0, 1), At<double>(fixed, 10, 20, 30));
  // A seed beyond the int range's middle is its 32-bit pattern.
  const qxhost::Scene neg = Scene("Fractal noise", R"("Seed": -1)");
  EXPECT_EQ(At<double>(neg, 0.3, 0.2, 0.1),
            nz::Fbm(0.3, 0.2, 0.1, nz::Octaves{.seed = 4294967295u}));
}

TEST(HostNodes, NoiseWithoutCrashOnEveryBadValue) {
  const char* bad[] = {"\"nan\"", "\"inf\"", "\"-inf\"", "0", "-1", "1e308"};
  const char* names[] = {"Frequency", "Lacunarity", "Persistence"};
  const char* types[] = {"Fractal noise", "Ridged multifractal", "Billow noise"};
  for (const char* type : types)
    for (const char* name : names)
      for (const char* b : bad) {
        const qxhost::Scene s =
            Scene(type, std::string("\"") + name + "\": " + b + ", \"Octaves\": 2147483647");
        for (double c : {0.5, kNaN, kInf, -1e300}) {
          const double v = At<double>(s, c, 0.25, 0.75);
          // Finite or not-a-number or infinite, never a crash; text and int are derived.
          (void)At<std::string>(s, c, 0.25, 0.75);
          EXPECT_EQ(At<int>(s, c, 0.25, 0.75), vorn::TruncToInt(v));
        }
      }
  // Frequency 0 evaluates the origin, a lattice point: zero in every octave.
  EXPECT_EQ(At<double>(Scene("Fractal noise", R"("Frequency": 0)"), 123, 4, 5), 0);
  EXPECT_TRUE(std::isnan(At<double>(Scene("Cellular noise", R"("Frequency": "inf")"), 1, 1, 1)));
}

// The same scene and seed give the same bytes at every thread count; another seed another field.
std::vector<double> RenderSeed(int seed, int threads) {
  const std::string text = R"js({"format": 1, "planet_radius": 1000, "output": "mix", "nodes": {
      "f": {"type": "Fractal noise", "params": {"Seed": )js" +
                           std::to_string(seed) +
                           R"js(, "Frequency": 0.004}},
      "r": {"type": "Ridged multifractal", "params": {"Seed": )js" +
                           std::to_string(seed) +
                           R"js(, "Frequency": 0.01}},
      "c": {"type": "Cellular noise", "params": {"Seed": )js" +
                           std::to_string(seed) +
                           R"js(, "Frequency": 0.02}},
      "b": {"type": "Billow noise", "params": {"Seed": )js" +
                           std::to_string(seed) +
                           R"js(, "Frequency": 0.003, "Position": {"node": "t"}}},
      "t": {"type": "Transform position", "params": {"Rotation": [10, 20, 30]}},
      "fr": {"type": "Add", "params": {"A": {"node": "f"}, "B": {"node": "r"}}},
      "cb": {"type": "Multiply", "params": {"A": {"node": "c"}, "B": {"node": "b"}}},
      "mix": {"type": "Mix", "params": {"A": {"node": "fr"}, "B": {"node": "cb"}, "T": 0.5}}}})js";
  qxhost::Scene s = qxhost::ParseScene(text, "seed.json", TestCatalog());
  s.Prepare();
  qxhost::RenderSpec spec;
  spec.width = 96;
  spec.height = 48;
  spec.kind = qxhost::PixelKind::Double;
  spec.threads = threads;
  qxhost::Image img = qxhost::Render(s, spec);
  return {img.pixels.begin(), img.pixels.end()};
}

TEST(HostNodes, SeedsReproducibleAcrossThreadsAndDistinct) {
  const std::vector<double> one = RenderSeed(42, 1);
  for (int threads : {2, 7, 16}) {
    const std::vector<double> many = RenderSeed(42, threads);
    ASSERT_EQ(many.size(), one.size());
    EXPECT_EQ(std::memcmp(many.data(), one.data(), one.size() * sizeof(double)), 0) << threads;
  }
  const std::vector<double> other = RenderSeed(43, 4);
  std::size_t differ = 0;
  for (std::size_t i = 0; i < one.size(); ++i) differ += one[i] != other[i];
  EXPECT_GT(differ, one.size() * 9 / 10);
}

}  // namespace
