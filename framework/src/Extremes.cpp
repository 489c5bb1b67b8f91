/*
 * Gives the widest finite range of a value type, with each component of a vector or colour set
 * separately.
 */
#include "vorn/Extremes.h"

#include <limits>

namespace vorn {

namespace {
// The low ends use its negative, because numeric_limits<double>::min() is the smallest positive
// normal value, not the lowest one.
constexpr double kMax = std::numeric_limits<double>::max();
}

void ExtremeHelper::GetExtremes(int& low, int& high) {
  low = std::numeric_limits<int>::min();
  high = std::numeric_limits<int>::max();
}
void ExtremeHelper::GetExtremes(double& low, double& high) {
  low = -kMax;
  high = kMax;
}
void ExtremeHelper::GetExtremes(Vec3d& low, Vec3d& high) {
  low = {-kMax, -kMax, -kMax};
  high = {kMax, kMax, kMax};
}
void ExtremeHelper::GetExtremes(Vec4d& low, Vec4d& high) {
  low = {-kMax, -kMax, -kMax, -kMax};
  high = {kMax, kMax, kMax, kMax};
}
void ExtremeHelper::GetExtremes(Color& low, Color& high) {
  low = {-kMax, -kMax, -kMax};
  high = {kMax, kMax, kMax};
}

}  // namespace vorn
