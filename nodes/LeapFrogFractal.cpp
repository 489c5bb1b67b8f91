// Leapfrog fractal: an escape-time iteration that reflects three directions in one another.
#include "plugin/Node.h"

namespace qx {

namespace {
using vorn::ParamType;
constexpr ParamSpec kParams[] = {
    {"A", ParamType::Vec3d, {1, 0, 0}, 1},
    {"B", ParamType::Vec3d, {0, 1, 0}, 1},
    {"C", ParamType::Vec3d, {0, 0, 1}, 1},
    {"Radius", ParamType::Double, {0.1}, 1},
    {"Iterations", ParamType::Int, {100}, 1},
};
}  // namespace

// Every other output is the double v spread by the double rules: (v, v), (v, v, v, v),
// quaternion (0, 0, 0, v), colour (v, v, v) with alpha 1.
class FLeapFrogFractal final : public Node<FLeapFrogFractal, kLeapFrogFractal, kDoubleRules> {
 public:
  FLeapFrogFractal() : Node({kParams}) {}
  using Node::Eval;
};

using FLeapFrogFractalPlug = NodePlug<FLeapFrogFractal>;
template <>
vorn::Plugin* NewPlug<kLeapFrogFractal>() {
  return new (std::nothrow) FLeapFrogFractalPlug;
}

}  // namespace qx
