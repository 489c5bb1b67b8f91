// "Normalize" and "Length" of a Vec3d, by the host's own Vec3d operations: the length is
// sqrt((x·x + y·y) + z·z); normalising multiplies by 1 / length and leaves a zero vector as it is.
// "Component": one component of a vector or colour, as a double.
#include <limits>

#include "hostnodes/HostNodes.h"

namespace qxhost {

namespace {
using qx::ParamSpec;
using vorn::ParamType;
constexpr ParamSpec kParams[] = {{"Vector", ParamType::Vec3d, {1, 0, 0}, 1}};

// What "Of" reads "Input" as, and so what "Index" counts: the getter of that kind, so that a
// connected node answers in it and an unconnected value converts by the conversion table.
enum ComponentKind : int { kOfVec3d = 0, kOfColor = 1, kOfVec4d = 2, kOfColorA = 3 };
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
    const int index = P(2).GetInt(ctx);
    double c[4] = {0, 0, 0, std::numeric_limits<double>::quiet_NaN()};
    switch (P(1).GetInt(ctx)) {
      case kOfColor: {
        const vorn::Color v = P(0).GetColor(ctx);
        c[0] = v.red, c[1] = v.green, c[2] = v.blue;
        break;
      }
      case kOfVec4d: {
        const vorn::Vec4d v = P(0).GetVec4d(ctx);
        c[0] = v.x, c[1] = v.y, c[2] = v.z, c[3] = v.w;
        break;
      }
      case kOfColorA: {
        const vorn::ColorA v = P(0).GetColorA(ctx);
        c[0] = v.red, c[1] = v.green, c[2] = v.blue, c[3] = v.alpha;
        break;
      }
      default: {
        const vorn::Vec3d v = P(0).GetVec3d(ctx);
        c[0] = v.x, c[1] = v.y, c[2] = v.z;
        break;
      }
    }
    out = index >= 0 && index <= 3 ? c[index] : std::numeric_limits<double>::quiet_NaN();
  }
};
QXHOST_PLUG(FNormalize)
QXHOST_PLUG(FLength)
QXHOST_PLUG(FComponent)

}  // namespace qxhost
