// Curve3: each colour channel through its own transfer curve.
#include <iterator>

#include "kernels/Curve3-inl.h"
#include "plugin/Node.h"
#include "vorn/CurveHolder.h"

namespace qx {

namespace {
using vorn::ParamType;
constexpr ParamSpec kParams[] = {
    {"In", ParamType::Color, {0.5, 0.5, 0.5}, 1},
};
// Indices into kParams.
enum : int { kIn, kNumParams };
static_assert(std::size(kParams) == kNumParams);
constexpr CurveSpec kCurves[] = {
    {3, "Curve"},
};
}  // namespace

class FCurve3 final : public Node<FCurve3, kCurve3, kColorRules> {
 public:
  FCurve3() : Node({kParams, kCurves}) {}
  using Node::Eval;

  // The channels do not mix, and inputs reach the curves unclamped.
  void Eval(vorn::Color& out, const vorn::FunContext& ctx) const override {
    // The scalar instantiation of the batched kernel (kernels/Curve3-inl.h).
    const vorn::Color in = P(kIn).GetColor(ctx);
    kernels::HWY_NAMESPACE::Curve3(*curves[0], in.red, in.green, in.blue, out.red, out.green,
                                   out.blue);
  }
};

using FCurve3Plug = NodePlug<FCurve3>;
template <>
vorn::Plugin* NewPlug<kCurve3>() {
  return new (std::nothrow) FCurve3Plug;
}

}  // namespace qx
