// Multi Blend's arithmetic, written once over a lane type (kernels/Lanes.h): the node's Eval calls
// the scalar instantiation piece by piece (so that it reads a pair's value only when the pair
// leads or contributes), kernels/ModuleBlocks.cpp the vector one of every Highway target, where
// every pair's value is at hand and the choices are masks: the leader's value by selects, a
// contribution added where it counts and the sum kept elsewhere (a select, not an added zero, so
// that −0 and infinities stay what the per-sample sum gives).
//
// The pair with the largest weight leads (the first of equal ones; pair 0 when no weight is above
// kBlendLowestLead) and counts fully; a pair whose weight is within Smoothness below it adds with
// the falloff t (linear) or (3 − 2t)·t·t (smoothstep) of t = (w − lead) / Smoothness + 1, and the
// sum is divided by the falloffs' total (1 for the leader). Smoothness not above kBlendHardChoice
// (or not a number) gives the leader's value alone.
//
// Re-included once per target (hwy/foreach_target.h), hence the toggling guard. Pure functions.
#if defined(QX_KERNELS_MULTI_BLEND_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QX_KERNELS_MULTI_BLEND_INL_H_
#undef QX_KERNELS_MULTI_BLEND_INL_H_
#else
#define QX_KERNELS_MULTI_BLEND_INL_H_
#endif

#include <type_traits>

#include "kernels/LanesHwy-inl.h"

HWY_BEFORE_NAMESPACE();
namespace qx::kernels::HWY_NAMESPACE {
using namespace qx::lanes;
using namespace qx::lanes::HWY_NAMESPACE;

inline constexpr int kBlendPairs = 8;
// Weights at or below this never lead; the search for the largest weight starts here.
inline constexpr double kBlendLowestLead = -1e50;
// Smoothness not above this makes the choice hard: the leader's value alone.
inline constexpr double kBlendHardChoice = 1e-20;

// The leading weight and its pair's index (a whole number held in the lane).
template <class L>
struct BlendLead {
  L weight, pair;
};
// The scalar lane branches where the vector lane selects: the same choices (compares and picks
// round nothing), and the per-sample path's branches are predictable (most weights are far below
// the lead, most pairs never contribute).
// One weight's turn in the search: it leads where it is above the lead so far (the first of equal
// ones keeps the lead).
template <class L>
HWY_INLINE void BlendLeadStep(BlendLead<L>& lead, L w, int k) {
  if constexpr (std::is_same_v<L, double>) {
    if (w > lead.weight) lead = {w, static_cast<double>(k)};
  } else {
    const auto above = w > lead.weight;
    lead.weight = Select(above, w, lead.weight);
    lead.pair = Select(above, L(static_cast<double>(k)), lead.pair);
  }
}
template <class L>
HWY_INLINE BlendLead<L> BlendLeader(const L (&w)[kBlendPairs]) {
  BlendLead<L> lead{L(kBlendLowestLead), L(0.0)};
  for (int k = 0; k < kBlendPairs; ++k) BlendLeadStep(lead, w[k], k);
  return lead;
}

// The hard choice, where the leader's value is the answer (a bool for the scalar lane).
template <class L>
HWY_INLINE auto BlendIsHard(L smoothness) {
  return Not(smoothness > L(kBlendHardChoice));
}

// How far below the lead a weight is, in Smoothness (r = 1 / Smoothness); the pair contributes
// where this is above −1 (not for a not-a-number).
template <class L>
HWY_INLINE L BlendExcess(L w, L lead, L r) {
  return (w - lead) * r;
}
template <class L>
HWY_INLINE auto BlendContributes(L excess) {
  return excess > L(-1.0);
}

// The falloff of a contributing pair: linear or smoothstep (linear a bool for the scalar lane,
// which computes only the one it takes, a mask for a vector lane).
template <class L, class M>
HWY_INLINE L BlendFalloff(L excess, M linear) {
  const L t = excess + 1;
  if constexpr (std::is_same_v<L, double>)
    return linear ? t : (3 - 2 * t) * t * t;
  else
    return Select(linear, t, (3 - 2 * t) * t * t);
}

// A contribution's share of one component: acc + v·omega.
template <class L>
HWY_INLINE L BlendAdd(L acc, L v, L omega) {
  return acc + v * omega;
}

}  // namespace qx::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // QX_KERNELS_MULTI_BLEND_INL_H_
