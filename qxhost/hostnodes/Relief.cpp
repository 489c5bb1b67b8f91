// "Normal map" and "Hillshade": the relief of a height field, from the height node connected to
// "Height" evaluated at four points a step away from the sample along two tangents. The tangents
// depend on the sample position alone ("Frame": east and north on a sphere, a cube face's right
// and up, or two given plane axes), so that a pixel's value never depends on its neighbours and
// tiles of a map equal the whole map. The arithmetic is written out in docs/hostnodes.md.
#include "hostnodes/HostMath.h"
#include "hostnodes/HostNodes.h"
#include "hostnodes/ReliefBlocks.h"
#include "hostnodes/ReliefKernels-inl.h"

namespace qxhost {

namespace {
using qx::ParamSpec;
using vorn::ParamType;
using vorn::Vec3d;
using namespace relief;
namespace k = relief::HWY_NAMESPACE;  // the scalar instantiation: L = double

constexpr ParamSpec kNormalParams[] = {
    {"Height", ParamType::Double, {0}, 1},
    {"Frame",
     ParamType::Int,
     {kSphereFrame},
     0,
     vorn::kWidgetUnset,
     true,
     kSphereFrame,
     kCubeFrame},
    {"Step", ParamType::Double, {1}, 0},
    {"Strength", ParamType::Double, {1}, 1},
    {"Tangent", ParamType::Vec3d, {1, 0, 0}, 0},
    {"Bitangent", ParamType::Vec3d, {0, 1, 0}, 0},
};
// The normal map's parameters, then the light's and the colour it shades.
constexpr ParamSpec kShadeParams[] = {
    kNormalParams[0],
    kNormalParams[1],
    kNormalParams[2],
    kNormalParams[3],
    kNormalParams[4],
    kNormalParams[5],
    {"Azimuth", ParamType::Double, {315}, 0},
    {"Altitude", ParamType::Double, {45}, 0},
    {"Color", ParamType::Color, {1, 1, 1}, 1},
};
// The height at the four neighbours of the sample, as the cost of a sample counts it.
static_assert(kHostNodes[kNormalMap].movedInput == kHeight &&
              kHostNodes[kNormalMap].movedReads == 4 &&
              kHostNodes[kHillshade].movedInput == kHeight &&
              kHostNodes[kHillshade].movedReads == 4);

k::V3<double> Of(const Vec3d& v) { return {v.x, v.y, v.z}; }

// The unit normal of the height field in the frame (first tangent, second tangent, up), shared by
// both nodes; param(i) is the node's parameter i. The kernels' scalar instantiation, the height
// read at each of the four points.
template <class ParamOf>
k::V3<double> SurfaceNormal(const ParamOf& param, const vorn::FunContext& c) {
  const k::V3<double> p{c.x, c.y, c.z};
  const int frame = param(kFrame).GetInt(c);
  const k::Tangents<double> t =
      frame == kPlaneFrame
          ? k::Tangents<double>{Of(param(kTangent).GetVec3d(c)), Of(param(kBitangent).GetVec3d(c))}
          : k::FrameAt(frame, p, p, p);
  const double h = param(kStep).GetDouble(c);
  k::V3<double> q[4];
  k::FourPoints(p, t, h, k::OnSphere(frame), q);
  double height[4];
  for (int i = 0; i < 4; ++i) {
    vorn::FunContext moved = c;
    moved.x = q[i].x;
    moved.y = q[i].y;
    moved.z = q[i].z;
    height[i] = param(kHeight).GetDouble(moved);
  }
  return k::SurfaceNormal(h, param(kStrength).GetDouble(c), height[0], height[1], height[2],
                          height[3]);
}

constexpr double kRadiansPerDegree = 0.017453292519943295;
}  // namespace

// Vec3d: the unit normal in the frame (first tangent, second tangent, up); colour: the normal
// map's (0.5 + 0.5 x, 0.5 + 0.5 y, 0.5 + 0.5 z), green towards the second tangent.
class FNormalMap final : public HostNode<FNormalMap, kNormalMap, kNormalRules> {
 private:
  auto Params() const {
    return [this](int i) -> const vorn::Param& { return P(i); };
  }

 public:
  FNormalMap() : HostNode({kNormalParams}) {}
  using HostNode::Eval;
  void Eval(Vec3d& out, const vorn::FunContext& c) const override {
    const k::V3<double> v = SurfaceNormal(Params(), c);
    out = {v.x, v.y, v.z};
  }
  void Eval(vorn::Color& out, const vorn::FunContext& c) const override {
    const k::V3<double> v = k::NormalColor(SurfaceNormal(Params(), c));
    out = {v.x, v.y, v.z};
  }
};

// double: the light on the surface from the azimuth (degrees clockwise from the second tangent,
// north, towards the first) and the altitude (degrees above the horizon), max(0, n · l); colour:
// "Color" times that.
class FHillshade final : public HostNode<FHillshade, kHillshade, kShadeRules> {
 private:
  auto Params() const {
    return [this](int i) -> const vorn::Param& { return P(i); };
  }

 public:
  FHillshade() : HostNode({kShadeParams}) {}
  using HostNode::Eval;
  void Eval(double& out, const vorn::FunContext& c) const override { out = Shade(c); }
  void Eval(vorn::Color& out, const vorn::FunContext& c) const override {
    const double s = Shade(c);
    const vorn::Color k = P(kColor).GetColor(c);
    out = {k.red * s, k.green * s, k.blue * s};
  }

 private:
  double Shade(const vorn::FunContext& c) const {
    const k::V3<double> v = SurfaceNormal(Params(), c);
    const SineCosine az = HostSinCos(P(kAzimuth).GetDouble(c) * kRadiansPerDegree);
    const SineCosine alt = HostSinCos(P(kAltitude).GetDouble(c) * kRadiansPerDegree);
    return k::Shade(v, az.sin, az.cos, alt.sin, alt.cos);
  }
};

QXHOST_PLUG(FNormalMap)
QXHOST_PLUG(FHillshade)

}  // namespace qxhost
