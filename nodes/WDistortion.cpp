// W Distortion: the leading components of a position followed by a free scalar.
#include <iterator>

#include "plugin/Node.h"

namespace qx {

namespace {
using vorn::ParamType;
constexpr ParamSpec kParams[] = {
    {"Position", ParamType::Vec3d, {0, 0, 0}, 1},
    {"Distortion", ParamType::Double, {0}, 1},
};
// Indices into kParams.
enum : int { kPosition, kDistortion, kNumParams };
static_assert(std::size(kParams) == kNumParams);
}  // namespace

//                                          str colA col quat vec4 vec3 vec2 dbl int
inline constexpr Rules kWDistortionRules{V, O, O, O, O, O, O, O, O};

class FWDistortion final : public Node<FWDistortion, kWDistortion, kWDistortionRules> {
 public:
  FWDistortion() : Node({kParams}) {}
  using Node::Eval;

  // Position is read one dimension below the output, through the getter of that type, so its
  // later components never reach the result; Distortion fills the last place. int and double
  // read Distortion alone.
  void Eval(vorn::ColorA& out, const vorn::FunContext& ctx) const override {
    const vorn::Color c = Position().GetColor(ctx);
    out = {c.red, c.green, c.blue, Distortion(ctx)};
  }
  void Eval(vorn::Color& out, const vorn::FunContext& ctx) const override {
    const vorn::Vec2d p = Position().GetVec2d(ctx);
    out = {p.x, p.y, Distortion(ctx)};
  }
  void Eval(vorn::Quaternion& out, const vorn::FunContext& ctx) const override {
    const vorn::Vec3d p = Position().GetVec3d(ctx);
    out = {p.x, p.y, p.z, Distortion(ctx)};
  }
  void Eval(vorn::Vec4d& out, const vorn::FunContext& ctx) const override {
    const vorn::Vec3d p = Position().GetVec3d(ctx);
    out = {p.x, p.y, p.z, Distortion(ctx)};
  }
  void Eval(vorn::Vec3d& out, const vorn::FunContext& ctx) const override {
    const vorn::Vec2d p = Position().GetVec2d(ctx);
    out = {p.x, p.y, Distortion(ctx)};
  }
  void Eval(vorn::Vec2d& out, const vorn::FunContext& ctx) const override {
    const double p = Position().GetDouble(ctx);
    out = {p, Distortion(ctx)};
  }
  void Eval(double& out, const vorn::FunContext& ctx) const override { out = Distortion(ctx); }
  // Saturating truncation: a Distortion beyond the int range gives the nearest limit, NaN gives 0.
  void Eval(int& out, const vorn::FunContext& ctx) const override {
    out = vorn::TruncToInt(Distortion(ctx));
  }

 private:
  const vorn::Param& Position() const { return P(kPosition); }
  double Distortion(const vorn::FunContext& ctx) const { return P(kDistortion).GetDouble(ctx); }
};

using FWDistortionPlug = NodePlug<FWDistortion>;
template <>
vorn::Plugin* NewPlug<kWDistortion>() {
  return new (std::nothrow) FWDistortionPlug;
}

}  // namespace qx
