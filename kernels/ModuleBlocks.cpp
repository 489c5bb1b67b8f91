// The module's kernels over rows, compiled for every Highway target and chosen at run time by the
// CPU: the templates of the nodes' -inl.h files, a vector lane at a time.
// clang-format off
#undef HWY_TARGET_INCLUDE
// The path names this very source file, relative to the include root: foreach_target.h includes it
// again for each further target, so moving or renaming the file means changing this string too.
#define HWY_TARGET_INCLUDE "kernels/ModuleBlocks.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
// clang-format on

#include "kernels/ModuleBlocks.h"

#include "kernels/Compass-inl.h"
#include "kernels/Curve3-inl.h"
#include "kernels/FeatureSizeScale-inl.h"
#include "kernels/GlobalUV-inl.h"
#include "kernels/LeapFrog-inl.h"
#include "kernels/MultiBlend-inl.h"
#include "kernels/Twister-inl.h"
#include "kernels/VectorToColor-inl.h"
#include "kernels/math/MathBlocks.h"

// Switches on the current target's instruction set for the functions up to HWY_AFTER_NAMESPACE;
// Lane's inlined operations need callers compiled with the same target attributes.
HWY_BEFORE_NAMESPACE();
namespace qx::kernels::HWY_NAMESPACE {

// The heading's angle by the math's block function (the scalar Atan2's bits), the rest over lanes.
void CompassBlock(const CompassRows& r, int n) {
  const int lanes = static_cast<int>(LaneCount());
  const auto at = [](const double* const(&v)[3], int i) {
    return Compass3<Lane>{Load(v[0] + i), Load(v[1] + i), Load(v[2] + i)};
  };
  // Whole vectors only, with no remainder loop, here and in the other blocks: n = 10 with 4 lanes
  // runs i = 0, 4, 8 and touches samples 8 to 11. Each row must therefore be readable, and each
  // output writable, up to n rounded up to the lane count.
  for (int i = 0; i < n; i += lanes) {
    const CompassFrame<Lane> f = CompassFrameOf(at(r.p, i), at(r.d, i));
    // A non-null heading row selects the heading output, and east and north are then not written.
    // The row first holds the east component as the arctangent's input, with the negated north in
    // scratch; without a heading, scratch is not used.
    if (r.heading) {
      Store(f.east, r.heading + i);
      Store(CompassMinusNorth(f), r.scratch + i);
    } else {
      Store(f.east, r.east + i);
      Store(CompassNorth(f), r.north + i);
    }
  }
  if (!r.heading) return;
  // In place: the angles replace the east components, which the last loop then turns into
  // headings.
  math::Atan2Block(r.heading, r.scratch, r.heading, static_cast<std::size_t>(n));
  for (int i = 0; i < n; i += lanes) Store(CompassHeading(Load(r.heading + i)), r.heading + i);
}

void Curve3Block(const vorn::CurveHolder& curve, const Curve3Rows& rows, int n) {
  const int lanes = static_cast<int>(LaneCount());
  for (int i = 0; i < n; i += lanes) {
    Lane r, g, b;
    // All three inputs are loaded before the first store, so an output row may be the very same
    // row as an input, though not one shifted against it.
    Curve3(curve, Load(rows.r + i), Load(rows.g + i), Load(rows.b + i), r, g, b);
    Store(r, rows.outR + i);
    Store(g, rows.outG + i);
    Store(b, rows.outB + i);
  }
}

void VectorToColorBlock(const vorn::Gradient* const (&gradients)[4], const VectorToColorRows& r,
                        int n) {
  const int lanes = static_cast<int>(LaneCount());
  // Position ties the rows together: gradient k goes with in[k] and weight[k].
  const VectorToColorGradients g{gradients[0], gradients[1], gradients[2], gradients[3]};
  for (int i = 0; i < n; i += lanes) {
    const LaneColor<Lane> c = VectorToColor(
        g, Load(r.in[0] + i), Load(r.in[1] + i), Load(r.in[2] + i), Load(r.in[3] + i),
        Load(r.weight[0] + i), Load(r.weight[1] + i), Load(r.weight[2] + i), Load(r.weight[3] + i));
    Store(c.red, r.out[0] + i);
    Store(c.green, r.out[1] + i);
    Store(c.blue, r.out[2] + i);
  }
}

void FeatureSizeScaleBlock(const FeatureSizeScaleRows& r, double radius, int n) {
  const int lanes = static_cast<int>(LaneCount());
  for (int i = 0; i < n; i += lanes) {
    Lane x, y, z;
    // The scale varies by sample, while radius is one value for the whole block.
    FeatureSizeScale(Load(r.x + i), Load(r.y + i), Load(r.z + i), Load(r.scale + i), radius, x, y,
                     z);
    Store(x, r.ox + i);
    Store(y, r.oy + i);
    Store(z, r.oz + i);
  }
}

// The angles by the math's block function (the scalar Atan2's bits), the rest over lanes.
void GlobalUVBlock(const GlobalUVRows& r, int n) {
  const int lanes = static_cast<int>(LaneCount());
  const auto count = static_cast<std::size_t>(n);
  // u is required; v and radius are optional and skipped when null. x and y are read again for
  // those two after u is written, so u must not share a row with x or y when either is asked for.
  // Likewise v must not overwrite a coordinate row that radius still reads.
  math::Atan2Block(r.x, r.y, r.u, count);
  for (int i = 0; i < n; i += lanes) Store(UFromAngle(Load(r.u + i)), r.u + i);
  if (r.v) {
    for (int i = 0; i < n; i += lanes)
      Store(UVHorizontal(Load(r.x + i), Load(r.y + i)), r.scratch + i);
    math::Atan2Block(r.z, r.scratch, r.v, count);
    for (int i = 0; i < n; i += lanes) Store(VFromAngle(Load(r.v + i)), r.v + i);
  }
  if (r.radius)
    for (int i = 0; i < n; i += lanes)
      Store(UVRadius(Load(r.x + i), Load(r.y + i), Load(r.z + i)), r.radius + i);
}

// Twister in stages over the block, the frame kept in the scratch rows between them: the frame,
// both logs by the math's LogBlock (in place), the angle, its sine and cosine by SinCosBlock, the
// turn.
void TwisterBlock(const vorn::CurveHolder& axial, const vorn::CurveHolder& radial,
                  const TwisterRows& r, int n) {
  const int lanes = static_cast<int>(LaneCount());
  const auto count = static_cast<std::size_t>(n);
  double* const* q = r.scratch;  // 0-2 d, 3-5 n, 6 a, 7 k, 8 and 9 the log arguments, 10 θ
  // Reloads only what the later stages keep. ringRatio and radiusRatio are not restored, because
  // their rows 8 and 9 are overwritten by the logs, so code using this frame must take the logs
  // from the rows instead.
  const auto frame = [&](int i) {
    TwistFrame<Lane> f;
    f.dx = Load(q[0] + i), f.dy = Load(q[1] + i), f.dz = Load(q[2] + i);
    f.nx = Load(q[3] + i), f.ny = Load(q[4] + i), f.nz = Load(q[5] + i);
    f.a = Load(q[6] + i), f.k = Load(q[7] + i);
    return f;
  };
  for (int i = 0; i < n; i += lanes) {
    const TwistFrame<Lane> f = TwistFrameOf(
        Load(r.point[0] + i), Load(r.point[1] + i), Load(r.point[2] + i), Load(r.start[0] + i),
        Load(r.start[1] + i), Load(r.start[2] + i), Load(r.end[0] + i), Load(r.end[1] + i),
        Load(r.end[2] + i), Load(r.innerRadius + i), Load(r.outerRadius + i));
    Store(f.dx, q[0] + i), Store(f.dy, q[1] + i), Store(f.dz, q[2] + i);
    Store(f.nx, q[3] + i), Store(f.ny, q[4] + i), Store(f.nz, q[5] + i);
    Store(f.a, q[6] + i), Store(f.k, q[7] + i);
    Store(f.ringRatio, q[8] + i), Store(f.radiusRatio, q[9] + i);
  }
  math::LogBlock(q[8], q[8], count);
  math::LogBlock(q[9], q[9], count);
  // Has to finish for the whole block before SinCosBlock, which reuses rows 8 and 9 and so
  // destroys the logs read here.
  for (int i = 0; i < n; i += lanes)
    Store(TwistAngle(axial, radial, frame(i), Load(q[8] + i), Load(q[9] + i),
                     Load(r.axialScale + i), Load(r.radialScale + i)),
          q[10] + i);
  math::SinCosBlock(q[10], q[8], q[9], count);
  for (int i = 0; i < n; i += lanes) {
    Lane x, y, z;
    // Rows 8 and 9 now hold the sine and cosine of the angle. The start rows are still read here,
    // before the stores of the same samples.
    TwistTurn(frame(i), Load(r.start[0] + i), Load(r.start[1] + i), Load(r.start[2] + i),
              Load(q[8] + i), Load(q[9] + i), x, y, z);
    Store(x, r.out[0] + i), Store(y, r.out[1] + i), Store(z, r.out[2] + i);
  }
}

// Every pair's value at hand, the choices by masks; a pair no lane of the vector takes is skipped.
template <int C>
void MultiBlendRowsOf(const MultiBlendRows& r, int n) {
  const int lanes = static_cast<int>(LaneCount());
  for (int i = 0; i < n; i += lanes) {
    Lane w[kBlendPairs];
    for (int k = 0; k < kBlendPairs; ++k) w[k] = Load(r.weight[k] + i);
    const BlendLead<Lane> lead = BlendLeader(w);
    // Pair 0's value is the default, so the search below starts at pair 1. If four lanes are led
    // by pairs 0, 1, 1, 0, only k = 1 loads its rows and replaces the two middle lanes.
    Lane first[C];
    for (int c = 0; c < C; ++c) first[c] = Load(r.value[0][c] + i);
    for (int k = 1; k < kBlendPairs; ++k) {
      const Mask leads = Eq(lead.pair, Lane(static_cast<double>(k)));
      if (!AnyTrue(leads)) continue;
      for (int c = 0; c < C; ++c) first[c] = Select(leads, Load(r.value[k][c] + i), first[c]);
    }
    const Lane smoothness = Load(r.smoothness + i);
    const Mask hard = BlendIsHard(smoothness);
    // Leaves early only when every lane is hard. In a mixed vector the hard lanes go through the
    // blend as well, and the final Select discards what they computed, including whatever the
    // division by smoothness gave.
    if (AllTrue(hard)) {
      for (int c = 0; c < C; ++c) Store(first[c], r.out[c] + i);
      continue;
    }
    const Mask linear = Ne(Load(r.linear + i), Lane(0.0));
    const Lane inv = 1 / smoothness;
    // The leader enters with weight 1, hence the total's start: two further pairs with falloffs
    // 0.5 and 0.25 make it 1.75, and the sum is scaled by 1 / 1.75.
    Lane acc[C], total(1.0);
    for (int c = 0; c < C; ++c) acc[c] = first[c];
    for (int j = 0; j < kBlendPairs; ++j) {
      const Lane e = BlendExcess(w[j], lead.weight, inv);
      // AndNot negates its first argument: a pair adds where it contributes and is not the leader,
      // which is already in acc and would otherwise count twice.
      const Mask adds = AndNot(Eq(lead.pair, Lane(static_cast<double>(j))), BlendContributes(e));
      if (!AnyTrue(adds)) continue;
      const Lane omega = BlendFalloff(e, linear);
      total = Select(adds, total + omega, total);
      for (int c = 0; c < C; ++c)
        acc[c] = Select(adds, BlendAdd(acc[c], Load(r.value[j][c] + i), omega), acc[c]);
    }
    const Lane k = 1 / total;
    for (int c = 0; c < C; ++c) Store(Select(hard, first[c], acc[c] * k), r.out[c] + i);
  }
}

void MultiBlendBlock(const MultiBlendRows& r, int components, int n) {
  // The count becomes a template argument so that the arrays and inner loops have a fixed size.
  // Any count other than 1, 2 or 3 is handled as 4, and then four value rows per pair and four
  // output rows must exist.
  switch (components) {
    case 1:
      return MultiBlendRowsOf<1>(r, n);
    case 2:
      return MultiBlendRowsOf<2>(r, n);
    case 3:
      return MultiBlendRowsOf<3>(r, n);
    default:
      return MultiBlendRowsOf<4>(r, n);
  }
}

// Each vector of lanes runs until its last lane escapes or ends.
void LeapFrogBlock(const LeapFrogRows& r, int n) {
  const int lanes = static_cast<int>(LaneCount());
  const auto at = [](const double* const(&v)[3], int i) {
    return Leap3<Lane>{Load(v[0] + i), Load(v[1] + i), Load(v[2] + i)};
  };
  // Radius and iterations are rows too, so neighbouring lanes may stop at different steps. A
  // sample with radius 2 and 0 iterations stores 1 / 4 = 0.25.
  for (int i = 0; i < n; i += lanes)
    Store(LeapFrog(at(r.a, i), at(r.b, i), at(r.c, i), Load(r.radius + i), Load(r.iterations + i)),
          r.out + i);
}

}  // namespace qx::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace qx::kernels {

