// Curve3: each colour channel through its own transfer curve.
#include "plugin/Node.h"

namespace qx {

namespace {
using vorn::ParamType;
constexpr ParamSpec kParams[] = {
    {"In", ParamType::Color, {0.5, 0.5, 0.5}, 1},
};
constexpr CurveSpec kCurves[] = {
    {3, "Curve"},
};
}  // namespace

class FCurve3 final : public Node<FCurve3, kCurve3, kColorRules> {
 public:
  FCurve3() : Node({kParams, kCurves}) {}
  using Node::Eval;
};

using FCurve3Plug = NodePlug<FCurve3>;
template <>
vorn::Plugin* NewPlug<kCurve3>() {
  return new (std::nothrow) FCurve3Plug;
}

}  // namespace qx
