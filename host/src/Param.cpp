/*
 * Gives a typed parameter its reads, storage and copying. The getters all go through Fetch, so a
 * connected source takes precedence over the stored value whatever type the caller wants. TypeOf
 * ties each value type to the tag that CopyFrom checks before it casts.
 */
#include "vorn/Param.h"

#include "vorn/Convert.h"
#include "vorn/Extremes.h"
#include "vorn/Function.h"
#include "vorn/Stream.h"

namespace vorn {

Param::~Param() = default;

namespace {

template <class T>
constexpr ParamType TypeOf();
template <>
constexpr ParamType TypeOf<int>() {
  return ParamType::Int;
}
template <>
constexpr ParamType TypeOf<double>() {
  return ParamType::Double;
}
template <>
constexpr ParamType TypeOf<Vec3d>() {
  return ParamType::Vec3d;
}
template <>
constexpr ParamType TypeOf<Vec4d>() {
  return ParamType::Vec4d;
}
template <>
constexpr ParamType TypeOf<Color>() {
  return ParamType::Color;
}

// A connected parameter asks the node behind it for the type the caller wants; an unconnected one
// converts its own value.
template <class Out, class T>
inline Out Fetch(const Function* source, const T& value, const FunContext& ctx) {
  // For int and double this starts uninitialised, so Eval or Convert must write it.
  Out out;
  if (source) {
    source->Eval(out, ctx);
  } else {
    Convert(value, out);
  }
  return out;
}

}  // namespace

template <class T>
SParam<T>::SParam(ParamObj* owner, const T& def) : Param(owner), value(def) {
  ExtremeHelper::GetExtremes(rangeLow, rangeHigh);
}

template <class T>
SParam<T>::~SParam() = default;

template <class T>
ParamType SParam<T>::Type() const {
  return TypeOf<T>();
}

template <class T>
int SParam<T>::GetInt(const FunContext& ctx) const {
  return Fetch<int>(source, value, ctx);
}
template <class T>
double SParam<T>::GetDouble(const FunContext& ctx) const {
  return Fetch<double>(source, value, ctx);
}
template <class T>
Vec2d SParam<T>::GetVec2d(const FunContext& ctx) const {
  return Fetch<Vec2d>(source, value, ctx);
}
template <class T>
Vec3d SParam<T>::GetVec3d(const FunContext& ctx) const {
  return Fetch<Vec3d>(source, value, ctx);
}
template <class T>
Vec4d SParam<T>::GetVec4d(const FunContext& ctx) const {
  return Fetch<Vec4d>(source, value, ctx);
}
template <class T>
Color SParam<T>::GetColor(const FunContext& ctx) const {
  return Fetch<Color>(source, value, ctx);
}
template <class T>
ColorA SParam<T>::GetColorA(const FunContext& ctx) const {
  return Fetch<ColorA>(source, value, ctx);
}

template <class T>
void SParam<T>::Save(VornOutputStream& out) const {
  // Only the value is written; range, name and source are not part of the stream.
  out.Write(value);
}

template <class T>
bool SParam<T>::Load(VornInputStream& in) {
  T v;
  // Reading into a local keeps the old value when the read fails.
  if (!in.Read(v)) return false;
  value = v;
  return true;
}

template <class T>
bool SParam<T>::CopyFrom(const Param& other) {
  // Equal tags mean the same T, which the cast below relies on. Nothing is converted: copying an
  // int parameter into a double one returns false and changes nothing.
  if (other.Type() != Type()) return false;
  const auto& o = static_cast<const SParam<T>&>(other);
  value = o.value;
  rangeLow = o.rangeLow;
  rangeHigh = o.rangeHigh;
  pluggable = o.pluggable;
  widgetKind = o.widgetKind;
  name = o.name;
  // Both parameters now read the same node; the owner stays as it was.
  source = o.source;
  return true;
}

// The template bodies are visible only here, so another value type needs its own instantiation as
// well as a TypeOf specialisation.
template class SParam<int>;
template class SParam<double>;
template class SParam<Vec3d>;
template class SParam<Vec4d>;
template class SParam<Color>;

}  // namespace vorn