// HWY_EXPORT builds the table of one block function's compiled targets. It stands in the namespace
// enclosing HWY_NAMESPACE and under HWY_ONCE, so that the tables and the public functions are
// defined in a single pass. A new block needs its own export before it can be dispatched.
HWY_EXPORT(CompassBlock);
HWY_EXPORT(Curve3Block);
HWY_EXPORT(FeatureSizeScaleBlock);
HWY_EXPORT(VectorToColorBlock);
HWY_EXPORT(GlobalUVBlock);
HWY_EXPORT(MultiBlendBlock);
HWY_EXPORT(TwisterBlock);
HWY_EXPORT(LeapFrogBlock);

// Not a recursion: the dispatch goes through the exported table to the function of the same name
// in the chosen target's namespace.
void CompassBlock(const CompassRows& r, int n) { HWY_DYNAMIC_DISPATCH(CompassBlock)(r, n); }

void Curve3Block(const vorn::CurveHolder& curve, const Curve3Rows& rows, int n) {
  HWY_DYNAMIC_DISPATCH(Curve3Block)(curve, rows, n);
}

void FeatureSizeScaleBlock(const FeatureSizeScaleRows& r, double radius, int n) {
  HWY_DYNAMIC_DISPATCH(FeatureSizeScaleBlock)(r, radius, n);
}

void VectorToColorBlock(const vorn::Gradient* const (&gradients)[4], const VectorToColorRows& r,
                        int n) {
  HWY_DYNAMIC_DISPATCH(VectorToColorBlock)(gradients, r, n);
}

void GlobalUVBlock(const GlobalUVRows& r, int n) { HWY_DYNAMIC_DISPATCH(GlobalUVBlock)(r, n); }

void MultiBlendBlock(const MultiBlendRows& r, int components, int n) {
  HWY_DYNAMIC_DISPATCH(MultiBlendBlock)(r, components, n);
}

void LeapFrogBlock(const LeapFrogRows& r, int n) { HWY_DYNAMIC_DISPATCH(LeapFrogBlock)(r, n); }

void TwisterBlock(const vorn::CurveHolder& axial, const vorn::CurveHolder& radial,
                  const TwisterRows& r, int n) {
  HWY_DYNAMIC_DISPATCH(TwisterBlock)(axial, radial, r, n);
}

}  // namespace qx::kernels
#endif
