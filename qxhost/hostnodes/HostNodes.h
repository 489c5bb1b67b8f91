// qxhost's own node types beside "Sample position": constants, arithmetic, a position transform,
// vector length and direction, and seeded noise. They are built on the same scaffolding as the
// module's nodes (scaffold/BasicNode.h) but live in the host: the module does not contain them.
//
// One table names them all: the order of HostIndex, each type's node name (also its factory's)
// and its type identifier. The identifiers start with 0x5148, the module's with 0x925123, so they
// cannot collide; stored scenes name the types by them, so they never change.
//
// Threads: a node keeps no state; once its parameters and connections are set, any number of
// threads may evaluate it at once. Ownership: nodes own their parameters (the framework's base),
// never the nodes they are connected to.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "scaffold/BasicNode.h"
#include "vorn/Plugin.h"

namespace qxhost {

enum HostIndex : int {
  kConstant,
  kAdd,
  kSubtract,
  kMultiply,
  kDivide,
  kMin,
  kMax,
  kAbs,
  kClamp,
  kMix,
  kPower,
  kTransformPosition,
  kNormalize,
  kLength,
  kFractalNoise,
  kRidgedNoise,
  kBillowNoise,
  kCellularNoise,
  kComponent,
  kNormalMap,
  kHillshade,
  kNumHostNodes,
};

struct HostNodeRow {
  const char* name;
  std::uint32_t typeId;
  // The parameter the node evaluates at other positions than the sample's (Transform
  // position's "Input", the relief nodes' "Height"), -1 for none, and at how many positions per
  // evaluation: what the scene loader counts as the cost of a sample.
  int movedInput = -1;
  int movedReads = 0;
};

inline constexpr const char* kHostCategory = "Host";

inline constexpr HostNodeRow kHostNodes[kNumHostNodes] = {
    {"Constant", 0x51480002},
    {"Add", 0x51480003},
    {"Subtract", 0x51480004},
    {"Multiply", 0x51480005},
    {"Divide", 0x51480006},
    {"Min", 0x51480007},
    {"Max", 0x51480008},
    {"Abs", 0x51480009},
    {"Clamp", 0x5148000A},
    {"Mix", 0x5148000B},
    {"Power", 0x5148000C},
    {"Transform position", 0x5148000D, 0, 1},
    {"Normalize", 0x5148000E},
    {"Length", 0x5148000F},
    {"Fractal noise", 0x51480010},
    {"Ridged multifractal", 0x51480011},
    {"Billow noise", 0x51480012},
    {"Cellular noise", 0x51480013},
    {"Component", 0x51480014},
    {"Normal map", 0x51480015, 0, 4},
    {"Hillshade", 0x51480016, 0, 4},
};

// The scaffolding with the identity of a row of the host's table.
template <class Self, int Index, qx::Rules R>
class HostNode : public qx::BasicNode<Self, R> {
 public:
  static constexpr int kIndex = Index;
  static std::uint32_t TypeId() { return kHostNodes[Index].typeId; }
  static std::string NodeName() { return kHostNodes[Index].name; }
  static std::string NodeCategory() { return kHostCategory; }

 protected:
  explicit HostNode(const qx::Members& m) : qx::BasicNode<Self, R>(m) {}
};

// A host node that computes every output type itself: its public Answer(out, ctx), a template
// over the nine types, answers each.
inline constexpr qx::Rules kAllOwnRules{qx::O, qx::O, qx::O, qx::O, qx::O,
                                        qx::O, qx::O, qx::O, qx::O};

template <class Self, int Index>
class AllTypesNode : public HostNode<Self, Index, kAllOwnRules> {
 public:
  void Eval(std::string& o, const vorn::FunContext& c) const override {
    static_cast<const Self&>(*this).Answer(o, c);
  }
  void Eval(vorn::ColorA& o, const vorn::FunContext& c) const override {
    static_cast<const Self&>(*this).Answer(o, c);
  }
  void Eval(vorn::Color& o, const vorn::FunContext& c) const override {
    static_cast<const Self&>(*this).Answer(o, c);
  }
  void Eval(vorn::Quaternion& o, const vorn::FunContext& c) const override {
    static_cast<const Self&>(*this).Answer(o, c);
  }
  void Eval(vorn::Vec4d& o, const vorn::FunContext& c) const override {
    static_cast<const Self&>(*this).Answer(o, c);
  }
  void Eval(vorn::Vec3d& o, const vorn::FunContext& c) const override {
    static_cast<const Self&>(*this).Answer(o, c);
  }
  void Eval(vorn::Vec2d& o, const vorn::FunContext& c) const override {
    static_cast<const Self&>(*this).Answer(o, c);
  }
  void Eval(double& o, const vorn::FunContext& c) const override {
    static_cast<const Self&>(*this).Answer(o, c);
  }
  void Eval(int& o, const vorn::FunContext& c) const override {
    static_cast<const Self&>(*this).Answer(o, c);
  }

 protected:
  explicit AllTypesNode(const qx::Members& m) : HostNode<Self, Index, kAllOwnRules>(m) {}
};

// The sample position a node reads: its "Position" parameter when something is connected to it,
// else the context's own.
inline vorn::Vec3d SampleOrConnected(const vorn::Param& position, const vorn::FunContext& ctx) {
  if (position.Source()) return position.GetVec3d(ctx);
  return {ctx.x, ctx.y, ctx.z};
}

// The factory of host node class N: no state; its name and identifier come from the table.
template <class N>
class HostPlug final : public vorn::Plugin {
 public:
  std::uint32_t ObjectType() const override { return kHostNodes[N::kIndex].typeId; }
  std::uint32_t ObjectSubType() const override { return 0; }
  vorn::Function* Create() const override { return new (std::nothrow) N(); }
  std::string TypeName() const override { return kHostNodes[N::kIndex].name; }
};

// Each host node's source file defines the factory maker of its row, QXHOST_PLUG(FName).
template <int Index>
vorn::Plugin* NewHostPlug();
#define QXHOST_PLUG(Class)                     \
  template <>                                  \
  vorn::Plugin* NewHostPlug<Class::kIndex>() { \
    return new (std::nothrow) HostPlug<Class>; \
  }

// One factory per host node type, in table order; owned by the caller, which keeps them alive as
// long as any node they made is in use (nodes clone themselves without them). Throws
// std::bad_alloc when memory runs out.
std::vector<std::unique_ptr<vorn::Plugin>> MakeHostFactories();

}  // namespace qxhost
