// "Normalize" and "Length" of a Vec3d, by the host's own Vec3d operations: the length is
// sqrt((x·x + y·y) + z·z); normalising multiplies by 1 / length and leaves a zero vector as it is.
#include "hostnodes/HostNodes.h"

namespace qxhost {

namespace {
using qx::ParamSpec;
using vorn::ParamType;
constexpr ParamSpec kParams[] = {{"Vector", ParamType::Vec3d, {1, 0, 0}, 1}};
}  // namespace

class FNormalize final : public HostNode<FNormalize, kNormalize, qx::kVec3dRules> {
 public:
  FNormalize() : HostNode({kParams}) {}
  using HostNode::Eval;
  void Eval(vorn::Vec3d& out, const vorn::FunContext& ctx) const override {
    out = P(0).GetVec3d(ctx);
    out.Normalize();
  }
};

class FLength final : public HostNode<FLength, kLength, qx::kDoubleRules> {
 public:
  FLength() : HostNode({kParams}) {}
  using HostNode::Eval;
  void Eval(double& out, const vorn::FunContext& ctx) const override {
    out = P(0).GetVec3d(ctx).Length();
  }
};

QXHOST_PLUG(FNormalize)
QXHOST_PLUG(FLength)

}  // namespace qxhost
