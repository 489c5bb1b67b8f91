// Compass heading: the bearing of a direction seen from a point on a sphere about the origin,
// clockwise from north (towards +z along the surface), in degrees; and the (east, north)
// components of the direction's horizontal part.
#include <cmath>
#include <iterator>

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

constexpr double kDegreesPerRadian = 57.29577951308232;

// Dot products are summed z, y, x.
inline double Dot(const Vec3d& u, const Vec3d& w) { return (u.z * w.z + u.y * w.y) + u.x * w.x; }

// Scaling to unit length has no guard for a zero length: a degenerate input gives not-a-number.
inline void ToUnit(Vec3d& v) { v *= 1 / v.Length(); }

// The local frame at P and the horizontal part of D, shared by both outputs.
struct Frame {
  Vec3d p, e, h;
  double east;
};

inline Frame MakeFrame(const vorn::Param& position, const vorn::Param& direction,
                       const vorn::FunContext& ctx) {
  Frame f;
  f.p = position.GetVec3d(ctx);
  Vec3d d = direction.GetVec3d(ctx);
  f.e = Vec3d{-f.p.y, f.p.x, 0};
  ToUnit(f.e);
  ToUnit(f.p);
  ToUnit(d);
  const double s = Dot(f.p, d);
  f.h = Vec3d{d.x - s * f.p.x, d.y - s * f.p.y, d.z - s * f.p.z};
  f.east = Dot(f.e, f.h);
  return f;
}

}  // namespace

//                                       str colA col quat vec4 vec3 vec2 dbl int
inline constexpr Rules kCompassRules{D, O, D, O, O, O, O, O, D};

class FCompass final : public Node<FCompass, kCompass, kCompassRules> {
 public:
  FCompass() : Node({kParams}) {}
  using Node::Eval;

  void Eval(double& out, const vorn::FunContext& ctx) const override {
    const Frame f = MakeFrame(P(kPosition), P(kDirection), ctx);
    const double q = Dot(f.p, vorn::CrossProd(f.h, f.e));  // minus the north component
    out = 180 - vorn::math::Atan2(f.east, q) * kDegreesPerRadian;
  }

  void Eval(vorn::Vec2d& out, const vorn::FunContext& ctx) const override {
    const Frame f = MakeFrame(P(kPosition), P(kDirection), ctx);
    const double north = Dot(f.p, vorn::CrossProd(f.e, f.h));
    out = {f.east, north};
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
