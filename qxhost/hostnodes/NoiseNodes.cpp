// The noise nodes: "Fractal noise" (fBm), "Ridged multifractal", "Billow noise" and "Cellular
// noise" (Noise.h). Each reads the sample position, or its "Position" parameter when something
// is connected to it, multiplied by "Frequency" (features about 1 / Frequency apart); "Seed"
// picks the field: another seed, another field; the same seed, the same bits everywhere.
#include "hostnodes/HostNodes.h"
#include "hostnodes/Noise.h"

namespace qxhost {

namespace {
using qx::ParamSpec;
using vorn::ParamType;

constexpr ParamSpec kFractalParams[] = {
    {"Position", ParamType::Vec3d, {0, 0, 0}, 1},
    {"Seed", ParamType::Int, {0}, 1},
    {"Frequency", ParamType::Double, {1}, 1},
    {"Octaves", ParamType::Int, {6}, 1, vorn::kWidgetUnset, true, 1, noise::kMaxOctaves},
    {"Lacunarity", ParamType::Double, {2}, 1},
    {"Persistence", ParamType::Double, {0.5}, 1},
};
enum : int { kPosition, kSeed, kFrequency, kOctaves, kLacunarity, kPersistence };

// What the cellular node's double is: the nearest distance F1, the second nearest F2, the border
// measure F2 − F1 (0 on the borders between cells) or the cell value.
enum Measure : int { kNearest = 0, kSecond = 1, kBorder = 2, kCellValue = 3 };
constexpr ParamSpec kCellularParams[] = {
    {"Position", ParamType::Vec3d, {0, 0, 0}, 1},
    {"Seed", ParamType::Int, {0}, 1},
    {"Frequency", ParamType::Double, {1}, 1},
    {"Measure", ParamType::Int, {kNearest}, 0, vorn::kWidgetUnset, true, kNearest, kCellValue},
};
enum : int { kMeasure = 3 };

struct Scaled {
  double x, y, z;
};

Scaled Read(const vorn::Param& position, const vorn::Param& frequency, const vorn::FunContext& c) {
  const vorn::Vec3d p = SampleOrConnected(position, c);
  const double f = frequency.GetDouble(c);
  return {p.x * f, p.y * f, p.z * f};
}

// The three fractal sums differ only in their kernel.
using Kernel = double (*)(double, double, double, const noise::Octaves&);

template <class Self, int Index, Kernel K>
class Fractal : public HostNode<Self, Index, qx::kDoubleRules> {
  using Base = HostNode<Self, Index, qx::kDoubleRules>;

 public:
  Fractal() : Base({kFractalParams}) {}
  using Base::Eval;
  void Eval(double& out, const vorn::FunContext& c) const override {
    const Scaled p = Read(this->P(kPosition), this->P(kFrequency), c);
    noise::Octaves o;
    o.seed = static_cast<std::uint32_t>(this->P(kSeed).GetInt(c));
    o.octaves = this->P(kOctaves).GetInt(c);
    o.lacunarity = this->P(kLacunarity).GetDouble(c);
    o.persistence = this->P(kPersistence).GetDouble(c);
    out = K(p.x, p.y, p.z, o);
  }
};

// Every type but Vec3d from the double, as for the other noise nodes: a chain of colours or
// vectors sees what "Measure" names.
//                                    str colA col quat vec4 vec3 vec2 dbl int
constexpr qx::Rules kCellularRules{qx::D, qx::D, qx::D, qx::D, qx::D, qx::O, qx::D, qx::O, qx::D};
}  // namespace

class FFractalNoise final : public Fractal<FFractalNoise, kFractalNoise, noise::Fbm> {};
class FRidgedNoise final : public Fractal<FRidgedNoise, kRidgedNoise, noise::Ridged> {};
class FBillowNoise final : public Fractal<FBillowNoise, kBillowNoise, noise::Billow> {};

// double: what "Measure" names, by default the distance to the nearest feature point (in units of
// 1 / Frequency); Vec3d: that distance, the second nearest's and the nearest point's cell value in
// [0, 1).
class FCellularNoise final : public HostNode<FCellularNoise, kCellularNoise, kCellularRules> {
 public:
  FCellularNoise() : HostNode({kCellularParams}) {}
  using HostNode::Eval;
  // A "Measure" outside 0 to 3 is the nearest distance, the default.
  void Eval(double& out, const vorn::FunContext& c) const override {
    const noise::Cells k = Cells(c);
    switch (P(kMeasure).GetInt(c)) {
      case kSecond:
        out = k.f2;
        return;
      case kBorder:
        out = k.f2 - k.f1;
        return;
      case kCellValue:
        out = k.cell;
        return;
      default:
        out = k.f1;
        return;
    }
  }
  void Eval(vorn::Vec3d& out, const vorn::FunContext& c) const override {
    const noise::Cells k = Cells(c);
    out = {k.f1, k.f2, k.cell};
  }

 private:
  noise::Cells Cells(const vorn::FunContext& c) const {
    const Scaled p = Read(P(kPosition), P(kFrequency), c);
    return noise::Cellular(p.x, p.y, p.z, static_cast<std::uint32_t>(P(kSeed).GetInt(c)));
  }
};

QXHOST_PLUG(FFractalNoise)
QXHOST_PLUG(FRidgedNoise)
QXHOST_PLUG(FBillowNoise)
QXHOST_PLUG(FCellularNoise)

}  // namespace qxhost
