// Global UVpos: spherical coordinates of the sample position about the origin.
#include "plugin/Node.h"

namespace qx {

//                                        str colA col quat vec4 vec3 vec2 dbl int
inline constexpr Rules kGlobalUVARules{V, V, V, V, V, O, O, O, D};

class FGlobalUVA final : public Node<FGlobalUVA, kGlobalUVA, kGlobalUVARules> {
 public:
  FGlobalUVA() : Node({.params = {}, .usageFlags = 1}) {}
  using Node::Eval;
};

using FGlobalUVAPlug = NodePlug<FGlobalUVA>;
template <>
vorn::Plugin* NewPlug<kGlobalUVA>() {
  return new (std::nothrow) FGlobalUVAPlug;
}

}  // namespace qx
