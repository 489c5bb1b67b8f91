// Multi Blend: a smooth or hard choice among eight weighted values, blended in whatever output
// type is asked for.
#include "nodes/MultiBlend.h"

#include <array>
#include <type_traits>

#include "kernels/MultiBlend-inl.h"
#include "plugin/Node.h"
#include "vorn/Stream.h"

namespace qx {

namespace {
using vorn::ParamType;

constexpr int kPairs = 8;
constexpr double kDefaultWeight = -10000;

constexpr std::array<ParamSpec, 2 + 2 * kPairs> MakeParams() {
  std::array<ParamSpec, 2 + 2 * kPairs> p{};
  p[0] = {"Smoothness", ParamType::Double, {0.1}, 1};
  p[1] = {"Linear", ParamType::Int, {1}, 0, 3};
  for (int k = 0; k < kPairs; ++k) {
    p[2 + 2 * k] = {"Weight", ParamType::Double, {kDefaultWeight}, 1};
    p[3 + 2 * k] = {"Color", ParamType::Color, {0, 0, 0}, 1};
  }
  return p;
}
constexpr auto kParams = MakeParams();

constexpr int kSmoothness = 0, kLinear = 1;
constexpr int WeightIndex(int k) { return 2 + 2 * k; }
constexpr int ColorIndex(int k) { return 3 + 2 * k; }

// The scalar instantiation of the batched kernel's arithmetic (kernels/MultiBlend-inl.h).
namespace k = kernels::HWY_NAMESPACE;
static_assert(k::kBlendPairs == kPairs);

// The blend's arithmetic per value type: acc + v · w (the kernel's BlendAdd), and acc scaled by k,
// component by component.
inline void AddScaled(double& acc, double v, double w) { acc = k::BlendAdd(acc, v, w); }
inline void AddScaled(vorn::Vec2d& acc, const vorn::Vec2d& v, double w) {
  acc.x = k::BlendAdd(acc.x, v.x, w);
  acc.y = k::BlendAdd(acc.y, v.y, w);
}
inline void AddScaled(vorn::Vec3d& acc, const vorn::Vec3d& v, double w) {
  acc.x = k::BlendAdd(acc.x, v.x, w);
  acc.y = k::BlendAdd(acc.y, v.y, w);
  acc.z = k::BlendAdd(acc.z, v.z, w);
}
inline void AddScaled(vorn::Vec4d& acc, const vorn::Vec4d& v, double w) {
  acc.x = k::BlendAdd(acc.x, v.x, w);
  acc.y = k::BlendAdd(acc.y, v.y, w);
  acc.z = k::BlendAdd(acc.z, v.z, w);
  acc.w = k::BlendAdd(acc.w, v.w, w);
}
inline void AddScaled(vorn::Color& acc, const vorn::Color& v, double w) {
  acc.red = k::BlendAdd(acc.red, v.red, w);
  acc.green = k::BlendAdd(acc.green, v.green, w);
  acc.blue = k::BlendAdd(acc.blue, v.blue, w);
}
inline void AddScaled(vorn::ColorA& acc, const vorn::ColorA& v, double w) {
  acc.red = k::BlendAdd(acc.red, v.red, w);
  acc.green = k::BlendAdd(acc.green, v.green, w);
  acc.blue = k::BlendAdd(acc.blue, v.blue, w);
  acc.alpha = k::BlendAdd(acc.alpha, v.alpha, w);
}

inline void Scale(double& acc, double k) { acc *= k; }
inline void Scale(vorn::Vec2d& acc, double k) { acc = acc * k; }
inline void Scale(vorn::Vec3d& acc, double k) { acc *= k; }
inline void Scale(vorn::Vec4d& acc, double k) {
  acc = {acc.x * k, acc.y * k, acc.z * k, acc.w * k};
}
inline void Scale(vorn::Color& acc, double k) { acc = acc * k; }
inline void Scale(vorn::ColorA& acc, double k) {
  acc = {acc.red * k, acc.green * k, acc.blue * k, acc.alpha * k};
}

// The quaternion output reads the contributing colours through Param::Get.
inline vorn::Color GetInto(const vorn::Param& p, const vorn::FunContext& ctx) {
  vorn::Color c;
  p.Get(c, ctx);
  return c;
}

// A pair's value through a getter of Param or a function taking the parameter.
template <auto Get>
inline auto Read(const vorn::Param& p, const vorn::FunContext& ctx) {
  if constexpr (std::is_member_function_pointer_v<decltype(Get)>) {
    return (p.*Get)(ctx);
  } else {
    return Get(p, ctx);
  }
}

}  // namespace

int LoadLayoutParams(vorn::Function& node, int version, vorn::VornInputStream& in) {
  if (version == -1) return 0;
  if (node.OldVersionNumParams(version) < 0) return 0;
  if (node.OldVersionNumParams(version) == 0) return 1;
  for (int i = 0; i < node.OldVersionNumParams(version); ++i) {
    const int idx = node.OldVersionParamIndex(version, i);
    if (idx < 0 || idx >= node.NumParams()) return 0;  // what was read so far stays loaded
    node.GetParam(idx)->Load(in);                      // a parameter's own failure is not examined
  }
  return 1;
}

//                                         str colA col quat vec4 vec3 vec2 dbl int
inline constexpr Rules kMultiBlendRules{O, O, O, O, O, O, O, O, O};

class FMultiBlend final : public Node<FMultiBlend, kMultiBlend, kMultiBlendRules> {
 public:
  FMultiBlend() : Node({kParams}) {}
  using Node::Eval;

