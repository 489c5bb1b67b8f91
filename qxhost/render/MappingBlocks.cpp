// The pixel mapping's lanes (MappingBlocks.h), compiled for every Highway target.
// clang-format off: foreach_target.h must come first, after HWY_TARGET_INCLUDE names this file.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/MappingBlocks.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
// clang-format on

#include "kernels/LanesHwy-inl.h"
#include "render/MappingBlocks.h"

HWY_BEFORE_NAMESPACE();
namespace qxhost::HWY_NAMESPACE {

using qx::lanes::HWY_NAMESPACE::Lane;
using qx::lanes::HWY_NAMESPACE::LaneCount;
using qx::lanes::HWY_NAMESPACE::Store;

void PlaneCentresBlock(double e0, double de, double width, int x0, std::size_t n, double* out) {
  namespace hn = hwy::HWY_NAMESPACE;
  const std::size_t lanes = LaneCount();
  // The columns x0 + k as doubles: whole numbers, so the additions are exact and give the int's
  // conversion.
  const Lane step(static_cast<double>(lanes));
  Lane column(hn::Iota(qx::lanes::HWY_NAMESPACE::D(), static_cast<double>(x0)));
  std::size_t k = 0;
  for (; k + lanes <= n; k += lanes, column += step)
    Store(Lane(e0) + Lane(de) * ((column + 0.5) / width), out + k);
  for (; k < n; ++k) out[k] = e0 + de * ((static_cast<int>(k) + x0 + 0.5) / width);
}

}  // namespace qxhost::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace qxhost {

HWY_EXPORT(PlaneCentresBlock);

void PlaneCentresBlock(double e0, double de, double width, int x0, std::size_t n, double* out) {
  HWY_DYNAMIC_DISPATCH(PlaneCentresBlock)(e0, de, width, x0, n, out);
}

}  // namespace qxhost
#endif
