// Global UVpos: spherical coordinates of the sample position about the origin.
#include <cmath>

#include "plugin/Node.h"
#include "vorn/Math.h"

namespace qx {

namespace {
constexpr double kInvTwoPi = 0.15915494309189535;
constexpr double kInvPi = 0.3183098861837907;

// Angle about z from +y towards +x: +y is 0.5 and -y the seam, where the sign of a zero x picks 1
// (+0) or 0 (-0).
inline double UCoord(const vorn::FunContext& c) {
  return vorn::math::Atan2(c.x, c.y) * kInvTwoPi + 0.5;
}
// 0 at the +z pole, 0.5 on the equator, 1 at the -z pole.
inline double VCoord(const vorn::FunContext& c) {
  return 0.5 - vorn::math::Atan2(c.z, std::sqrt(c.y * c.y + c.x * c.x)) * kInvPi;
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
    out = {UCoord(ctx), VCoord(ctx), std::sqrt(ctx.z * ctx.z + ctx.y * ctx.y + ctx.x * ctx.x)};
  }
};

using FGlobalUVAPlug = NodePlug<FGlobalUVA>;
template <>
vorn::Plugin* NewPlug<kGlobalUVA>() {
  return new (std::nothrow) FGlobalUVAPlug;
}

}  // namespace qx
