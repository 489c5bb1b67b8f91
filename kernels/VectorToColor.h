// Vector to color's arithmetic, in one place for the module's node (per sample) and the host's
// batched evaluator (a loop over a block's rows): four components looked up in four gradients and
// mixed by the weights, each divided by their sum ((w + z) + y) + x. Every gradient is looked up,
// also under a zero weight, and nothing is clamped: weights may be negative, and weights summing to
// 0 give not-a-number.
//
// Pure: any thread, no allocation (the gradients' look-ups are const and allocate nothing).
#pragma once

#include "vorn/Gradient.h"
#include "vorn/Vec.h"

namespace qx::kernels {

// The gradients of the node's "X color" to "W color", in that order.
struct VectorToColorGradients {
  const vorn::Gradient *x, *y, *z, *w;
};

inline vorn::Color VectorToColor(const VectorToColorGradients& g, const vorn::Vec4d& in,
                                 const vorn::Vec4d& w) {
  const double k = 1 / (((w.w + w.z) + w.y) + w.x);
  // The look-ups are inline, so that the sum stays in registers across them.
  vorn::Color sum = g.x->ColourAt(in.x) * (w.x * k);
  sum += g.y->ColourAt(in.y) * (w.y * k);
  sum += g.z->ColourAt(in.z) * (w.z * k);
  sum += g.w->ColourAt(in.w) * (w.w * k);
  return sum;
}

}  // namespace qx::kernels
