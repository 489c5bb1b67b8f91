// Ratios between benchmarks of one run, printed as a table after the run. Each benchmark file
// declares the ratios it takes part in; a ratio whose two benchmarks did not both run (a filter)
// is left out.
#pragma once

#include <string>

namespace vorn {
class Function;
}

namespace qxbench {

struct Ratio {
  std::string label;
  // The ratio is time per item of `num` over time per item of `den`.
  std::string num, den;
  enum Kind { Info, AtMost, AtLeast } kind = Info;
  double budget = 0;
  // Cost ratios also show the framework's share of the node's time, 1 - den/num.
  bool share = false;
};

void AddRatio(Ratio r);

// The node a node benchmark measures, by its row and variant ("HexLattice.plane", "Twister"), with
// its position connected; null if there is none. References check their results against it.
const vorn::Function* BenchNode(const std::string& name);

// Registration; the node benchmarks first, since the references check against their nodes.
void RegisterNodeBenchmarks();
void RegisterHostNodeBenchmarks();
void RegisterReferenceBenchmarks();
void RegisterPeerBenchmarks();
void RegisterRenderBenchmarks();
void RegisterWriterBenchmarks();
void RegisterCacheBenchmarks();
void RegisterMathBenchmarks();
void RegisterBlockBenchmarks();
void RegisterEvaluatorBenchmarks();

}  // namespace qxbench
