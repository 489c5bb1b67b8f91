// The writers' conversions over lanes (SampleBlocks.h), compiled for every Highway target.
// clang-format off: foreach_target.h must come first, after HWY_TARGET_INCLUDE names this file.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "formats/SampleBlocks.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
// clang-format on

#include "formats/SampleBlocks.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace qxhost::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// To8Value (ImageIO.cpp) lane by lane: clamped by compares and selects (not-a-number to 0), times
// 255, truncated (the value fits an int), plus one where the fraction is at least a half.
std::size_t To8Block(const double* src, std::size_t n, std::uint8_t* out) {
  const hn::ScalableTag<double> d;
  const hn::Rebind<std::int32_t, decltype(d)> di;
  const hn::Rebind<std::uint8_t, decltype(d)> du;
  const std::size_t lanes = hn::Lanes(d);
  const auto zero = hn::Zero(d), one = hn::Set(d, 1.0), half = hn::Set(d, 0.5);
  const auto scale = hn::Set(d, 255.0);
  std::size_t k = 0;
  for (; k + lanes <= n; k += lanes) {
    const auto c = hn::LoadU(d, src + k);
    auto x = hn::IfThenElse(hn::Gt(c, zero), c, zero);
    x = hn::Mul(hn::IfThenElse(hn::Lt(x, one), x, one), scale);
    const auto whole = hn::PromoteTo(d, hn::DemoteTo(di, x));
    const auto rounded = hn::Add(whole, hn::IfThenElseZero(hn::Ge(hn::Sub(x, whole), half), one));
    hn::StoreU(hn::DemoteTo(du, hn::DemoteTo(di, rounded)), du, out + k);
  }
  return k;
}

}  // namespace qxhost::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace qxhost {

HWY_EXPORT(To8Block);

std::size_t To8Block(const double* src, std::size_t n, std::uint8_t* out) {
  return HWY_DYNAMIC_DISPATCH(To8Block)(src, n, out);
}

}  // namespace qxhost
#endif
