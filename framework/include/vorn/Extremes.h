// The widest range of each parameter type: a parameter's default range.
#pragma once

#include "vorn/Vec.h"

namespace vorn {

struct ExtremeHelper {
  // The full int range; for the double-based types plus and minus the largest finite double,
  // componentwise.
  static void GetExtremes(int& low, int& high);
  static void GetExtremes(double& low, double& high);
  static void GetExtremes(Vec3d& low, Vec3d& high);
  static void GetExtremes(Vec4d& low, Vec4d& high);
  static void GetExtremes(Color& low, Color& high);
};

}  // namespace vorn
