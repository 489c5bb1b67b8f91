// The transcendental functions qxhost's own nodes call, in one place. Sine and cosine are the
// correctly rounded ones of vorn/Math.h, the same bits on every machine. Power has no correctly
// rounded counterpart there yet: it is the C library's pow, whose last bit may differ between C
// libraries; when one exists, it replaces pow here alone.
#pragma once

#include <cmath>

#include "vorn/Math.h"

namespace qxhost {

struct SineCosine {
  double sin, cos;
};

inline SineCosine HostSinCos(double radians) {
  SineCosine r;
  vorn::math::SinCos(radians, r.sin, r.cos);
  return r;
}

inline double HostPow(double base, double exponent) { return std::pow(base, exponent); }

}  // namespace qxhost
