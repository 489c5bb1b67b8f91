/*
 * Holds what functions have in common: the arrays of parameters, curves and gradients, their
 * stored form, cloning, and default evaluation. Save and Load walk the three arrays in the same
 * order, so a change to one needs the matching change in the other. The stream carries values but
 * not structure: Load fills an object whose arrays already exist and refuses counts that differ
 * from them. The SIMDEval overloads all go through one loop that calls the matching Eval for each
 * sample.
 */
#include "vorn/Function.h"

#include "vorn/CurveHolder.h"
#include "vorn/EvalCache.h"
#include "vorn/Gradient.h"
#include "vorn/Param.h"
#include "vorn/Stream.h"

namespace vorn {

Plugged::~Plugged() = default;

ParamObj::ParamObj() = default;
ParamObj::~ParamObj() = default;

// Makes n null slots. Save, Load and Clone dereference each slot without a test, so all must be
// filled before any of these runs.
void ParamObj::AllocParams(int n) {
  params = std::make_unique<std::unique_ptr<Param>[]>(n);
  numParams = n;
}

Function::Function() = default;
Function::~Function() = default;

void Function::AllocCurves(int n) {
  curves = std::make_unique<std::unique_ptr<CurveHolder>[]>(n);
  numCurves = n;
}

void Function::AllocGradients(int n) {
  gradients = std::make_unique<std::unique_ptr<Gradient>[]>(n);
  numGradients = n;
}

// Stored form: type, layout version, parameter count and values, then for each curve its channel
// count and each channel's points, then for each gradient its stops.
void Function::Save(VornOutputStream& out) const {
  // Load compares this with its own ObjectType before anything else, so a stream of another type
  // is refused before any parameter changes.
  out.Write(ObjectType());
  out.Write(static_cast<std::int32_t>(ParamVersion()));
  out.Write(static_cast<std::int32_t>(numParams));
  for (int i = 0; i < numParams; ++i) params[i]->Save(out);
  SaveCurvesAndGradients(out);
}

void Function::SaveCurvesAndGradients(VornOutputStream& out) const {
  out.Write(static_cast<std::int32_t>(numCurves));
  for (int c = 0; c < numCurves; ++c) {
    const CurveHolder& curve = *curves[c];
    out.Write(static_cast<std::int32_t>(curve.Channels()));
    for (int ch = 0; ch < curve.Channels(); ++ch) {
      const auto& pts = curve.Points(ch);
      out.Write(static_cast<std::int32_t>(pts.size()));
      for (const CurvePoint& p : pts) {
        out.Write(p.x);
        out.Write(p.y);
      }
    }
  }
  out.Write(static_cast<std::int32_t>(numGradients));
  for (int g = 0; g < numGradients; ++g) {
    const auto& stops = gradients[g]->Stops();
    out.Write(static_cast<std::int32_t>(stops.size()));
    for (const GradientStop& s : stops) {
      out.Write(s.t);
      // The three channels go out as one Color, and Load reads them back the same way before
      // splitting them.
      out.Write(Color{s.red, s.green, s.blue});
    }
  }
}

namespace {

// Counts are read before what they count is allocated; a count larger than what is left of the
// stream (every element takes at least one byte) fails before anything is reserved.
bool ReadCount(VornInputStream& in, std::int32_t& n) {
  // Remaining is taken after the count itself is consumed: a count of 10 with 9 bytes left fails,
  // while 0 passes even at the end of the stream.
  if (!in.Read(n)) return false;
  return n >= 0 && static_cast<std::size_t>(n) <= in.Remaining();
}

}  // namespace

// Values are applied as they are read. When a later part fails, the parameters, curves and
// gradients already loaded keep their new values, so after false the object may be partly changed.
bool Function::Load(VornInputStream& in) {
  std::uint32_t type = 0;
  std::int32_t version = 0, count = 0;
  if (!in.Read(type) || type != ObjectType()) return false;
  if (!in.Read(version) || !ReadCount(in, count)) return false;
  if (version == ParamVersion()) {
    // Within one layout version the count must match exactly, which also keeps the loop below
    // inside the array.
    if (count != numParams) return false;
    for (int i = 0; i < numParams; ++i)
      if (!params[i]->Load(in)) return false;
  } else if (!LoadOldVersionParams(version, in)) {
    // The stored count has already been read here and is not passed on, so an old layout's reader
    // starts at the first parameter value and must know how many follow.
    return false;
  }
  if (!in.Ok()) return false;

  std::int32_t n = 0;
  if (!ReadCount(in, n) || n != numCurves) return false;
  for (int c = 0; c < numCurves; ++c) {
    CurveHolder& curve = *curves[c];
    std::int32_t channels = 0;
    // No ReadCount is needed, as nothing is allocated from this number and it must equal the
    // curve's own channel count.
    if (!in.Read(channels) || channels != curve.Channels()) return false;
    for (int ch = 0; ch < channels; ++ch) {
      std::int32_t np = 0;
      if (!ReadCount(in, np)) return false;
      std::vector<CurvePoint> pts(static_cast<std::size_t>(np));
      for (CurvePoint& p : pts)
        if (!in.Read(p.x) || !in.Read(p.y)) return false;
      // SetPoints has the last word on the data: an empty list, a non-finite coordinate or x
      // values that do not strictly increase make the load fail and leave this channel as it was.
      if (!curve.SetPoints(ch, std::move(pts))) return false;
    }
  }
  if (!ReadCount(in, n) || n != numGradients) return false;
  for (int g = 0; g < numGradients; ++g) {
    std::int32_t ns = 0;
    if (!ReadCount(in, ns)) return false;
    std::vector<GradientStop> stops(static_cast<std::size_t>(ns));
    for (GradientStop& s : stops) {
      Color c;
      if (!in.Read(s.t) || !in.Read(c)) return false;
      s.red = c.red;
      s.green = c.green;
      s.blue = c.blue;
    }
    // SetStops likewise refuses an empty list, non-finite numbers and positions that do not
    // strictly increase, and rebuilds the gradient's lookup tables when it accepts.
    if (!gradients[g]->SetStops(std::move(stops))) return false;
  }
  return in.Ok();
}

// Copies parameters, curves and gradients into a new object of the same type. Sources are not
// cloned: CopyFrom connects each copied parameter to the source the original has. The flags and
// depth change nothing here. The caller owns the result, which is null on failure.
Function* Function::Clone(int flags, int depth) const {
  (void)flags;
  (void)depth;
  // Held by a unique_ptr so that the early returns below free the half-made copy. The count checks
  // keep the loops from indexing past the copy's arrays.
  std::unique_ptr<Function> copy(NewOfSameType());
  if (!copy || copy->numParams != numParams || copy->numCurves != numCurves ||
      copy->numGradients != numGradients)
    return nullptr;
  copy->name = name;
  for (int i = 0; i < numParams; ++i)
    if (!copy->params[i]->CopyFrom(*params[i])) return nullptr;
  for (int c = 0; c < numCurves; ++c) *copy->curves[c] = *curves[c];
  for (int g = 0; g < numGradients; ++g) *copy->gradients[g] = *gradients[g];
  copy->usageFlags = usageFlags;
  return copy.release();
}

void Function::Update(int flags, FunContext* ctx) {
  (void)flags;
  (void)ctx;
}

// The base versions ignore the context and overwrite out with an empty string, 0 or a
// value-initialized object, so the caller never sees its old contents.
void Function::Eval(std::string& out, const FunContext&) const { out.clear(); }
void Function::Eval(ColorA& out, const FunContext&) const { out = {}; }
void Function::Eval(Color& out, const FunContext&) const { out = {}; }
void Function::Eval(Quaternion& out, const FunContext&) const { out = {}; }
void Function::Eval(Vec4d& out, const FunContext&) const { out = {}; }
void Function::Eval(Vec3d& out, const FunContext&) const { out = {}; }
void Function::Eval(Vec2d& out, const FunContext&) const { out = {}; }
void Function::Eval(double& out, const FunContext&) const { out = 0; }
void Function::Eval(int& out, const FunContext&) const { out = 0; }

namespace {

// Evaluates n samples one after another, reading ctx[i] and writing out[i], so both arrays need at
// least n elements; nothing is touched when n is 0.
template <class T>
void EvalEach(const Function& f, T* out, const FunContext* ctx, int n) {
  for (int i = 0; i < n; ++i) {
    // Moves the cache on before each Eval, the first included, since neighbouring contexts may
    // point to the same cache. The cache is optional.
    if (ctx[i].cache) ctx[i].cache->NextSample();
    f.Eval(out[i], ctx[i]);
  }
}

}  // namespace

void Function::SIMDEval(std::string* o, const FunContext* c, int n) const {
  EvalEach(*this, o, c, n);
}
void Function::SIMDEval(ColorA* o, const FunContext* c, int n) const { EvalEach(*this, o, c, n); }
void Function::SIMDEval(Color* o, const FunContext* c, int n) const { EvalEach(*this, o, c, n); }
void Function::SIMDEval(Quaternion* o, const FunContext* c, int n) const {
  EvalEach(*this, o, c, n);
}
void Function::SIMDEval(Vec4d* o, const FunContext* c, int n) const { EvalEach(*this, o, c, n); }
void Function::SIMDEval(Vec3d* o, const FunContext* c, int n) const { EvalEach(*this, o, c, n); }
void Function::SIMDEval(Vec2d* o, const FunContext* c, int n) const { EvalEach(*this, o, c, n); }
void Function::SIMDEval(double* o, const FunContext* c, int n) const { EvalEach(*this, o, c, n); }
void Function::SIMDEval(int* o, const FunContext* c, int n) const { EvalEach(*this, o, c, n); }

}  // namespace vorn
