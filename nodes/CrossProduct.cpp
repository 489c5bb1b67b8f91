// Cross Product: a × b of two vectors, not normalised.
#include <iterator>

#include "plugin/Node.h"

namespace qx {

namespace {
using vorn::ParamType;
constexpr ParamSpec kParams[] = {
    {"CrossProd 1", ParamType::Vec3d, {1, 0, 0}, 1},
    {"CrossProd 2", ParamType::Vec3d, {0, 1, 0}, 1},
};
// Indices into kParams.
enum : int { kFirst, kSecond, kNumParams };
static_assert(std::size(kParams) == kNumParams);
}  // namespace

class FCrossProduct final : public Node<FCrossProduct, kCrossProduct, kVec3dRules> {
 public:
  FCrossProduct() : Node({kParams}) {}
  using Node::Eval;

  void Eval(vorn::Vec3d& out, const vorn::FunContext& ctx) const override {
    const vorn::Vec3d b = P(kSecond).GetVec3d(ctx);  // the second operand is read first
    const vorn::Vec3d a = P(kFirst).GetVec3d(ctx);
    out = vorn::CrossProd(a, b);
  }
};

using FCrossProductPlug = NodePlug<FCrossProduct>;
template <>
vorn::Plugin* NewPlug<kCrossProduct>() {
  return new (std::nothrow) FCrossProductPlug;
}

}  // namespace qx
