// "Transform position": the sample position scaled, turned and moved, and the node connected to
// "Input" evaluated there, in the type asked for; everything that node reads from the sample
// position sees the moved one. Without an input the answer is the moved position itself (every
// type by the Vec3d rules), to connect to another node's "Position".
#include <type_traits>

#include "hostnodes/HostKernels.h"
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
using namespace hostkernels;  // the parameter indices
static_assert(kHostNodes[kTransformPosition].movedInput == kTransformInput &&
              kHostNodes[kTransformPosition].movedReads == 1);
}  // namespace

class FTransformPosition final : public AllTypesNode<FTransformPosition, kTransformPosition> {
 public:
  FTransformPosition() : AllTypesNode({kParams}) {}

  // The moved position (HostKernels.h, which the batched evaluator calls too).
  vorn::Vec3d Moved(const vorn::FunContext& c) const {
    return Move(c.x, c.y, c.z, P(kTransformScale).GetVec3d(c),
                TurnsOf(P(kTransformRotation).GetVec3d(c)), P(kTransformTranslation).GetVec3d(c));
  }

  template <class Out>
  void Answer(Out& out, const vorn::FunContext& c) const {
    const vorn::Vec3d q = Moved(c);
    const vorn::Function* input = P(kTransformInput).Source();
    if (!input) {
      vorn::Convert(q, out);
      return;
    }
    // The same context (and so the same per-sample cache) at the moved position.
    vorn::FunContext moved = c;
    moved.x = q.x;
    moved.y = q.y;
    moved.z = q.z;
    const vorn::Param& p = P(kTransformInput);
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
