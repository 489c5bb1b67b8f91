// The noise over rows of samples, compiled for every Highway target and chosen at run time by the
// CPU: the kernels of NoiseKernels-inl.h, a vector lane at a time.
// clang-format off: foreach_target.h must come first, after HWY_TARGET_INCLUDE names this file.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "hostnodes/NoiseBlocks.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
// clang-format on

#include "hostnodes/Noise.h"
#include "hostnodes/NoiseKernels-inl.h"

HWY_BEFORE_NAMESPACE();
namespace qxhost::noise::HWY_NAMESPACE {

template <Fractal F>
void FractalRowsOf(const FractalRows& r, int n) {
  const int lanes = static_cast<int>(LaneCount());
  for (int i = 0; i < n; i += lanes) {
    const Lane f = LoadRow(r.frequency + i);
    const Lane s = Sum<F>(LoadRow(r.x + i) * f, LoadRow(r.y + i) * f, LoadRow(r.z + i) * f,
                          SeedOf(LoadRow(r.seed + i)), LoadRow(r.octaves + i),
                          LoadRow(r.lacunarity + i), LoadRow(r.persistence + i));
    Store(s, r.out + i);
  }
}

void FractalBlock(FractalKind kind, const FractalRows& r, int n) {
  switch (kind) {
    case FractalKind::kFbm:
      return FractalRowsOf<Fractal::kFbm>(r, n);
    case FractalKind::kRidged:
      return FractalRowsOf<Fractal::kRidged>(r, n);
    case FractalKind::kBillow:
      return FractalRowsOf<Fractal::kBillow>(r, n);
  }
}

void CellularBlock(const CellularRows& r, int n) {
  const int lanes = static_cast<int>(LaneCount());
  for (int i = 0; i < n; i += lanes) {
    const Lane f = LoadRow(r.frequency + i);
    const CellsL<Lane> c = CellularL(LoadRow(r.x + i) * f, LoadRow(r.y + i) * f,
                                     LoadRow(r.z + i) * f, SeedOf(LoadRow(r.seed + i)));
    if (!r.measure) {
      Store(c.f1, r.out[0] + i);
      Store(c.f2, r.out[1] + i);
      Store(c.cell, r.out[2] + i);
      continue;
    }
    // CellularMeasure lane by lane: 1 the second nearest, 2 the border, 3 the cell value, any
    // other the nearest.
    const Lane m = LoadRow(r.measure + i);
    Lane v = Select(Eq(m, Lane(1.0)), c.f2, c.f1);
    v = Select(Eq(m, Lane(2.0)), c.f2 - c.f1, v);
    v = Select(Eq(m, Lane(3.0)), c.cell, v);
    Store(v, r.out[0] + i);
  }
}

}  // namespace qxhost::noise::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace qxhost::noise {

HWY_EXPORT(FractalBlock);
HWY_EXPORT(CellularBlock);

void FractalBlock(FractalKind kind, const FractalRows& rows, int n) {
  HWY_DYNAMIC_DISPATCH(FractalBlock)(kind, rows, n);
}

void CellularBlock(const CellularRows& rows, int n) {
  HWY_DYNAMIC_DISPATCH(CellularBlock)(rows, n);
}

}  // namespace qxhost::noise
#endif
