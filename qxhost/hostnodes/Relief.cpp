// "Normal map" and "Hillshade": the relief of a height field, from the height node connected to
// "Height" evaluated at four points a step away from the sample along two tangents. The tangents
// depend on the sample position alone ("Frame": east and north on a sphere, a cube face's right
// and up, or two given plane axes), so that a pixel's value never depends on its neighbours and
// tiles of a map equal the whole map. The arithmetic is written out in docs/hostnodes.md.
#include <cmath>
#include <limits>

#include "hostnodes/HostMath.h"
#include "hostnodes/HostNodes.h"

namespace qxhost {

namespace {
using qx::ParamSpec;
using vorn::ParamType;
using vorn::Vec3d;

enum Frame : int { kSphereFrame = 0, kPlaneFrame = 1, kCubeFrame = 2 };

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
    kNormalParams[0], kNormalParams[1], kNormalParams[2],
    kNormalParams[3], kNormalParams[4], kNormalParams[5],
    {"Azimuth", ParamType::Double, {315}, 0},
    {"Altitude", ParamType::Double, {45}, 0},
    {"Color", ParamType::Color, {1, 1, 1}, 1},
};
enum : int { kHeight, kFrame, kStep, kStrength, kTangent, kBitangent, kAzimuth, kAltitude, kColor };
// The height at the four neighbours of the sample, as the cost of a sample counts it.
static_assert(kHostNodes[kNormalMap].movedInput == kHeight &&
              kHostNodes[kNormalMap].movedReads == 4 &&
              kHostNodes[kHillshade].movedInput == kHeight &&
              kHostNodes[kHillshade].movedReads == 4);

Vec3d Cross(const Vec3d& a, const Vec3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A cube face's right and up in the world, as the cube projection lays the face out; the face
// is the position's largest component by magnitude (the first of equal ones).
void CubeTangents(const Vec3d& p, Vec3d& e, Vec3d& n) {
  const double ax = std::fabs(p.x), ay = std::fabs(p.y), az = std::fabs(p.z);
  if (ax >= ay && ax >= az) {
    e = {0, 0, p.x >= 0 ? -1.0 : 1.0};
    n = {0, 1, 0};
  } else if (ay >= az) {
    e = {1, 0, 0};
    n = {0, 0, p.y >= 0 ? -1.0 : 1.0};
  } else {
    e = {p.z >= 0 ? 1.0 : -1.0, 0, 0};
    n = {0, 1, 0};
  }
}

// The unit normal of the height field in the frame (first tangent, second tangent, up), shared by
// both nodes; param(i) is the node's parameter i.
template <class ParamOf>
Vec3d SurfaceNormal(const ParamOf& param, const vorn::FunContext& c) {
  const Vec3d p{c.x, c.y, c.z};
  const int frame = param(kFrame).GetInt(c);
  Vec3d e, n;
  bool onSphere = true;
  if (frame == kPlaneFrame) {
    e = param(kTangent).GetVec3d(c);
    n = param(kBitangent).GetVec3d(c);
    onSphere = false;
  } else if (frame == kCubeFrame) {
    CubeTangents(p, e, n);
  } else {
    // East about the z axis and north; at the poles east is +y.
    e = (p.x == 0 && p.y == 0) ? Vec3d{0, 1, 0} : Vec3d{-p.y, p.x, 0};
    e.Normalize();
    Vec3d d = p;
    d.Normalize();
    n = Cross(d, e);
  }
  const double r = std::sqrt((p.x * p.x + p.y * p.y) + p.z * p.z);
  const double h = param(kStep).GetDouble(c);
  // The height at p + a·e + b·n, brought back to the sphere of the sample's radius for the
  // sphere and cube frames.
  auto height = [&](double a, double b) {
    Vec3d q{(p.x + e.x * a) + n.x * b, (p.y + e.y * a) + n.y * b, (p.z + e.z * a) + n.z * b};
    if (onSphere) {
      const double k = r / std::sqrt((q.x * q.x + q.y * q.y) + q.z * q.z);
      q = {q.x * k, q.y * k, q.z * k};
    }
    vorn::FunContext moved = c;
    moved.x = q.x;
    moved.y = q.y;
    moved.z = q.z;
    return param(kHeight).GetDouble(moved);
  };
  const double k = param(kStrength).GetDouble(c) / (h + h);
  const double gx = (height(h, 0) - height(-h, 0)) * k;
  const double gy = (height(0, h) - height(0, -h)) * k;
  Vec3d out{-gx, -gy, 1};
  out.Normalize();
  return out;
}

//                                    str colA col quat vec4 vec3 vec2 dbl int
constexpr qx::Rules kNormalRules{qx::C, qx::C, qx::O, qx::C, qx::C, qx::O, qx::C, qx::C, qx::C};
constexpr qx::Rules kShadeRules{qx::D, qx::C, qx::O, qx::D, qx::D, qx::D, qx::D, qx::O, qx::D};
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
    out = SurfaceNormal(Params(), c);
  }
  void Eval(vorn::Color& out, const vorn::FunContext& c) const override {
    const Vec3d v = SurfaceNormal(Params(), c);
    out = {0.5 + 0.5 * v.x, 0.5 + 0.5 * v.y, 0.5 + 0.5 * v.z};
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
    const Vec3d v = SurfaceNormal(Params(), c);
    const SineCosine az = HostSinCos(P(kAzimuth).GetDouble(c) * kRadiansPerDegree);
    const SineCosine alt = HostSinCos(P(kAltitude).GetDouble(c) * kRadiansPerDegree);
    const double d = (v.x * (az.sin * alt.cos) + v.y * (az.cos * alt.cos)) + v.z * alt.sin;
    if (d != d) return d;
    return d > 0 ? d : 0;
  }
};

QXHOST_PLUG(FNormalMap)
QXHOST_PLUG(FHillshade)

}  // namespace qxhost
