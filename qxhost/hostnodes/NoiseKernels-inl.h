// The noise's arithmetic written once over a lane type (kernels/Lanes.h): L the doubles (double,
// or a Highway vector lane), U the 32-bit hashes of the same samples (uint32_t, or a vector of
// them, ULane below). Noise.cpp instantiates it for the scalar lane (the nodes' per-sample
// Eval); NoiseBlocks.cpp for every Highway target (the batched evaluator's rows), chosen at run
// time. Only + − × ÷, floor, compares, selects, exact sign operations, a correctly rounded square
// root and 32-bit integer arithmetic, in the order Noise.h states: the same bits in every lane.
// Lane-wise control is by masks: a fractal sum stops per lane at its last finite octave.
//
// Re-included once per target (hwy/foreach_target.h), hence the toggling guard.
#if defined(QXHOST_NOISE_KERNELS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QXHOST_NOISE_KERNELS_INL_H_
#undef QXHOST_NOISE_KERNELS_INL_H_
#else
#define QXHOST_NOISE_KERNELS_INL_H_
#endif

#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "hostnodes/Noise.h"
#include "kernels/LanesHwy-inl.h"

HWY_BEFORE_NAMESPACE();
namespace qxhost::noise::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using namespace qx::lanes;                 // the scalar lane
using namespace qx::lanes::HWY_NAMESPACE;  // the vector lane

// The scalar hash lane (beside the vector one, so that both are one overload set): a whole number
// in [0, 2^32) as its hash, an int held as a double as its 32-bit pattern, a hash as its double.
HWY_INLINE std::uint32_t CellOf(double w) { return static_cast<std::uint32_t>(w); }
HWY_INLINE std::uint32_t SeedOf(double s) {
  return static_cast<std::uint32_t>(static_cast<int>(s));
}
HWY_INLINE double ToDouble(std::uint32_t h) { return static_cast<double>(h); }
// Tests of a hash's bits as a mask of the double lane: (h & m) < v, (h & m) == v, h & bit set.
HWY_INLINE bool BitsLt(std::uint32_t h, std::uint32_t m, std::uint32_t v) { return (h & m) < v; }
HWY_INLINE bool BitsEq(std::uint32_t h, std::uint32_t m, std::uint32_t v) { return (h & m) == v; }
HWY_INLINE bool BitSet(std::uint32_t h, std::uint32_t bit) { return (h & bit) != 0; }

// The hashes of a vector lane's samples: 32-bit lanes, as many as the doubles.
struct ULane {
  using DU = hn::Rebind<std::uint32_t, qx::lanes::HWY_NAMESPACE::D>;
  hn::Vec<DU> v;
  ULane() = default;
  HWY_INLINE ULane(std::uint32_t a) : v(hn::Set(DU(), a)) {}  // NOLINT: as Lane's
  HWY_INLINE explicit ULane(hn::Vec<DU> a) : v(a) {}
  friend HWY_INLINE ULane operator+(ULane a, ULane b) { return ULane(hn::Add(a.v, b.v)); }
  friend HWY_INLINE ULane operator*(ULane a, ULane b) { return ULane(hn::Mul(a.v, b.v)); }
  friend HWY_INLINE ULane operator^(ULane a, ULane b) { return ULane(hn::Xor(a.v, b.v)); }
  friend HWY_INLINE ULane operator&(ULane a, ULane b) { return ULane(hn::And(a.v, b.v)); }
  friend HWY_INLINE ULane operator>>(ULane a, int bits) {
    return ULane(hn::ShiftRightSame(a.v, bits));
  }
};

// A whole number in [0, 2^32) as its hash lane: exact (offset into the int32 range, converted,
// offset back by the sign bit).
HWY_INLINE ULane CellOf(Lane w) {
  const hn::Rebind<std::int32_t, D> di;
  const auto i = hn::DemoteTo(di, hn::Sub(w.v, hn::Set(D(), 2147483648.0)));
  return ULane(hn::Xor(hn::BitCast(ULane::DU(), i), hn::Set(ULane::DU(), 0x80000000u)));
}
// An int held as a double (a seed), as its 32-bit pattern.
HWY_INLINE ULane SeedOf(Lane s) {
  const hn::Rebind<std::int32_t, D> di;
  return ULane(hn::BitCast(ULane::DU(), hn::DemoteTo(di, s.v)));
}
// A hash as the double it is, exactly.
HWY_INLINE Lane ToDouble(ULane h) {
  const hn::Rebind<std::int32_t, D> di;
  const auto s = hn::PromoteTo(D(), hn::BitCast(di, h.v));
  return Lane(hn::IfThenElse(hn::Lt(s, hn::Zero(D())), hn::Add(s, hn::Set(D(), 4294967296.0)), s));
}
HWY_INLINE Mask BitsLt(ULane h, std::uint32_t m, std::uint32_t v) {
  return Lt(ToDouble(h & ULane(m)), Lane(static_cast<double>(v)));
}
HWY_INLINE Mask BitsEq(ULane h, std::uint32_t m, std::uint32_t v) {
  return Eq(ToDouble(h & ULane(m)), Lane(static_cast<double>(v)));
}
HWY_INLINE Mask BitSet(ULane h, std::uint32_t bit) {
  return Ne(ToDouble(h & ULane(bit)), Lane(0.0));
}
HWY_INLINE Lane LoadRow(const double* p) { return qx::lanes::HWY_NAMESPACE::Load(p); }

