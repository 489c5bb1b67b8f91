// Compass heading: the bearing of a direction seen from a point on a sphere about the origin,
// clockwise from north (towards +z along the surface), in degrees; and the (east, north)
// components of the direction's horizontal part.
#include <iterator>

#include "kernels/Compass-inl.h"
#include "plugin/Node.h"
#include "vorn/Math.h"

namespace qx {

namespace {
using vorn::ParamType;
using vorn::Vec3d;

constexpr ParamSpec kParams[] = {
    {"Position", ParamType::Vec3d, {1, 0, 0}, 1},
    {"Direction", ParamType::Vec3d, {0, 1, 0}, 1},
};
// Indices into kParams.
enum : int { kPosition, kDirection, kNumParams };
static_assert(std::size(kParams) == kNumParams);

// The scalar instantiation of the batched kernel (kernels/Compass-inl.h).
namespace k = kernels::HWY_NAMESPACE;

// The local frame at P and the horizontal part of D, shared by both outputs.
inline k::CompassFrame<double> MakeFrame(const vorn::Param& position, const vorn::Param& direction,
                                         const vorn::FunContext& ctx) {
  const Vec3d p = position.GetVec3d(ctx);
  const Vec3d d = direction.GetVec3d(ctx);
  return k::CompassFrameOf<double>({p.x, p.y, p.z}, {d.x, d.y, d.z});
}

}  // namespace

//                                       str colA col quat vec4 vec3 vec2 dbl int
inline constexpr Rules kCompassRules{D, O, D, O, O, O, O, O, D};

class FCompass final : public Node<FCompass, kCompass, kCompassRules> {
 public:
  FCompass() : Node({kParams}) {}
  using Node::Eval;

  void Eval(double& out, const vorn::FunContext& ctx) const override {
    const k::CompassFrame<double> f = MakeFrame(P(kPosition), P(kDirection), ctx);
    out = k::CompassHeading(vorn::math::Atan2(f.east, k::CompassMinusNorth(f)));
  }

  void Eval(vorn::Vec2d& out, const vorn::FunContext& ctx) const override {
    const k::CompassFrame<double> f = MakeFrame(P(kPosition), P(kDirection), ctx);
    out = {f.east, k::CompassNorth(f)};
  }

  // The vector and colour outputs are built from (east, north).
  void Eval(Vec3d& out, const vorn::FunContext& ctx) const override {
    const vorn::Vec2d en = Pair(ctx);
    out = {en.x, en.y, 0};
  }
  void Eval(vorn::Vec4d& out, const vorn::FunContext& ctx) const override {
    const vorn::Vec2d en = Pair(ctx);
    out = {en.x, en.y, 0, 0};
  }
  void Eval(vorn::Quaternion& out, const vorn::FunContext& ctx) const override {
    const vorn::Vec2d en = Pair(ctx);
    out = {0, 0, 0, en.x};
  }
  void Eval(vorn::ColorA& out, const vorn::FunContext& ctx) const override {
    const vorn::Vec2d en = Pair(ctx);
    out = {en.x, en.x, en.x, en.y};
  }

 private:
  vorn::Vec2d Pair(const vorn::FunContext& ctx) const {
    vorn::Vec2d en;
    Eval(en, ctx);
    return en;
  }
};

using FCompassPlug = NodePlug<FCompass>;
template <>
vorn::Plugin* NewPlug<kCompass>() {
  return new (std::nothrow) FCompassPlug;
}

}  // namespace qx
