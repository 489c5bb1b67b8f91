// Curve3's arithmetic, written once over a lane type (kernels/Lanes.h): each colour channel through
// its own channel of the node's curve (kernels/Curves-inl.h), unclamped; the channels do not mix.
// The node's Eval calls the scalar instantiation (the curve's own evaluation), kernels/
// ModuleBlocks.cpp the vector one of every Highway target (each segment the block may need, chosen
// by masks).
//
// Re-included once per target (hwy/foreach_target.h), hence the toggling guard. Reads the curve,
// which must not change meanwhile; allocates nothing.
#if defined(QX_KERNELS_CURVE3_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QX_KERNELS_CURVE3_INL_H_
#undef QX_KERNELS_CURVE3_INL_H_
#else
#define QX_KERNELS_CURVE3_INL_H_
#endif

#include "kernels/Curves-inl.h"
#include "kernels/LanesHwy-inl.h"

HWY_BEFORE_NAMESPACE();
namespace qx::kernels::HWY_NAMESPACE {

// The curve needs three channels: red, green, blue.
template <class L>
HWY_INLINE void Curve3(const vorn::CurveHolder& curve, L r, L g, L b, L& outR, L& outG, L& outB) {
  outR = EvalChannel(curve, 0, r);
  outG = EvalChannel(curve, 1, g);
  outB = EvalChannel(curve, 2, b);
}

}  // namespace qx::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // QX_KERNELS_CURVE3_INL_H_
