// The module's nodes over blocks of samples: each function runs its node's kernel (one -inl.h per
// node in kernels/, whose scalar instantiation the node's Eval calls) over structure-of-arrays
// rows, a vector lane of the CPU's best Highway target at a time (chosen at the first call).
// The values are the per-sample node's bit for bit; a not-a-number stays one, its sign and payload
// not promised.
//
// Thread and ownership contract: any number of threads at once; nothing allocated. The rows are
// the caller's: inputs read and outputs written for samples 0 to n - 1, each row readable and
// writable up to n rounded up to a multiple of the widest vector (16 doubles; the batched
// evaluator's rows are kBlock long), an output row never one of the inputs.
#pragma once

namespace vorn {
class CurveHolder;
class Gradient;
}  // namespace vorn

namespace qx::kernels {

// Curve3: the colour (r, g, b) through the curve's three channels.
struct Curve3Rows {
  const double *r, *g, *b;
  double *outR, *outG, *outB;
};
void Curve3Block(const vorn::CurveHolder& curve, const Curve3Rows& rows, int n);

// Vector to color: the components (x, y, z, w) looked up in the gradients (the node's "X color" to
// "W color") and mixed by the weights.
struct VectorToColorRows {
  const double* in[4];
  const double* weight[4];
  double* out[3];
};
void VectorToColorBlock(const vorn::Gradient* const (&gradients)[4], const VectorToColorRows& r,
                        int n);

// Scale vertical feature size: the point (x, y, z) at the scale s, about a planet of the radius.
struct FeatureSizeScaleRows {
  const double *x, *y, *z, *scale;
  double *ox, *oy, *oz;
};
void FeatureSizeScaleBlock(const FeatureSizeScaleRows& r, double radius, int n);

// Multi Blend over rows of `components` (1 to 4) per value: Smoothness, Linear (an int as its
// double), the eight weights and the eight pairs' values (value[k][c] pair k's component c), as
// the getters of the asked type read them.
struct MultiBlendRows {
  const double *smoothness, *linear;
  const double* weight[8];
  const double* value[8][4];
  double* out[4];
};
void MultiBlendBlock(const MultiBlendRows& r, int components, int n);

// Leapfrog fractal: the directions A, B, C (x, y, z rows each), Radius and Iterations (an int as
// its double).
struct LeapFrogRows {
  const double* a[3];
  const double* b[3];
  const double* c[3];
  const double *radius, *iterations;
  double* out;
};
void LeapFrogBlock(const LeapFrogRows& r, int n);

// Global UVpos of the positions (x, y, z): u always, v and the radius where their rows are given
// (else null); `scratch` is a row of the caller's that the call may overwrite.
struct GlobalUVRows {
  const double *x, *y, *z;
  double *u, *v, *radius, *scratch;
};
void GlobalUVBlock(const GlobalUVRows& r, int n);

// Compass heading of the positions p and directions d: the heading into `heading` where it is
// given (`scratch` then a row the call may overwrite), else east and north into their rows.
struct CompassRows {
  const double* p[3];
  const double* d[3];
  double *heading, *scratch, *east, *north;
};
void CompassBlock(const CompassRows& r, int n);

// Twister: the points, axis starts and ends (x, y, z rows each), the radii and the scales, about
// its axial and radial curves; `scratch` is kTwisterScratch rows of the caller's that the call may
// overwrite.
inline constexpr int kTwisterScratch = 11;
struct TwisterRows {
  const double* point[3];
  const double* start[3];
  const double* end[3];
  const double *innerRadius, *outerRadius, *axialScale, *radialScale;
  double* scratch[kTwisterScratch];
  double* out[3];
};
void TwisterBlock(const vorn::CurveHolder& axial, const vorn::CurveHolder& radial,
                  const TwisterRows& r, int n);

}  // namespace qx::kernels
