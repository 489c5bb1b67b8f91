// vorn/Math.h's correctly rounded functions over arrays: out[i] = f(in[i]) for i < n, bit for bit
// what the framework's scalar function gives for the same arguments, on every x86-64 target
// (baseline, SSSE3, SSE4, AVX2, AVX-512), chosen at run time by the CPU. Each block of lanes runs
// the fast path of kernels/math/Math-inl.h in the vector registers; a lane that needs a special
// value, sin and cos's large reduction (|x| >= 2^22) or MPFR (its rounding test failed) is finished
// by the scalar function.
//
// Any n; no alignment needed. An output may be the same array as an input; otherwise the arrays
// must not overlap. Thread-safe and lock-free, allocation-free but for the scalar functions' rare
// MPFR fallback (vorn/Math.h says when).
#pragma once

#include <cstddef>

namespace qx::kernels::math {

void SinBlock(const double* x, double* sin, std::size_t n);
void CosBlock(const double* x, double* cos, std::size_t n);
void SinCosBlock(const double* x, double* sin, double* cos, std::size_t n);
void Atan2Block(const double* y, const double* x, double* out, std::size_t n);
void LogBlock(const double* x, double* out, std::size_t n);
void PowBlock(const double* x, const double* y, double* out, std::size_t n);

}  // namespace qx::kernels::math
