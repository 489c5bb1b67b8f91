// The lane layer: the operations a kernel may use, for the scalar lane (one sample in a `double`)
// and, in kernels/LanesHwy-inl.h, for the Highway vector lane of every compiled target. A kernel is
// written once as a template over the lane type L and its mask type, and so gives the same bits for
// a sample whichever instantiation computes it.
//
// The rules (what keeps every lane width bit for bit the same):
//  - Arithmetic is + − * / and Sqrt only, each one correctly rounded IEEE operation in
//    round-to-nearest, on every target. No fused multiply-add: neither Highway's MulAdd family nor
//    a compiler contraction (the project builds with -ffp-contract=off; tests/kernels checks the
//    library's code for FMA instructions). No reciprocal or root estimates, no fast-math.
//  - Floor is std::floor's value bit for bit for every number: −0 stays −0, ±inf and values of
//    magnitude 2^52 and above pass through. A not-a-number comes out a not-a-number, but its quiet
//    bit may differ between targets (SSE4 and later quiet a signalling NaN, the others pass it
//    through): compare NaN outputs as "is a NaN", never by bits. FloorAndNext gives floor + 1
//    beside the floor, the same bits as adding 1 to it.
//  - Min(a, b) is a < b ? a : b and Max(a, b) is a > b ? a : b, written as those selects: b when
//    either is a NaN, and b when they compare equal (so Min(−0, +0) is +0). This is the operand
//    order of x86's minpd/maxpd, which the vector targets use directly.
//  - Compares (Lt Le Gt Ge Eq Ne, or the operators < <= > >= == !=; IEEE: false for any NaN
//    operand except Ne) give a mask; masks combine with And, Or, AndNot, Xor, Not and choose with
//    Select, bit for bit one of its operands (SelectOrZero(m, a) is Select(m, a, 0)). MaskOf<L> is
//    the named compares' mask type.
//  - Exact bit operations on the sign: Abs, Neg, FlipSign (a sign flip where a mask is set),
//    IsNegative (the sign bit, so −0 and −NaN count). None of these round.
//  - Lookup(table, i) reads table[i] for a lane holding a small non-negative integer as a double
//    (a table index found with compares and selects): a load, exact.
//  - Lane-wise control only through masks: a kernel never branches on one lane's value. A branch on
//    a value that is the same for every lane (a node's parameter, a curve's segment kind) is fine.
//    AnyTrue / AllTrue let a kernel skip work no lane needs, or finish a rare lane through the
//    scalar instantiation (the same bits by construction).
//
// Ownership and threads: everything here is a pure function of its arguments; no state.
//
// How a kernel is instantiated: kernel templates live in "-inl.h" headers that follow Highway's
// per-target re-inclusion (the HWY_TARGET_TOGGLE guard) and open `namespace HWY_NAMESPACE` inside
// their own namespace with `using namespace qx::lanes;`, so that the scalar overloads below are
// found by ordinary lookup and each target's vector overloads (qx::lanes::HWY_NAMESPACE) by
// argument-dependent lookup. A translation unit that includes hwy/foreach_target.h compiles them
// for every target; the scalar instantiation (L = double) is compiled once, with the project's
// baseline flags, for the module's per-sample path.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

namespace qx::lanes {

// ---- the scalar lane: L = double, its masks bool and Mask1 ----

inline constexpr int kScalarLanes = 1;

// c ? a : b made of bit operations, so that the compiler cannot turn it into a branch (the kernels'
// choices change unpredictably from sample to sample). Bit for bit one of a, b.
inline double Select(bool c, double a, double b) {
  const std::uint64_t m = -static_cast<std::uint64_t>(c);
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & m) |
                               (std::bit_cast<std::uint64_t>(b) & ~m));
}

// The scalar lane's compares come two ways: the language's operators give a bool, and the named
// compares below (Lt, Le, Gt, Ge, Eq, Ne, the same names as the vector lane's) give a Mask1, the
// compare instruction's own result: all 64 bits set or clear in a floating-point register, so that
// Select and the mask operations stay in the vector registers (a bool goes through the integer
// registers and, where the result meets a vector, through memory). Kernels that care for the
// per-sample path's speed use the named compares; both kinds of mask work with every operation.
struct Mask1 {
  double bits;
  Mask1() = default;
  constexpr explicit Mask1(double b) : bits(b) {}
  // A bool converts implicitly, so that code written with the operators mixes with the named ones.
  Mask1(bool c)  // NOLINT: implicit on purpose
      : bits(std::bit_cast<double>(-static_cast<std::uint64_t>(c))) {}
};

#if defined(__SSE2__)
#define QX_LANES_CMP(name, insn)            \
  inline Mask1 name(double a, double b) {   \
    asm(insn " %1, %0" : "+x"(a) : "x"(b)); \
    return Mask1(a);                        \
  }
// cmpneqsd is the unordered not-equal (true for a NaN), as IEEE's !=.
QX_LANES_CMP(Lt, "cmpltsd")
QX_LANES_CMP(Le, "cmplesd")
QX_LANES_CMP(Eq, "cmpeqsd")
QX_LANES_CMP(Ne, "cmpneqsd")
#undef QX_LANES_CMP
inline Mask1 Gt(double a, double b) { return Lt(b, a); }
inline Mask1 Ge(double a, double b) { return Le(b, a); }

