// "Transform position": the sample position scaled, turned and moved, and the node connected to
// "Input" evaluated there, in the type asked for; everything that node reads from the sample
// position sees the moved one. Without an input the answer is the moved position itself (every
// type by the Vec3d rules), to connect to another node's "Position".
#include <type_traits>

#include "hostnodes/HostMath.h"
#include "hostnodes/HostNodes.h"

namespace qxhost {

namespace {
using qx::ParamSpec;
using vorn::ParamType;

constexpr ParamSpec kParams[] = {
    {"Input", ParamType::Vec3d, {0, 0, 0}, 1},
    {"Scale", ParamType::Vec3d, {1, 1, 1}, 1},
    {"Rotation", ParamType::Vec3d, {0, 0, 0}, 1},
    {"Translation", ParamType::Vec3d, {0, 0, 0}, 1},
};
enum : int { kInput, kScale, kRotation, kTranslation };
static_assert(kHostNodes[kTransformPosition].movedInput == kInput &&
              kHostNodes[kTransformPosition].movedReads == 1);

constexpr double kRadiansPerDegree = 0.017453292519943295;

// Turns (a, b) by the angle in degrees: (a cos − b sin, a sin + b cos). A zero angle is no turn,
// so that an infinite position passes (times a zero sine it would be not-a-number).
void Turn(double degrees, double& a, double& b) {
  if (degrees == 0) return;
  const SineCosine t = HostSinCos(degrees * kRadiansPerDegree);
  const double na = a * t.cos - b * t.sin;
  const double nb = a * t.sin + b * t.cos;
  a = na;
  b = nb;
}
}  // namespace

class FTransformPosition final : public AllTypesNode<FTransformPosition, kTransformPosition> {
 public:
  FTransformPosition() : AllTypesNode({kParams}) {}

  // Scale componentwise, then turn about x, y and z in that order (each by the right hand, in
  // degrees), then translate.
  vorn::Vec3d Moved(const vorn::FunContext& c) const {
    const vorn::Vec3d s = P(kScale).GetVec3d(c);
    const vorn::Vec3d r = P(kRotation).GetVec3d(c);
    const vorn::Vec3d t = P(kTranslation).GetVec3d(c);
    double x = c.x * s.x, y = c.y * s.y, z = c.z * s.z;
    Turn(r.x, y, z);
    Turn(r.y, z, x);
    Turn(r.z, x, y);
    return {x + t.x, y + t.y, z + t.z};
  }

  template <class Out>
  void Answer(Out& out, const vorn::FunContext& c) const {
    const vorn::Vec3d q = Moved(c);
    const vorn::Function* input = P(kInput).Source();
    if (!input) {
      vorn::Convert(q, out);
      return;
    }
    // The same context (and so the same per-sample cache) at the moved position.
    vorn::FunContext moved = c;
    moved.x = q.x;
    moved.y = q.y;
    moved.z = q.z;
    const vorn::Param& p = P(kInput);
    if constexpr (std::is_same_v<Out, int>)
      out = p.GetInt(moved);
    else if constexpr (std::is_same_v<Out, double>)
      out = p.GetDouble(moved);
    else if constexpr (std::is_same_v<Out, vorn::Vec2d>)
      out = p.GetVec2d(moved);
    else if constexpr (std::is_same_v<Out, vorn::Vec3d>)
      out = p.GetVec3d(moved);
    else if constexpr (std::is_same_v<Out, vorn::Vec4d>)
      out = p.GetVec4d(moved);
    else if constexpr (std::is_same_v<Out, vorn::Color>)
      out = p.GetColor(moved);
    else if constexpr (std::is_same_v<Out, vorn::ColorA>)
      out = p.GetColorA(moved);
    else
      input->Eval(out, moved);  // quaternion and text have no getter
  }
};

QXHOST_PLUG(FTransformPosition)

}  // namespace qxhost
