// The lattice's batched blocks (kernels/hexlattice/Lattice.h) on every Highway target this machine
// runs, each forced in turn, over the same 4096 points as the node benchmarks, laid out as
// structure of arrays and cut into blocks of kBlock samples; one item is one sample. Each block's
// results are checked against the node's per-sample Eval, bit for bit, before timing.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Points.h"
#include "Report.h"
#include "hwy/targets.h"
#include "kernels/hexlattice/Lattice.h"
#include "vorn/Function.h"

namespace qxbench {

namespace {

// Samples per block call: what a batched evaluator's block of one row band might hold, small
// enough that every input and output stays in the first-level cache.
constexpr std::size_t kBlock = 256;

enum class Output { Scalar, Vector };

struct Soa {
  std::vector<double> x, y, z;
};
const Soa& PointsSoa() {
  static const Soa s = [] {
    Soa r;
    for (const vorn::Vec3d& p : Points()) {
      r.x.push_back(p.x);
      r.y.push_back(p.y);
      r.z.push_back(p.z);
    }
    return r;
  }();
  return s;
}

bool Same(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
         (std::isnan(a) && std::isnan(b));
}

// The whole point set through the blocks of one lattice and output.
void RunBlocks(const qx::kernels::LatticeParams& params, bool sphere, Output out,
               std::vector<double> (&o)[3]) {
  const Soa& s = PointsSoa();
  const std::size_t n = s.x.size();
  for (std::size_t i = 0; i < n; i += kBlock) {
    const std::size_t m = n - i < kBlock ? n - i : kBlock;
    const double *x = s.x.data() + i, *y = s.y.data() + i, *z = s.z.data() + i;
    if (sphere && out == Output::Scalar)
      qx::kernels::SphereBlock(params, x, y, z, o[0].data() + i, m);
    else if (sphere)
      qx::kernels::SphereVectorBlock(params, x, y, z, o[0].data() + i, o[1].data() + i,
                                     o[2].data() + i, m);
    else if (out == Output::Scalar)
      qx::kernels::PlaneBlock(params, x, y, z, o[0].data() + i, m);
    else
      qx::kernels::PlaneVectorBlock(params, x, y, z, o[0].data() + i, o[1].data() + i, m);
  }
}

void BlockBench(benchmark::State& st, bool sphere, Output out, std::int64_t target) {
  const vorn::Function* n = BenchNode(sphere ? "HexLattice.sphere" : "HexLattice.plane");
  if (!n) {
    st.SkipWithError("no such node benchmark");
    return;
  }
  // The node's own settings: its curves, Subdivision 10 and the rescale flag 1 (the defaults the
  // node benchmarks run with).
  const qx::kernels::LatticeParams params{n->GetCurve(0), n->GetCurve(1), n->GetCurve(2), 10, 1};
  hwy::SetSupportedTargetsForTest(target);
  if (std::string(qx::kernels::BlockTarget()) != hwy::TargetName(target)) {
    hwy::SetSupportedTargetsForTest(0);
    st.SkipWithError("the target could not be forced");
    return;
  }
  std::vector<double> o[3];
  for (auto& v : o) v.assign(kNumPoints, 0);
  RunBlocks(params, sphere, out, o);
  vorn::FunContext ctx;
  const std::span<const vorn::Vec3d> pts = Points();
  for (std::size_t i = 0; i < pts.size(); ++i) {
    ctx.x = pts[i].x;
    ctx.y = pts[i].y;
    ctx.z = pts[i].z;
    bool same = true;
    if (out == Output::Scalar) {
      double want = 0;
      n->Eval(want, ctx);
      same = Same(o[0][i], want);
    } else {
      vorn::Vec3d want{};
      n->Eval(want, ctx);
      same = Same(o[0][i], want.x) && Same(o[1][i], want.y) && (!sphere || Same(o[2][i], want.z));
    }
    if (!same) {
      hwy::SetSupportedTargetsForTest(0);
      st.SkipWithError("a block's result differs from the node's");
      return;
    }
  }
  for (auto _ : st) {
    RunBlocks(params, sphere, out, o);
    benchmark::ClobberMemory();
  }
  hwy::SetSupportedTargetsForTest(0);
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * pts.size()));
}

}  // namespace

void RegisterBlockBenchmarks() {
  const std::vector<std::int64_t> targets = hwy::SupportedAndGeneratedTargets();
  struct Row {
    const char* lattice;
    bool sphere;
    Output out;
    const char* type;
    double budget;  // batched / per-sample node, on the CPU's best target
  };
  const Row rows[] = {
      {"plane", false, Output::Scalar, "double", 0.3},
      {"plane", false, Output::Vector, "Vec3d", 0.3},
      {"sphere", true, Output::Scalar, "double", 0.4},
      {"sphere", true, Output::Vector, "Vec3d", 0.4},
  };
  for (const Row& r : rows) {
    const std::string node = std::string("Node/HexLattice.") + r.lattice + "/" + r.type;
    for (std::size_t t = 0; t < targets.size(); ++t) {
      const std::string name = std::string("Block/HexLattice.") + r.lattice + "/" + r.type + "/" +
                               hwy::TargetName(targets[t]);
      benchmark::RegisterBenchmark(name.c_str(), [r, target = targets[t]](benchmark::State& st) {
        BlockBench(st, r.sphere, r.out, target);
      });
      // The first target is the CPU's best, the one the blocks run on unless forced.
      const std::string label = std::string("HexLattice ") + r.lattice + " " + r.type + " " +
                                hwy::TargetName(targets[t]) + " / node";
      if (t == 0)
        AddRatio({label, name, node, Ratio::AtMost, r.budget});
      else
        AddRatio({label, name, node, Ratio::Info, 0});
    }
  }
}

}  // namespace qxbench