inline double Select(Mask1 m, double a, double b) {
  double t = m.bits, u = m.bits;
  asm("andpd %1, %0" : "+x"(t) : "x"(a));
  asm("andnpd %1, %0" : "+x"(u) : "x"(b));
  asm("orpd %1, %0" : "+x"(t) : "x"(u));
  return t;
}
inline Mask1 And(Mask1 a, Mask1 b) {
  asm("andpd %1, %0" : "+x"(a.bits) : "x"(b.bits));
  return a;
}
inline Mask1 Or(Mask1 a, Mask1 b) {
  asm("orpd %1, %0" : "+x"(a.bits) : "x"(b.bits));
  return a;
}
inline Mask1 AndNot(Mask1 a, Mask1 b) {  // (not a) and b
  asm("andnpd %1, %0" : "+x"(a.bits) : "x"(b.bits));
  return a;
}
inline Mask1 Xor(Mask1 a, Mask1 b) {
  asm("xorpd %1, %0" : "+x"(a.bits) : "x"(b.bits));
  return a;
}
// a with its sign flipped where m is set.
inline double FlipSign(Mask1 m, double a) {
  double s = -0.0;
  asm("andpd %1, %0" : "+x"(s) : "x"(m.bits));
  asm("xorpd %1, %0" : "+x"(a) : "x"(s));
  return a;
}
#else
inline Mask1 Lt(double a, double b) { return a < b; }
inline Mask1 Le(double a, double b) { return a <= b; }
inline Mask1 Eq(double a, double b) { return a == b; }
inline Mask1 Ne(double a, double b) { return a != b; }
inline Mask1 Gt(double a, double b) { return a > b; }
inline Mask1 Ge(double a, double b) { return a >= b; }
inline std::uint64_t BitsOf(Mask1 m) { return std::bit_cast<std::uint64_t>(m.bits); }
inline double Select(Mask1 m, double a, double b) {
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & BitsOf(m)) |
                               (std::bit_cast<std::uint64_t>(b) & ~BitsOf(m)));
}
inline Mask1 And(Mask1 a, Mask1 b) { return Mask1(std::bit_cast<double>(BitsOf(a) & BitsOf(b))); }
inline Mask1 Or(Mask1 a, Mask1 b) { return Mask1(std::bit_cast<double>(BitsOf(a) | BitsOf(b))); }
inline Mask1 AndNot(Mask1 a, Mask1 b) {
  return Mask1(std::bit_cast<double>(~BitsOf(a) & BitsOf(b)));
}
inline Mask1 Xor(Mask1 a, Mask1 b) { return Mask1(std::bit_cast<double>(BitsOf(a) ^ BitsOf(b))); }
inline double FlipSign(Mask1 m, double a) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) ^
                               (BitsOf(m) & (std::uint64_t{1} << 63)));
}
#endif
// a where m is set, +0 elsewhere: Select(m, a, 0) in one operation.
inline double SelectOrZero(Mask1 m, double a) {
#if defined(__SSE2__)
  asm("andpd %1, %0" : "+x"(a) : "x"(m.bits));
  return a;
#else
  return Select(m, a, 0.0);
#endif
}
inline double SelectOrZero(bool m, double a) { return SelectOrZero(Mask1(m), a); }
inline Mask1 Not(Mask1 a) { return AndNot(a, Mask1(true)); }
inline bool AnyTrue(Mask1 a) { return std::bit_cast<std::uint64_t>(a.bits) != 0; }
inline bool AllTrue(Mask1 a) { return AnyTrue(a); }

inline bool And(bool a, bool b) { return a & b; }
inline bool Or(bool a, bool b) { return a | b; }
inline bool AndNot(bool a, bool b) { return !a & b; }  // (not a) and b, Highway's order
inline bool Xor(bool a, bool b) { return a != b; }
inline bool Not(bool a) { return !a; }
inline bool AnyTrue(bool a) { return a; }
inline bool AllTrue(bool a) { return a; }

// Two doubles in the lanes of a 16-byte vector, for the scalar lane's paired operations below:
// arithmetic on it is lane by lane, each lane rounded as the same operation on doubles.
using V2 = double __attribute__((vector_size(16)));
using M2 = std::int64_t __attribute__((vector_size(16)));

inline V2 Both(double a) { return V2{a, a}; }
inline V2 Select(M2 m, V2 a, V2 b) {
  return reinterpret_cast<V2>((m & reinterpret_cast<M2>(a)) | (~m & reinterpret_cast<M2>(b)));
}

// √a as the instruction alone (sqrtsd): the library call adds an errno test and branch per root.
// Written as the instruction, since the intrinsic first clears the register's upper lane.
inline double Sqrt(double a) {
#if defined(__SSE2__)
  asm("sqrtsd %0, %0" : "+x"(a));
  return a;
#else
  return std::sqrt(a);
#endif
}
inline V2 Sqrt(V2 a) {
#if defined(__SSE2__)
  asm("sqrtpd %0, %0" : "+x"(a));
  return a;
#else
  return V2{std::sqrt(a[0]), std::sqrt(a[1])};
#endif
}

