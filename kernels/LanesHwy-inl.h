// The lane layer's vector lane, one Highway vector of doubles of the target being compiled: the
// operations of kernels/Lanes.h (which states the rules) with the same values lane by lane.
// Re-included once per target by hwy/foreach_target.h, hence the toggling guard instead of
// `#pragma once`; each target's types live in qx::lanes::HWY_NAMESPACE.
//
// Lane wraps the vector so that a kernel sees only the allowed operations: no MulAdd, no estimates,
// no Highway Min/Max on the targets where its NaN rule differs. A double converts implicitly to a
// Lane (all lanes set), so a kernel writes `x * 0.5` or `L(1)` for both lane types.
#if defined(QX_KERNELS_LANES_HWY_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QX_KERNELS_LANES_HWY_INL_H_
#undef QX_KERNELS_LANES_HWY_INL_H_
#else
#define QX_KERNELS_LANES_HWY_INL_H_
#endif

#include <cstddef>

#include "hwy/highway.h"
#include "kernels/Lanes.h"

HWY_BEFORE_NAMESPACE();
namespace qx::lanes::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using DI = hn::RebindToSigned<D>;
using VD = hn::Vec<D>;
using MD = hn::Mask<D>;

// The number of samples in one Lane.
HWY_INLINE size_t LaneCount() { return hn::Lanes(D()); }

struct Mask {
  MD m;
};

struct Lane {
  VD v;
  Lane() = default;
  HWY_INLINE Lane(double a) : v(hn::Set(D(), a)) {}  // NOLINT: implicit on purpose, see above
  HWY_INLINE explicit Lane(VD a) : v(a) {}

  friend HWY_INLINE Lane operator+(Lane a, Lane b) { return Lane(hn::Add(a.v, b.v)); }
  friend HWY_INLINE Lane operator-(Lane a, Lane b) { return Lane(hn::Sub(a.v, b.v)); }
  friend HWY_INLINE Lane operator*(Lane a, Lane b) { return Lane(hn::Mul(a.v, b.v)); }
  friend HWY_INLINE Lane operator/(Lane a, Lane b) { return Lane(hn::Div(a.v, b.v)); }
  friend HWY_INLINE Lane operator-(Lane a) { return Lane(hn::Xor(a.v, hn::Set(D(), -0.0))); }
  HWY_INLINE Lane& operator+=(Lane b) { return *this = *this + b; }
  HWY_INLINE Lane& operator-=(Lane b) { return *this = *this - b; }
  HWY_INLINE Lane& operator*=(Lane b) { return *this = *this * b; }

  friend HWY_INLINE Mask operator==(Lane a, Lane b) { return {hn::Eq(a.v, b.v)}; }
  // Not(Eq): true where either is a NaN, as IEEE's !=. Highway 1.0.3's Ne is the ordered
  // not-equal on AVX-512 (false for a NaN) and the unordered one below it.
  friend HWY_INLINE Mask operator!=(Lane a, Lane b) { return {hn::Not(hn::Eq(a.v, b.v))}; }
  friend HWY_INLINE Mask operator<(Lane a, Lane b) { return {hn::Lt(a.v, b.v)}; }
  friend HWY_INLINE Mask operator<=(Lane a, Lane b) { return {hn::Le(a.v, b.v)}; }
  friend HWY_INLINE Mask operator>(Lane a, Lane b) { return {hn::Gt(a.v, b.v)}; }
  friend HWY_INLINE Mask operator>=(Lane a, Lane b) { return {hn::Ge(a.v, b.v)}; }
};

// The named compares, as the scalar lane has them.
HWY_INLINE Mask Lt(Lane a, Lane b) { return a < b; }
HWY_INLINE Mask Le(Lane a, Lane b) { return a <= b; }
HWY_INLINE Mask Gt(Lane a, Lane b) { return a > b; }
HWY_INLINE Mask Ge(Lane a, Lane b) { return a >= b; }
HWY_INLINE Mask Eq(Lane a, Lane b) { return a == b; }
HWY_INLINE Mask Ne(Lane a, Lane b) { return a != b; }

HWY_INLINE Lane Select(Mask m, Lane a, Lane b) { return Lane(hn::IfThenElse(m.m, a.v, b.v)); }
HWY_INLINE Lane SelectOrZero(Mask m, Lane a) { return Lane(hn::IfThenElseZero(m.m, a.v)); }
HWY_INLINE Mask And(Mask a, Mask b) { return {hn::And(a.m, b.m)}; }
HWY_INLINE Mask Or(Mask a, Mask b) { return {hn::Or(a.m, b.m)}; }
HWY_INLINE Mask AndNot(Mask a, Mask b) { return {hn::AndNot(a.m, b.m)}; }
HWY_INLINE Mask Xor(Mask a, Mask b) { return {hn::Xor(a.m, b.m)}; }
HWY_INLINE Mask Not(Mask a) { return {hn::Not(a.m)}; }
HWY_INLINE bool AnyTrue(Mask a) { return !hn::AllFalse(D(), a.m); }
HWY_INLINE bool AllTrue(Mask a) { return hn::AllTrue(D(), a.m); }

