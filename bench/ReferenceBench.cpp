// The hand-inlined references over the same points as the node benchmarks. Before timing, each
// reference is compared with its node at every point: a reference that computed something else
// would make the ratio meaningless.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "Points.h"
#include "Reference.h"
#include "Report.h"
#include "kernels/hexlattice/Lattice.h"
#include "vorn/CurveHolder.h"

namespace qxbench {

namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The node's output of type T at p, from its connected position.
template <class T>
T NodeAt(const vorn::Function& node, const vorn::Vec3d& p) {
  T out{};
  node.Eval(out, vorn::FunContext{p.x, p.y, p.z});
  return out;
}

// Index of the first point where the reference and the node differ, or -1.
template <class Check>
long FirstMismatch(Check same) {
  const std::span<const vorn::Vec3d> pts = Points();
  for (std::size_t i = 0; i < pts.size(); ++i)
    if (!same(pts[i])) return static_cast<long>(i);
  return -1;
}

// Runs fn(p) over the points; reports an error, without timing, if the node disagrees.
template <class Fn, class Check>
void RefLoop(benchmark::State& st, const char* node, Fn fn, Check same) {
  const vorn::Function* n = BenchNode(node);
  if (!n) {
    st.SkipWithError("no such node benchmark");
    return;
  }
  if (const long i = FirstMismatch([&](const vorn::Vec3d& p) { return same(*n, p); }); i >= 0) {
    const std::string msg =
        std::string("differs from node ") + node + " at point " + std::to_string(i);
    st.SkipWithError(msg.c_str());
    return;
  }
  const std::span<const vorn::Vec3d> pts = Points();
  for (auto _ : st) {
    for (const vorn::Vec3d& p : pts) {
      auto r = fn(p);
      benchmark::DoNotOptimize(r);
    }
  }
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * pts.size()));
}

// A reference reads its settings as run-time values, as the node reads its parameters: the
// address escapes, so the optimiser cannot fold constant settings into the arithmetic.
template <class T>
T& Live(T& settings) {
  benchmark::DoNotOptimize(&settings);
  benchmark::ClobberMemory();
  return settings;
}

const ref::PlaneLattice& Plane() {
  static ref::PlaneLattice l;
  return Live(l);
}
const ref::SphereLattice& Sphere() {
  static ref::SphereLattice l;
  return Live(l);
}

// The settings of the Twister node benchmark, and the node's default curves.
const ref::TwisterParams& Twister() {
  static ref::TwisterParams t{0, 0, -20, 0, 0, 20, 1, 30, 1, 1, {}, {}};
  return Live(t);
}

struct Triple {
  double v[3];
};

// The Leapfrog node benchmark: A is the position, B, C and Radius their defaults.
struct LeapFrogSettings {
  ref::V3 b{0, 1, 0}, c{0, 0, 1};
  double radius = 0.1;
  int iterations;
};
const LeapFrogSettings& LeapFrog(int iterations) {
  static LeapFrogSettings s[2] = {{.iterations = 1}, {.iterations = 100}};
  return Live(s[iterations == 1 ? 0 : 1]);
}

double LeapFrogRef(const LeapFrogSettings& s, const vorn::Vec3d& p) {
  return ref::LeapFrog({p.x, p.y, p.z}, s.b, s.c, s.radius, s.iterations);
}

void PlaneRef(benchmark::State& st) {
  const ref::PlaneLattice& l = Plane();
  RefLoop(
      st, "HexLattice.plane", [&l](const vorn::Vec3d& p) { return ref::PlaneScalar(l, p.x, p.y); },
      [&l](const vorn::Function& n, const vorn::Vec3d& p) {
        return SameBits(NodeAt<double>(n, p), ref::PlaneScalar(l, p.x, p.y));
      });
}

void SphereRef(benchmark::State& st) {
  const ref::SphereLattice& l = Sphere();
  RefLoop(
      st, "HexLattice.sphere",
      [&l](const vorn::Vec3d& p) { return ref::SphereScalar(l, p.x, p.y, p.z); },
      [&l](const vorn::Function& n, const vorn::Vec3d& p) {
        return SameBits(NodeAt<double>(n, p), ref::SphereScalar(l, p.x, p.y, p.z));
      });
}

