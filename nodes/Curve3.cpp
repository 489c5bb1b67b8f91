// Curve3: each colour channel through its own transfer curve.
#include <iterator>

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
    const vorn::Color in = P(kIn).GetColor(ctx);
    const vorn::CurveHolder& curve = *curves[0];
    out.red = curve.EvalRed(in.red);
    out.green = curve.EvalGreen(in.green);
    out.blue = curve.EvalBlue(in.blue);
  }
};

using FCurve3Plug = NodePlug<FCurve3>;
template <>
vorn::Plugin* NewPlug<kCurve3>() {
  return new (std::nothrow) FCurve3Plug;
}

}  // namespace qx
