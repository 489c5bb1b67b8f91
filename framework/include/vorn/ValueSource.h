// A node whose every output is one natural value converted by the conversion table (Convert.h):
// the sample position, a constant, a map of the position. Self derives from
// ValueSource<Self, Natural> and defines the value of a sample, either
//   Natural Value(const FunContext& ctx) const;
// or, to see which output type is asked for, a template Value<Out>(ctx) of the same form.
// The natural type is answered as it is; a type the table has no conversion to (text, for a
// Vec4d) answers the framework's zero unless Self overrides that Eval.
//
// Threads: every Eval is [eval] (Function.h) as far as Self's Value is. Ownership: none; Self
// still declares its identity (ObjectType, TypeName, Category, ...).
#pragma once

#include <string>

#include "vorn/Convert.h"
#include "vorn/FunContext.h"
#include "vorn/Function.h"
#include "vorn/Vec.h"

namespace vorn {

template <class Self, class Natural>
class ValueSource : public Function {
 public:
  void Eval(std::string& o, const FunContext& c) const override { Out(o, c); }
  void Eval(ColorA& o, const FunContext& c) const override { Out(o, c); }
  void Eval(Color& o, const FunContext& c) const override { Out(o, c); }
  void Eval(Quaternion& o, const FunContext& c) const override { Out(o, c); }
  void Eval(Vec4d& o, const FunContext& c) const override { Out(o, c); }
  void Eval(Vec3d& o, const FunContext& c) const override { Out(o, c); }
  void Eval(Vec2d& o, const FunContext& c) const override { Out(o, c); }
  void Eval(double& o, const FunContext& c) const override { Out(o, c); }
  void Eval(int& o, const FunContext& c) const override { Out(o, c); }

 private:
  template <class T>
  void Out(T& o, const FunContext& c) const {
    if constexpr (requires(const Natural& v) { Convert(v, o); }) {
      const Natural v = Read<T>(c);
      Convert(v, o);
    } else {
      Function::Eval(o, c);
    }
  }
  template <class T>
  Natural Read(const FunContext& c) const {
    const Self& self = static_cast<const Self&>(*this);
    if constexpr (requires { self.template Value<T>(c); })
      return self.template Value<T>(c);
    else
      return self.Value(c);
  }
};

}  // namespace vorn
