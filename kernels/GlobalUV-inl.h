// Global UVpos's arithmetic, written once over a lane type (kernels/Lanes.h), around the
// correctly rounded atan2 (vorn::math::Atan2, whose block function gives the same bits): the
// node's Eval calls the scalar instantiation and the scalar Atan2, kernels/ModuleBlocks.cpp the
// vector one of every Highway target and the math's Atan2Block.
//
// u = atan2(x, y) / 2π + 0.5, the angle about z from +y towards +x (+y is 0.5, −y the seam, where
// the sign of a zero x picks 1 or 0); v = 0.5 − atan2(z, √(y² + x²)) / π, 0 at the +z pole and 1 at
// the −z pole; the radius √((z² + y²) + x²).
//
// Re-included once per target (hwy/foreach_target.h), hence the toggling guard. Pure functions.
#if defined(QX_KERNELS_GLOBAL_UV_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QX_KERNELS_GLOBAL_UV_INL_H_
#undef QX_KERNELS_GLOBAL_UV_INL_H_
#else
#define QX_KERNELS_GLOBAL_UV_INL_H_
#endif

#include "kernels/LanesHwy-inl.h"

HWY_BEFORE_NAMESPACE();
namespace qx::kernels::HWY_NAMESPACE {
using namespace qx::lanes;
using namespace qx::lanes::HWY_NAMESPACE;

inline constexpr double kUVInvTwoPi = 0.15915494309189535;
inline constexpr double kUVInvPi = 0.3183098861837907;

// u from atan2(x, y).
template <class L>
HWY_INLINE L UFromAngle(L angle) {
  return angle * kUVInvTwoPi + 0.5;
}
// The distance from the z axis, atan2's second argument for v.
template <class L>
HWY_INLINE L UVHorizontal(L x, L y) {
  return Sqrt(y * y + x * x);
}
// v from atan2(z, UVHorizontal(x, y)).
template <class L>
HWY_INLINE L VFromAngle(L angle) {
  return 0.5 - angle * kUVInvPi;
}
template <class L>
HWY_INLINE L UVRadius(L x, L y, L z) {
  return Sqrt((z * z + y * y) + x * x);
}

}  // namespace qx::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // QX_KERNELS_GLOBAL_UV_INL_H_
