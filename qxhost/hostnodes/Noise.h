// Seeded noise of qxhost's own nodes: gradient noise and its fractal sums (fBm, ridged
// multifractal, billow) and cellular noise. Only +, −, ×, floor, comparisons, a correctly rounded
// square root and 32-bit integer hashing are used, each sum in a fixed order and without fused
// operations, so a seed and a position give the same bits on every machine and compiler.
//
// Positions are in lattice units (the caller has applied the frequency). A position with a
// component that is not finite gives not-a-number. Pure functions: any thread, no allocation.
#pragma once

#include <cstdint>

namespace qxhost::noise {

// The lattice coordinate of a floor value, modulo 2^32; exact for every finite double.
std::uint32_t WrapCell(double cell);

// The hash of a lattice cell under a seed (a multiply-add of the coordinates, then the 32-bit
// finaliser of MurmurHash3).
std::uint32_t HashCell(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t seed);

// Gradient noise (Perlin's improved noise: twelve edge gradients, quintic fade), zero on the
// lattice points, within about [−1, 1].
double Gradient(double x, double y, double z, std::uint32_t seed);

// The octave settings of the fractal sums. Octaves below 1 count as 1, above kMaxOctaves as
// kMaxOctaves; octave o uses the seed + o and the position times lacunarity^o, weighted by
// persistence^o (formed by repeated multiplication).
inline constexpr int kMaxOctaves = 30;
struct Octaves {
  std::uint32_t seed = 0;
  int octaves = 6;
  double lacunarity = 2;
  double persistence = 0.5;
};
int ClampOctaves(int octaves);

// Σ amplitude · noise.
double Fbm(double x, double y, double z, const Octaves& o);
// Musgrave's ridged multifractal with offset 1 and gain 2: s = (1 − |noise|)², weighted by the
// previous octave's clamped 2·s, summed with the amplitudes; about [0, 2] for persistence 0.5.
double Ridged(double x, double y, double z, const Octaves& o);
// Σ amplitude · (2 |noise| − 1): rounded, cloud-like bumps.
double Billow(double x, double y, double z, const Octaves& o);

// Cellular (Worley) noise: one feature point in each unit cell, placed by the cell's hash; the
// nearest two of the 27 cells around the position's own.
struct Cells {
  double f1;    // the distance to the nearest feature point
  double f2;    // the distance to the second nearest
  double cell;  // the nearest point's cell value, in [0, 1): the same all over its cell
};
Cells Cellular(double x, double y, double z, std::uint32_t seed);

// The same over rows of n samples for the batched evaluator, through the best Highway target the
// CPU runs (or the one a test forces): the bits of the functions above at (x·f, y·f, z·f) with the
// row's seed (an int held as a double), octaves, lacunarity and persistence. Every row holds n
// rounded up to a multiple of 8 (the widest vector's doubles); the output rows are written that
// far. Any thread; no allocation.
enum class FractalKind { kFbm, kRidged, kBillow };
struct FractalRows {
  const double *x, *y, *z, *frequency, *seed, *octaves, *lacunarity, *persistence;
  double* out;
};
void FractalBlock(FractalKind kind, const FractalRows& rows, int n);
// With measure: out[0] is what the cellular node's double answers for each sample's measure
// (0 the nearest distance, 1 the second, 2 their difference, 3 the cell value, any other the
// nearest); without (null): out[0], out[1], out[2] are the nearest, the second and the cell value.
struct CellularRows {
  const double *x, *y, *z, *frequency, *seed, *measure;
  double* out[3];
};
void CellularBlock(const CellularRows& rows, int n);

}  // namespace qxhost::noise
