// The pattern every node is built on, the module's and the host's alike: construction from a
// declarative list of members, the common operations, and the rules by which a node answers the
// output types it does not compute itself. The node's identity comes from its own class.
#pragma once

#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <type_traits>

#include "vorn/Convert.h"
#include "vorn/Function.h"
#include "vorn/Param.h"

namespace qx {

// How a node answers one output type: it computes it itself (Own), or converts its own Vec3d (V),
// double (D) or Color (C) output by the conversion table.
enum class Rule : std::uint8_t { Own, V, D, C };

// One rule per output type, in the order of the Eval operations.
struct Rules {
  Rule string, colorA, color, quaternion, vec4, vec3, vec2, dbl, integer;
};

constexpr Rule O = Rule::Own, V = Rule::V, D = Rule::D, C = Rule::C;
//                                 str colA col quat vec4 vec3 vec2 dbl int
inline constexpr Rules kVec3dRules{V, V, V, V, V, O, V, V, V};
inline constexpr Rules kDoubleRules{D, D, D, D, D, D, D, O, D};
inline constexpr Rules kColorRules{C, C, O, C, C, C, C, C, C};

// One parameter as a node declares it. Components of the default beyond the type's are ignored;
// an int default is def[0].
struct ParamSpec {
  const char* name;
  vorn::ParamType type;
  double def[4];
  int pluggable;
  int widgetKind = vorn::kWidgetUnset;
  // A narrower range than the type's widest, for int and double parameters.
  bool narrowed = false;
  double low = 0, high = 0;
};

struct CurveSpec {
  int channels;
  const char* caption;
  bool ranged = false;  // set an input range right after construction
  double low = 0, high = 1;
};

struct Members {
  std::span<const ParamSpec> params;
  std::span<const CurveSpec> curves = {};
  std::span<const char* const> gradients = {};
  std::uint32_t usageFlags = 0;
};

// The node framework part of construction, shared by all nodes: the name from TypeName(), then
// parameters, curves and gradients in index order, then the usage flags. A failure (memory
// exhausted) leaves what was built to the base, which releases it, and passes the error on.
class NodeBase : public vorn::Function {
 protected:
  void Build(const Members& m);
};

// A node class Self names itself through three static functions:
//   static std::uint32_t TypeId();      its ObjectType
//   static std::string NodeName();      its TypeName, and the new node's instance name
//   static std::string NodeCategory();  its Category
// and computes, by overriding Eval, the outputs its Rules mark Own.
template <class Self, Rules R>
class BasicNode : public NodeBase {
  static constexpr bool Uses(Rule r) {
    const Rule all[] = {R.string, R.colorA, R.color, R.quaternion, R.vec4,
                        R.vec3,   R.vec2,   R.dbl,   R.integer};
    for (Rule x : all)
      if (x == r) return true;
    return false;
  }
  // A rule must lead to an output the node computes itself, or it would call itself.
  static_assert(!Uses(V) || R.vec3 == O, "V rules need an own Vec3d output");
  static_assert(!Uses(D) || R.dbl == O, "D rules need an own double output");
  static_assert(!Uses(C) || R.color == O, "C rules need an own Color output");

 public:
  std::uint32_t ObjectType() const override { return Self::TypeId(); }
  std::uint32_t ObjectSubType() const override { return 0; }
  std::string TypeName() const override { return Self::NodeName(); }
  std::string Category() const override { return Self::NodeCategory(); }

  void Eval(std::string& o, const vorn::FunContext& c) const override { Derive<R.string>(o, c); }
  void Eval(vorn::ColorA& o, const vorn::FunContext& c) const override { Derive<R.colorA>(o, c); }
  void Eval(vorn::Color& o, const vorn::FunContext& c) const override { Derive<R.color>(o, c); }
  void Eval(vorn::Quaternion& o, const vorn::FunContext& c) const override {
    Derive<R.quaternion>(o, c);
  }
  void Eval(vorn::Vec4d& o, const vorn::FunContext& c) const override { Derive<R.vec4>(o, c); }
  void Eval(vorn::Vec3d& o, const vorn::FunContext& c) const override { Derive<R.vec3>(o, c); }
  void Eval(vorn::Vec2d& o, const vorn::FunContext& c) const override { Derive<R.vec2>(o, c); }
  void Eval(double& o, const vorn::FunContext& c) const override { Derive<R.dbl>(o, c); }
  void Eval(int& o, const vorn::FunContext& c) const override { Derive<R.integer>(o, c); }

  int IsValidEvaluator() const override { return 1; }

  // A node of Self as its default constructor makes it; null for a class without one (it cannot
  // be cloned) or when the object cannot be allocated.
  vorn::Function* NewOfSameType() const override {
    if constexpr (std::is_default_constructible_v<Self>)
      return new (std::nothrow) Self();
    else
      return nullptr;
  }

 protected:
  explicit BasicNode(const Members& m) { Build(m); }

  // Parameter i, read through its getter; the node knows its own layout.
  const vorn::Param& P(int i) const { return *params[i]; }

 private:
  // A derived output evaluates the natural one through the dispatch table (the final class makes
  // that a direct call) and converts it.
  template <Rule rule, class Out>
  void Derive(Out& out, const vorn::FunContext& c) const {
    const Self& self = static_cast<const Self&>(*this);
    if constexpr (rule == Rule::V) {
      vorn::Vec3d t;
      self.Eval(t, c);
      vorn::Convert(t, out);
    } else if constexpr (rule == Rule::D) {
      double t;
      self.Eval(t, c);
      vorn::Convert(t, out);
    } else if constexpr (rule == Rule::C) {
      vorn::Color t;
      self.Eval(t, c);
      vorn::Convert(t, out);
    } else {
      vorn::Function::Eval(out, c);  // the node overrides what it computes itself
    }
  }
};

}  // namespace qx
