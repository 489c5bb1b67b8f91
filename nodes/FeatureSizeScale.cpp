// Scale vertical feature size: heights above the planet radius multiplied by a factor.
#include <iterator>

#include "kernels/FeatureSizeScale-inl.h"
#include "plugin/Node.h"
#include "vorn/Core.h"

namespace qx {

namespace {
using vorn::ParamType;
constexpr ParamSpec kParams[] = {
    {"Point", ParamType::Vec3d, {0, 0, 0}, 1},
    {"VFSscale", ParamType::Double, {1}, 0},
};
// Indices into kParams.
enum : int { kPoint, kScale, kNumParams };
static_assert(std::size(kParams) == kNumParams);
}  // namespace

class FFeatureSizeScale final : public Node<FFeatureSizeScale, kFeatureSizeScale, kVec3dRules> {
 public:
  FFeatureSizeScale() : Node({kParams}) {}
  using Node::Eval;

  void Eval(vorn::Vec3d& out, const vorn::FunContext& ctx) const override {
    // The scalar instantiation of the batched kernel's arithmetic.
    namespace k = kernels::HWY_NAMESPACE;
    const vorn::Vec3d p = P(kPoint).GetVec3d(ctx);
    const double len = k::FeatureLength(p.x, p.y, p.z);
    // Points at the centre have no direction; they cost only the Point read.
    if (len < k::kFeatureCentre) {
      out = {0, 0, 0};
      return;
    }
    const double f = k::FeatureFactor(len, P(kScale).GetDouble(ctx), globalCore->PlanetRadius());
    out = {f * p.x, f * p.y, f * p.z};
  }
};

using FFeatureSizeScalePlug = NodePlug<FFeatureSizeScale>;
template <>
vorn::Plugin* NewPlug<kFeatureSizeScale>() {
  return new (std::nothrow) FFeatureSizeScalePlug;
}

}  // namespace qx
