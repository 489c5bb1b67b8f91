// Evaluation allocates nothing: for every node, in the settings that take its different paths,
// every output type but string is evaluated over a set of points with operator new counting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "TestNodes.h"
#include "eval/Catalog.h"
#include "eval/Program.h"
#include "hostnodes/HostNodes.h"
#include "plugin/NodeTable.h"
#include "plugin/Registry.h"
#include "scene/Scene.h"
#include "vorn/Convert.h"
#include "vorn/CurveHolder.h"
#include "vorn/EvalCache.h"
#include "vorn/Gradient.h"
#include "vorn/ValueSource.h"

namespace {

using qxtest::Set;
using vorn::Function;
using vorn::Vec3d;

// The sample position as a node, for the position parameter a scene would connect.
class Position final : public vorn::ValueSource<Position, Vec3d> {
 public:
  std::uint32_t ObjectType() const override { return 0xFFFF0002; }
  std::uint32_t ObjectSubType() const override { return 0; }
  std::string TypeName() const override { return "Sample position"; }
  std::string Category() const override { return "test"; }
  Vec3d Value(const vorn::FunContext& c) const { return {c.x, c.y, c.z}; }
};

// A curve of several segments, so that evaluation searches for the segment.
void Bend(vorn::CurveHolder& c) {
  for (int ch = 0; ch < c.Channels(); ++ch)
    ASSERT_TRUE(c.SetPoints(ch, {{-1, 0.5}, {0, 0}, {0.3, 0.9}, {0.7, 0.2}, {1, 1}, {2, 0}}));
}
void BendCurves(Function& n) {
  for (int i = 0; i < n.NumCurves(); ++i) Bend(*n.GetCurve(i));
}

void None(Function&) {}

// One node in one setting: its parameter that follows the sample position (-1: none, the node
// reads the context itself) and what is set before Update.
struct Case {
  const char* name;
  int index;
  int position;
  void (*setup)(Function&);
};

constexpr Case kCases[] = {
    {"HexLattice sphere", qx::kHexLattice, 0, None},
    {"HexLattice sphere, plain sum", qx::kHexLattice, 0, [](Function& n) { Set(n, 2, 0); }},
    {"HexLattice sphere, subdivision 0", qx::kHexLattice, 0, [](Function& n) { Set(n, 1, 0); }},
    {"HexLattice plane", qx::kHexLattice, 0, [](Function& n) { Set(n, 3, 2); }},
    {"HexLattice plane, plain sum, bent curves", qx::kHexLattice, 0,
     [](Function& n) {
       Set(n, 3, 2);
       Set(n, 2, 0);
       BendCurves(n);
     }},
    {"HexLattice sphere, bent curves", qx::kHexLattice, 0, BendCurves},
    {"HexLattice other mode", qx::kHexLattice, 0, [](Function& n) { Set(n, 3, 4); }},
    {"VectorToColor", qx::kVectorToColor, 0, None},
    {"VectorToColor, graded", qx::kVectorToColor, 0,
     [](Function& n) {
       for (int g = 0; g < n.NumGradients(); ++g)
         ASSERT_TRUE(n.GetGradient(g)->SetStops(
             {{-5, 1, 0, 0}, {0, 0, 1, 0}, {0.5, 0, 0, 1}, {5, 1, 1, 1}}));
     }},
    {"Curve3", qx::kCurve3, 0, None},
    {"Curve3, bent curves", qx::kCurve3, 0, BendCurves},
    {"WDistortion", qx::kWDistortion, 0, None},
    {"LeapFrog", qx::kLeapFrogFractal, 0, None},
    {"LeapFrog, no iterations", qx::kLeapFrogFractal, 0, [](Function& n) { Set(n, 4, 0); }},
    {"LeapFrog, radius 1.5", qx::kLeapFrogFractal, 0, [](Function& n) { Set(n, 3, 1.5); }},
    {"Compass", qx::kCompass, 0, None},
    {"GlobalUVA", qx::kGlobalUVA, -1, None},
    {"MultiBlend, linear", qx::kMultiBlend, 3, None},
    {"MultiBlend, smoothstep", qx::kMultiBlend, 3, [](Function& n) { Set(n, 1, 0); }},
    {"MultiBlend, hard", qx::kMultiBlend, 3, [](Function& n) { Set(n, 0, 0.0); }},
    {"FeatureSizeScale", qx::kFeatureSizeScale, 0, None},
    {"Twister", qx::kTwister, 0, None},
    {"Twister, axis through the points, bent curves", qx::kTwister, 0,
     [](Function& n) {
       Set(n, 1, Vec3d{0, 0, -5});
       Set(n, 2, Vec3d{0, 0, 5});
       Set(n, 3, 0.5);
       Set(n, 4, 8.0);
       BendCurves(n);
     }},
    {"CrossProduct", qx::kCrossProduct, 0, None},
};
static_assert(qx::CoversEveryNode(kCases, &Case::index), "every node type needs a case");

// A grid about the origin, the origin itself and points on the axes: ordinary and degenerate
// samples alike.
std::vector<Vec3d> Points() {
  std::vector<Vec3d> p{{0, 0, 0}, {0, 0, 3}, {0, 0, -3}, {2, 0, 0}, {0, -2, 0}};
  for (int i = 0; i < 64; ++i)
    p.push_back({(i % 4 - 1.5) * 3.7, (i / 4 % 4 - 1.5) * 2.3, (i / 16 - 1.5) * 5.1});
  return p;
}

// Allocations while evaluating node for T at every point, after one evaluation that may set up
// what is formed once on first use.
template <class T>
long AllocationsFor(const Function& node, const std::vector<Vec3d>& points) {
  T out{};
  node.Eval(out, vorn::FunContext{1, 2, 3});
  const long before = qxalloc::Allocations();
  for (const Vec3d& p : points) node.Eval(out, vorn::FunContext{p.x, p.y, p.z});
  return qxalloc::Allocations() - before;
}

struct Counts {
  long v[8];
};
Counts AllTypes(const Function& node, const std::vector<Vec3d>& points) {
  return {{AllocationsFor<int>(node, points), AllocationsFor<double>(node, points),
           AllocationsFor<vorn::Vec2d>(node, points), AllocationsFor<Vec3d>(node, points),
           AllocationsFor<vorn::Vec4d>(node, points),
           AllocationsFor<vorn::Quaternion>(node, points),
           AllocationsFor<vorn::Color>(node, points), AllocationsFor<vorn::ColorA>(node, points)}};
}
constexpr const char* kTypes[8] = {"int",   "double",     "Vec2d", "Vec3d",
                                   "Vec4d", "Quaternion", "Color", "ColorA"};

// The counter sees allocations made inside the host's libraries too: a string output allocates
// its text there.
TEST(Allocations, CounterSeesTheTextOfAString) {
  const qxtest::Made node = qxtest::MakeNode(qx::kCrossProduct);
  Set(*node, 0, Vec3d{1.1, 2.2, 3.3});
  Set(*node, 1, Vec3d{4.4, 5.5, 6.6});
  std::string text;
  const long before = qxalloc::Allocations();
  node->Eval(text, {});  // far longer than a string holds without allocating
  EXPECT_GT(qxalloc::Allocations() - before, 0) << text;
}

// Unconnected parameters (defaults, the context read directly), and connected ones: the position
// parameter to a sample-position node, every other parameter to a probe holding its value.
TEST(Allocations, NoneWhileEvaluating) {
  const std::vector<Vec3d> points = Points();
  for (const Case& c : kCases) {
    for (const bool connected : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (connected ? ", connected" : ", unconnected"));
      const qxtest::Made node = qxtest::MakeNode(c.index);
      c.setup(*node);
      Position position;
      std::vector<std::unique_ptr<qxtest::Probe>> probes;
      if (connected) {
        probes = qxtest::ProbeAllParams(*node, nullptr);
        if (c.position >= 0) node->GetParam(c.position)->Connect(&position);
      }
      vorn::FunContext origin;
      node->Update(0, &origin);
      const Counts n = AllTypes(*node, points);
      for (int t = 0; t < 8; ++t) EXPECT_EQ(n.v[t], 0) << kTypes[t];
    }
  }
}

