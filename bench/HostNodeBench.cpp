// qxhost's own noise nodes, made by their factories as qxhost makes them: one Eval per item over
// the fixed points, reading the sample position (no "Position" connected), for the natural double
// and for the text-free Vec3d. libnoise's Perlin and Voronoi over the same points are the peers;
// the ratios compare like with like (one octave of gradient noise, nearest-point cells).
//
// And the host nodes that read another node, each per sample and through the batched evaluator
// (BatchedPoints.h) with their ratio, for the natural output and one more, the natural one's
// batched row again per Highway target: Component of the position, and Normal map and Hillshade
// of the Length of the position (a cheap height, so that the node's own work shows; the height is
// read at four points a sample on both paths).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "BatchedPoints.h"
#include "Points.h"
#include "Report.h"
#include "eval/Catalog.h"
#include "hostnodes/HostNodes.h"
#include "hwy/targets.h"
#include "vorn/Param.h"

namespace qxbench {

namespace {

struct HostRow {
  int index;
  const char* name;
  int octaves;  // 0: the node has none
};

// One octave of fBm is plain gradient noise: the row to hold against libnoise's one-octave Perlin.
constexpr HostRow kHostRows[] = {
    {qxhost::kFractalNoise, "FractalNoise.oct1", 1},
    {qxhost::kFractalNoise, "FractalNoise.oct6", 6},
    {qxhost::kRidgedNoise, "Ridged.oct6", 6},
    {qxhost::kBillowNoise, "Billow.oct6", 6},
    {qxhost::kCellularNoise, "Cellular", 0},
};

struct HostFixture {
  std::vector<std::unique_ptr<vorn::Plugin>> factories;
  std::vector<std::unique_ptr<vorn::Function>> nodes;
  qxhost::SamplePosition position;
};

using qxhost::OutputType;
using Loop = void (*)(benchmark::State&, const vorn::Function&);
struct Out {
  const char* name;
  Loop perSample, batched;
};
constexpr Out kDouble{"double", EvalOverPoints<double>,
                      BatchedOverPoints<double, OutputType::Double>};
constexpr Out kVec3d{"Vec3d", EvalOverPoints<vorn::Vec3d>,
                     BatchedOverPoints<vorn::Vec3d, OutputType::Vec3>};
constexpr Out kColor{"Color", EvalOverPoints<vorn::Color>,
                     BatchedOverPoints<vorn::Color, OutputType::Color>};

// A host node read through a connection: its parameter `input` connected to the node `source`
// makes (null: the sample position), its parameter `index` set to `value` (-1: none).
struct ReadingRow {
  int index;
  const char* name;
  int input;
  int source;  // a HostIndex, or -1 for the sample position
  Out natural, other;
  int param = -1, value = 0;
};

constexpr ReadingRow kReadingRows[] = {
    {qxhost::kComponent, "Component", 0, -1, kDouble, kColor, 2, 1},  // the position's y
    {qxhost::kNormalMap, "NormalMap", 0, qxhost::kLength, kVec3d, kColor},
    {qxhost::kHillshade, "Hillshade", 0, qxhost::kLength, kDouble, kColor},
};

HostFixture& Host() {
  static HostFixture f;
  return f;
}

}  // namespace

void RegisterHostNodeBenchmarks() {
  HostFixture& h = Host();
  h.factories = qxhost::MakeHostFactories();
  for (const HostRow& row : kHostRows) {
    std::unique_ptr<vorn::Function> node(h.factories[row.index]->Create());
    if (!node) continue;
    if (row.octaves > 0) static_cast<vorn::SParam<int>&>(*node->GetParam(3)).Set(row.octaves);
    vorn::FunContext origin;
    node->Update(0, &origin);
    const vorn::Function* n = node.get();
    h.nodes.push_back(std::move(node));
    const std::string base = std::string("Node/Host.") + row.name;
    benchmark::RegisterBenchmark((base + "/double").c_str(),
                                 [n](benchmark::State& st) { EvalOverPoints<double>(st, *n); });
    benchmark::RegisterBenchmark((base + "/Vec3d").c_str(), [n](benchmark::State& st) {
      EvalOverPoints<vorn::Vec3d>(st, *n);
    });
  }
  AddRatio({"Fractal noise, 1 octave / libnoise Perlin, 1 octave",
            "Node/Host.FractalNoise.oct1/double", "Peer/libnoise.Perlin1"});
  AddRatio({"Fractal noise, 6 octaves / 1 octave", "Node/Host.FractalNoise.oct6/double",
            "Node/Host.FractalNoise.oct1/double"});
  AddRatio({"Ridged multifractal / Fractal noise, 6 octaves", "Node/Host.Ridged.oct6/double",
            "Node/Host.FractalNoise.oct6/double"});
  AddRatio({"Billow / Fractal noise, 6 octaves", "Node/Host.Billow.oct6/double",
            "Node/Host.FractalNoise.oct6/double"});
  AddRatio(
      {"Cellular noise / libnoise Voronoi", "Node/Host.Cellular/double", "Peer/libnoise.Voronoi"});

  for (const ReadingRow& row : kReadingRows) {
    std::unique_ptr<vorn::Function> node(h.factories[row.index]->Create());
    if (!node) continue;
    const vorn::Function* source = &h.position;
    if (row.source >= 0) {
      std::unique_ptr<vorn::Function> s(h.factories[row.source]->Create());
      if (!s) continue;
      s->GetParam(0)->Connect(&h.position);
      source = s.get();
      h.nodes.push_back(std::move(s));
    }
    node->GetParam(row.input)->Connect(source);
    if (row.param >= 0) static_cast<vorn::SParam<int>&>(*node->GetParam(row.param)).Set(row.value);
    vorn::FunContext origin;
    node->Update(0, &origin);
    const vorn::Function* n = node.get();
    h.nodes.push_back(std::move(node));
    for (const Out& o : {row.natural, row.other}) {
      const std::string name = std::string("Node/Host.") + row.name + "/" + o.name;
      benchmark::RegisterBenchmark(name.c_str(),
                                   [n, o](benchmark::State& st) { o.perSample(st, *n); });
      benchmark::RegisterBenchmark((name + "/batched").c_str(),
                                   [n, o](benchmark::State& st) { o.batched(st, *n); });
      AddRatio({std::string(row.name) + " " + o.name + ": batched / per-sample", name + "/batched",
                name});
    }
    const Out o = row.natural;
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
      const std::string name = std::string("Node/Host.") + row.name + "/" + o.name + "/batched/" +
                               hwy::TargetName(target);
      benchmark::RegisterBenchmark(name.c_str(), [n, o, target](benchmark::State& st) {
        hwy::SetSupportedTargetsForTest(target);
        o.batched(st, *n);
        hwy::SetSupportedTargetsForTest(0);
      });
    }
  }
}

}  // namespace qxbench
