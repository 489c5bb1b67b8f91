// A curve's look-up over lanes: CurveHolder's evaluation, the same bits lane by lane. The segment's
// arithmetic is the curve's own (vorn/CurveSegmentAt.inc, included here per target); what differs
// is only how a lane's segment is chosen: the scalar lane calls the curve's own (branching)
// evaluation, a vector lane evaluates each segment the block may need and chooses by masks, so that
// no lane branches.
//
// Thread and ownership contract: reads the curve, which must not be changed meanwhile (the
// curve's own contract); allocates nothing.
#if defined(QX_KERNELS_CURVES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QX_KERNELS_CURVES_INL_H_
#undef QX_KERNELS_CURVES_INL_H_
#else
#define QX_KERNELS_CURVES_INL_H_
#endif

#include <limits>
#include <type_traits>

#include "hwy/highway.h"
#include "kernels/Lanes.h"
#include "vorn/CurveHolder.h"

HWY_BEFORE_NAMESPACE();
namespace qx::kernels::HWY_NAMESPACE {
using namespace qx::lanes;

#include "vorn/CurveSegmentAt.inc"

// CurveHolder's evaluation of a channel (0 grey or red, 1 green, 2 blue) over lanes.
template <class L>
HWY_INLINE L EvalChannel(const vorn::CurveHolder& curve, int channel, L x) {
  if constexpr (std::is_same_v<L, double>) {
    return channel == 0 ? curve.EvalRed(x) : channel == 1 ? curve.EvalGreen(x) : curve.EvalBlue(x);
  } else {
    using Segment = vorn::CurveHolder::Segment;
    const vorn::CurveHolder::Channel& c = curve.ChannelAt(channel);
    const L qnan(std::numeric_limits<double>::quiet_NaN());
    if (c.numPoints <= 3) {
      // first below innerEnd (x is a number there); the last segment's At elsewhere, which
      // answers a NaN with a constant's height or the quiet NaN.
      const L lastAt = Select(Ne(x, x), c.last.kind == Segment::kConstant ? L(c.last.y0) : qnan,
                              SegmentAtNumber(c.last, x));
      if (c.numPoints == 1) return lastAt;  // first is last
      return Select(Lt(x, L(c.innerEnd)), SegmentAtNumber(c.first, x), lastAt);
    }
    // Longer curves: segment s holds x from xs[s] on (the first one everything below xs[1], the
    // last everything from the last inner point on), as the curve's search finds it.
    L r = SegmentAtNumber(c.segments[0], x);
    const int inner = c.numPoints - 2;
    for (int s = 1; s <= inner; ++s)
      r = Select(Ge(x, L(c.xs[s])), SegmentAtNumber(c.segments[s], x), r);
    return Select(Ne(x, x), qnan, r);
  }
}

// CurveHolder::EvalGrey over lanes.
template <class L>
HWY_INLINE L EvalGrey(const vorn::CurveHolder& curve, L x) {
  return EvalChannel(curve, 0, x);
}

}  // namespace qx::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // QX_KERNELS_CURVES_INL_H_
