// The per-sample functions are the scalar instantiation of the kernels the batched evaluator runs
// over rows (NoiseKernels-inl.h): one source for both.
#include "hostnodes/Noise.h"

#include <cmath>
#include <limits>

#include "hostnodes/NoiseKernels-inl.h"

namespace qxhost::noise {

namespace {

namespace k = HWY_NAMESPACE;  // the scalar instantiation: L = double, U = uint32_t

bool Finite(double x, double y, double z) {
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

}  // namespace

// Subtracts 2^32 times the floor of cell / 2^32: −1 gives −1 + 4294967296 = 4294967295, so adding
// 1 in 32 bits reaches cell 0.
std::uint32_t WrapCell(double cell) { return k::Wrap(cell); }

std::uint32_t HashCell(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t seed) {
  return k::Hash(x, y, z, seed);
}

double Gradient(double x, double y, double z, std::uint32_t seed) {
  // Must come first: GradientFinite converts floors to 32-bit integers, undefined for an infinity
  // or not-a-number. The other kernels mask such positions themselves.
  if (!Finite(x, y, z)) return std::numeric_limits<double>::quiet_NaN();
  return k::GradientFinite(x, y, z, seed);
}

int ClampOctaves(int octaves) {
  return octaves < 1 ? 1 : (octaves > kMaxOctaves ? kMaxOctaves : octaves);
}

double Fbm(double x, double y, double z, const Octaves& o) {
  // The octave count goes in unclamped, since Sum clamps it, and as a double, which holds every
  // int exactly.
  return k::Sum<k::Fractal::kFbm>(x, y, z, o.seed, static_cast<double>(o.octaves), o.lacunarity,
                                  o.persistence);
}

double Ridged(double x, double y, double z, const Octaves& o) {
  // Noise 0.5 in the first octave gives s = 0.25, so the second octave is weighted by 0.5.
  return k::Sum<k::Fractal::kRidged>(x, y, z, o.seed, static_cast<double>(o.octaves), o.lacunarity,
                                     o.persistence);
}

double Billow(double x, double y, double z, const Octaves& o) {
  return k::Sum<k::Fractal::kBillow>(x, y, z, o.seed, static_cast<double>(o.octaves), o.lacunarity,
                                     o.persistence);
}

Cells Cellular(double x, double y, double z, std::uint32_t seed) {
  // The search compares squared distances; only the two kept are rooted.
  const k::CellsL<double> c = k::CellularL(x, y, z, seed);
  return {c.f1, c.f2, c.cell};
}

}  // namespace qxhost::noise
