// "Normal map" and "Hillshade" over rows of samples for the batched evaluator: their parameter
// layout and rules, and the block functions of ReliefKernels-inl.h (the arithmetic the nodes'
// Eval calls as its scalar instantiation), compiled for every Highway target and chosen at run
// time by the CPU (or the one a test forces). The batched evaluator makes the four points a step
// away as rows (PointsBlock), builds the "Height" input's steps over each, then forms the normal
// or the shade from the four heights' rows (NormalBlock, ShadeBlock).
//
// Rows hold n samples rounded up to a multiple of 8 (the widest vector's doubles); outputs are
// written that far. Any thread; no allocation; pure functions of their rows.
#pragma once

#include "scaffold/BasicNode.h"

namespace qxhost::relief {

enum Frame : int { kSphereFrame = 0, kPlaneFrame = 1, kCubeFrame = 2 };
// The normal map's parameters, then the light's and the colour Hillshade shades.
enum Param : int {
  kHeight,
  kFrame,
  kStep,
  kStrength,
  kTangent,
  kBitangent,
  kAzimuth,
  kAltitude,
  kColor
};

// Normal map: the Vec3d and the colour its own, the rest from the colour; Hillshade: the double
// and the colour, the rest from the double but ColorA (from the colour).
//                                           str colA col quat vec4 vec3 vec2 dbl int
inline constexpr qx::Rules kNormalRules{qx::C, qx::C, qx::O, qx::C, qx::C,
                                        qx::O, qx::C, qx::C, qx::C};
inline constexpr qx::Rules kShadeRules{qx::D, qx::C, qx::O, qx::D, qx::D,
                                       qx::D, qx::D, qx::O, qx::D};

// The four points a step away from each position in the frame (any Frame value; others are the
// sphere's): out[k] the k-th of (h, 0), (−h, 0), (0, h), (0, −h). The tangent rows are read for
// the plane frame only (null otherwise).
struct PointsRows {
  const double *x, *y, *z, *step;
  const double* tangent[3];
  const double* bitangent[3];
  double* out[4][3];
};
void PointsBlock(const PointsRows& rows, int frame, int n);

// The heights at the four points (in PointsRows' order) and the sample's Step and Strength.
struct HeightRows {
  const double *step, *strength;
  const double* height[4];
};
// The unit normal (color false) or the normal map's colour (color true) into out.
void NormalBlock(const HeightRows& rows, bool color, double* const out[3], int n);
// The shade from the azimuth's and the altitude's sines and cosines; with color (not null) the
// colour times the shade into out[0..2], else the shade into out[0].
struct ShadeRows {
  HeightRows heights;
  const double *azSin, *azCos, *altSin, *altCos;
  const double* color[3];
  double* out[3];
};
void ShadeBlock(const ShadeRows& rows, int n);

}  // namespace qxhost::relief
