// Vector to color: four components looked up in four gradients and mixed by normalised weights.
#include "plugin/Node.h"

namespace qx {

namespace {
using vorn::ParamType;
constexpr ParamSpec kParams[] = {
    {"In", ParamType::Vec4d, {0, 0, 0, 0}, 1},
    {"Weights", ParamType::Vec4d, {1, 1, 1, 1}, 1},
};
constexpr const char* kGradients[] = {"X color", "Y color", "Z color", "W color"};
}  // namespace

class FVectorToColor final : public Node<FVectorToColor, kVectorToColor, kColorRules> {
 public:
  FVectorToColor() : Node({.params = kParams, .gradients = kGradients}) {}
  using Node::Eval;
};

using FVectorToColorPlug = NodePlug<FVectorToColor>;
template <>
vorn::Plugin* NewPlug<kVectorToColor>() {
  return new (std::nothrow) FVectorToColorPlug;
}

}  // namespace qx
