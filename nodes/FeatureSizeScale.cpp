// Scale vertical feature size: heights above the planet radius multiplied by a factor.
#include "plugin/Node.h"

namespace qx {

namespace {
using vorn::ParamType;
constexpr ParamSpec kParams[] = {
    {"Point", ParamType::Vec3d, {0, 0, 0}, 1},
    {"VFSscale", ParamType::Double, {1}, 0},
};
}  // namespace

class FFeatureSizeScale final : public Node<FFeatureSizeScale, kFeatureSizeScale, kVec3dRules> {
 public:
  FFeatureSizeScale() : Node({kParams}) {}
  using Node::Eval;
};

using FFeatureSizeScalePlug = NodePlug<FFeatureSizeScale>;
template <>
vorn::Plugin* NewPlug<kFeatureSizeScale>() {
  return new (std::nothrow) FFeatureSizeScalePlug;
}

}  // namespace qx
