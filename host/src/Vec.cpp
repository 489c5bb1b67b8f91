/*
 * Vector length, in-place scaling to unit length, and the right-handed cross product.
 */
#include "vorn/Vec.h"

#include <cmath>

namespace vorn {

double Vec3d::Length() const { return std::sqrt((x * x + y * y) + z * z); }

void Vec3d::Normalize() {
  const double len = Length();
  // Avoids dividing by zero; a zero vector stays zero.
  if (len == 0) return;
  const double k = 1 / len;
  x *= k;
  y *= k;
  z *= k;
}

Vec3d CrossProd(const Vec3d& a, const Vec3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace vorn
