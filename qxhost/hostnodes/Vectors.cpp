// "Normalize" and "Length" of a Vec3d, by the host's own Vec3d operations: the length is
// sqrt((x·x + y·y) + z·z); normalising multiplies by 1 / length and leaves a zero vector as it is.
// "Component": one component of a vector or colour, as a double.
#include "hostnodes/HostKernels.h"
#include "hostnodes/HostNodes.h"

namespace qxhost {

namespace {
using qx::ParamSpec;
using vorn::ParamType;
constexpr ParamSpec kParams[] = {{"Vector", ParamType::Vec3d, {1, 0, 0}, 1}};

using namespace hostkernels;  // the Component's layout and arithmetic
// "Of" names the getter "Input" is read with, so that a connected node answers in that kind and an
// unconnected value converts by the conversion table.
constexpr ParamSpec kComponentParams[] = {
    {"Input", ParamType::Vec4d, {0, 0, 0, 0}, 1},
    {"Of", ParamType::Int, {kOfVec3d}, 0, vorn::kWidgetUnset, true, kOfVec3d, kOfColorA},
    {"Index", ParamType::Int, {0}, 0, vorn::kWidgetUnset, true, 0, 3},
};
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

// An "Index" past the kind's components (3 of a vector or colour, or outside 0 to 3) is
// not-a-number, which shows in any picture; an "Of" outside 0 to 3 reads a vector.
class FComponent final : public HostNode<FComponent, kComponent, qx::kDoubleRules> {
 public:
  FComponent() : HostNode({kComponentParams}) {}
  using HostNode::Eval;
  void Eval(double& out, const vorn::FunContext& ctx) const override {
    const vorn::Param& input = P(kComponentInput);
    double c[4];
    int count = 4;
    switch (P(kComponentOf).GetInt(ctx)) {
      case kOfColor: {
        const vorn::Color v = input.GetColor(ctx);
        c[0] = v.red, c[1] = v.green, c[2] = v.blue, count = 3;
        break;
      }
      case kOfVec4d: {
        const vorn::Vec4d v = input.GetVec4d(ctx);
        c[0] = v.x, c[1] = v.y, c[2] = v.z, c[3] = v.w;
        break;
      }
      case kOfColorA: {
        const vorn::ColorA v = input.GetColorA(ctx);
        c[0] = v.red, c[1] = v.green, c[2] = v.blue, c[3] = v.alpha;
        break;
      }
      default: {
        const vorn::Vec3d v = input.GetVec3d(ctx);
        c[0] = v.x, c[1] = v.y, c[2] = v.z, count = 3;
        break;
      }
    }
    out = ComponentAt(c, count, P(kComponentIndex).GetInt(ctx));
  }
};
QXHOST_PLUG(FNormalize)
QXHOST_PLUG(FLength)
QXHOST_PLUG(FComponent)

}  // namespace qxhost