HWY_INLINE Lane Sqrt(Lane a) { return Lane(hn::Sqrt(a.v)); }

// minpd/maxpd on the x86 SIMD targets are exactly a < b ? a : b and a > b ? a : b; the emulated
// targets' Min/Max prefer the number to a NaN, so they are written as the selects.
#if HWY_ARCH_X86 && HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR
HWY_INLINE Lane Min(Lane a, Lane b) { return Lane(hn::Min(a.v, b.v)); }
HWY_INLINE Lane Max(Lane a, Lane b) { return Lane(hn::Max(a.v, b.v)); }
#else
HWY_INLINE Lane Min(Lane a, Lane b) { return Lane(hn::IfThenElse(hn::Lt(a.v, b.v), a.v, b.v)); }
HWY_INLINE Lane Max(Lane a, Lane b) { return Lane(hn::IfThenElse(hn::Gt(a.v, b.v), a.v, b.v)); }
#endif

HWY_INLINE Lane Abs(Lane a) { return Lane(hn::AndNot(hn::Set(D(), -0.0), a.v)); }
HWY_INLINE Lane Neg(Lane a) { return -a; }
HWY_INLINE Lane FlipSign(Mask m, Lane a) {
  return Lane(hn::Xor(a.v, hn::IfThenElseZero(m.m, hn::Set(D(), -0.0))));
}
HWY_INLINE Mask IsNegative(Lane a) {
  const DI di;
  return {hn::RebindMask(D(), hn::Lt(hn::BitCast(di, a.v), hn::Zero(di)))};
}
HWY_INLINE Mask IsNaN(Lane a) { return {hn::IsNaN(a.v)}; }

// The index's integer is read from its bits: adding 2^52 puts a non-negative integer below 2^52
// in the low bits of the mantissa, exactly, and subtracting 2^52's bits as integers leaves it.
// Cheaper than the conversion, which is emulated below AVX-512 for 64-bit integers.
HWY_INLINE Lane Lookup(const double* table, Lane index) {
  const DI di;
  const VD big = hn::Set(D(), 0x1p52);
  const auto i = hn::Sub(hn::BitCast(di, hn::Add(index.v, big)), hn::BitCast(di, big));
#if HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_SSSE3
  // Two loads into the register's halves: Highway's emulated gather stores the indices and reads
  // a stack buffer of the values back whole, a store-forwarding stall per look-up.
  const __m128i raw = i.raw;
  const double* lo = table + _mm_cvtsi128_si64(raw);
  const double* hi = table + _mm_cvtsi128_si64(_mm_unpackhi_epi64(raw, raw));
  return Lane(VD{_mm_loadh_pd(_mm_load_sd(lo), hi)});
#else
  return Lane(hn::GatherIndex(D(), table, i));
#endif
}

// Floor: roundpd from SSE4 on (std::floor's value, −0 included). Before SSE4, Highway's Floor
// converts through an integer and loses −0, so the scalar lane's rounding by 2^52 is used instead.
HWY_INLINE Floors<Lane> FloorAndNext(Lane x) {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_SSE4
  const Lane f(hn::Floor(x.v));
  return {f, f + 1};
#else
  const D d;
  const VD sign = hn::Set(d, -0.0), big = hn::Set(d, 0x1p52), one = hn::Set(d, 1.0);
  const VD a = hn::AndNot(sign, x.v);
  const VD r = hn::Or(hn::Sub(hn::Add(a, big), big), hn::And(x.v, sign));
  const MD above = hn::Gt(r, x.v), small = hn::Lt(a, big);
  return {
      Lane(hn::IfThenElse(small, hn::Sub(r, hn::IfThenElseZero(above, one)), x.v)),
      Lane(hn::IfThenElse(small, hn::Add(r, hn::IfThenZeroElse(above, one)), hn::Add(x.v, one)))};
#endif
}
HWY_INLINE Lane Floor(Lane x) { return FloorAndNext(x).f; }

// The paired operations of the scalar lane, for a vector lane twice.
struct FloorPair {
  Lane fa, fb, fa1, fb1;
};
HWY_INLINE FloorPair FloorAndNext2(Lane a, Lane b) {
  const Floors<Lane> fa = FloorAndNext(a), fb = FloorAndNext(b);
  return {fa.f, fb.f, fa.f1, fb.f1};
}
HWY_INLINE void Sqrt2(Lane& a, Lane& b) {
  a = Sqrt(a);
  b = Sqrt(b);
}

// Block loops' loads and stores (not for kernels): whole vectors, unaligned.
HWY_INLINE Lane Load(const double* p) { return Lane(hn::LoadU(D(), p)); }
HWY_INLINE void Store(Lane a, double* p) { hn::StoreU(a.v, D(), p); }

}  // namespace qx::lanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // QX_KERNELS_LANES_HWY_INL_H_