// The hash lane of a double lane type.
template <class L>
struct HashOf {
  using type = ULane;
};
template <>
struct HashOf<double> {
  using type = std::uint32_t;
};

inline constexpr double kTwo32 = 4294967296.0;
inline constexpr double kInvTwo32 = 1.0 / 4294967296.0;

template <class U>
HWY_INLINE U Finalize(U h) {
  h = h ^ (h >> 16);
  h = h * U(0x85EBCA6Bu);
  h = h ^ (h >> 13);
  h = h * U(0xC2B2AE35u);
  h = h ^ (h >> 16);
  return h;
}

template <class U>
HWY_INLINE U Hash(U x, U y, U z, U seed) {
  return Finalize(x * U(0x8DA6B343u) + y * U(0xD8163841u) + z * U(0xCB1AB31Fu) +
                  seed * U(0x9E3779B9u));
}

// floor(x) modulo 2^32: each step exact (the scaling by powers of two, floor, the difference).
// Wrap2 wraps two cells with their floors paired (one instruction sequence for both in the scalar
// lane's two halves of a register).
template <class L>
HWY_INLINE typename HashOf<L>::type WrapBy(L cell, L floorOfScaled) {
  return CellOf(cell - floorOfScaled * kTwo32);
}
template <class L>
HWY_INLINE typename HashOf<L>::type Wrap(L cell) {
  return WrapBy(cell, Floor(cell * kInvTwo32));
}
template <class L, class U>
HWY_INLINE void Wrap2(L a, L b, U& wa, U& wb) {
  const auto f = FloorAndNext2(a * kInvTwo32, b * kInvTwo32);
  wa = WrapBy(a, f.fa);
  wb = WrapBy(b, f.fb);
}

template <class L>
HWY_INLINE auto IsFinite(L a) {
  return Lt(Abs(a), L(std::numeric_limits<double>::infinity()));
}

// The dot product of the offset with one of Perlin's twelve cube-edge gradients, chosen by the
// hash's low four bits (four of them twice): ±u ± v, u = x below 8, else y; v = y below 4, x for
// 12 and 14, else z; bit 0 negates u, bit 1 negates v (an exact negation, as a product by −1).
// GradTerms picks the two signed components (exact: choices and sign flips, nothing rounds), Grad
// adds them. A vector lane picks by compares and selects; the scalar lane (the overload after
// it) reads the same choice from a table by the four bits, which costs a third of the selects'
// instructions through the integer registers.
template <class L>
struct Terms {
  L u, v;
};
template <class L, class U>
HWY_INLINE Terms<L> GradTerms(U h, L x, L y, L z) {
  const L u = Select(BitsLt(h, 15u, 8u), x, y);
  const L v =
      Select(BitsLt(h, 15u, 4u), y, Select(Or(BitsEq(h, 15u, 12u), BitsEq(h, 15u, 14u)), x, z));
  return {FlipSign(BitSet(h, 1u), u), FlipSign(BitSet(h, 2u), v)};
}

// The rows of the choice above by h & 15: the components' indices into (x, y, z) and the sign
// bits that negate them.
struct GradRow {
  unsigned char u, v;
  std::uint64_t su, sv;
};
inline constexpr std::uint64_t kNeg = std::uint64_t{1} << 63;
inline constexpr GradRow kGradRows[16] = {
    {0, 1, 0, 0}, {0, 1, kNeg, 0}, {0, 1, 0, kNeg}, {0, 1, kNeg, kNeg},  // x, y
    {0, 2, 0, 0}, {0, 2, kNeg, 0}, {0, 2, 0, kNeg}, {0, 2, kNeg, kNeg},  // x, z
    {1, 2, 0, 0}, {1, 2, kNeg, 0}, {1, 2, 0, kNeg}, {1, 2, kNeg, kNeg},  // y, z
    {1, 0, 0, 0}, {1, 2, kNeg, 0}, {1, 0, 0, kNeg}, {1, 2, kNeg, kNeg},  // 12, 14: y, x
};
HWY_INLINE Terms<double> GradTerms(std::uint32_t h, double x, double y, double z) {
  const GradRow& g = kGradRows[h & 15u];
  const double p[3] = {x, y, z};
  return {std::bit_cast<double>(std::bit_cast<std::uint64_t>(p[g.u]) ^ g.su),
          std::bit_cast<double>(std::bit_cast<std::uint64_t>(p[g.v]) ^ g.sv)};
}

