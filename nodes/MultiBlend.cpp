// Multi Blend: a smooth or hard choice among eight weighted values, blended in whatever output
// type is asked for.
#include <array>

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
}  // namespace

//                                         str colA col quat vec4 vec3 vec2 dbl int
inline constexpr Rules kMultiBlendRules{O, O, O, O, O, O, O, O, O};

class FMultiBlend final : public Node<FMultiBlend, kMultiBlend, kMultiBlendRules> {
 public:
  FMultiBlend() : Node({kParams}) {}
  using Node::Eval;

  // Layout 2 is the current one; layout 1 had 17 parameters, Smoothness and the eight pairs,
  // without Linear.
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
    if (version == -1) return 0;
    if (OldVersionNumParams(version) < 0) return 0;
    if (OldVersionNumParams(version) == 0) return 1;
    for (int i = 0; i < OldVersionNumParams(version); ++i) {
      const int idx = OldVersionParamIndex(version, i);
      if (idx < 0 || idx >= numParams) return 0;  // what was read so far stays loaded
      params[idx]->Load(in);                       // a parameter's own failure is not examined
    }
    return 1;
  }
};

using FMultiBlendPlug = NodePlug<FMultiBlend>;
template <>
vorn::Plugin* NewPlug<kMultiBlend>() {
  return new (std::nothrow) FMultiBlendPlug;
}

}  // namespace qx
