// "Constant": one value, answered in every output type. Our parameters hold int, double, Vec3d,
// Vec4d or Color; a Vec4d holds the most components, so the value is one Vec4d and "Type" says
// what it is. Every output is converted from that by the conversion table, as a node whose own
// output is of that type would convert it: a double 2 reads as (2, 2, 2) in Vec3d, a Color as its
// mean in double, a Vec4d componentwise. With "Value" connected the node reads its source as that
// kind and converts from there: a cast.
#include <type_traits>

#include "hostnodes/HostKernels.h"
#include "hostnodes/HostNodes.h"
#include "vorn/Converter.h"

namespace qxhost {

namespace {
using qx::ParamSpec;
using vorn::ParamType;

using namespace hostkernels;  // the kinds

constexpr ParamSpec kParams[] = {
    {"Value", ParamType::Vec4d, {0, 0, 0, 0}, 1},
    {"Type", ParamType::Int, {kKindDouble}, 0, vorn::kWidgetUnset, true, kKindDouble, kKindInt},
};

// A Vec4d as text, like the other vectors: "(x, y, z, w)".
void Text(const vorn::Vec4d& v, std::string& out) {
  std::string x, y, z, w;
  vorn::Converter::convert(v.x, x);
  vorn::Converter::convert(v.y, y);
  vorn::Converter::convert(v.z, z);
  vorn::Converter::convert(v.w, w);
  out = "(" + x + ", " + y + ", " + z + ", " + w + ")";
}
}  // namespace

class FConstant final : public AllTypesNode<FConstant, kConstant> {
 public:
  FConstant() : AllTypesNode({kParams}) {}

  // A "Type" outside 0 to 4 is a double, the default. The value is read with the getter of its
  // kind: the same numbers when it is set, and a connected node's own output of that kind (so a
  // Constant also reads a node as a double, a colour, ...).
  template <class Out>
  void Answer(Out& out, const vorn::FunContext& c) const {
    const vorn::Param& value = P(0);
    switch (P(1).GetInt(c)) {
      case kKindVec3d:
        vorn::Convert(value.GetVec3d(c), out);
        return;
      case kKindColor:
        vorn::Convert(value.GetColor(c), out);
        return;
      case kKindVec4d:
        if constexpr (std::is_same_v<Out, std::string>)
          Text(value.GetVec4d(c), out);
        else
          vorn::Convert(value.GetVec4d(c), out);
        return;
      case kKindInt:
        vorn::Convert(value.GetInt(c), out);
        return;
      default:
        vorn::Convert(value.GetDouble(c), out);
        return;
    }
  }
};

QXHOST_PLUG(FConstant)

}  // namespace qxhost
