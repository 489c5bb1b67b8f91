// Vector to color: four components looked up in four gradients and mixed by normalised weights.
#include <iterator>

#include "kernels/VectorToColor-inl.h"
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

  void Eval(vorn::Color& out, const vorn::FunContext& ctx) const override {
    // The scalar instantiation of the batched kernel (kernels/VectorToColor-inl.h).
    const vorn::Vec4d in = P(kIn).GetVec4d(ctx);
    const vorn::Vec4d w = P(kWeights).GetVec4d(ctx);
    out = kernels::HWY_NAMESPACE::VectorToColor(
        {gradients[0].get(), gradients[1].get(), gradients[2].get(), gradients[3].get()}, in.x,
        in.y, in.z, in.w, w.x, w.y, w.z, w.w);
  }
};

using FVectorToColorPlug = NodePlug<FVectorToColor>;
template <>
vorn::Plugin* NewPlug<kVectorToColor>() {
  return new (std::nothrow) FVectorToColorPlug;
}

}  // namespace qx
