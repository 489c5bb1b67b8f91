// The module's kernels over rows, compiled for every Highway target and chosen at run time by the
// CPU: the templates of the nodes' -inl.h files, a vector lane at a time.
// clang-format off
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/ModuleBlocks.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
// clang-format on

#include "kernels/FeatureSizeScale-inl.h"
#include "kernels/ModuleBlocks.h"

HWY_BEFORE_NAMESPACE();
namespace qx::kernels::HWY_NAMESPACE {

void FeatureSizeScaleBlock(const FeatureSizeScaleRows& r, double radius, int n) {
  const int lanes = static_cast<int>(LaneCount());
  for (int i = 0; i < n; i += lanes) {
    Lane x, y, z;
    FeatureSizeScale(Load(r.x + i), Load(r.y + i), Load(r.z + i), Load(r.scale + i), radius, x, y,
                     z);
    Store(x, r.ox + i);
    Store(y, r.oy + i);
    Store(z, r.oz + i);
  }
}

}  // namespace qx::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace qx::kernels {

HWY_EXPORT(FeatureSizeScaleBlock);

void FeatureSizeScaleBlock(const FeatureSizeScaleRows& r, double radius, int n) {
  HWY_DYNAMIC_DISPATCH(FeatureSizeScaleBlock)(r, radius, n);
}

}  // namespace qx::kernels
#endif
