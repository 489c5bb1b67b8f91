/*
 * Builds the benchmarks' point set once, on the first request, by threading one integer state
 * through all coordinates, then hands out views of that one static array.
 */
#include "Points.h"

#include <array>

namespace qxbench {

namespace {

// splitmix64: the same sequence on every platform and standard library.
std::uint64_t Next(std::uint64_t& s) {
  std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double Coordinate(std::uint64_t& s) {
  // Dropping 11 bits leaves 53, which a double holds exactly, so unit never rounds up to 1; 0.75
  // gives 10.
  const double unit = static_cast<double>(Next(s) >> 11) * 0x1p-53;  // [0, 1)
  return unit * 40 - 20;
}

std::array<vorn::Vec3d, kNumPoints> MakePoints() {
  std::array<vorn::Vec3d, kNumPoints> p;
  std::uint64_t seed = 20260101;
  for (vorn::Vec3d& v : p) {
    // Each draw advances seed, so the order of these calls fixes the points.
    v.x = Coordinate(seed);
    v.y = Coordinate(seed);
    v.z = Coordinate(seed);
  }
  return p;
}

}  // namespace

std::span<const vorn::Vec3d> Points() {
  static const std::array<vorn::Vec3d, kNumPoints> points = MakePoints();
  return points;
}

}  // namespace qxbench
