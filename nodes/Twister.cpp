// Twister: a point turned about an axis by an angle shaped by an axial and a radial curve.
#include "plugin/Node.h"

namespace qx {

namespace {
using vorn::ParamType;
constexpr ParamSpec kParams[] = {
    {"Input point", ParamType::Vec3d, {0, 0, 0}, 1},
    {"Axis start", ParamType::Vec3d, {6000000, 0, 0}, 1},
    {"Axis end", ParamType::Vec3d, {0, 0, 0}, 1},
    {"Inner radius", ParamType::Double, {100}, 1},
    {"Outer radius", ParamType::Double, {10000}, 1},
    {"Axial twist scale", ParamType::Double, {1}, 1},
    {"Radial twist scale", ParamType::Double, {1}, 1},
};
constexpr CurveSpec kCurves[] = {
    {1, "Axial"},
    {1, "Radial"},
};
}  // namespace

class FTwister final : public Node<FTwister, kTwister, kVec3dRules> {
 public:
  FTwister() : Node({kParams, kCurves}) {}
  using Node::Eval;
};

using FTwisterPlug = NodePlug<FTwister>;
template <>
vorn::Plugin* NewPlug<kTwister>() {
  return new (std::nothrow) FTwisterPlug;
}

}  // namespace qx
