// The fixed sample points every per-sample benchmark runs over, and a position node that counts
// its reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vorn/Convert.h"
#include "vorn/Function.h"

namespace qxbench {

inline constexpr std::size_t kNumPoints = 4096;

// 4096 points spread evenly in the cube [-20, 20)³ from a fixed seed: some forty lattice cells
// across in the plane, every face of the sphere lattice, the same set in every run.
std::span<const vorn::Vec3d> Points();

// The sample position as a node that counts its evaluations: connected in place of the host's
// "Sample position" before a benchmark is timed, it shows that every sample reads the position.
class CountingPosition final : public vorn::Function {
 public:
  std::uint32_t ObjectType() const override { return 0x51B00001; }
  std::uint32_t ObjectSubType() const override { return 0; }
  std::string TypeName() const override { return "Counting position"; }
  std::string Category() const override { return "bench"; }

  void Eval(vorn::ColorA& o, const vorn::FunContext& c) const override { Out(o, c); }
  void Eval(vorn::Color& o, const vorn::FunContext& c) const override { Out(o, c); }
  void Eval(vorn::Quaternion& o, const vorn::FunContext& c) const override { Out(o, c); }
  void Eval(vorn::Vec4d& o, const vorn::FunContext& c) const override { Out(o, c); }
  void Eval(vorn::Vec3d& o, const vorn::FunContext& c) const override { Out(o, c); }
  void Eval(vorn::Vec2d& o, const vorn::FunContext& c) const override { Out(o, c); }
  void Eval(double& o, const vorn::FunContext& c) const override { Out(o, c); }
  void Eval(int& o, const vorn::FunContext& c) const override { Out(o, c); }

  std::int64_t Reads() const { return reads; }
  void ResetReads() { reads = 0; }

 private:
  template <class T>
  void Out(T& o, const vorn::FunContext& c) const {
    ++reads;  // benchmarks run on one thread
    vorn::Convert(vorn::Vec3d{c.x, c.y, c.z}, o);
  }
  mutable std::int64_t reads = 0;
};

}  // namespace qxbench
