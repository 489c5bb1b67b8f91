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
    // The sum stays in a local and out is written once: a look-up might write to out for all the
    // compiler knows, which would make it store and reload the sum around every call.
    vorn::Color c;
    gradients[0]->GetColour(in.x, c);
    vorn::Color sum = c * (w.x * k);
    gradients[1]->GetColour(in.y, c);
    sum += c * (w.y * k);
    gradients[2]->GetColour(in.z, c);
    sum += c * (w.z * k);
    gradients[3]->GetColour(in.w, c);
    sum += c * (w.w * k);
    out = sum;
  }
};

using FVectorToColorPlug = NodePlug<FVectorToColor>;
template <>
vorn::Plugin* NewPlug<kVectorToColor>() {
  return new (std::nothrow) FVectorToColorPlug;
}

}  // namespace qx
