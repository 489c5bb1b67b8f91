// The batched evaluator's timed loop over the fixed points (Points.h), shared by the node tables
// of the module's nodes (NodeBench.cpp) and of qxhost's own (HostNodeBench.cpp): a program of the
// node and what it is connected to, over blocks of kBlock positions into the workspace's rows.
// Before timing, every sample's result must equal the node's per-sample Eval bit for bit
// (not-a-number as not-a-number), and no step may run per sample. One thread.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>

#include "Points.h"
#include "eval/Program.h"
#include "vorn/Components.h"
#include "vorn/EvalCache.h"

namespace qxbench {

template <class T, qxhost::OutputType t>
void BatchedOverPoints(benchmark::State& st, const vorn::Function& node) {
  namespace b = qxhost::batched;
  const std::span<const vorn::Vec3d> pts = Points();
  const vorn::CachePlan plan = vorn::CachePlan::ForGraph(node);
  const b::Program program = b::Program::Build(node, t, plan);
  if (program.PerSampleSteps() > 0) {
    st.SkipWithError("the node is evaluated per sample");
    return;
  }
  b::Workspace w(program, plan);
  const auto block = [&](std::size_t start) {
    const int n = static_cast<int>(std::min<std::size_t>(b::kBlock, pts.size() - start));
    for (int i = 0; i < n; ++i) {
      w.X()[i] = pts[start + i].x;
      w.Y()[i] = pts[start + i].y;
      w.Z()[i] = pts[start + i].z;
    }
    w.Run(n);
    return n;
  };
  for (std::size_t start = 0; start < pts.size(); start += b::kBlock) {
    const int n = block(start);
    for (int i = 0; i < n; ++i) {
      T want{};
      const vorn::Vec3d& q = pts[start + i];
      node.Eval(want, vorn::FunContext{q.x, q.y, q.z});
      const auto a = vorn::Components(want), c = vorn::Components(w.Value<T>(i));
      for (std::size_t k = 0; k < a.size(); ++k)
        if (std::bit_cast<std::uint64_t>(a[k]) != std::bit_cast<std::uint64_t>(c[k]) &&
            !(a[k] != a[k] && c[k] != c[k])) {
          st.SkipWithError("the batched result differs from the per-sample one");
          return;
        }
    }
  }
  for (auto _ : st) {
    for (std::size_t start = 0; start < pts.size(); start += b::kBlock) {
      block(start);
      benchmark::DoNotOptimize(w.Result(0)[0]);
    }
  }
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * pts.size()));
}

}  // namespace qxbench
