// The relief nodes over rows of samples, compiled for every Highway target and chosen at run time
// by the CPU: the kernels of ReliefKernels-inl.h, a vector lane at a time.
// clang-format off: foreach_target.h must come first, after HWY_TARGET_INCLUDE names this file.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes the file named here once for each target, so the code down to HWY_ONCE
// is compiled repeatedly, each time in a different HWY_NAMESPACE.
#define HWY_TARGET_INCLUDE "hostnodes/ReliefBlocks.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
// clang-format on

#include "hostnodes/ReliefBlocks.h"
#include "hostnodes/ReliefKernels-inl.h"

HWY_BEFORE_NAMESPACE();
namespace qxhost::relief::HWY_NAMESPACE {

namespace {

HWY_INLINE V3<Lane> Load3(const double* const r[3], int i) {
  return {Load(r[0] + i), Load(r[1] + i), Load(r[2] + i)};
}
HWY_INLINE void Store3(const V3<Lane>& v, double* const r[3], int i) {
  Store(v.x, r[0] + i);
  Store(v.y, r[1] + i);
  Store(v.z, r[2] + i);
}

// The heights go on in PointsBlock's order, since SurfaceNormal subtracts the second from the
// first and the fourth from the third; swapping a pair would flip the slope along that tangent.
HWY_INLINE V3<Lane> NormalAt(const HeightRows& r, int i) {
  return SurfaceNormal(Load(r.step + i), Load(r.strength + i), Load(r.height[0] + i),
                       Load(r.height[1] + i), Load(r.height[2] + i), Load(r.height[3] + i));
}

}  // namespace

// Each pass handles a whole vector, so the last may run past n: with 4 lanes and n = 10 it covers
// samples 8 to 11. The padding of the rows gives it room, and no scalar tail is needed.
void PointsBlock(const PointsRows& r, int frame, int n) {
  const int lanes = static_cast<int>(LaneCount());
  const bool onSphere = OnSphere(frame);
  const V3<Lane> none{Lane(0.0), Lane(0.0), Lane(0.0)};
  for (int i = 0; i < n; i += lanes) {
    const V3<Lane> p{Load(r.x + i), Load(r.y + i), Load(r.z + i)};
    const bool plane = frame == kPlaneFrame;
    // The tangent rows may be null outside the plane frame, so they are loaded only for it; the
    // other frames ignore the zeros passed instead.
    const Tangents<Lane> t =
        FrameAt(frame, p, plane ? Load3(r.tangent, i) : none, plane ? Load3(r.bitangent, i) : none);
    V3<Lane> q[4];
    FourPoints(p, t, Load(r.step + i), onSphere, q);
    for (int k = 0; k < 4; ++k) Store3(q[k], r.out[k], i);
  }
}

void NormalBlock(const HeightRows& r, bool color, double* const out[3], int n) {
  const int lanes = static_cast<int>(LaneCount());
  for (int i = 0; i < n; i += lanes) {
    const V3<Lane> v = NormalAt(r, i);
    Store3(color ? NormalColor(v) : v, out, i);
  }
}

void ShadeBlock(const ShadeRows& r, int n) {
  const int lanes = static_cast<int>(LaneCount());
  for (int i = 0; i < n; i += lanes) {
    const Lane s = Shade(NormalAt(r.heights, i), Load(r.azSin + i), Load(r.azCos + i),
                         Load(r.altSin + i), Load(r.altCos + i));
    // color[0] alone decides for all three channels: without it only out[0] is written, and out[1]
    // and out[2] are not touched.
    if (!r.color[0]) {
      Store(s, r.out[0] + i);
      continue;
    }
    for (int c = 0; c < 3; ++c) Store(Load(r.color[c] + i) * s, r.out[c] + i);
  }
}

}  // namespace qxhost::relief::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace qxhost::relief {

// The tables of per-target functions are made under HWY_ONCE, because a second copy would define
// them again.
HWY_EXPORT(PointsBlock);
HWY_EXPORT(NormalBlock);
HWY_EXPORT(ShadeBlock);

void PointsBlock(const PointsRows& rows, int frame, int n) {
  HWY_DYNAMIC_DISPATCH(PointsBlock)(rows, frame, n);
}

void NormalBlock(const HeightRows& rows, bool color, double* const out[3], int n) {
  HWY_DYNAMIC_DISPATCH(NormalBlock)(rows, color, out, n);
}

void ShadeBlock(const ShadeRows& rows, int n) { HWY_DYNAMIC_DISPATCH(ShadeBlock)(rows, n); }

}  // namespace qxhost::relief
#endif