// A batch through the framework's loop with a per-sample cache: after a first batch, nothing.
template <class T>
long BatchAllocationsFor(const Function& node, const std::vector<vorn::FunContext>& at) {
  std::vector<T> out(at.size());
  const int n = static_cast<int>(at.size());
  node.SIMDEval(out.data(), at.data(), n);
  const long before = qxalloc::Allocations();
  node.SIMDEval(out.data(), at.data(), n);
  return qxalloc::Allocations() - before;
}

long BatchAllocations(const Function& node, const std::vector<vorn::FunContext>& at) {
  return BatchAllocationsFor<int>(node, at) + BatchAllocationsFor<double>(node, at) +
         BatchAllocationsFor<vorn::Vec2d>(node, at) + BatchAllocationsFor<Vec3d>(node, at) +
         BatchAllocationsFor<vorn::Vec4d>(node, at) +
         BatchAllocationsFor<vorn::Quaternion>(node, at) +
         BatchAllocationsFor<vorn::Color>(node, at) + BatchAllocationsFor<vorn::ColorA>(node, at);
}

std::vector<vorn::FunContext> Contexts(const std::vector<Vec3d>& points, vorn::EvalCache& cache) {
  std::vector<vorn::FunContext> at;
  for (const Vec3d& p : points) at.push_back({p.x, p.y, p.z, &cache});
  return at;
}

