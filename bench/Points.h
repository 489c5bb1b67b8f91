// The fixed sample points every per-sample benchmark runs over, and a position node that counts
// its reads.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "vorn/ValueSource.h"

namespace qxbench {

inline constexpr std::size_t kNumPoints = 4096;

// 4096 points spread evenly in the cube [-20, 20)³ from a fixed seed: some forty lattice cells
// across in the plane, every face of the sphere lattice, the same set in every run.
std::span<const vorn::Vec3d> Points();

// The timed loop of a per-sample benchmark: one Eval of node for T per point, one item each.
template <class T>
void EvalOverPoints(benchmark::State& st, const vorn::Function& node) {
  const std::span<const vorn::Vec3d> pts = Points();
  vorn::FunContext ctx;
  T out{};
  for (auto _ : st) {
    for (const vorn::Vec3d& p : pts) {
      ctx.x = p.x;
      ctx.y = p.y;
      ctx.z = p.z;
      node.Eval(out, ctx);
      benchmark::DoNotOptimize(out);
    }
  }
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * pts.size()));
}

// The sample position as a node that counts its evaluations: connected in place of the host's
// "Sample position" before a benchmark is timed, it shows that every sample reads the position.
class CountingPosition final : public vorn::ValueSource<CountingPosition, vorn::Vec3d> {
 public:
  std::uint32_t ObjectType() const override { return 0x51B00001; }
  std::uint32_t ObjectSubType() const override { return 0; }
  std::string TypeName() const override { return "Counting position"; }
  std::string Category() const override { return "bench"; }

  vorn::Vec3d Value(const vorn::FunContext& c) const {
    ++reads;  // benchmarks run on one thread
    return {c.x, c.y, c.z};
  }
  std::int64_t Reads() const { return reads; }
  void ResetReads() { reads = 0; }

 private:
  mutable std::int64_t reads = 0;
};

}  // namespace qxbench
