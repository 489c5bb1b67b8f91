// The vector lane's words (kernels/math/Words.h states the operations): one Highway vector of
// uint64 beside each qx::lanes::HWY_NAMESPACE::Lane, with the same values lane by lane as the
// scalar lane's std::uint64_t. Re-included per target, as kernels/LanesHwy-inl.h is.
#if defined(QX_KERNELS_MATH_WORDS_HWY_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QX_KERNELS_MATH_WORDS_HWY_INL_H_
#undef QX_KERNELS_MATH_WORDS_HWY_INL_H_
#else
#define QX_KERNELS_MATH_WORDS_HWY_INL_H_
#endif

#include <cstdint>

#include "hwy/highway.h"
#include "kernels/LanesHwy-inl.h"
#include "kernels/math/Words.h"

HWY_BEFORE_NAMESPACE();
namespace qx::lanes::HWY_NAMESPACE {

using DU = hn::RebindToUnsigned<D>;
using VU = hn::Vec<DU>;

struct Word {
  VU v;
  Word() = default;
  HWY_INLINE Word(std::uint64_t a) : v(hn::Set(DU(), a)) {}  // NOLINT: constants, as Lane's
  HWY_INLINE explicit Word(VU a) : v(a) {}

  friend HWY_INLINE Word operator&(Word a, Word b) { return Word(hn::And(a.v, b.v)); }
  friend HWY_INLINE Word operator|(Word a, Word b) { return Word(hn::Or(a.v, b.v)); }
  friend HWY_INLINE Word operator^(Word a, Word b) { return Word(hn::Xor(a.v, b.v)); }
  friend HWY_INLINE Word operator~(Word a) { return Word(hn::Not(a.v)); }
  friend HWY_INLINE Word operator+(Word a, Word b) { return Word(hn::Add(a.v, b.v)); }
  friend HWY_INLINE Word operator-(Word a, Word b) { return Word(hn::Sub(a.v, b.v)); }
  friend HWY_INLINE Word operator<<(Word a, int n) { return Word(hn::ShiftLeftSame(a.v, n)); }
  friend HWY_INLINE Word operator>>(Word a, int n) { return Word(hn::ShiftRightSame(a.v, n)); }

  // Signed compares: Highway's int64 ones exist on every target, and words compared are below 2^63.
  friend HWY_INLINE Mask operator==(Word a, Word b) {
    return {hn::RebindMask(D(), hn::Eq(a.v, b.v))};
  }
  friend HWY_INLINE Mask operator!=(Word a, Word b) { return {hn::Not((a == b).m)}; }
  friend HWY_INLINE Mask operator<(Word a, Word b) {
    const DI di;
    return {hn::RebindMask(D(), hn::Lt(hn::BitCast(di, a.v), hn::BitCast(di, b.v)))};
  }
  friend HWY_INLINE Mask operator>(Word a, Word b) { return b < a; }
  friend HWY_INLINE Mask operator<=(Word a, Word b) { return {hn::Not((b < a).m)}; }
  friend HWY_INLINE Mask operator>=(Word a, Word b) { return {hn::Not((a < b).m)}; }
};

HWY_INLINE Word SelectWord(Mask m, Word a, Word b) {
  return Word(hn::IfThenElse(hn::RebindMask(DU(), m.m), a.v, b.v));
}
HWY_INLINE Word ToWord(Lane a) { return Word(hn::BitCast(DU(), a.v)); }
HWY_INLINE Lane ToLane(Word w) { return Lane(hn::BitCast(D(), w.v)); }
#if HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_SSSE3
// Highway emulates the gather here through a buffer on the stack, read back whole: a store
// forwarding stall per gather. Two loads into the register's halves instead.
HWY_INLINE Lane Gather(const double* base, Word i) {
  const __m128i w = i.v.raw;
  const std::int64_t i0 = _mm_cvtsi128_si64(w), i1 = _mm_cvtsi128_si64(_mm_unpackhi_epi64(w, w));
  return Lane(VD{_mm_loadh_pd(_mm_load_sd(base + i0), base + i1)});
}
#else
HWY_INLINE Lane Gather(const double* base, Word i) {
  return Lane(hn::GatherIndex(D(), base, hn::BitCast(DI(), i.v)));
}
#endif
HWY_INLINE Lane Pick4(const double* t, Word i) {
  const Mask odd = (i & 1) != Word(0), high = (i & 2) != Word(0);
  return Select(high, Select(odd, Lane(t[3]), Lane(t[2])), Select(odd, Lane(t[1]), Lane(t[0])));
}
// 1.5 2^52 has an ulp of 1: adding the integer to its bits adds it to its value.
HWY_INLINE Lane WordToDouble(Word w) { return ToLane(w + ToWord(Lane(0x1.8p52))) - Lane(0x1.8p52); }
// The floor of a non-negative a below 2^51, then 2^52's bits taken off the sum's.
HWY_INLINE Word TruncToWord(Lane a) {
  return ToWord(Floor(a) + Lane(0x1p52)) - ToWord(Lane(0x1p52));
}

}  // namespace qx::lanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // QX_KERNELS_MATH_WORDS_HWY_INL_H_
