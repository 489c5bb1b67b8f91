// Vector to color: four components looked up in four gradients and mixed by normalised weights.
#include <iterator>

#include "plugin/Node.h"
#include "vorn/Gradient.h"

namespace qx {

namespace {
using vorn::ParamType;
constexpr ParamSpec kParams[] = {
    {"In", ParamType::Vec4d, {0, 0, 0, 0}, 1},
    {"Weights", ParamType::Vec4d, {1, 1, 1, 1}, 1},
};
// Indices into kParams.
enum : int { kIn, kWeights, kNumParams };
static_assert(std::size(kParams) == kNumParams);
constexpr const char* kGradients[] = {"X color", "Y color", "Z color", "W color"};
}  // namespace

class FVectorToColor final : public Node<FVectorToColor, kVectorToColor, kColorRules> {
 public:
  FVectorToColor() : Node({.params = kParams, .gradients = kGradients}) {}
  using Node::Eval;

  // Every gradient is looked up on every sample, also under a zero weight, and nothing is
  // clamped: weights may be negative, and weights summing to 0 give not-a-number.
  void Eval(vorn::Color& out, const vorn::FunContext& ctx) const override {
    const vorn::Vec4d in = P(kIn).GetVec4d(ctx);
    const vorn::Vec4d w = P(kWeights).GetVec4d(ctx);
    const double k = 1 / (((w.w + w.z) + w.y) + w.x);
    // The look-ups are inline, so that the sum stays in registers across them.
    vorn::Color sum = gradients[0]->ColourAt(in.x) * (w.x * k);
    sum += gradients[1]->ColourAt(in.y) * (w.y * k);
    sum += gradients[2]->ColourAt(in.z) * (w.z * k);
    sum += gradients[3]->ColourAt(in.w) * (w.w * k);
    out = sum;
  }
};

using FVectorToColorPlug = NodePlug<FVectorToColor>;
template <>
vorn::Plugin* NewPlug<kVectorToColor>() {
  return new (std::nothrow) FVectorToColorPlug;
}

}  // namespace qx
