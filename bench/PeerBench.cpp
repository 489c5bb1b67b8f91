// The peer a user choosing a cellular pattern would compare against: libnoise's Voronoi, and its
// single-octave Perlin noise for scale, over the same points.
#include <benchmark/benchmark.h>
#include <noise.h>

#include "Points.h"
#include "Report.h"

namespace qxbench {

namespace {

template <class Module>
void PeerLoop(benchmark::State& st, const Module& m) {
  const std::span<const vorn::Vec3d> pts = Points();
  for (auto _ : st) {
    for (const vorn::Vec3d& p : pts) {
      double v = m.GetValue(p.x, p.y, p.z);
      benchmark::DoNotOptimize(v);
    }
  }
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * pts.size()));
}

void Voronoi(benchmark::State& st) {
  const noise::module::Voronoi v;  // frequency 1: cells of the lattice's size
  PeerLoop(st, v);
}

void Perlin1(benchmark::State& st) {
  noise::module::Perlin p;
  p.SetOctaveCount(1);
  PeerLoop(st, p);
}

}  // namespace

void RegisterPeerBenchmarks() {
  benchmark::RegisterBenchmark("Peer/libnoise.Voronoi", Voronoi);
  benchmark::RegisterBenchmark("Peer/libnoise.Perlin1", Perlin1);
  // Shown beside the lattice for scale, with no budget: how far a peer's cellular noise is from
  // the lattice depends on the machine (its divider, its vector units), not on our code alone.
  AddRatio({"libnoise Voronoi / HexLattice plane", "Peer/libnoise.Voronoi",
            "Node/HexLattice.plane/double"});
  AddRatio({"libnoise Voronoi / HexLattice sphere", "Peer/libnoise.Voronoi",
            "Node/HexLattice.sphere/double"});
  AddRatio({"libnoise Perlin, 1 octave / HexLattice plane", "Peer/libnoise.Perlin1",
            "Node/HexLattice.plane/double"});
}

}  // namespace qxbench
