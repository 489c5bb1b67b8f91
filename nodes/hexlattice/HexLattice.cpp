// Hexagonal lattice 3D: the node shell around the plane and sphere lattice routines. It caches
// Subdivision, the rescale flag and the mode at Update, so that a sample reads one parameter.
#include <cmath>
#include <iterator>

#include "kernels/hexlattice/Lattice.h"
#include "plugin/Node.h"
#include "vorn/CurveHolder.h"

namespace qx {

namespace {
using vorn::ParamType;

constexpr int kDefaultSubdivision = 10;
constexpr int kDefaultRescale = 1;
constexpr int kPlaneMode = 2;
constexpr int kSphereMode = 3;

constexpr ParamSpec kParams[] = {
    {"Position", ParamType::Vec3d, {0, 0, 0}, 1},
    {"Subdivision", ParamType::Int, {kDefaultSubdivision}, 1},
    {"Rescale result?", ParamType::Int, {kDefaultRescale}, 0, 3},
    {"(2=plane, 3=sphere)(how to make list box]",
     ParamType::Int,
     {kSphereMode},
     0,
     0,
     true,
     kPlaneMode,
     kSphereMode},
};
// Indices into kParams.
enum : int { kPosition, kSubdivision, kRescale, kLatticeMode, kNumParams };
static_assert(std::size(kParams) == kNumParams);

// The curves' input ranges are the ranges the three sorted corner distances take.
const double kInvSqrt3 = 1 / std::sqrt(3.0);
const CurveSpec kCurves[] = {
    {1, "W1", true, 0, kInvSqrt3},
    {1, "W2", true, 0.5, 1},
    {1, "W3", true, kInvSqrt3, 1},
};
}  // namespace

// Vec3d, double and Vec2d are the node's own; int comes from the double, the rest from the Vec3d.
//                                          str colA col quat vec4 vec3 vec2 dbl int
inline constexpr Rules kHexLatticeRules{V, V, V, V, V, O, O, O, D};

class FHexLattice final : public Node<FHexLattice, kHexLattice, kHexLatticeRules> {
 public:
  FHexLattice() : Node({.params = kParams, .curves = kCurves, .usageFlags = 12}) {}
  using Node::Eval;

  // Subdivision, the rescale flag and the mode come from the cached fields; Position is read once
  // per evaluation.
  void Eval(double& out, const vorn::FunContext& ctx) const override {
    const vorn::Vec3d p = P(kPosition).GetVec3d(ctx);
    switch (latticeMode) {
      case kPlaneMode:
        out = hex::PlaneScalar(Curves(), p.x, p.y);
        break;
      case kSphereMode:
        out = hex::SphereScalar(Curves(), subdivision, p);
        break;
      default:
        out = 0;
    }
  }

  void Eval(vorn::Vec3d& out, const vorn::FunContext& ctx) const override {
    const vorn::Vec3d p = P(kPosition).GetVec3d(ctx);
    switch (latticeMode) {
      case kPlaneMode: {
        const vorn::Vec2d v = hex::PlaneVector(Curves(), rescaleResult, p.x, p.y);
        out = {v.x, v.y, 0};
        break;
      }
      case kSphereMode:
        out = hex::SphereVector(Curves(), subdivision, rescaleResult, p);
        break;
      default:
        out = {0, 0, 0};
    }
  }

  // Always the plane lattice, whatever the mode.
  void Eval(vorn::Vec2d& out, const vorn::FunContext& ctx) const override {
    const vorn::Vec3d p = P(kPosition).GetVec3d(ctx);
    out = hex::PlaneVector(Curves(), rescaleResult, p.x, p.y);
  }

  void Update(int flags, vorn::FunContext* ctx) override {
    const vorn::FunContext c = ctx ? *ctx : vorn::FunContext{};
    subdivision = P(kSubdivision).GetInt(c);
    rescaleResult = P(kRescale).GetInt(c);
    latticeMode = P(kLatticeMode).GetInt(c);
    Node::Update(flags, ctx);
  }

  vorn::Function* Clone(int flags, int depth) const override {
    vorn::Function* f = Node::Clone(flags, depth);
    if (auto* copy = dynamic_cast<FHexLattice*>(f)) {
      copy->subdivision = subdivision;
      copy->rescaleResult = rescaleResult;
      copy->latticeMode = latticeMode;
    }
    return f;
  }

  // No older layout can be loaded.
  int LoadOldVersionParams(int, vorn::VornInputStream&) override { return 0; }
  int OldVersionNumParams(int) const override { return -1; }
  int OldVersionParamIndex(int, int) const override { return -1; }

 private:
  // The curves are made with the node and live as long as it; the references are formed once, not
  // per sample.
  const hex::WeightCurves& Curves() const { return weights; }
  const hex::WeightCurves weights{*curves[0], *curves[1], *curves[2]};

  int subdivision = kDefaultSubdivision;
  int rescaleResult = kDefaultRescale;
  int latticeMode = kSphereMode;
};

using FHexLatticePlug = NodePlug<FHexLattice>;
template <>
vorn::Plugin* NewPlug<kHexLattice>() {
  return new (std::nothrow) FHexLatticePlug;
}

}  // namespace qx
