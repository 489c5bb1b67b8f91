/*
 * Keeps a parameter's value together with its conversions to the other numeric and colour types.
 * Refresh writes those converted forms, and the constructor calls it so they match the default
 * from the start.
 */
#include "vorn/Param.h"

#include "vorn/Convert.h"
#include "vorn/Extremes.h"
#include "vorn/Function.h"
#include "vorn/Stream.h"

namespace vorn {

Param::~Param() = default;

template <class T>
void Param::Refresh(const T& value) {
  Convert(value, as.i);
  Convert(value, as.d);
  Convert(value, as.v2);
  Convert(value, as.v3);
  Convert(value, as.v4);
  Convert(value, as.c);
  Convert(value, as.ca);
}
// The template's body is only in this source file, so a value type used elsewhere needs its own
// line here to link.
template void Param::Refresh(const int&);
template void Param::Refresh(const double&);
template void Param::Refresh(const Vec3d&);
template void Param::Refresh(const Vec4d&);
template void Param::Refresh(const Color&);

template <class T>
SParam<T>::SParam(ParamObj* owner, const T& def) : Param(owner), value(def) {
  ExtremeHelper::GetExtremes(rangeLow, rangeHigh);
  Refresh(value);
}

template <class T>
SParam<T>::~SParam() = default;

template <class T>
ParamType SParam<T>::Type() const {
  return kParamTypeOf<T>;
}

template <class T>
void SParam<T>::Save(VornOutputStream& out) const {
  out.Write(value);
}

template <class T>
bool SParam<T>::Load(VornInputStream& in) {
  // Read into a local first, so a failed read leaves the current value alone.
  T v;
  if (!in.Read(v)) return false;
  Set(v);
  return true;
}

template <class T>
bool SParam<T>::CopyFrom(const Param& other) {
  // The cast below is valid only for equal types; on a mismatch nothing has been changed yet.
  if (other.Type() != Type()) return false;
  const auto& o = static_cast<const SParam<T>&>(other);
  Set(o.value);
  rangeLow = o.rangeLow;
  rangeHigh = o.rangeHigh;
  pluggable = o.pluggable;
  widgetKind = o.widgetKind;
  name = o.name;
  Connect(o.source);
  return true;
}

template class SParam<int>;
template class SParam<double>;
template class SParam<Vec3d>;
template class SParam<Vec4d>;
template class SParam<Color>;

}  // namespace vorn
