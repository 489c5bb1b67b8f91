// The per-sample cache: a chain whose nodes read the one below through two parameters, evaluated
// plainly (2^depth evaluations of the bottom per sample) and through SIMDEval with a cache (one
// per node and type); and the cache's cost where it saves little, a Cross Product reading the
// sample position through both operands.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Points.h"
#include "Report.h"
#include "eval/Catalog.h"
#include "plugin/NodeTable.h"
#include "plugin/Registry.h"
#include "vorn/EvalCache.h"
#include "vorn/Param.h"
#include "vorn/Plugin.h"

namespace qxbench {

namespace {

// index's nodes, depth of them, each reading the one below through the parameters reads.
struct Graph {
  qxhost::SamplePosition position;
  std::vector<std::unique_ptr<vorn::Function>> nodes;
  Graph(int index, std::initializer_list<int> reads, int depth) {
    const std::unique_ptr<vorn::Plugin> factory(qx::MakePlug(index));
    const vorn::Function* below = &position;
    for (int k = 0; k < depth; ++k) {
      nodes.emplace_back(factory->Create());
      for (int r : reads) nodes.back()->GetParam(r)->Connect(below);
      below = nodes.back().get();
    }
  }
  const vorn::Function& Top() const { return *nodes.back(); }
};

void Plain(benchmark::State& st, const Graph& g) {
  vorn::Vec3d out;
  for (auto _ : st)
    for (const vorn::Vec3d& p : Points()) {
      g.Top().Eval(out, vorn::FunContext{p.x, p.y, p.z});
      benchmark::DoNotOptimize(out);
    }
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * Points().size()));
}

void Cached(benchmark::State& st, const Graph& g) {
  const vorn::CachePlan plan = vorn::CachePlan::ForGraph(g.Top());
  vorn::EvalCache cache(plan);
  std::vector<vorn::FunContext> at;
  for (const vorn::Vec3d& p : Points()) at.push_back({p.x, p.y, p.z, &cache});
  std::vector<vorn::Vec3d> out(at.size());
  for (auto _ : st) {
    g.Top().SIMDEval(out.data(), at.data(), static_cast<int>(at.size()));
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * at.size()));
}

struct Case {
  const char* name;
  int index;
  std::initializer_list<int> reads;
  int depth;
};
const Case kCases[] = {
    {"Twister.chain8", qx::kTwister, {0, 3}, 8},
    {"CrossProduct.chain12", qx::kCrossProduct, {0, 1}, 12},
    {"CrossProduct.single", qx::kCrossProduct, {0, 1}, 1},
};

}  // namespace

void RegisterCacheBenchmarks() {
  for (const Case& c : kCases) {
    const auto* g = new Graph(c.index, c.reads, c.depth);  // lives for the run
    const std::string base = std::string("Cache/") + c.name;
    benchmark::RegisterBenchmark((base + "/plain").c_str(),
                                 [g](benchmark::State& st) { Plain(st, *g); });
    benchmark::RegisterBenchmark((base + "/cached").c_str(),
                                 [g](benchmark::State& st) { Cached(st, *g); });
    AddRatio({std::string(c.name) + ": plain / cached", base + "/plain", base + "/cached"});
  }
}

}  // namespace qxbench
