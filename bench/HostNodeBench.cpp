// qxhost's own noise nodes, made by their factories as qxhost makes them: one Eval per item over
// the fixed points, reading the sample position (no "Position" connected), for the natural double
// and for the text-free Vec3d. libnoise's Perlin and Voronoi over the same points are the peers;
// the ratios compare like with like (one octave of gradient noise, nearest-point cells).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Points.h"
#include "Report.h"
#include "hostnodes/HostNodes.h"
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
}

}  // namespace qxbench
