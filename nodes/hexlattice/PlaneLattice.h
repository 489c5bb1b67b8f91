// The triangular lattice of the plane (spacing 1, a lattice point at the origin) and the steps the
// sphere lattice shares with it: the lattice triangle holding a point, the corners sorted by
// distance, and the weighting of the sorted distances by the curves W1, W2, W3.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "vorn/CurveHolder.h"
#include "vorn/Vec.h"

namespace qx::hex {

// A 2×2 matrix, row by row.
struct Mat2 {
  double m[2][2];
};

// [[a, b], [c, d]] → [[d·e, −(b·e)], [−(c·e), a·e]] with e = 1 / (a·d − b·c). A singular matrix
// is not checked for: the only one inverted is the lattice basis.
Mat2 Invert2x2(const Mat2& a);

// latticeBasis has the basis vectors e1 = (1, 0) and e2 = (1/2, √3/2) as its columns;
// latticeBasisInverse maps a plane point to its lattice coordinates.
struct PlaneBases {
  Mat2 latticeBasis;
  Mat2 latticeBasisInverse;
};
// Formed when the library is loaded and constant afterwards: a constant of the namespace, not a
// function-local static, so that a sample pays no guard test (as the sphere's tables).
extern const PlaneBases kPlaneBases;
inline const PlaneBases& Bases() { return kPlaneBases; }

// A lattice point by its lattice coordinates.
struct LatticePoint {
  double i, j;
};

// c ? a : b made of bit operations, so that the compiler cannot turn it into a branch: the
// kernels' choices (the triangle's half, the order of three distances, the winning face, a
// sample's signs) are unpredictable from one sample to the next, and a branch on them
// mispredicts often. The result is bit for bit one of a, b.
inline double Select(bool c, double a, double b) {
  const std::uint64_t m = -static_cast<std::uint64_t>(c);
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & m) |
                               (std::bit_cast<std::uint64_t>(b) & ~m));
}
inline int Select(bool c, int a, int b) {
  const int m = -static_cast<int>(c);
  return (a & m) | (b & ~m);
}

// Two doubles in the lanes of a 16-byte vector; arithmetic on it is lane by lane, each lane rounded
// as the same operation on doubles is. M2 holds a comparison's lane masks.
using V2 = double __attribute__((vector_size(16)));
using M2 = std::int64_t __attribute__((vector_size(16)));

inline V2 Both(double a) { return V2{a, a}; }

// a where the lane's mask is set, b elsewhere, bit for bit.
inline V2 Select(M2 m, V2 a, V2 b) {
  return reinterpret_cast<V2>((m & reinterpret_cast<M2>(a)) | (~m & reinterpret_cast<M2>(b)));
}

