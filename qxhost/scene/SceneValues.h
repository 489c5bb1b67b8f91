// The values of a scene: numbers (and "nan", "inf", "-inf" for those JSON cannot write), finite
// numbers, ints, a parameter's value in its own type, curve points and gradient stops. Every
// refusal is a SceneError naming the file, the value's path and what is wrong.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "base/Json.h"
#include "eval/Catalog.h"
#include "scene/Scene.h"
#include "vorn/CurveHolder.h"
#include "vorn/Gradient.h"
#include "vorn/Param.h"
#include "vorn/Vec.h"

namespace qxhost {

// What a value of parameter type t is written as, for messages.
const char* ShapeText(vorn::ParamType t);

// Reads the values of one scene file; `file` names it in messages and must outlive the reader.
class ValueReader {
 public:
  explicit ValueReader(const std::string& file) : file(file) {}

  [[noreturn]] void Fail(const Path& p, const std::string& msg) const {
    throw SceneError(file, p.Text(), msg);
  }
  // Refuses a key of `obj` that is not among `allowed`.
  void CheckKeys(const Json& obj, const Path& p, std::initializer_list<const char*> allowed) const;

  // "what" names the value in messages ("the planet radius").
  double NumberOrSpecial(const Json& v, const Path& p, const std::string& what) const;
  double FiniteNumber(const Json& v, const Path& p, const std::string& what) const;
  int IntNumber(const Json& v, const Path& p, const std::string& what) const;

  // Calls fn with the value read in parameter type t (int, double, Vec3d, Vec4d or Color); "what"
  // names the parameter.
  template <class Fn>
  void WithValue(vorn::ParamType t, const Json& v, const Path& p, const std::string& what,
                 Fn&& fn) const;

  std::vector<vorn::CurvePoint> CurvePoints(const Json& v, const Path& p) const;
  void SetCurve(vorn::CurveHolder& curve, const Json& v, const Path& p) const;
  void SetGradient(vorn::Gradient& g, const Json& v, const Path& p) const;

  const std::string& File() const { return file; }

 private:
  [[noreturn]] void WrongShape(vorn::ParamType t, const Json& v, const Path& p,
                               const std::string& what) const;
  [[noreturn]] void WrongCount(vorn::ParamType t, std::size_t want, const Json& v, const Path& p,
                               const std::string& what) const;

  const std::string& file;
};

template <class Fn>
void ValueReader::WithValue(vorn::ParamType t, const Json& v, const Path& p,
                            const std::string& what, Fn&& fn) const {
  auto component = [&](std::size_t k) {
    return NumberOrSpecial(v[k], p.Index(k), "component " + std::to_string(k) + " of " + what);
  };
  switch (t) {
    case vorn::ParamType::Int:
      fn(IntNumber(v, p, what));
      return;
    case vorn::ParamType::Double:
      if (!v.is_number() && !v.is_string()) WrongShape(t, v, p, what);
      fn(NumberOrSpecial(v, p, what));
      return;
    case vorn::ParamType::Vec3d:
    case vorn::ParamType::Color:
      if (!v.is_array() || v.size() != 3) WrongCount(t, 3, v, p, what);
      if (t == vorn::ParamType::Vec3d)
        fn(vorn::Vec3d(component(0), component(1), component(2)));
      else
        fn(vorn::Color(component(0), component(1), component(2)));
      return;
    case vorn::ParamType::Vec4d:
      if (!v.is_array() || v.size() != 4) WrongCount(t, 4, v, p, what);
      fn(vorn::Vec4d(component(0), component(1), component(2), component(3)));
      return;
  }
}

}  // namespace qxhost