// Every parameter reads one shared probe (so the probe is kept per sample), the position
// parameter the sample position.
TEST(Allocations, NoneWhileEvaluatingABatchThroughTheCache) {
  const std::vector<Vec3d> points = Points();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const qxtest::Made node = qxtest::MakeNode(c.index);
    c.setup(*node);
    Position position;
    qxtest::Probe shared("shared", {0.5, 0.25, 0.75, 1});
    for (int i = 0; i < node->NumParams(); ++i) node->GetParam(i)->Connect(&shared);
    if (c.position >= 0) node->GetParam(c.position)->Connect(&position);
    vorn::FunContext origin;
    node->Update(0, &origin);
    const vorn::CachePlan plan = vorn::CachePlan::ForGraph(*node);
    vorn::EvalCache cache(plan);
    EXPECT_EQ(BatchAllocations(*node, Contexts(points, cache)), 0);
  }

  // Thirty Cross Products, each reading the one below through both operands.
  std::vector<qxtest::Made> chain;
  Position position;
  const Function* below = &position;
  for (int k = 0; k < 30; ++k) {
    chain.push_back(qxtest::MakeNode(qx::kCrossProduct));
    chain.back()->GetParam(0)->Connect(below);
    chain.back()->GetParam(1)->Connect(below);
    below = chain.back().node.get();
  }
  const vorn::CachePlan plan = vorn::CachePlan::ForGraph(*below);
  ASSERT_EQ(plan.Size(), 30);
  vorn::EvalCache cache(plan);
  EXPECT_EQ(BatchAllocations(*below, Contexts(points, cache)), 0);
}

// qxhost's own nodes alike: unconnected, and with every parameter connected to a probe (the
// first, the position or input of the noise and transform nodes, to a sample-position node).
TEST(Allocations, NoneWhileEvaluatingHostNodes) {
  const std::vector<Vec3d> points = Points();
  const auto factories = qxhost::MakeHostFactories();
  for (int i = 0; i < qxhost::kNumHostNodes; ++i) {
    for (const bool connected : {false, true}) {
      SCOPED_TRACE(std::string(qxhost::kHostNodes[i].name) +
                   (connected ? ", connected" : ", unconnected"));
      const std::unique_ptr<Function> node(factories[i]->Create());
      ASSERT_NE(node, nullptr);
      Position position;
      std::vector<std::unique_ptr<qxtest::Probe>> probes;
      if (connected) {
        probes = qxtest::ProbeAllParams(*node, nullptr);
        const bool reads = i == qxhost::kTransformPosition || i >= qxhost::kFractalNoise;
        if (reads) node->GetParam(0)->Connect(&position);
      }
      vorn::FunContext origin;
      node->Update(0, &origin);
      const Counts n = AllTypes(*node, points);
      for (int t = 0; t < 8; ++t) EXPECT_EQ(n.v[t], 0) << kTypes[t];
    }
  }
}

