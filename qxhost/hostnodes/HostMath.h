// The transcendental functions qxhost's own nodes call, in one place: the correctly rounded ones of
// vorn/Math.h (sine and cosine, power), the same bits on every machine whatever its C library.
#pragma once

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

inline double HostPow(double base, double exponent) { return vorn::math::Pow(base, exponent); }

}  // namespace qxhost