// Min and Max as stated above. Written as minsd/maxsd themselves: GCC turns a pair of such selects
// on one comparison back into a branch.
inline double Min(double a, double b) {
#if defined(__SSE2__)
  asm("minsd %1, %0" : "+x"(a) : "x"(b));
  return a;
#else
  return Select(a < b, a, b);
#endif
}
inline double Max(double a, double b) {
#if defined(__SSE2__)
  asm("maxsd %1, %0" : "+x"(a) : "x"(b));
  return a;
#else
  return Select(a > b, a, b);
#endif
}

// The sign bit cleared in the floating-point register (through the integer registers, the bit
// cast costs two moves).
inline double Abs(double a) {
#if defined(__SSE2__)
  double m = std::bit_cast<double>(~(std::uint64_t{1} << 63));
  asm("andpd %1, %0" : "+x"(m) : "x"(a));
  return m;
#else
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) & ~(std::uint64_t{1} << 63));
#endif
}
inline double Neg(double a) { return -a; }
inline double FlipSign(bool m, double a) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) ^
                               (static_cast<std::uint64_t>(m) << 63));
}
inline bool IsNegative(double a) { return std::bit_cast<std::uint64_t>(a) >> 63; }
inline bool IsNaN(double a) { return a != a; }

inline double Lookup(const double* table, double index) { return table[static_cast<int>(index)]; }

// The mask type of a lane type, as the named compares give it: Mask1 for double.
template <class L>
using MaskOf = decltype(Lt(std::declval<L>(), std::declval<L>()));

// A floor and floor + 1.
template <class L>
struct Floors {
  L f, f1;
};

// std::floor of both lanes and floor + 1, in round-to-nearest. Baseline x86-64 has no rounding
// instruction (the library's floor is a conversion and back behind a branch): |x| below 2^52 is
// rounded by adding and subtracting 2^52, given x's sign back, and lowered by one where that
// rounded up; larger magnitudes, infinities and NaN are kept. floor + 1 is formed from the rounded
// value too, raised by one where it was not lowered: the same sum (integers below 2^53 are exact,
// and −0 + 1, −1 + 1 give the same zero as r + 0), without waiting for the floor.
inline Floors<V2> FloorAndNext(V2 x) {
  const M2 sign = {INT64_MIN, INT64_MIN};
  const V2 big = Both(0x1p52);
  const M2 one = reinterpret_cast<M2>(Both(1));
  const M2 xb = reinterpret_cast<M2>(x);
  const V2 a = reinterpret_cast<V2>(xb & ~sign);
  const V2 r = reinterpret_cast<V2>(reinterpret_cast<M2>((a + big) - big) | (xb & sign));
  const M2 above = r > x, small = a < big;
  return {Select(small, r - reinterpret_cast<V2>(above & one), x),
          Select(small, r + reinterpret_cast<V2>(~above & one), x + 1)};
}

inline Floors<double> FloorAndNext(double x) {
  const Floors<V2> f = FloorAndNext(V2{x, 0});
  return {f.f[0], f.f1[0]};
}
// One floor alone, as the compiler's own inline floor forms it, in the vector registers: |x| below
// 2^52 truncated by a conversion and back, lowered by one where that is above x, and x's sign
// given back (for −0, whose truncation is +0); larger magnitudes, infinities and NaN kept. The
// same value as the pair's above; its branch goes one way for nearly every sample, and the path
// to the result is shorter (the noise's cells wait on their floors: its per-sample fBm 1.03 times
// faster than by the pair).
inline double Floor(double x) {
  if (!(Abs(x) < 0x1p52)) return x;
  double t = static_cast<double>(static_cast<std::int64_t>(x));
  t = t - SelectOrZero(Lt(x, t), 1.0);
#if defined(__SSE2__)
  double sign = -0.0;
  asm("andpd %1, %0" : "+x"(sign) : "x"(x));
  asm("orpd %1, %0" : "+x"(t) : "x"(sign));
  return t;
#else
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(t) |
                               (std::bit_cast<std::uint64_t>(x) & (std::uint64_t{1} << 63)));
#endif
}

// ---- paired operations ----
// Two independent operations of one lane at once: the scalar lane runs them in the two halves of
// a 16-byte register (one sample's pairs of floors and roots, which is where the per-sample path's
// time goes), a vector lane simply twice. The values are those of the single operations.

struct FloorPair {
  double fa, fb, fa1, fb1;  // Floor(a), Floor(b), and each + 1
};
inline FloorPair FloorAndNext2(double a, double b) {
  const Floors<V2> f = FloorAndNext(V2{a, b});
  return {f.f[0], f.f[1], f.f1[0], f.f1[1]};
}

inline void Sqrt2(double& a, double& b) {
  const V2 r = Sqrt(V2{a, b});
  a = r[0];
  b = r[1];
}

}  // namespace qx::lanes