template <class L, class U>
HWY_INLINE L Grad(U h, L x, L y, L z) {
  const Terms<L> t = GradTerms(h, x, y, z);
  return t.u + t.v;
}

template <class L>
HWY_INLINE L Fade(L t) {
  return t * t * t * (t * (t * 6.0 - 15.0) + 10.0);
}

template <class L>
HWY_INLINE L Lerp(L t, L a, L b) {
  return a + t * (b - a);
}

// Gradient noise at a finite position.
template <class L, class U>
HWY_INLINE L GradientFinite(L x, L y, L z, U seed) {
  // The floors in pairs, x with y: the scalar lane runs each pair as one.
  const auto cxy = FloorAndNext2(x, y);
  const L cx = cxy.fa, cy = cxy.fb, cz = Floor(z);
  const L fx = x - cx, fy = y - cy, fz = z - cz;
  U ix, iy;
  Wrap2(cx, cy, ix, iy);
  const U iz = Wrap(cz);
  const U jx = ix + U(1u), jy = iy + U(1u), jz = iz + U(1u);
  const L gx = fx - 1.0, gy = fy - 1.0, gz = fz - 1.0;

  const L n000 = Grad(Hash(ix, iy, iz, seed), fx, fy, fz);
  const L n100 = Grad(Hash(jx, iy, iz, seed), gx, fy, fz);
  const L n010 = Grad(Hash(ix, jy, iz, seed), fx, gy, fz);
  const L n110 = Grad(Hash(jx, jy, iz, seed), gx, gy, fz);
  const L n001 = Grad(Hash(ix, iy, jz, seed), fx, fy, gz);
  const L n101 = Grad(Hash(jx, iy, jz, seed), gx, fy, gz);
  const L n011 = Grad(Hash(ix, jy, jz, seed), fx, gy, gz);
  const L n111 = Grad(Hash(jx, jy, jz, seed), gx, gy, gz);

  const L u = Fade(fx), v = Fade(fy), w = Fade(fz);
  const L x00 = Lerp(u, n000, n100), x10 = Lerp(u, n010, n110);
  const L x01 = Lerp(u, n001, n101), x11 = Lerp(u, n011, n111);
  return Lerp(w, Lerp(v, x00, x10), Lerp(v, x01, x11));
}

// One octave's gradient noise in a fractal sum. The scalar lane calls it out of line, as the noise
// did before the kernels: inlined into the sum, its values and the sum's outnumber the registers
// and go to the stack (the per-sample fBm took 1.08 times its old time at the same instruction
// count).
template <class L, class U>
HWY_INLINE L OctaveGradient(L x, L y, L z, U seed) {
  return GradientFinite(x, y, z, seed);
}
inline HWY_NOINLINE double OctaveGradient(double x, double y, double z, std::uint32_t seed) {
  return GradientFinite(x, y, z, seed);
}

enum class Fractal { kFbm, kRidged, kBillow };

