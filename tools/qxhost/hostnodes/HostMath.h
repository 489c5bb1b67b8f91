// The transcendental functions qxhost's own nodes call, in one place: every node that needs one
// calls it through here, so that the whole set can be switched to correctly rounded versions (the
// same bits on every machine) by changing this file alone.
#pragma once

#include <cmath>

namespace qxhost {

struct SinCos {
  double sin, cos;
};

inline SinCos HostSinCos(double radians) { return {std::sin(radians), std::cos(radians)}; }

inline double HostPow(double base, double exponent) { return std::pow(base, exponent); }

}  // namespace qxhost
