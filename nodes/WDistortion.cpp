// W Distortion: the leading components of a position followed by a free scalar.
#include "plugin/Node.h"

namespace qx {

namespace {
using vorn::ParamType;
constexpr ParamSpec kParams[] = {
    {"Position", ParamType::Vec3d, {0, 0, 0}, 1},
    {"Distortion", ParamType::Double, {0}, 1},
};
}  // namespace

//                                          str colA col quat vec4 vec3 vec2 dbl int
inline constexpr Rules kWDistortionRules{V, O, O, O, O, O, O, O, O};

class FWDistortion final : public Node<FWDistortion, kWDistortion, kWDistortionRules> {
 public:
  FWDistortion() : Node({kParams}) {}
  using Node::Eval;
};

using FWDistortionPlug = NodePlug<FWDistortion>;
template <>
vorn::Plugin* NewPlug<kWDistortion>() {
  return new (std::nothrow) FWDistortionPlug;
}

}  // namespace qx