void TwisterRef(benchmark::State& st) {
  const ref::TwisterParams& t = Twister();
  RefLoop(
      st, "Twister",
      [&t](const vorn::Vec3d& p) {
        Triple o;
        ref::Twister(t, p.x, p.y, p.z, o.v);
        return o;
      },
      [&t](const vorn::Function& n, const vorn::Vec3d& p) {
        double o[3];
        ref::Twister(t, p.x, p.y, p.z, o);
        const vorn::Vec3d v = NodeAt<vorn::Vec3d>(n, p);
        return SameBits(v.x, o[0]) && SameBits(v.y, o[1]) && SameBits(v.z, o[2]);
      });
}

template <int Iterations>
void LeapFrogRefBench(benchmark::State& st) {
  const LeapFrogSettings& s = LeapFrog(Iterations);
  RefLoop(
      st, Iterations == 1 ? "LeapFrog.it1" : "LeapFrog.it100",
      [&s](const vorn::Vec3d& p) { return LeapFrogRef(s, p); },
      [&s](const vorn::Function& n, const vorn::Vec3d& p) {
        return SameBits(NodeAt<double>(n, p), LeapFrogRef(s, p));
      });
}

// The lattice kernels called directly with the node's own curves: between the reference and the
// node, they separate the kernel's code from the framework's share.
template <bool Sphere>
void KernelBench(benchmark::State& st) {
  const vorn::Function* n = BenchNode(Sphere ? "HexLattice.sphere" : "HexLattice.plane");
  if (!n) {
    st.SkipWithError("no such node benchmark");
    return;
  }
  const qx::hex::WeightCurves curves{*n->GetCurve(0), *n->GetCurve(1), *n->GetCurve(2)};
  const std::span<const vorn::Vec3d> pts = Points();
  for (auto _ : st) {
    for (const vorn::Vec3d& p : pts) {
      double r =
          Sphere ? qx::hex::SphereScalar(curves, 10, p) : qx::hex::PlaneScalar(curves, p.x, p.y);
      benchmark::DoNotOptimize(r);
    }
  }
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * pts.size()));
}

}  // namespace

void RegisterReferenceBenchmarks() {
  benchmark::RegisterBenchmark("Kernel/PlaneScalar", KernelBench<false>);
  benchmark::RegisterBenchmark("Kernel/SphereScalar", KernelBench<true>);
  benchmark::RegisterBenchmark("Ref/PlaneScalar", PlaneRef);
  benchmark::RegisterBenchmark("Ref/SphereScalar", SphereRef);
  benchmark::RegisterBenchmark("Ref/Twister", TwisterRef);
  benchmark::RegisterBenchmark("Ref/LeapFrog.it100", LeapFrogRefBench<100>);
  benchmark::RegisterBenchmark("Ref/LeapFrog.it1", LeapFrogRefBench<1>);

  // Budgets are ratios within one run, so that they hold on any machine: the lattice node may cost
  // at most 15 % more than its arithmetic written out by hand, the other nodes 30 %.
  const auto cost = [](const char* label, const char* node, const char* ref, double budget = 1.3) {
    AddRatio({label, node, ref, Ratio::AtMost, budget, true});
  };
  cost("HexLattice plane double / reference", "Node/HexLattice.plane/double", "Ref/PlaneScalar",
       1.15);
  cost("HexLattice sphere double / reference", "Node/HexLattice.sphere/double", "Ref/SphereScalar",
       1.15);
  AddRatio({"HexLattice plane double / kernel", "Node/HexLattice.plane/double",
            "Kernel/PlaneScalar", Ratio::Info, 0, true});
  AddRatio({"kernel PlaneScalar / reference", "Kernel/PlaneScalar", "Ref/PlaneScalar"});
  AddRatio({"HexLattice sphere double / kernel", "Node/HexLattice.sphere/double",
            "Kernel/SphereScalar", Ratio::Info, 0, true});
  AddRatio({"kernel SphereScalar / reference", "Kernel/SphereScalar", "Ref/SphereScalar"});
  cost("Twister Vec3d / reference", "Node/Twister/Vec3d", "Ref/Twister");
  cost("LeapFrog double, 100 iterations / reference", "Node/LeapFrog.it100/double",
       "Ref/LeapFrog.it100");
  cost("LeapFrog double, 1 iteration / reference", "Node/LeapFrog.it1/double", "Ref/LeapFrog.it1");
}

}  // namespace qxbench
