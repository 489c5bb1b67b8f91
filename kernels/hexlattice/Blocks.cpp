// The vector instantiations of the lattice kernels, one per Highway target (hwy/foreach_target.h
// compiles this file once for each), and the block entry points that dispatch to the CPU's best at
// run time. A block runs whole vectors; its last partial vector is padded through a buffer of one
// vector on the stack, so nothing is allocated.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/hexlattice/Blocks.cpp"
#include <cstddef>
#include <cstring>

#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "kernels/LanesHwy-inl.h"
#include "kernels/hexlattice/Lattice-inl.h"
#include "kernels/hexlattice/Lattice.h"

HWY_BEFORE_NAMESPACE();
namespace qx::kernels::HWY_NAMESPACE {
namespace {

using Lane = qx::lanes::HWY_NAMESPACE::Lane;
using qx::lanes::HWY_NAMESPACE::LaneCount;
using qx::lanes::HWY_NAMESPACE::Load;
using qx::lanes::HWY_NAMESPACE::Store;

// The widest vector of any target: 8 doubles.
constexpr size_t kMaxLanes = 8;

// Runs f(x, y, z, outs...) over the block: kIn input spans (null ones read as 0) and kOut output
// spans, vector by vector, the tail through stack buffers.
template <int kIn, int kOut, class F>
HWY_INLINE void ForEachVector(const double* const (&in)[kIn], double* const (&out)[kOut], size_t n,
                              const F& f) {
  const size_t lanes = LaneCount();
  size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    Lane v[kIn], r[kOut];
    for (int a = 0; a < kIn; ++a) v[a] = in[a] ? Load(in[a] + i) : Lane(0.0);
    f(v, r);
    for (int a = 0; a < kOut; ++a) Store(r[a], out[a] + i);
  }
  if (i == n) return;
  const size_t rest = n - i;
  alignas(64) double buf[kIn > kOut ? kIn : kOut][kMaxLanes] = {};
  Lane v[kIn], r[kOut];
  for (int a = 0; a < kIn; ++a) {
    if (in[a]) std::memcpy(buf[a], in[a] + i, rest * sizeof(double));
    v[a] = Load(buf[a]);
  }
  f(v, r);
  for (int a = 0; a < kOut; ++a) {
    Store(r[a], buf[a]);
    std::memcpy(out[a] + i, buf[a], rest * sizeof(double));
  }
}

hex::WeightCurves CurvesOf(const LatticeParams& p) { return {*p.w1, *p.w2, *p.w3}; }

}  // namespace

void PlaneBlockT(const LatticeParams& p, const double* x, const double* y, const double*,
                 double* out, size_t n) {
  const hex::WeightCurves c = CurvesOf(p);
  ForEachVector<2, 1>({x, y}, {out}, n,
                      [&](const Lane(&v)[2], Lane(&r)[1]) { r[0] = PlaneScalar(c, v[0], v[1]); });
}

void PlaneVectorBlockT(const LatticeParams& p, const double* x, const double* y, const double*,
                       double* outX, double* outY, size_t n) {
  const hex::WeightCurves c = CurvesOf(p);
  const int rescale = p.rescaleResult;
  ForEachVector<2, 2>({x, y}, {outX, outY}, n, [&](const Lane(&v)[2], Lane(&r)[2]) {
    PlaneVector(c, rescale, v[0], v[1], r[0], r[1]);
  });
}

void SphereBlockT(const LatticeParams& p, const double* x, const double* y, const double* z,
                  double* out, size_t n) {
  const hex::WeightCurves c = CurvesOf(p);
  const int subdivision = p.subdivision;
  ForEachVector<3, 1>({x, y, z}, {out}, n, [&](const Lane(&v)[3], Lane(&r)[1]) {
    r[0] = SphereScalar(c, subdivision, v[0], v[1], v[2]);
  });
}

void SphereVectorBlockT(const LatticeParams& p, const double* x, const double* y, const double* z,
                        double* outX, double* outY, double* outZ, size_t n) {
  const hex::WeightCurves c = CurvesOf(p);
  const int subdivision = p.subdivision, rescale = p.rescaleResult;
  ForEachVector<3, 3>({x, y, z}, {outX, outY, outZ}, n, [&](const Lane(&v)[3], Lane(&r)[3]) {
    const SphereVectorResult<Lane> s = SphereVector(c, subdivision, rescale, v[0], v[1], v[2]);
    r[0] = s.x;
    r[1] = s.y;
    r[2] = s.z;
  });
}

const char* TargetNameT() { return hwy::TargetName(HWY_TARGET); }

}  // namespace qx::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace qx::kernels {

HWY_EXPORT(PlaneBlockT);
HWY_EXPORT(PlaneVectorBlockT);
HWY_EXPORT(SphereBlockT);
HWY_EXPORT(SphereVectorBlockT);
HWY_EXPORT(TargetNameT);

void PlaneBlock(const LatticeParams& p, const double* x, const double* y, const double* z,
                double* out, std::size_t n) {
  HWY_DYNAMIC_DISPATCH(PlaneBlockT)(p, x, y, z, out, n);
}
void PlaneVectorBlock(const LatticeParams& p, const double* x, const double* y, const double* z,
                      double* outX, double* outY, std::size_t n) {
  HWY_DYNAMIC_DISPATCH(PlaneVectorBlockT)(p, x, y, z, outX, outY, n);
}
void SphereBlock(const LatticeParams& p, const double* x, const double* y, const double* z,
                 double* out, std::size_t n) {
  HWY_DYNAMIC_DISPATCH(SphereBlockT)(p, x, y, z, out, n);
}
void SphereVectorBlock(const LatticeParams& p, const double* x, const double* y, const double* z,
                       double* outX, double* outY, double* outZ, std::size_t n) {
  HWY_DYNAMIC_DISPATCH(SphereVectorBlockT)(p, x, y, z, outX, outY, outZ, n);
}
const char* BlockTarget() { return HWY_DYNAMIC_DISPATCH(TargetNameT)(); }

}  // namespace qx::kernels
#endif  // HWY_ONCE
