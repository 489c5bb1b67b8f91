// Scale vertical feature size: heights above the planet radius multiplied by a factor.
#include <cmath>
#include <iterator>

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
    const vorn::Vec3d p = P(kPoint).GetVec3d(ctx);
    const double len = std::sqrt(p.z * p.z + p.y * p.y + p.x * p.x);
    // Points at the centre have no direction; they cost only the Point read.
    if (len < 0.001) {
      out = {0, 0, 0};
      return;
    }
    const double s = P(kScale).GetDouble(ctx);
    const double q = globalCore->PlanetRadius() / len;
    const double k = (q + s) - q * s;  // R/L + s·(1 − R/L): distance R + s·(L − R) along p
    out = {k * p.x, k * p.y, k * p.z};
  }
};

using FFeatureSizeScalePlug = NodePlug<FFeatureSizeScale>;
template <>
vorn::Plugin* NewPlug<kFeatureSizeScale>() {
  return new (std::nothrow) FFeatureSizeScalePlug;
}

}  // namespace qx
