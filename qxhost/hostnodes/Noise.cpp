#include "hostnodes/Noise.h"

#include <cmath>
#include <limits>

namespace qxhost::noise {

namespace {

constexpr double kTwo32 = 4294967296.0;
constexpr double kInvTwo32 = 1.0 / 4294967296.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool Finite(double x, double y, double z) {
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

std::uint32_t Finalize(std::uint32_t h) {
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

// The dot product of the offset with one of Perlin's twelve cube-edge gradients, chosen by the
// hash's low four bits (four of them twice): ±u ± v, with u and v two of the offset's components.
// Taken from tables rather than by branches, which the hash makes unpredictable; a product by
// ±1 is an exact negation, so the result is the sum of the two signed components exactly.
struct GradRow {
  unsigned char u, v;  // component indices of x, y, z
  double su, sv;
};
constexpr GradRow kGrad[16] = {
    {0, 1, 1, 1}, {0, 1, -1, 1}, {0, 1, 1, -1}, {0, 1, -1, -1},  // k < 4: x, y
    {0, 2, 1, 1}, {0, 2, -1, 1}, {0, 2, 1, -1}, {0, 2, -1, -1},  // k < 8: x, z
    {1, 2, 1, 1}, {1, 2, -1, 1}, {1, 2, 1, -1}, {1, 2, -1, -1},  // y, z
    {1, 0, 1, 1}, {1, 2, -1, 1}, {1, 0, 1, -1}, {1, 2, -1, -1},  // 12, 14: y, x; 13, 15: y, z
};

double Grad(std::uint32_t h, double x, double y, double z) {
  const GradRow& g = kGrad[h & 15u];
  const double p[3] = {x, y, z};
  return p[g.u] * g.su + p[g.v] * g.sv;
}

double Fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

double Lerp(double t, double a, double b) { return a + t * (b - a); }

// The unchecked kernel: the position is finite.
double GradientFinite(double x, double y, double z, std::uint32_t seed) {
  const double cx = std::floor(x), cy = std::floor(y), cz = std::floor(z);
  const double fx = x - cx, fy = y - cy, fz = z - cz;
  const std::uint32_t ix = WrapCell(cx), iy = WrapCell(cy), iz = WrapCell(cz);
  const std::uint32_t jx = ix + 1, jy = iy + 1, jz = iz + 1;
  const double gx = fx - 1, gy = fy - 1, gz = fz - 1;

  const double n000 = Grad(HashCell(ix, iy, iz, seed), fx, fy, fz);
  const double n100 = Grad(HashCell(jx, iy, iz, seed), gx, fy, fz);
  const double n010 = Grad(HashCell(ix, jy, iz, seed), fx, gy, fz);
  const double n110 = Grad(HashCell(jx, jy, iz, seed), gx, gy, fz);
  const double n001 = Grad(HashCell(ix, iy, jz, seed), fx, fy, gz);
  const double n101 = Grad(HashCell(jx, iy, jz, seed), gx, fy, gz);
  const double n011 = Grad(HashCell(ix, jy, jz, seed), fx, gy, gz);
  const double n111 = Grad(HashCell(jx, jy, jz, seed), gx, gy, gz);

  const double u = Fade(fx), v = Fade(fy), w = Fade(fz);
  const double x00 = Lerp(u, n000, n100), x10 = Lerp(u, n010, n110);
  const double x01 = Lerp(u, n001, n101), x11 = Lerp(u, n011, n111);
  return Lerp(w, Lerp(v, x00, x10), Lerp(v, x01, x11));
}

// One loop for the three fractal sums: Term(noise, weight) gives the octave's signal and the
// weight of the next octave.
template <class Term>
double Sum(double x, double y, double z, const Octaves& o, Term term) {
  if (!Finite(x, y, z)) return kNaN;
  const int n = ClampOctaves(o.octaves);
  double sum = 0, amp = 1, weight = 1;
  for (int k = 0; k < n; ++k) {
    const double s = term(GradientFinite(x, y, z, o.seed + static_cast<std::uint32_t>(k)), weight);
    sum = sum + s * amp;
    x = x * o.lacunarity;
    y = y * o.lacunarity;
    z = z * o.lacunarity;
    amp = amp * o.persistence;
    // A lacunarity beyond 1 can drive far octaves out of the double range: the sum stops at the
    // last finite octave. A not-a-number lacunarity (or 0 · ∞) gives not-a-number.
    if (!Finite(x, y, z)) {
      if (x != x || y != y || z != z) return kNaN;
      break;
    }
  }
  return sum;
}

}  // namespace

std::uint32_t WrapCell(double cell) {
  // Each step is exact: the scaling by powers of two, floor, and the difference, which lies in
  // [0, 2^32).
  const double w = cell - std::floor(cell * kInvTwo32) * kTwo32;
  return static_cast<std::uint32_t>(w);
}

std::uint32_t HashCell(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t seed) {
  return Finalize(x * 0x8DA6B343u + y * 0xD8163841u + z * 0xCB1AB31Fu + seed * 0x9E3779B9u);
}

double Gradient(double x, double y, double z, std::uint32_t seed) {
  if (!Finite(x, y, z)) return kNaN;
  return GradientFinite(x, y, z, seed);
}

int ClampOctaves(int octaves) {
  return octaves < 1 ? 1 : (octaves > kMaxOctaves ? kMaxOctaves : octaves);
}

double Fbm(double x, double y, double z, const Octaves& o) {
  return Sum(x, y, z, o, [](double n, double&) { return n; });
}

double Ridged(double x, double y, double z, const Octaves& o) {
  return Sum(x, y, z, o, [](double n, double& weight) {
    double s = 1 - std::fabs(n);
    s = s * s;
    s = s * weight;
    weight = s * 2;
    if (weight > 1) weight = 1;
    if (weight < 0) weight = 0;
    return s;
  });
}

double Billow(double x, double y, double z, const Octaves& o) {
  return Sum(x, y, z, o, [](double n, double&) { return 2 * std::fabs(n) - 1; });
}

Cells Cellular(double x, double y, double z, std::uint32_t seed) {
  if (!Finite(x, y, z)) return {kNaN, kNaN, kNaN};
  const double cx = std::floor(x), cy = std::floor(y), cz = std::floor(z);
  const double fx = x - cx, fy = y - cy, fz = z - cz;
  const std::uint32_t ix = WrapCell(cx), iy = WrapCell(cy), iz = WrapCell(cz);
  constexpr double kUnit = 1.0 / 1024;  // ten bits of the hash per coordinate
  constexpr double kValueUnit = 1.0 / 16777216;
  double d1 = std::numeric_limits<double>::infinity(), d2 = d1;
  std::uint32_t nearest = 0;
  for (int i = -1; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j)
      for (int k = -1; k <= 1; ++k) {
        const std::uint32_t h =
            HashCell(ix + static_cast<std::uint32_t>(i), iy + static_cast<std::uint32_t>(j),
                     iz + static_cast<std::uint32_t>(k), seed);
        // The feature point relative to the position, from small numbers so that far from the
        // origin the distances stay exact to the cell.
        const double dx = (i + (h & 1023u) * kUnit) - fx;
        const double dy = (j + ((h >> 10) & 1023u) * kUnit) - fy;
        const double dz = (k + ((h >> 20) & 1023u) * kUnit) - fz;
        const double d = (dx * dx + dy * dy) + dz * dz;
        if (d < d1) {
          d2 = d1;
          d1 = d;
          nearest = h;
        } else if (d < d2) {
          d2 = d;
        }
      }
  const double value = (Finalize(nearest ^ 0x5BD1E995u) >> 8) * kValueUnit;
  return {std::sqrt(d1), std::sqrt(d2), value};
}

}  // namespace qxhost::noise
