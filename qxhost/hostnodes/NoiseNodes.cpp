// The noise nodes: "Fractal noise" (fBm), "Ridged multifractal", "Billow noise" and "Cellular
// noise" (Noise.h). Each reads the sample position, or its "Position" parameter when something
// is connected to it, multiplied by "Frequency" (features about 1 / Frequency apart); "Seed"
// picks the field: another seed, another field; the same seed, the same bits everywhere.
#include "hostnodes/HostKernels.h"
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
using namespace hostkernels;  // the parameter indices and the measures

constexpr ParamSpec kCellularParams[] = {
    {"Position", ParamType::Vec3d, {0, 0, 0}, 1},
    {"Seed", ParamType::Int, {0}, 1},
    {"Frequency", ParamType::Double, {1}, 1},
    {"Measure", ParamType::Int, {kNearest}, 0, vorn::kWidgetUnset, true, kNearest, kCellValue},
};

template <class Self, int Index, FractalKernel K>
class Fractal : public HostNode<Self, Index, qx::kDoubleRules> {
  using Base = HostNode<Self, Index, qx::kDoubleRules>;

 public:
  Fractal() : Base({kFractalParams}) {}
  using Base::Eval;
  void Eval(double& out, const vorn::FunContext& c) const override {
    const vorn::Vec3d p = SampleOrConnected(this->P(kFractalPosition), c);
    out = FractalSample(K, p.x, p.y, p.z, this->P(kFractalFrequency).GetDouble(c),
                        this->P(kFractalSeed).GetInt(c), this->P(kFractalOctaves).GetInt(c),
                        this->P(kFractalLacunarity).GetDouble(c),
                        this->P(kFractalPersistence).GetDouble(c));
  }
};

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
  void Eval(double& out, const vorn::FunContext& c) const override {
    out = CellularMeasure(Cells(c), P(kCellularMeasure).GetInt(c));
  }
  void Eval(vorn::Vec3d& out, const vorn::FunContext& c) const override {
    const noise::Cells k = Cells(c);
    out = {k.f1, k.f2, k.cell};
  }

 private:
  noise::Cells Cells(const vorn::FunContext& c) const {
    const vorn::Vec3d p = SampleOrConnected(P(kCellularPosition), c);
    return CellularSample(p.x, p.y, p.z, P(kCellularFrequency).GetDouble(c),
                          P(kCellularSeed).GetInt(c));
  }
};

QXHOST_PLUG(FFractalNoise)
QXHOST_PLUG(FRidgedNoise)
QXHOST_PLUG(FBillowNoise)
QXHOST_PLUG(FCellularNoise)

}  // namespace qxhost