// std::floor of both lanes, bit for bit (negative zero, infinities and not-a-number pass through),
// in round-to-nearest, the mode everything here runs in, and that floor + 1. SSE2 has no rounding
// instruction, and the library's floor there is a conversion to an integer and back behind a
// branch, per lane: here |x| below 2^52 is rounded by adding and subtracting 2^52, given x's sign
// back, and lowered by one where that rounded up; larger magnitudes are integers already and are
// kept. floor + 1 is formed from the rounded value too, raised by one where it was not lowered:
// the same sum (integers below 2^53 are exact, and −0 + 1 and −1 + 1 give the same zero as
// r + 0), without waiting for the floor.
struct Floors {
  V2 f, f1;
};
inline Floors FloorAndNext(V2 x) {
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
inline V2 Floor(V2 x) { return FloorAndNext(x).f; }

// The lattice triangle holding (u, v): A is (fu, fv) for the lower half of the rhombus cell and
// (fu + 1, fv + 1) for the upper half; B = (fu, fv + 1) and C = (fu + 1, fv) in both. A point on
// the short diagonal (fractional parts summing to exactly 1) takes the lower triangle. Both
// coordinates go through the lanes together, and the half is chosen by a lane mask, so that
// nothing leaves the vector registers.
struct LatticeCorners {
  LatticePoint a, b, c;
};
inline LatticeCorners LatticeTriangle(double u, double v) {
  const Floors fl = FloorAndNext(V2{u, v});
  const V2 f = fl.f, f1 = fl.f1;
  const M2 upper = Both(v - f[1]) > Both((f[0] - u) + 1);
  const V2 a = Select(upper, f1, f);
  return {{a[0], a[1]}, {f[0], f1[1]}, {f1[0], f[1]}};
}

// A triangle corner: its position (Vec2d on the plane, Vec3d on the sphere) and its distance from
// the sample.
template <class Pos>
struct Corner {
  Pos pos;
  double dist;
};

// One compare-exchange of the sort below: only a strictly greater distance exchanges, so equal
// distances keep their order and a not-a-number distance moves nothing.
inline bool Exchanges(double da, double db) { return da > db; }

// √a as the instruction alone (sqrtsd), the value the library gives for every input: the library
// call adds a compare and a branch per root for errno, which a distance never needs. Written as the
// instruction itself: the intrinsics would first clear the register's upper lane, two more
// instructions per root that nothing reads.
inline double Sqrt(double a) {
#if defined(__SSE2__)
  asm("sqrtsd %0, %0" : "+x"(a));
  return a;
#else
  return std::sqrt(a);
#endif
}

// √ of both lanes (sqrtpd), each lane the value Sqrt gives.
inline V2 Sqrt(V2 a) {
#if defined(__SSE2__)
  asm("sqrtpd %0, %0" : "+x"(a));
  return a;
#else
  return V2{std::sqrt(a[0]), std::sqrt(a[1])};
#endif
}

// a < b ? a : b and a > b ? a : b, the operand order of minsd and maxsd: b when either is
// not-a-number. Written as the instructions themselves, since GCC turns a pair of such selects on
// one comparison back into a branch, and the intrinsics clear the upper lane first.
inline double MinSd(double a, double b) {
#if defined(__SSE2__)
  asm("minsd %1, %0" : "+x"(a) : "x"(b));
  return a;
#else
  return Select(a < b, a, b);
#endif
}
inline double MaxSd(double a, double b) {
#if defined(__SSE2__)
  asm("maxsd %1, %0" : "+x"(a) : "x"(b));
  return a;
#else
  return Select(a > b, a, b);
#endif
}

// Three compare-exchanges, A–B, B–C, A–B. The exchanges are made by a minimum and a maximum of the
// distances and selects of the corners' indices; the corners are then gathered once.
template <class Pos>
inline void SortByDistance(Corner<Pos> (&slot)[3]) {
  double d0 = slot[0].dist, d1 = slot[1].dist, d2 = slot[2].dist;
  int i0 = 0, i1 = 1, i2 = 2;
  const auto exchange = [](double& da, double& db, int& ia, int& ib) {
    const bool x = Exchanges(da, db);
    const double dlo = MinSd(db, da), dhi = MaxSd(da, db);  // Select(x, db, da), Select(x, da, db)
    const int ilo = Select(x, ib, ia), ihi = Select(x, ia, ib);
    da = dlo;
    db = dhi;
    ia = ilo;
    ib = ihi;
  };
  exchange(d0, d1, i0, i1);
  exchange(d1, d2, i1, i2);
  exchange(d0, d1, i0, i1);
  // Gathered by assignment, which copies double by double (vorn/Vec.h): the corners were just
  // stored that way, and a whole-object copy would read them back in 16-byte pieces, which waits
  // for the stores to retire.
  Corner<Pos> sorted[3];
  sorted[0] = slot[i0];
  sorted[1] = slot[i1];
  sorted[2] = slot[i2];
  slot[0] = sorted[0];
  slot[1] = sorted[1];
  slot[2] = sorted[2];
}

// The same three compare-exchanges on the distances alone, for the scalar outputs, which need no
// positions: the minima and maxima of SortByDistance without the indices. The distances come out
// as SortByDistance leaves them, bit for bit.
inline void SortDistances(double& d0, double& d1, double& d2) {
  const auto exchange = [](double& da, double& db) {
    const double lo = MinSd(db, da);  // Exchanges(da, db) ? db : da
    const double hi = MaxSd(da, db);  // Exchanges(da, db) ? da : db
    da = lo;
    db = hi;
  };
  exchange(d0, d1);
  exchange(d1, d2);
  exchange(d0, d1);
}

// The node's three weight curves: W1 takes the nearest distance, W3 the farthest.
struct WeightCurves {
  const vorn::CurveHolder& w1;
  const vorn::CurveHolder& w2;
  const vorn::CurveHolder& w3;
};

struct Weights {
  double w1, w2, w3;
};
// The curves at the sorted distances, evaluated W1, W2, W3 in this order. Inline, so that a
// single-segment curve costs a few instructions within the kernel.
inline Weights WeighCorners(const WeightCurves& curves, double d1, double d2, double d3) {
  Weights w;
  w.w1 = curves.w1.EvalGrey(d1);
  w.w2 = curves.w2.EvalGrey(d2);
  w.w3 = curves.w3.EvalGrey(d3);
  return w;
}

// The scalar both lattices give for three unsorted distances: the curves at the sorted distances,
// summed (w3 + w2) + w1.
inline double WeighedSum(const WeightCurves& curves, double d0, double d1, double d2) {
  SortDistances(d0, d1, d2);
  const Weights w = WeighCorners(curves, d0, d1, d2);
  return (w.w3 + w.w2) + w.w1;
}

// (w3 + w2) + w1 for the triangle holding (x, y).
double PlaneScalar(const WeightCurves& curves, double x, double y);

// The triangle's corners combined with their weights: the weighted mean when rescaleResult is 1
// (the nearest corner when the weights sum to within 1e-15 of zero), the plain weighted sum for
// any other value.
vorn::Vec2d PlaneVector(const WeightCurves& curves, int rescaleResult, double x, double y);

}  // namespace qx::hex