// The fractal sums: octave k with the seed + k at the position times lacunarity^k, weighted by
// persistence^k. A lane stops after its last octave, or at the last octave whose position is
// finite (not-a-number when one became not-a-number); a position not finite gives not-a-number.
// Octaves are clamped to [1, kMaxOctaves] (whole numbers held as doubles).
template <Fractal F, class L, class U>
HWY_INLINE L Sum(L x, L y, L z, U seed, L octaves, L lacunarity, L persistence) {
  const L zero(0.0), nan(std::numeric_limits<double>::quiet_NaN());
  auto active = And(And(IsFinite(x), IsFinite(y)), IsFinite(z));
  auto bad = Not(active);
  // Lanes that take no part compute on zeros, so that no conversion sees a value out of range.
  x = Select(active, x, zero);
  y = Select(active, y, zero);
  z = Select(active, z, zero);
  const L n = Select(Lt(octaves, L(1.0)), L(1.0),
                     Select(Gt(octaves, L(double(kMaxOctaves))), L(double(kMaxOctaves)), octaves));
  L sum = zero, amp(1.0), weight(1.0);
  for (int k = 0; k < kMaxOctaves; ++k) {
    active = And(active, Lt(L(double(k)), n));
    if (!AnyTrue(active)) break;
    const L g = OctaveGradient(x, y, z, seed + U(static_cast<std::uint32_t>(k)));
    L s;
    if constexpr (F == Fractal::kFbm) {
      s = g;
    } else if constexpr (F == Fractal::kRidged) {
      // Musgrave's ridged multifractal with offset 1 and gain 2.
      s = L(1.0) - Abs(g);
      s = s * s;
      s = s * weight;
      weight = s * 2.0;
      // Clamped to [0, 1]: Min(1, w) is w > 1 ? 1 : w and Max(0, w) is w < 0 ? 0 : w by the
      // lane layer's rule (kernels/Lanes.h), a not-a-number w kept; one instruction each.
      weight = Max(zero, Min(L(1.0), weight));
    } else {
      s = 2.0 * Abs(g) - 1.0;
    }
    if constexpr (std::is_same_v<L, double>) {
      sum = sum + s * amp;  // the scalar lane is active here: it leaves the loop where it stops
    } else {
      sum = Select(active, sum + s * amp, sum);
    }
    x = x * lacunarity;
    y = y * lacunarity;
    z = z * lacunarity;
    amp = amp * persistence;
    const auto finite = And(And(IsFinite(x), IsFinite(y)), IsFinite(z));
    if (AllTrue(finite)) continue;  // the rest changes nothing while every position is finite
    const auto nanNow = Or(Or(Ne(x, x), Ne(y, y)), Ne(z, z));
    bad = Or(bad, And(active, nanNow));
    active = And(active, finite);
    x = Select(finite, x, zero);
    y = Select(finite, y, zero);
    z = Select(finite, z, zero);
  }
  return Select(bad, nan, sum);
}

template <class L>
struct CellsL {
  L f1, f2, cell;
};

// The nearest two distances so far, d1 <= d2, and the hash of the nearest's cell, with the
// distance d of cell h: d below d1 becomes the nearest (d1 the second), else d below d2 the
// second. A vector lane chooses by selects; the scalar lane by branches (the same choices; nothing
// rounds in them), three selects and a conversion per cell costing more than the branches.
template <class L, class U>
HWY_INLINE void KeepNearest(L d, U h, L& d1, L& d2, L& nearest) {
  const auto first = Lt(d, d1), second = Lt(d, d2);
  d2 = Select(first, d1, Select(second, d, d2));
  d1 = Select(first, d, d1);
  nearest = Select(first, ToDouble(h), nearest);
}
HWY_INLINE void KeepNearest(double d, std::uint32_t h, double& d1, double& d2, double& nearest) {
  if (d < d1) {
    d2 = d1;
    d1 = d;
    nearest = ToDouble(h);
  } else if (d < d2) {
    d2 = d;
  }
}

// Cellular noise: one feature point per unit cell from ten bits of the hash per axis, the nearest
// two of the 27 cells around, formed relative to the sample's own cell.
template <class L, class U>
HWY_INLINE CellsL<L> CellularL(L x, L y, L z, U seed) {
  const L zero(0.0), nan(std::numeric_limits<double>::quiet_NaN());
  const auto finite = And(And(IsFinite(x), IsFinite(y)), IsFinite(z));
  x = Select(finite, x, zero);
  y = Select(finite, y, zero);
  z = Select(finite, z, zero);
  const L cx = Floor(x), cy = Floor(y), cz = Floor(z);
  const L fx = x - cx, fy = y - cy, fz = z - cz;
  const U ix = Wrap(cx), iy = Wrap(cy), iz = Wrap(cz);
  constexpr double kUnit = 1.0 / 1024;
  constexpr double kValueUnit = 1.0 / 16777216;
  L d1(std::numeric_limits<double>::infinity()), d2 = d1, nearest = zero;
  for (int i = -1; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j)
      for (int k = -1; k <= 1; ++k) {
        const U h =
            Hash(ix + U(static_cast<std::uint32_t>(i)), iy + U(static_cast<std::uint32_t>(j)),
                 iz + U(static_cast<std::uint32_t>(k)), seed);
        const L dx = (L(double(i)) + ToDouble(h & U(1023u)) * kUnit) - fx;
        const L dy = (L(double(j)) + ToDouble((h >> 10) & U(1023u)) * kUnit) - fy;
        const L dz = (L(double(k)) + ToDouble((h >> 20) & U(1023u)) * kUnit) - fz;
        const L d = (dx * dx + dy * dy) + dz * dz;
        KeepNearest(d, h, d1, d2, nearest);
      }
  const L value = ToDouble(Finalize(CellOf(nearest) ^ U(0x5BD1E995u)) >> 8) * kValueUnit;
  return {Select(finite, Sqrt(d1), nan), Select(finite, Sqrt(d2), nan), Select(finite, value, nan)};
}

}  // namespace qxhost::noise::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // QXHOST_NOISE_KERNELS_INL_H_
