// The kernels of qxhost's own nodes and the table of every node type's batched evaluation. Each
// kernel is a loop over the block calling the node's own arithmetic (hostnodes/HostKernels.h, the
// functions its Eval calls), over rows laid out as structure of arrays.
#include "eval/KernelTable.h"

#include <algorithm>

#include "hostnodes/HostKernels.h"
#include "hostnodes/HostNodes.h"
#include "hostnodes/Noise.h"
#include "hostnodes/ReliefBlocks.h"
#include "kernels/ModuleBlocks.h"
#include "kernels/hexlattice/Lattice.h"
#include "kernels/math/MathBlocks.h"
#include "vorn/Core.h"
#include "vorn/CurveHolder.h"
#include "vorn/Gradient.h"
#include "vorn/Param.h"

namespace qxhost::batched {

namespace {

namespace hk = hostkernels;

const vorn::Param& P(const vorn::Function& node, int i) { return *node.GetParam(i); }

// ---- componentwise arithmetic ------------------------------------------------------------------

template <class Op>
void RunComponentwise(const Step& s, Workspace& w, int n) {
  for (int c = 0; c < Components(s.to); ++c) {
    double* o = w.Row(s.out + c);
    const double* a = w.Row(s.in[0] + c);
    if constexpr (Op::kArity == 1) {
      for (int i = 0; i < n; ++i) o[i] = Op::Op(a[i]);
    } else if constexpr (Op::kArity == 2) {
      const double* b = w.Row(s.in[1] + c);
      for (int i = 0; i < n; ++i) o[i] = Op::Op(a[i], b[i]);
    } else {
      const double* b = w.Row(s.in[1] + c);
      const double* d = w.Row(s.in[2] + c);
      for (int i = 0; i < n; ++i) o[i] = Op::Op(a[i], b[i], d[i]);
    }
  }
}

// The node's parameters in index order, each read in the asked type, as Componentwise::Compute.
template <class Op>
int BuildComponentwise(Builder& b, const vorn::Function& node, OutputType t, int pos) {
  Step s;
  s.what = "kernel componentwise";
  s.node = &node;
  s.to = t;
  for (int k = 0; k < Op::kArity; ++k) s.in[k] = b.Param(P(node, k), t, pos);
  s.run = &RunComponentwise<Op>;
  return b.Emit(s);
}

// ---- vectors -----------------------------------------------------------------------------------

void RunLength(const Step& s, Workspace& w, int n) {
  const double *x = w.Row(s.in[0]), *y = w.Row(s.in[0] + 1), *z = w.Row(s.in[0] + 2);
  double* o = w.Row(s.out);
  for (int i = 0; i < n; ++i) o[i] = vorn::Vec3d(x[i], y[i], z[i]).Length();
}

void RunNormalize(const Step& s, Workspace& w, int n) {
  for (int i = 0; i < n; ++i) {
    vorn::Vec3d v = Load<vorn::Vec3d>(w, s.in[0], i);
    v.Normalize();
    Store(v, w, s.out, i);
  }
}

template <Step::Run Run>
int BuildVector(Builder& b, const vorn::Function& node, OutputType t, int pos) {
  Step s;
  s.what = "kernel vector";
  s.node = &node;
  s.to = t;
  s.in[0] = b.Param(P(node, 0), OutputType::Vec3, pos);
  s.run = Run;
  return b.Emit(s);
}

// ---- Constant ----------------------------------------------------------------------------------

// The value read with the getter of its kind, converted to the asked type. A connected "Type"
// changes the kind from sample to sample: that node is left to the per-sample path.
int BuildConstant(Builder& b, const vorn::Function& node, OutputType t, int pos) {
  const vorn::Param& kind = P(node, 1);
  if (kind.Source() || t == OutputType::String) return -1;
  OutputType of = OutputType::Double;
  switch (kind.GetInt(vorn::FunContext{})) {
    case hk::kKindVec3d:
      of = OutputType::Vec3;
      break;
    case hk::kKindColor:
      of = OutputType::Color;
      break;
    case hk::kKindVec4d:
      of = OutputType::Vec4;
      break;
    case hk::kKindInt:
      of = OutputType::Int;
      break;
    default:
      break;
  }
  return b.Convert(b.Param(P(node, 0), of, pos), of, t);
}

// ---- Transform position ------------------------------------------------------------------------

// A rotation that is the node's own value (a constant row) has its turns formed once per block:
// the same sines and cosines every sample would form.
void RunMove(const Step& s, Workspace& w, int n) {
  const bool constant = s.constant & 2;
  const hk::Turns once = constant ? hk::TurnsOf(Load<vorn::Vec3d>(w, s.in[1], 0)) : hk::Turns{};
  for (int i = 0; i < n; ++i) {
    const vorn::Vec3d q = hk::Move(w.Row(s.pos)[i], w.Row(s.pos + 1)[i], w.Row(s.pos + 2)[i],
                                   Load<vorn::Vec3d>(w, s.in[0], i),
                                   constant ? once : hk::TurnsOf(Load<vorn::Vec3d>(w, s.in[1], i)),
                                   Load<vorn::Vec3d>(w, s.in[2], i));
    Store(q, w, s.out, i);
  }
}

// The moved positions as rows of their own; the input's steps are built over them, so everything
// the input reads from the position sees the moved one.
int BuildTransform(Builder& b, const vorn::Function& node, OutputType t, int pos) {
  if (t == OutputType::String) return -1;
  Step s;
  s.what = "kernel move";
  s.node = &node;
  s.to = OutputType::Vec3;
  s.pos = pos;
  s.in[0] = b.Param(P(node, hk::kTransformScale), OutputType::Vec3, pos);
  s.in[1] = b.Param(P(node, hk::kTransformRotation), OutputType::Vec3, pos);
  s.in[2] = b.Param(P(node, hk::kTransformTranslation), OutputType::Vec3, pos);
  if (!P(node, hk::kTransformRotation).Source()) s.constant |= 2;
  s.run = &RunMove;
  const int moved = b.Emit(s);
  if (const vorn::Function* input = P(node, hk::kTransformInput).Source())
    return b.Value(*input, t, moved);
  return b.Convert(moved, OutputType::Vec3, t);
}

// ---- Component ---------------------------------------------------------------------------------

// The input's rows in the kind "Of" names; a constant Index (the usual case) is a copy of its row,
// or not-a-number; a connected one is ComponentAt sample by sample. A connected "Of" changes the
// getter from sample to sample: that node is left to the per-sample path.
void RunComponent(const Step& s, Workspace& w, int n) {
  const int count = Components(s.from);
  double* o = w.Row(s.out);
  if (s.constant & 2) {
    const int index = static_cast<int>(w.Row(s.in[1])[0]);
    if (hk::HasComponent(count, index))
      std::copy_n(w.Row(s.in[0] + index), n, o);
    else
      std::fill_n(o, n, hk::kNoComponent);
    return;
  }
  const double* index = w.Row(s.in[1]);
  for (int i = 0; i < n; ++i) {
    double c[4];
    for (int k = 0; k < count; ++k) c[k] = w.Row(s.in[0] + k)[i];
    o[i] = hk::ComponentAt(c, count, static_cast<int>(index[i]));
  }
}

int BuildComponent(Builder& b, const vorn::Function& node, OutputType t, int pos) {
  const vorn::Param& of = P(node, hk::kComponentOf);
  if (of.Source()) return -1;
  Step s;
  s.what = "kernel Component";
  s.node = &node;
  s.to = t;
  switch (of.GetInt(vorn::FunContext{})) {
    case hk::kOfColor:
      s.from = OutputType::Color;
      break;
    case hk::kOfVec4d:
      s.from = OutputType::Vec4;
      break;
    case hk::kOfColorA:
      s.from = OutputType::ColorA;
      break;
    default:
      s.from = OutputType::Vec3;
      break;
  }
  s.in[0] = b.Param(P(node, hk::kComponentInput), s.from, pos);
  s.in[1] = b.Param(P(node, hk::kComponentIndex), OutputType::Int, pos);
  if (!P(node, hk::kComponentIndex).Source()) s.constant |= 2;
  s.run = &RunComponent;
  return b.Emit(s);
}

// ---- Normal map and Hillshade ------------------------------------------------------------------

// The four points a step away from each position as rows (hostnodes/ReliefBlocks.h), over which
// the "Height" input's steps are built four times, as the per-sample node evaluates its height at
// those four points; then the normal or the shade from the four heights' rows. The frame is the
// node's own value (a connected "Frame" leaves the node to the per-sample path). The points step
// writes its four points into the twelve rows from in[3] on.
void RunReliefPoints(const Step& s, Workspace& w, int n) {
  const int frame = P(*s.node, relief::kFrame).GetInt(vorn::FunContext{});
  relief::PointsRows r{
      w.Row(s.pos), w.Row(s.pos + 1), w.Row(s.pos + 2), w.Row(s.in[0]), {}, {}, {}};
  for (int c = 0; c < 3; ++c) {
    r.tangent[c] = w.Row(s.in[1] + c);
    r.bitangent[c] = w.Row(s.in[2] + c);
    for (int k = 0; k < 4; ++k) r.out[k][c] = w.Row(s.in[3] + 3 * k + c);
  }
  relief::PointsBlock(r, frame, n);
}

// The heights' rows of a relief step: in[0] Step, in[1] Strength, list the four heights.
relief::HeightRows HeightsOf(const Step& s, Workspace& w) {
  const int* list = w.Code().List(s.list);
  return {w.Row(s.in[0]),
          w.Row(s.in[1]),
          {w.Row(list[0]), w.Row(list[1]), w.Row(list[2]), w.Row(list[3])}};
}

void RunNormalMap(const Step& s, Workspace& w, int n) {
  double* const out[3] = {w.Row(s.out), w.Row(s.out + 1), w.Row(s.out + 2)};
  relief::NormalBlock(HeightsOf(s, w), s.to == OutputType::Color, out, n);
}

// Hillshade: in[2] Azimuth and in[3] Altitude (bits 4 and 8 of `constant` when they are the
// node's own values, whose sines and cosines are then formed once per block), in[4] Color for the
// colour, in[5] four scratch rows for the sines and cosines.
void RunHillshade(const Step& s, Workspace& w, int n) {
  for (int k = 0; k < 2; ++k) {
    const double* degrees = w.Row(s.in[2 + k]);
    double *sin = w.Row(s.in[5] + 2 * k), *cos = w.Row(s.in[5] + 2 * k + 1);
    if (s.constant & (4u << k)) {
      const SineCosine once = HostSinCos(degrees[0] * hk::kRadiansPerDegree);
      std::fill_n(sin, n, once.sin);
      std::fill_n(cos, n, once.cos);
    } else {
      for (int i = 0; i < n; ++i) sin[i] = degrees[i] * hk::kRadiansPerDegree;
      qx::kernels::math::SinCosBlock(sin, sin, cos, static_cast<std::size_t>(n));
    }
  }
  relief::ShadeRows r{HeightsOf(s, w),
                      w.Row(s.in[5]),
                      w.Row(s.in[5] + 1),
                      w.Row(s.in[5] + 2),
                      w.Row(s.in[5] + 3),
                      {nullptr, nullptr, nullptr},
                      {w.Row(s.out), nullptr, nullptr}};
  if (s.to == OutputType::Color)
    for (int c = 0; c < 3; ++c) {
      r.color[c] = w.Row(s.in[4] + c);
      r.out[c] = w.Row(s.out + c);
    }
  relief::ShadeBlock(r, n);
}

template <bool Shade>
int BuildRelief(Builder& b, const vorn::Function& node, OutputType t, int pos) {
  if (P(node, relief::kFrame).Source()) return -1;
  const int frame = P(node, relief::kFrame).GetInt(vorn::FunContext{});
  Step points;
  points.what = "kernel relief points";
  points.node = &node;
  points.to = OutputType::Double;  // its rows are in[3]'s; `out` is not read
  points.pos = pos;
  points.in[0] = b.Param(P(node, relief::kStep), OutputType::Double, pos);
  // The plane's tangents; the other frames have their own.
  points.in[1] = frame == relief::kPlaneFrame
                     ? b.Param(P(node, relief::kTangent), OutputType::Vec3, pos)
                     : pos;
  points.in[2] = frame == relief::kPlaneFrame
                     ? b.Param(P(node, relief::kBitangent), OutputType::Vec3, pos)
                     : pos;
  points.in[3] = b.NewRows(12);
  points.run = &RunReliefPoints;
  b.Emit(points);
  int heights[4];
  for (int k = 0; k < 4; ++k)
    heights[k] = b.Param(P(node, relief::kHeight), OutputType::Double, points.in[3] + 3 * k);
  Step s;
  s.node = &node;
  s.to = t;
  s.in[0] = points.in[0];
  s.in[1] = b.Param(P(node, relief::kStrength), OutputType::Double, pos);
  s.list = b.List(heights);
  if constexpr (Shade) {
    s.what = "kernel Hillshade";
    for (int k = 0; k < 2; ++k) {
      const vorn::Param& angle = P(node, k == 0 ? relief::kAzimuth : relief::kAltitude);
      s.in[2 + k] = b.Param(angle, OutputType::Double, pos);
      if (!angle.Source()) s.constant |= 4u << k;
    }
    if (t == OutputType::Color) s.in[4] = b.Param(P(node, relief::kColor), OutputType::Color, pos);
    s.in[5] = b.NewRows(4);
    s.run = &RunHillshade;
  } else {
    s.what = "kernel Normal map";
    s.run = &RunNormalMap;
  }
  return b.Emit(s);
}

// ---- noise -------------------------------------------------------------------------------------

// The noise over the rows, a vector lane at a time (Noise.h): the kernels whose scalar
// instantiation the nodes' Eval calls.
template <noise::FractalKind K>
void RunFractal(const Step& s, Workspace& w, int n) {
  const noise::FractalRows r{w.Row(s.in[0]), w.Row(s.in[0] + 1), w.Row(s.in[0] + 2),
                             w.Row(s.in[1]), w.Row(s.in[2]),     w.Row(s.in[3]),
                             w.Row(s.in[4]), w.Row(s.in[5]),     w.Row(s.out)};
  noise::FractalBlock(K, r, n);
}

template <noise::FractalKind K>
int BuildFractal(Builder& b, const vorn::Function& node, OutputType t, int pos) {
  Step s;
  s.what = "kernel fractal";
  s.node = &node;
  s.to = t;
  s.in[0] = b.PositionOf(P(node, hk::kFractalPosition), pos);
  s.in[1] = b.Param(P(node, hk::kFractalFrequency), OutputType::Double, pos);
  s.in[2] = b.Param(P(node, hk::kFractalSeed), OutputType::Int, pos);
  s.in[3] = b.Param(P(node, hk::kFractalOctaves), OutputType::Int, pos);
  s.in[4] = b.Param(P(node, hk::kFractalLacunarity), OutputType::Double, pos);
  s.in[5] = b.Param(P(node, hk::kFractalPersistence), OutputType::Double, pos);
  s.run = &RunFractal<K>;
  return b.Emit(s);
}

void RunCellular(const Step& s, Workspace& w, int n) {
  noise::CellularRows r{w.Row(s.in[0]),
                        w.Row(s.in[0] + 1),
                        w.Row(s.in[0] + 2),
                        w.Row(s.in[1]),
                        w.Row(s.in[2]),
                        nullptr,
                        {w.Row(s.out), nullptr, nullptr}};
  if (s.to == OutputType::Vec3) {
    r.out[1] = w.Row(s.out + 1);
    r.out[2] = w.Row(s.out + 2);
  } else {
    r.measure = w.Row(s.in[3]);
  }
  noise::CellularBlock(r, n);
}

int BuildCellular(Builder& b, const vorn::Function& node, OutputType t, int pos) {
  Step s;
  s.what = "kernel cellular";
  s.node = &node;
  s.to = t;
  s.in[0] = b.PositionOf(P(node, hk::kCellularPosition), pos);
  s.in[1] = b.Param(P(node, hk::kCellularFrequency), OutputType::Double, pos);
  s.in[2] = b.Param(P(node, hk::kCellularSeed), OutputType::Int, pos);
  if (t == OutputType::Double)
    s.in[3] = b.Param(P(node, hk::kCellularMeasure), OutputType::Int, pos);
  s.run = &RunCellular;
  return b.Emit(s);
}

// ---- the module's nodes -----------------------------------------------------------------------

// Vector to color: kernels/VectorToColor-inl.h over the rows, its gradients read from the loaded
// node.
void RunVectorToColor(const Step& s, Workspace& w, int n) {
  const vorn::Function& node = *s.node;
  const vorn::Gradient* const g[4] = {node.GetGradient(0), node.GetGradient(1), node.GetGradient(2),
                                      node.GetGradient(3)};
  const qx::kernels::VectorToColorRows r{
      {w.Row(s.in[0]), w.Row(s.in[0] + 1), w.Row(s.in[0] + 2), w.Row(s.in[0] + 3)},
      {w.Row(s.in[1]), w.Row(s.in[1] + 1), w.Row(s.in[1] + 2), w.Row(s.in[1] + 3)},
      {w.Row(s.out), w.Row(s.out + 1), w.Row(s.out + 2)}};
  qx::kernels::VectorToColorBlock(g, r, n);
}

int BuildVectorToColor(Builder& b, const vorn::Function& node, OutputType t, int pos) {
  if (node.NumGradients() != 4) return -1;
  Step s;
  s.what = "kernel Vector to color";
  s.node = &node;
  s.to = t;
  s.in[0] = b.Param(P(node, 0), OutputType::Vec4, pos);  // In
  s.in[1] = b.Param(P(node, 1), OutputType::Vec4, pos);  // Weights
  s.run = &RunVectorToColor;
  return b.Emit(s);
}

// Hexagonal lattice 3D: the lattice's block kernels (kernels/hexlattice/Lattice.h, whose scalar
// instantiation the node calls), its curves read from the loaded node. Its Subdivision, rescale
// flag and mode are what its Update caches, its own values when unconnected; a connected one
// (read at the origin by Update) leaves the node to the per-sample path.
enum LatticeMode : int { kPlaneMode = 2, kSphereMode = 3 };

void RunLattice(const Step& s, Workspace& w, int n) {
  const vorn::Function& node = *s.node;
  const vorn::FunContext none;
  const qx::kernels::LatticeParams p{node.GetCurve(0), node.GetCurve(1), node.GetCurve(2),
                                     P(node, 1).GetInt(none), P(node, 2).GetInt(none)};
  const bool sphere = P(node, 3).GetInt(none) == kSphereMode;
  const double *x = w.Row(s.in[0]), *y = w.Row(s.in[0] + 1), *z = w.Row(s.in[0] + 2);
  const auto count = static_cast<std::size_t>(n);
  if (s.to == OutputType::Double) {
    if (sphere)
      qx::kernels::SphereBlock(p, x, y, z, w.Row(s.out), count);
    else
      qx::kernels::PlaneBlock(p, x, y, z, w.Row(s.out), count);
  } else if (s.to == OutputType::Vec3 && sphere) {
    qx::kernels::SphereVectorBlock(p, x, y, z, w.Row(s.out), w.Row(s.out + 1), w.Row(s.out + 2),
                                   count);
  } else {  // Vec2 in every mode, Vec3 of the plane (z = 0)
    qx::kernels::PlaneVectorBlock(p, x, y, z, w.Row(s.out), w.Row(s.out + 1), count);
    if (s.to == OutputType::Vec3) std::fill_n(w.Row(s.out + 2), n, 0.0);
  }
}

int BuildLattice(Builder& b, const vorn::Function& node, OutputType t, int pos) {
  if (node.NumCurves() != 3) return -1;
  for (int k = 1; k <= 3; ++k)
    if (P(node, k).Source()) return -1;
  const int mode = P(node, 3).GetInt(vorn::FunContext{});
  // Another mode answers zeros for double and Vec3d: left to the per-sample path.
  if (t != OutputType::Vec2 && mode != kPlaneMode && mode != kSphereMode) return -1;
  Step s;
  s.what = "kernel Hexagonal lattice";
  s.node = &node;
  s.to = t;
  s.in[0] = b.Param(P(node, 0), OutputType::Vec3, pos);  // Position
  s.run = &RunLattice;
  return b.Emit(s);
}

// The node's own rules (nodes/hexlattice/HexLattice.cpp): Vec3d, double and Vec2d its own, int
// from the double, the rest from the Vec3d.
//                                   str    colA   col    quat   vec4   vec3   vec2   dbl    int
constexpr qx::Rules kLatticeRules{qx::V, qx::V, qx::V, qx::V, qx::V, qx::O, qx::O, qx::O, qx::D};

// Cross Product: the framework's CrossProd, which the node calls.
void RunCrossProduct(const Step& s, Workspace& w, int n) {
  for (int i = 0; i < n; ++i)
    Store(vorn::CrossProd(Load<vorn::Vec3d>(w, s.in[0], i), Load<vorn::Vec3d>(w, s.in[1], i)), w,
          s.out, i);
}

int BuildCrossProduct(Builder& b, const vorn::Function& node, OutputType t, int pos) {
  Step s;
  s.what = "kernel Cross Product";
  s.node = &node;
  s.to = t;
  s.in[0] = b.Param(P(node, 0), OutputType::Vec3, pos);
  s.in[1] = b.Param(P(node, 1), OutputType::Vec3, pos);
  s.run = &RunCrossProduct;
  return b.Emit(s);
}

// Compass heading: kernels/Compass-inl.h over the rows. The double is the heading; the vectors and
// colours are built from (east, north) in the step's two scratch rows (in[2], in[3]): Vec2d
// (e, n), Vec3d (e, n, 0), Vec4d (e, n, 0, 0), quaternion (0, 0, 0, e), ColorA (e, e, e, n).
void RunCompass(const Step& s, Workspace& w, int n) {
  const auto v = [&](int k, int c) { return w.Row(s.in[k] + c); };
  qx::kernels::CompassRows r{
      {v(0, 0), v(0, 1), v(0, 2)}, {v(1, 0), v(1, 1), v(1, 2)}, nullptr, nullptr, nullptr, nullptr};
  if (s.to == OutputType::Double) {
    r.heading = w.Row(s.out);
    r.scratch = w.Row(s.in[2]);
    return qx::kernels::CompassBlock(r, n);
  }
  double *east = w.Row(s.in[2]), *north = w.Row(s.in[3]);
  r.east = east;
  r.north = north;
  qx::kernels::CompassBlock(r, n);
  const auto put = [&](int c, const double* from) {
    if (from)
      std::copy_n(from, n, w.Row(s.out + c));
    else
      std::fill_n(w.Row(s.out + c), n, 0.0);
  };
  switch (s.to) {
    case OutputType::Quat:
      put(0, nullptr), put(1, nullptr), put(2, nullptr), put(3, east);
      break;
    case OutputType::ColorA:
      put(0, east), put(1, east), put(2, east), put(3, north);
      break;
    default:  // Vec2, Vec3, Vec4
      put(0, east), put(1, north);
      for (int c = 2; c < Components(s.to); ++c) put(c, nullptr);
      break;
  }
}

int BuildCompass(Builder& b, const vorn::Function& node, OutputType t, int pos) {
  Step s;
  s.what = "kernel Compass heading";
  s.node = &node;
  s.to = t;
  s.in[0] = b.Param(P(node, 0), OutputType::Vec3, pos);  // Position
  s.in[1] = b.Param(P(node, 1), OutputType::Vec3, pos);  // Direction
  s.in[2] = b.NewRows(1);
  s.in[3] = b.NewRows(1);
  s.run = &RunCompass;
  return b.Emit(s);
}

// Curve3: kernels/Curve3-inl.h over the rows, the curve read from the loaded node.
void RunCurve3(const Step& s, Workspace& w, int n) {
  const qx::kernels::Curve3Rows r{w.Row(s.in[0]), w.Row(s.in[0] + 1), w.Row(s.in[0] + 2),
                                  w.Row(s.out),   w.Row(s.out + 1),   w.Row(s.out + 2)};
  qx::kernels::Curve3Block(*s.node->GetCurve(0), r, n);
}

int BuildCurve3(Builder& b, const vorn::Function& node, OutputType t, int pos) {
  if (node.NumCurves() != 1 || node.GetCurve(0)->Channels() != 3) return -1;
  Step s;
  s.what = "kernel Curve3";
  s.node = &node;
  s.to = t;
  s.in[0] = b.Param(P(node, 0), OutputType::Color, pos);  // In
  s.run = &RunCurve3;
  return b.Emit(s);
}

// Scale vertical feature size: kernels/FeatureSizeScale-inl.h over the rows, about the planet
// radius of the moment (the scene's, set before evaluating), as the node's Eval reads it.
void RunFeatureSizeScale(const Step& s, Workspace& w, int n) {
  const qx::kernels::FeatureSizeScaleRows r{w.Row(s.in[0]),  w.Row(s.in[0] + 1), w.Row(s.in[0] + 2),
                                            w.Row(s.in[1]),  w.Row(s.out),       w.Row(s.out + 1),
                                            w.Row(s.out + 2)};
  qx::kernels::FeatureSizeScaleBlock(r, globalCore->PlanetRadius(), n);
}

int BuildFeatureSizeScale(Builder& b, const vorn::Function& node, OutputType t, int pos) {
  Step s;
  s.what = "kernel Scale vertical feature size";
  s.node = &node;
  s.to = t;
  s.in[0] = b.Param(P(node, 0), OutputType::Vec3, pos);    // Point
  s.in[1] = b.Param(P(node, 1), OutputType::Double, pos);  // VFSscale
  s.run = &RunFeatureSizeScale;
  return b.Emit(s);
}

// Twister: kernels/Twister-inl.h over the rows, its curves (Axial, Radial) read from the loaded
// node; the step's scratch rows from in[5] on.
void RunTwister(const Step& s, Workspace& w, int n) {
  qx::kernels::TwisterRows r{};
  for (int c = 0; c < 3; ++c) {
    r.point[c] = w.Row(s.in[0] + c);
    r.start[c] = w.Row(s.in[1] + c);
    r.end[c] = w.Row(s.in[2] + c);
    r.out[c] = w.Row(s.out + c);
  }
  const int* list = w.Code().List(s.list);
  r.innerRadius = w.Row(list[0]);
  r.outerRadius = w.Row(list[1]);
  r.axialScale = w.Row(list[2]);
  r.radialScale = w.Row(list[3]);
  for (int k = 0; k < qx::kernels::kTwisterScratch; ++k) r.scratch[k] = w.Row(s.in[5] + k);
  qx::kernels::TwisterBlock(*s.node->GetCurve(0), *s.node->GetCurve(1), r, n);
}

int BuildTwister(Builder& b, const vorn::Function& node, OutputType t, int pos) {
  if (node.NumCurves() != 2) return -1;
  Step s;
  s.what = "kernel Twister";
  s.node = &node;
  s.to = t;
  s.in[0] = b.Param(P(node, 0), OutputType::Vec3, pos);               // Input point
  s.in[1] = b.Param(P(node, 1), OutputType::Vec3, pos);               // Axis start
  s.in[2] = b.Param(P(node, 2), OutputType::Vec3, pos);               // Axis end
  const int rows[] = {b.Param(P(node, 3), OutputType::Double, pos),   // Inner radius
                      b.Param(P(node, 4), OutputType::Double, pos),   // Outer radius
                      b.Param(P(node, 5), OutputType::Double, pos),   // Axial twist scale
                      b.Param(P(node, 6), OutputType::Double, pos)};  // Radial twist scale
  s.list = b.List(rows);
  s.in[5] = b.NewRows(qx::kernels::kTwisterScratch);
  s.run = &RunTwister;
  return b.Emit(s);
}

// W Distortion has no arithmetic of its own: the Position's leading components, read through the
// getter one dimension below the asked type, then Distortion in the last place (in[k] the row of
// component k); int is Distortion truncated, the conversion table's TruncToInt.
void RunGather(const Step& s, Workspace& w, int n) {
  for (int c = 0; c < Components(s.to); ++c) std::copy_n(w.Row(s.in[c]), n, w.Row(s.out + c));
}

int BuildWDistortion(Builder& b, const vorn::Function& node, OutputType t, int pos) {
  if (t == OutputType::Int)
    return b.Convert(b.Value(node, OutputType::Double, pos), OutputType::Double, OutputType::Int);
  OutputType below = OutputType::Double;  // the Position's getter
  switch (t) {
    case OutputType::Vec3:
    case OutputType::Color:
      below = OutputType::Vec2;
      break;
    case OutputType::Vec4:
    case OutputType::Quat:
      below = OutputType::Vec3;
      break;
    case OutputType::ColorA:
      below = OutputType::Color;
      break;
    case OutputType::String:
      return -1;
    default:
      break;
  }
  Step s;
  s.what = "kernel W Distortion";
  s.node = &node;
  s.to = t;
  const int lead = Components(t) - 1;
  if (lead > 0) {
    const int p = b.Param(P(node, 0), below, pos);  // Position
    for (int k = 0; k < lead; ++k) s.in[static_cast<std::size_t>(k)] = p + k;
  }
  s.in[static_cast<std::size_t>(lead)] = b.Param(P(node, 1), OutputType::Double, pos);
  s.run = &RunGather;
  return b.Emit(s);
}

// Multi Blend: kernels/MultiBlend-inl.h over the rows. Each type blends the values its own getter
// reads from the pairs' Color parameters; int is the double truncated, the quaternion the colour
// with 0 last (the conversion table's rows for both). The list: Smoothness, Linear, the eight
// weights, the eight values.
constexpr int kBlendPairs = 8;

void RunMultiBlend(const Step& s, Workspace& w, int n) {
  const int* list = w.Code().List(s.list);
  qx::kernels::MultiBlendRows r{};
  r.smoothness = w.Row(list[0]);
  r.linear = w.Row(list[1]);
  const int c = Components(s.to);
  for (int k = 0; k < kBlendPairs; ++k) {
    r.weight[k] = w.Row(list[2 + k]);
    for (int j = 0; j < c; ++j) r.value[k][j] = w.Row(list[2 + kBlendPairs + k] + j);
  }
  for (int j = 0; j < c; ++j) r.out[j] = w.Row(s.out + j);
  qx::kernels::MultiBlendBlock(r, c, n);
}

int BuildMultiBlend(Builder& b, const vorn::Function& node, OutputType t, int pos) {
  if (t == OutputType::String || node.NumParams() != 2 + 2 * kBlendPairs) return -1;
  if (t == OutputType::Int)
    return b.Convert(b.Value(node, OutputType::Double, pos), OutputType::Double, OutputType::Int);
  if (t == OutputType::Quat)
    return b.Convert(b.Value(node, OutputType::Color, pos), OutputType::Color, OutputType::Quat);
  int rows[2 + 2 * kBlendPairs];
  rows[0] = b.Param(P(node, 0), OutputType::Double, pos);  // Smoothness
  rows[1] = b.Param(P(node, 1), OutputType::Int, pos);     // Linear
  for (int k = 0; k < kBlendPairs; ++k) {
    rows[2 + k] = b.Param(P(node, 2 + 2 * k), OutputType::Double, pos);  // Weight
    rows[2 + kBlendPairs + k] = b.Param(P(node, 3 + 2 * k), t, pos);     // Color
  }
  Step s;
  s.what = "kernel Multi Blend";
  s.node = &node;
  s.to = t;
  s.list = b.List(rows);
  s.run = &RunMultiBlend;
  return b.Emit(s);
}

// Global UVpos: kernels/GlobalUV-inl.h over the positions (it has no parameters); u alone for the
// double, (u, v) and (u, v, radius) for the vectors, the last row of the step its scratch.
void RunGlobalUV(const Step& s, Workspace& w, int n) {
  const int c = Components(s.to);
  const qx::kernels::GlobalUVRows r{w.Row(s.pos),
                                    w.Row(s.pos + 1),
                                    w.Row(s.pos + 2),
                                    w.Row(s.out),
                                    c > 1 ? w.Row(s.out + 1) : nullptr,
                                    c > 2 ? w.Row(s.out + 2) : nullptr,
                                    w.Row(s.in[0])};
  qx::kernels::GlobalUVBlock(r, n);
}

int BuildGlobalUV(Builder& b, const vorn::Function& node, OutputType t, int pos) {
  Step s;
  s.what = "kernel Global UVpos";
  s.node = &node;
  s.to = t;
  s.pos = pos;
  s.in[0] = b.NewRows(1);
  s.run = &RunGlobalUV;
  return b.Emit(s);
}

// Leapfrog fractal: kernels/LeapFrog-inl.h over the rows, each vector of lanes running until all
// its lanes have escaped or ended.
void RunLeapFrog(const Step& s, Workspace& w, int n) {
  const auto v = [&](int k, int c) { return w.Row(s.in[k] + c); };
  const qx::kernels::LeapFrogRows r{{v(0, 0), v(0, 1), v(0, 2)},
                                    {v(1, 0), v(1, 1), v(1, 2)},
                                    {v(2, 0), v(2, 1), v(2, 2)},
                                    w.Row(s.in[3]),
                                    w.Row(s.in[4]),
                                    w.Row(s.out)};
  qx::kernels::LeapFrogBlock(r, n);
}

int BuildLeapFrog(Builder& b, const vorn::Function& node, OutputType t, int pos) {
  Step s;
  s.what = "kernel Leapfrog fractal";
  s.node = &node;
  s.to = t;
  for (int k = 0; k < 3; ++k) s.in[k] = b.Param(P(node, k), OutputType::Vec3, pos);  // A, B, C
  s.in[3] = b.Param(P(node, 3), OutputType::Double, pos);                            // Radius
  s.in[4] = b.Param(P(node, 4), OutputType::Int, pos);                               // Iterations
  s.run = &RunLeapFrog;
  return b.Emit(s);
}

// The rules of module nodes that compute several types themselves, as their classes state them.
//                                         str colA col quat vec4 vec3 vec2 dbl int
constexpr qx::Rules kWDistortionRules{qx::V, qx::O, qx::O, qx::O, qx::O,
                                      qx::O, qx::O, qx::O, qx::O};
constexpr qx::Rules kGlobalUVRules{qx::V, qx::V, qx::V, qx::V, qx::V, qx::O, qx::O, qx::O, qx::D};
constexpr qx::Rules kCompassRules{qx::D, qx::O, qx::D, qx::O, qx::O, qx::O, qx::O, qx::O, qx::D};
constexpr qx::Rules kMultiBlendRules{qx::O, qx::O, qx::O, qx::O, qx::O, qx::O, qx::O, qx::O, qx::O};

std::uint32_t Host(HostIndex i) { return kHostNodes[i].typeId; }

}  // namespace

std::span<const KernelRow> KernelRows() {
  static const KernelRow rows[] = {
      {Host(kConstant), 1, "Constant", kAllOwnRules, &BuildConstant, nullptr},
      {Host(kAdd), 1, "Add", hk::kComponentwiseRules, &BuildComponentwise<hk::AddOp>, nullptr},
      {Host(kSubtract), 1, "Subtract", hk::kComponentwiseRules, &BuildComponentwise<hk::SubtractOp>,
       nullptr},
      {Host(kMultiply), 1, "Multiply", hk::kComponentwiseRules, &BuildComponentwise<hk::MultiplyOp>,
       nullptr},
      {Host(kDivide), 1, "Divide", hk::kComponentwiseRules, &BuildComponentwise<hk::DivideOp>,
       nullptr},
      {Host(kMin), 1, "Min", hk::kComponentwiseRules, &BuildComponentwise<hk::MinOp>, nullptr},
      {Host(kMax), 1, "Max", hk::kComponentwiseRules, &BuildComponentwise<hk::MaxOp>, nullptr},
      {Host(kAbs), 1, "Abs", hk::kComponentwiseRules, &BuildComponentwise<hk::AbsOp>, nullptr},
      {Host(kClamp), 1, "Clamp", hk::kComponentwiseRules, &BuildComponentwise<hk::ClampOp>,
       nullptr},
      {Host(kMix), 1, "Mix", hk::kComponentwiseRules, &BuildComponentwise<hk::MixOp>, nullptr},
      {Host(kPower), 1, "Power", hk::kComponentwiseRules, &BuildComponentwise<hk::PowerOp>,
       nullptr},
      {Host(kTransformPosition), 1, "Transform position", kAllOwnRules, &BuildTransform, nullptr},
      {Host(kNormalize), 1, "Normalize", qx::kVec3dRules, &BuildVector<&RunNormalize>, nullptr},
      {Host(kLength), 1, "Length", qx::kDoubleRules, &BuildVector<&RunLength>, nullptr},
      {Host(kFractalNoise), 1, "Fractal noise", qx::kDoubleRules,
       &BuildFractal<noise::FractalKind::kFbm>, nullptr, true},
      {Host(kRidgedNoise), 1, "Ridged multifractal", qx::kDoubleRules,
       &BuildFractal<noise::FractalKind::kRidged>, nullptr, true},
      {Host(kBillowNoise), 1, "Billow noise", qx::kDoubleRules,
       &BuildFractal<noise::FractalKind::kBillow>, nullptr, true},
      {Host(kCellularNoise), 1, "Cellular noise", hk::kCellularRules, &BuildCellular, nullptr,
       true},
      {Host(kComponent), 1, "Component", qx::kDoubleRules, &BuildComponent, nullptr},
      {Host(kNormalMap), 1, "Normal map", relief::kNormalRules, &BuildRelief<false>, nullptr, true},
      {Host(kHillshade), 1, "Hillshade", relief::kShadeRules, &BuildRelief<true>, nullptr, true},
      {0x92512342, 1, "Hexagonal lattice 3D (1)", kLatticeRules, &BuildLattice, nullptr, true},
      {0x92512343, 1, "Vector to color", qx::kColorRules, &BuildVectorToColor, nullptr, true},
      {0x92512344, 1, "Curve3", qx::kColorRules, &BuildCurve3, nullptr, true},
      {0x92512345, 1, "W Distortion", kWDistortionRules, &BuildWDistortion, nullptr},
      {0x92512346, 1, "Leapfrog fractal", qx::kDoubleRules, &BuildLeapFrog, nullptr, true},
      {0x92512348, 1, "Compass heading", kCompassRules, &BuildCompass, nullptr, true},
      {0x92512349, 1, "Global UVpos", kGlobalUVRules, &BuildGlobalUV, nullptr, true},
      {0x92512350, 2, "Multi Blend", kMultiBlendRules, &BuildMultiBlend, nullptr, true},
      {0x92512352, 1, "Scale vertical feature size", qx::kVec3dRules, &BuildFeatureSizeScale,
       nullptr, true},
      {0x92512353, 1, "Twister", qx::kVec3dRules, &BuildTwister, nullptr, true},
      {0x92512354, 1, "Cross Product", qx::kVec3dRules, &BuildCrossProduct, nullptr},
  };
  return rows;
}

const KernelRow* FindKernel(std::uint32_t typeId, int version) {
  for (const KernelRow& r : KernelRows())
    if (r.typeId == typeId && r.version == version) return &r;
  return nullptr;
}

}  // namespace qxhost::batched
