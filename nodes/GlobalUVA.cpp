// Global UVpos: spherical coordinates of the sample position about the origin.
#include "kernels/GlobalUV-inl.h"
#include "plugin/Node.h"
#include "vorn/Math.h"

namespace qx {

namespace {
// The scalar instantiation of the batched kernel (kernels/GlobalUV-inl.h).
namespace k = kernels::HWY_NAMESPACE;

// Angle about z from +y towards +x: +y is 0.5 and -y the seam, where the sign of a zero x picks 1
// (+0) or 0 (-0).
inline double UCoord(const vorn::FunContext& c) {
  return k::UFromAngle(vorn::math::Atan2(c.x, c.y));
}
// 0 at the +z pole, 0.5 on the equator, 1 at the -z pole.
inline double VCoord(const vorn::FunContext& c) {
  return k::VFromAngle(vorn::math::Atan2(c.z, k::UVHorizontal(c.x, c.y)));
}
}  // namespace

//                                        str colA col quat vec4 vec3 vec2 dbl int
inline constexpr Rules kGlobalUVARules{V, V, V, V, V, O, O, O, D};

class FGlobalUVA final : public Node<FGlobalUVA, kGlobalUVA, kGlobalUVARules> {
 public:
  FGlobalUVA() : Node({.params = {}, .usageFlags = 1}) {}
  using Node::Eval;

  // Each output computes only what it returns.
  void Eval(double& out, const vorn::FunContext& ctx) const override { out = UCoord(ctx); }
  void Eval(vorn::Vec2d& out, const vorn::FunContext& ctx) const override {
    out = {UCoord(ctx), VCoord(ctx)};
  }
  void Eval(vorn::Vec3d& out, const vorn::FunContext& ctx) const override {
    out = {UCoord(ctx), VCoord(ctx), k::UVRadius(ctx.x, ctx.y, ctx.z)};
  }
};

using FGlobalUVAPlug = NodePlug<FGlobalUVA>;
template <>
vorn::Plugin* NewPlug<kGlobalUVA>() {
  return new (std::nothrow) FGlobalUVAPlug;
}

}  // namespace qx