  // Each output type blends the values its own getter fetches from the Color parameters.
  void Eval(std::string& out, const vorn::FunContext& ctx) const override {
    vorn::Converter::convert(Blend<double, &vorn::Param::GetDouble>(ctx), out);
  }
  void Eval(vorn::ColorA& out, const vorn::FunContext& ctx) const override {
    out = Blend<vorn::ColorA, &vorn::Param::GetColorA>(ctx);
  }
  void Eval(vorn::Color& out, const vorn::FunContext& ctx) const override {
    out = Blend<vorn::Color, &vorn::Param::GetColor>(ctx);
  }
  void Eval(vorn::Quaternion& out, const vorn::FunContext& ctx) const override {
    const vorn::Color c = Blend<vorn::Color, &vorn::Param::GetColor, &GetInto>(ctx);
    out = {c.red, c.green, c.blue, 0};
  }
  void Eval(vorn::Vec4d& out, const vorn::FunContext& ctx) const override {
    out = Blend<vorn::Vec4d, &vorn::Param::GetVec4d>(ctx);
  }
  void Eval(vorn::Vec3d& out, const vorn::FunContext& ctx) const override {
    out = Blend<vorn::Vec3d, &vorn::Param::GetVec3d>(ctx);
  }
  void Eval(vorn::Vec2d& out, const vorn::FunContext& ctx) const override {
    out = Blend<vorn::Vec2d, &vorn::Param::GetVec2d>(ctx);
  }
  void Eval(double& out, const vorn::FunContext& ctx) const override {
    out = Blend<double, &vorn::Param::GetDouble>(ctx);
  }
  void Eval(int& out, const vorn::FunContext& ctx) const override {
    out = vorn::TruncToInt(Blend<double, &vorn::Param::GetDouble>(ctx));
  }

  // Layout 2 is the current one; layout 1 had 17 parameters, Smoothness and the eight pairs,
  // without Linear, which a node loaded from it keeps at its default.
  int ParamVersion() const override { return 2; }
  int OldVersionNumParams(int version) const override {
    if (version == 1) return 17;
    if (version == 2) return 18;
    return -1;
  }
  int OldVersionParamIndex(int version, int i) const override {
    return version == 1 && i >= 1 ? i + 1 : i;
  }
  int LoadOldVersionParams(int version, vorn::VornInputStream& in) override {
    return LoadLayoutParams(*this, version, in);
  }

 private:
  // The pair with the largest weight leads and counts fully; a pair within Smoothness below it
  // adds with a linear or smoothstep falloff. The weights are read on every evaluation, a Color
  // parameter only when its pair leads or contributes, each at most once. Lead reads the leader's
  // value, Other the contributors'.
  template <class T, auto Lead, auto Other = Lead>
  T Blend(const vorn::FunContext& ctx) const {
    const bool linear = P(kLinear).GetInt(ctx) != 0;
    double w[kPairs];
    k::BlendLead<double> lead{k::kBlendLowestLead, 0};
    for (int j = 0; j < kPairs; ++j) {
      w[j] = P(WeightIndex(j)).GetDouble(ctx);
      k::BlendLeadStep(lead, w[j], j);
    }
    const int leader = static_cast<int>(lead.pair);
    const double smoothness = P(kSmoothness).GetDouble(ctx);
    T acc = Read<Lead>(P(ColorIndex(leader)), ctx);
    if (k::BlendIsHard(smoothness)) return acc;

    const double r = 1 / smoothness;
    double total = 1;
    for (int j = 0; j < kPairs; ++j) {
      if (j == leader) continue;
      const double e = k::BlendExcess(w[j], lead.weight, r);
      if (!k::BlendContributes(e)) continue;  // also a not-a-number weight
      const double omega = k::BlendFalloff(e, linear);
      total += omega;
      AddScaled(acc, Read<Other>(P(ColorIndex(j)), ctx), omega);
    }
    Scale(acc, 1 / total);
    return acc;
  }
};

using FMultiBlendPlug = NodePlug<FMultiBlend>;
template <>
vorn::Plugin* NewPlug<kMultiBlend>() {
  return new (std::nothrow) FMultiBlendPlug;
}

}  // namespace qx
