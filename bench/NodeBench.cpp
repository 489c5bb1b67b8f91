// Every node of the registry through the framework: made by its factory, its position parameter
// connected to the host's "Sample position" node, evaluated over the fixed points for its natural
// output and one other, each beside the same through the batched evaluator (a program of the node
// alone over blocks of the same points) with their ratio. The benchmarks are generated from one
// table row per node.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BatchedPoints.h"
#include "Points.h"
#include "Report.h"
#include "eval/Catalog.h"
#include "eval/Program.h"
#include "hwy/targets.h"
#include "plugin/NodeTable.h"
#include "plugin/Registry.h"
#include "vorn/Gradient.h"
#include "vorn/Param.h"
#include "vorn/Plugin.h"

namespace qxbench {

namespace {

enum class Out { Int, Double, Vec2d, Vec3d, Vec4d, Quaternion, Color, ColorA };

constexpr const char* kOutName[] = {"int",   "double",     "Vec2d", "Vec3d",
                                    "Vec4d", "Quaternion", "Color", "ColorA"};

template <class T>
void Set(vorn::Function& node, int index, const T& v) {
  if (!vorn::SetValue(*node.GetParam(index), v)) std::abort();  // a row's own mistake
}

struct Variant {
  const char* name;  // empty: the node as created
  void (*setup)(vorn::Function&);
};

// One node: its position-dependent parameter (-1: the node reads the context itself), its natural
// output and a second one (derived by a conversion rule where the node has any), and the settings
// it is measured with.
struct Row {
  int index;
  const char* name;
  int position;
  Out natural, other;
  Variant variants[2];
};

void None(vorn::Function&) {}

constexpr Row kRows[] = {
    {qx::kHexLattice,
     "HexLattice",
     0,
     Out::Vec3d,
     Out::Color,
     {{"sphere", None}, {"plane", [](vorn::Function& n) { Set(n, 3, 2); }}}},
    // The new gradients (most points outside them), and hex_planet's counts of stops (38, 32, 6 and
    // 2) over the points' range, so that every sample is looked up between stops.
    {qx::kVectorToColor,
     "VectorToColor",
     0,
     Out::Color,
     Out::Double,
     {{"", None},
      {"striped",
       [](vorn::Function& n) {
         const int counts[] = {38, 32, 6, 2};
         for (int g = 0; g < 4; ++g) {
           std::vector<vorn::GradientStop> stops;
           for (int i = 0; i < counts[g]; ++i) {
             const double u = static_cast<double>(i) / (counts[g] - 1);
             stops.push_back({-20 + 40 * u, u, 1 - u, (i % 3) * 0.5});
           }
           if (!n.GetGradient(g)->SetStops(std::move(stops))) std::abort();
         }
       }}}},
    {qx::kCurve3, "Curve3", 0, Out::Color, Out::Double, {{"", None}}},
    {qx::kWDistortion, "WDistortion", 0, Out::Vec4d, Out::Color, {{"", None}}},
    // Connected A makes every sample escape at its own step; with one iteration the fixed cost of
    // a sample shows.
    {qx::kLeapFrogFractal,
     "LeapFrog",
     0,
     Out::Double,
     Out::Vec3d,
     {{"it100", None}, {"it1", [](vorn::Function& n) { Set(n, 4, 1); }}}},
    {qx::kCompass, "Compass", 0, Out::Double, Out::Color, {{"", None}}},
    {qx::kGlobalUVA, "GlobalUVA", -1, Out::Vec3d, Out::Color, {{"", None}}},
    // Colour 0 follows the position; with the default weights all eight pairs are blended.
    {qx::kMultiBlend, "MultiBlend", 3, Out::Color, Out::Double, {{"", None}}},
    {qx::kFeatureSizeScale, "FeatureSizeScale", 0, Out::Vec3d, Out::Color, {{"", None}}},
    // An axis through the point cube and radii that span it, so that both curves see their range.
    {qx::kTwister,
     "Twister",
     0,
     Out::Vec3d,
     Out::Color,
     {{"",
       [](vorn::Function& n) {
         Set(n, 1, vorn::Vec3d{0, 0, -20});
         Set(n, 2, vorn::Vec3d{0, 0, 20});
         Set(n, 3, 1.0);
         Set(n, 4, 30.0);
       }}}},
    {qx::kCrossProduct, "CrossProduct", 0, Out::Vec3d, Out::Color, {{"", None}}},
};

// One row per registry entry, in registry order, so that a node added to the registry needs a row.
constexpr bool RowsFollowTheRegistry() {
  int i = 0;
  for (const Row& r : kRows)
    if (r.index != i++) return false;
  return i == qx::kNumNodes;
}
static_assert(RowsFollowTheRegistry());

struct Fixture {
  std::string name;
  qxhost::SamplePosition position;
  CountingPosition counter;
  std::unique_ptr<vorn::Plugin> factory;
  std::unique_ptr<vorn::Function> node;
  int positionParam = -1;
};

// Before timing: with the counting position connected, one pass over the points must read the
// position once per sample. False otherwise; the host's node is connected again either way.
template <class T>
bool ReadsOncePerSample(Fixture& f) {
  if (f.positionParam < 0) return true;
  vorn::Param& p = *f.node->GetParam(f.positionParam);
  p.Connect(&f.counter);
  f.counter.ResetReads();
  T out{};
  for (const vorn::Vec3d& q : Points()) f.node->Eval(out, vorn::FunContext{q.x, q.y, q.z});
  p.Connect(&f.position);
  return f.counter.Reads() == static_cast<std::int64_t>(Points().size());
}

template <class T>
void EvalLoop(benchmark::State& st, Fixture& f) {
  const std::span<const vorn::Vec3d> pts = Points();
  if (pts.size() != kNumPoints || !ReadsOncePerSample<T>(f)) {
    st.SkipWithError("the position is not read once per sample");
    return;
  }
  EvalOverPoints<T>(st, *f.node);
}

// The node over the points through the batched evaluator (BatchedPoints.h).
template <class T, qxhost::OutputType t>
void BatchedLoop(benchmark::State& st, Fixture& f) {
  BatchedOverPoints<T, t>(st, *f.node);
}

using Loop = void (*)(benchmark::State&, Fixture&);
// In Out's order (OutputType's).
constexpr Loop kLoops[] = {EvalLoop<int>,         EvalLoop<double>,      EvalLoop<vorn::Vec2d>,
                           EvalLoop<vorn::Vec3d>, EvalLoop<vorn::Vec4d>, EvalLoop<vorn::Quaternion>,
                           EvalLoop<vorn::Color>, EvalLoop<vorn::ColorA>};
using qxhost::OutputType;
constexpr Loop kBatchedLoops[] = {
    BatchedLoop<int, OutputType::Int>,           BatchedLoop<double, OutputType::Double>,
    BatchedLoop<vorn::Vec2d, OutputType::Vec2>,  BatchedLoop<vorn::Vec3d, OutputType::Vec3>,
    BatchedLoop<vorn::Vec4d, OutputType::Vec4>,  BatchedLoop<vorn::Quaternion, OutputType::Quat>,
    BatchedLoop<vorn::Color, OutputType::Color>, BatchedLoop<vorn::ColorA, OutputType::ColorA>};

std::vector<std::unique_ptr<Fixture>>& Fixtures() {
  static std::vector<std::unique_ptr<Fixture>> f;
  return f;
}

Fixture* MakeFixture(const Row& row, const Variant& v) {
  auto f = std::make_unique<Fixture>();
  f->factory.reset(qx::MakePlug(row.index));
  if (!f->factory) return nullptr;
  f->node.reset(f->factory->Create());
  if (!f->node) return nullptr;
  f->name = std::string(row.name) + (*v.name ? std::string(".") + v.name : "");
  v.setup(*f->node);
  f->positionParam = row.position;
  if (row.position >= 0) f->node->GetParam(row.position)->Connect(&f->position);
  vorn::FunContext origin;
  f->node->Update(0, &origin);  // as the host does before rendering
  Fixtures().push_back(std::move(f));
  return Fixtures().back().get();
}

std::string NodeBenchName(const char* node, const char* variant, const char* out) {
  std::string n = std::string("Node/") + node;
  if (*variant) n += std::string(".") + variant;
  return n + "/" + out;
}

}  // namespace

const vorn::Function* BenchNode(const std::string& name) {
  for (const auto& f : Fixtures())
    if (f->name == name) return f->node.get();
  return nullptr;
}

void RegisterNodeBenchmarks() {
  for (const Row& row : kRows) {
    for (const Variant& v : row.variants) {
      if (!v.setup) continue;
      Fixture* f = MakeFixture(row, v);
      if (!f) continue;
      std::vector<Out> outs{row.natural, row.other};
      // The lattice node computes its scalar itself as well: the kernels' own output.
      if (row.index == qx::kHexLattice) outs.push_back(Out::Double);
      for (Out o : outs) {
        const std::string name = NodeBenchName(row.name, v.name, kOutName[int(o)]);
        benchmark::RegisterBenchmark(name.c_str(),
                                     [f, o](benchmark::State& st) { kLoops[int(o)](st, *f); });
        benchmark::RegisterBenchmark((name + "/batched").c_str(), [f, o](benchmark::State& st) {
          kBatchedLoops[int(o)](st, *f);
        });
        AddRatio(
            {f->name + " " + kOutName[int(o)] + ": batched / per-sample", name + "/batched", name});
      }
      // The natural output's batched row once more per Highway target the machine runs, forced.
      const Out o = row.natural;
      for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        const std::string name = NodeBenchName(row.name, v.name, kOutName[int(o)]) + "/batched/" +
                                 hwy::TargetName(target);
        benchmark::RegisterBenchmark(name.c_str(), [f, o, target](benchmark::State& st) {
          hwy::SetSupportedTargetsForTest(target);
          kBatchedLoops[int(o)](st, *f);
          hwy::SetSupportedTargetsForTest(0);
        });
      }
      AddRatio({f->name + " " + kOutName[int(row.other)] + " / " + kOutName[int(row.natural)],
                NodeBenchName(row.name, v.name, kOutName[int(row.other)]),
                NodeBenchName(row.name, v.name, kOutName[int(row.natural)])});
    }
  }
}

}  // namespace qxbench