// The batched evaluator: once a thread's workspace is made, running its program over blocks
// allocates nothing, in every type, kernels (noise, a moved position, arithmetic, the relief
// nodes' points and their connected angle's sines and cosines, Component) and a per-sample node (a
// Constant whose kind is connected) fed by stand-ins alike.
TEST(Allocations, NoneWhileRunningABatchedProgram) {
  const qxhost::Catalog catalog(std::span<const std::unique_ptr<vorn::Plugin>>{});
  const qxhost::Scene scene = qxhost::ParseScene(R"({"format": 1, "nodes": {
      "f": {"type": "Fractal noise", "params": {"Frequency": 0.3}},
      "c": {"type": "Cellular noise", "params": {"Measure": {"node": "k"}}},
      "k": {"type": "Constant", "params": {"Value": {"node": "f"}, "Type": {"node": "t"}}},
      "t": {"type": "Constant", "params": {"Value": [2, 0, 0, 0]}},
      "m": {"type": "Transform position", "params": {"Input": {"node": "c"},
                                                     "Rotation": [10, 20, 30]}},
      "n": {"type": "Normal map", "params": {"Height": {"node": "f"}, "Frame": 2}},
      "h": {"type": "Hillshade", "params": {"Height": {"node": "n"}, "Azimuth": {"node": "f"}}},
      "q": {"type": "Component", "params": {"Input": {"node": "n"}, "Index": {"node": "k"}}},
      "out": {"type": "Mix", "params": {"A": {"node": "m"}, "B": {"node": "q"},
                                        "T": {"node": "h"}}}},
      "output": "out"})",
                                                 "alloc", catalog);
  scene.Prepare();
  for (int t = 0; t < 8; ++t) {
    const qxhost::batched::Program& program =
        scene.BatchedProgram(static_cast<qxhost::OutputType>(t));
    EXPECT_GT(program.PerSampleSteps(), 0) << kTypes[t];
    qxhost::batched::Workspace w(program, scene.Plan());
    for (int i = 0; i < qxhost::batched::kBlock; ++i) {
      w.X()[i] = i * 0.37 - 40;
      w.Y()[i] = i * -1.3;
      w.Z()[i] = 7 - i * 0.01;
    }
    const long before = qxalloc::Allocations();
    w.Run(qxhost::batched::kBlock);
    w.Run(37);
    EXPECT_EQ(qxalloc::Allocations() - before, 0) << kTypes[t];
  }
}

// The module's kernels over blocks: the lists, scratch rows and the math's block functions between
// their stages allocate nothing either.
TEST(Allocations, NoneWhileRunningTheModuleKernels) {
  std::vector<std::unique_ptr<vorn::Plugin>> plugs;
  for (int i = 0; i < qx::kNumNodes; ++i) plugs.emplace_back(qx::MakePlug(i));
  const qxhost::Catalog catalog(plugs);
  const qxhost::Scene scene = qxhost::ParseScene(R"({"format": 1, "nodes": {
      "p": {"type": "Sample position"},
      "f": {"type": "Fractal noise", "params": {"Frequency": 0.3}},
      "u": {"type": "Global UVpos"},
      "c": {"type": "Compass heading", "params": {"Position": {"node": "p"},
                                                  "Direction": {"node": "u"}}},
      "t": {"type": "Twister", "params": {"Input point": {"node": "p"}, "Axis start": [0, 0, -9],
                                          "Axis end": [0, 0, 9], "Axial twist scale": {"node": "f"}}},
      "v": {"type": "Scale vertical feature size", "params": {"Point": {"node": "t"}}},
      "l": {"type": "Leapfrog fractal", "params": {"A": {"node": "v"}, "Iterations": 5}},
      "w": {"type": "W Distortion", "params": {"Position": {"node": "u"}, "Distortion": {"node": "l"}}},
      "k": {"type": "Curve3", "params": {"In": {"node": "w"}}},
      "out": {"type": "Multi Blend", "params": {"2": {"node": "c"}, "3": {"node": "k"},
                                                "4": {"node": "f"}, "5": {"node": "w"}}}},
      "output": "out"})",
                                                 "alloc", catalog);
  scene.Prepare();
  for (int t = 0; t < 8; ++t) {
    const qxhost::batched::Program& program =
        scene.BatchedProgram(static_cast<qxhost::OutputType>(t));
    EXPECT_EQ(program.PerSampleSteps(), 0) << kTypes[t];
    qxhost::batched::Workspace w(program, scene.Plan());
    for (int i = 0; i < qxhost::batched::kBlock; ++i) {
      w.X()[i] = i * 0.37 - 40;
      w.Y()[i] = i * -1.3;
      w.Z()[i] = 7 - i * 0.01;
    }
    const long before = qxalloc::Allocations();
    w.Run(qxhost::batched::kBlock);
    w.Run(37);
    EXPECT_EQ(qxalloc::Allocations() - before, 0) << kTypes[t];
  }
}

}  // namespace
