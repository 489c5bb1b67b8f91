// Scale vertical feature size's arithmetic, written once over a lane type (kernels/Lanes.h): the
// node's Eval calls the scalar instantiation, kernels/ModuleBlocks.cpp the vector one of every
// Highway target. A point at distance L from the centre moves to R + s·(L − R) along its direction
// (R the planet radius), as the factor k = (R/L + s) − (R/L)·s times the point; a point within
// kFeatureCentre of the centre has no direction and answers (0, 0, 0).
//
// Re-included once per target (hwy/foreach_target.h), hence the toggling guard. Pure functions.
#if defined(QX_KERNELS_FEATURE_SIZE_SCALE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QX_KERNELS_FEATURE_SIZE_SCALE_INL_H_
#undef QX_KERNELS_FEATURE_SIZE_SCALE_INL_H_
#else
#define QX_KERNELS_FEATURE_SIZE_SCALE_INL_H_
#endif

#include "kernels/LanesHwy-inl.h"

HWY_BEFORE_NAMESPACE();
namespace qx::kernels::HWY_NAMESPACE {
using namespace qx::lanes;
using namespace qx::lanes::HWY_NAMESPACE;

inline constexpr double kFeatureCentre = 0.001;

// The point's distance from the centre, summed z, y, x.
template <class L>
HWY_INLINE L FeatureLength(L x, L y, L z) {
  return Sqrt((z * z + y * y) + x * x);
}

// The factor that moves a point at distance len (not below kFeatureCentre) with scale s.
template <class L>
HWY_INLINE L FeatureFactor(L len, L s, double radius) {
  const L q = L(radius) / len;
  return (q + s) - q * s;
}

// The whole kernel, for lanes that do not skip the scale's read: the factor times the point, or
// +0 where the point is at the centre (a not-a-number length fails the test and stays NaN).
template <class L>
HWY_INLINE void FeatureSizeScale(L x, L y, L z, L s, double radius, L& ox, L& oy, L& oz) {
  const L len = FeatureLength(x, y, z);
  const auto centre = Lt(len, L(kFeatureCentre));
  const L k = FeatureFactor(len, s, radius);
  ox = Select(centre, L(0.0), k * x);
  oy = Select(centre, L(0.0), k * y);
  oz = Select(centre, L(0.0), k * z);
}

}  // namespace qx::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // QX_KERNELS_FEATURE_SIZE_SCALE_INL_H_
