// The constant tables of the correctly rounded math (written at build time by
// framework's qx_make_math_tables, each entry MPFR's value rounded to nearest), for the scalar
// functions and the block functions alike.
#pragma once

#include <cstdint>

namespace qx::kernels::math::tables {

// An unevaluated sum hi + lo, |lo| at most half an ulp of hi.
struct DD {
  double hi, lo;
};

#include "MathTables.inc"

}  // namespace qx::kernels::math::tables
