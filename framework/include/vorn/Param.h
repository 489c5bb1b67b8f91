// Node parameters. A parameter holds its own value or is connected to the output of another node;
// a getter on a connected parameter evaluates that node for the asked type with the same context
// (through the context's per-sample cache when it carries one, EvalCache.h), or, for a node that
// answers the sample position (Function::AnswersPosition), converts the context's position itself;
// a getter of another type than the parameter's own converts by the table in Convert.h.
// Threads (marks of Function.h): the getters, Type, Save, Source, Owner and Name are [eval]: const,
// they may run concurrently. Set, SetRange, Load, CopyFrom, Connect, SetName and the public fields
// are [setup]: they must not overlap any getter of the parameter nor evaluation of the graph; so is
// CachePlan::ForGraph, which marks a connected parameter with what its plan keeps of the source.
// Ownership: a parameter belongs to its node (Owner()), which creates and destroys it; its source
// is borrowed (see Connect).
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "vorn/Convert.h"
#include "vorn/EvalCache.h"
#include "vorn/FunContext.h"
#include "vorn/Function.h"
#include "vorn/Vec.h"

namespace vorn {

class ParamObj;
class VornInputStream;
class VornOutputStream;

enum class ParamType { Int, Double, Vec3d, Vec4d, Color };

// The ParamType of a parameter whose value type is T (int, double, Vec3d, Vec4d or Color).
template <class T>
inline constexpr ParamType kParamTypeOf = [] {
  if constexpr (std::is_same_v<T, int>) return ParamType::Int;
  if constexpr (std::is_same_v<T, double>) return ParamType::Double;
  if constexpr (std::is_same_v<T, Vec3d>) return ParamType::Vec3d;
  if constexpr (std::is_same_v<T, Vec4d>) return ParamType::Vec4d;
  if constexpr (std::is_same_v<T, Color>) return ParamType::Color;
}();

// The framework's widgetKind before a node sets one.
inline constexpr int kWidgetUnset = -1;

class Param {
 public:
  explicit Param(ParamObj* owner) : owner(owner) {}
  Param(const Param&) = delete;
  Param& operator=(const Param&) = delete;
  virtual ~Param();

  virtual ParamType Type() const = 0;

  // The getters are on every node's per-sample path, so they are inline: a connected parameter
  // evaluates its source for the asked type, an unconnected one answers from its value, converted
  // to every type whenever the value is set.
  int GetInt(const FunContext& ctx) const { return source ? From<int>(ctx) : as.i; }
  double GetDouble(const FunContext& ctx) const { return source ? From<double>(ctx) : as.d; }
  Vec2d GetVec2d(const FunContext& ctx) const { return source ? From<Vec2d>(ctx) : as.v2; }
  Vec3d GetVec3d(const FunContext& ctx) const { return source ? From<Vec3d>(ctx) : as.v3; }
  Vec4d GetVec4d(const FunContext& ctx) const { return source ? From<Vec4d>(ctx) : as.v4; }
  Color GetColor(const FunContext& ctx) const { return source ? From<Color>(ctx) : as.c; }
  ColorA GetColorA(const FunContext& ctx) const { return source ? From<ColorA>(ctx) : as.ca; }
  void Get(Color& out, const FunContext& ctx) const { out = GetColor(ctx); }

  // Writes the value (not the connection: connections are the graph's, not the node's).
  virtual void Save(VornOutputStream& out) const = 0;
  // Reads a value of the parameter's own type; false, keeping the value, when the stream fails.
  virtual bool Load(VornInputStream& in) = 0;
  // Copies value, range, flags, name and connection from a parameter of the same type.
  virtual bool CopyFrom(const Param& other) = 0;

  // Connects the parameter to a node's output (null disconnects). The node is not owned; the
  // graph keeps it alive as long as the connection: disconnect (or destroy this parameter's
  // node) before destroying the source. No cycle: a getter would recurse without end.
  void Connect(const Function* node) {
    source = node;
    cacheStamp = 0;  // unmarked until a plan is made again
    cacheSlot = -1;
  }
  const Function* Source() const { return source; }
  ParamObj* Owner() const { return owner; }

  const std::string& Name() const { return name; }
  void SetName(const std::string& n) { name = n; }

  int pluggable = 0;
  int widgetKind = kWidgetUnset;

 protected:
  // The value in every type a getter answers; SParam calls it whenever its value changes.
  template <class T>
  void Refresh(const T& value);

  ParamObj* owner;
  const Function* source = nullptr;
  std::string name;

 private:
  friend class CachePlan;  // marks the parameter (EvalCache.h)

  // The sample position is converted here, as its node would (one call fewer on the most common
  // connection of all). Without a cache, or through one whose plan keeps nothing of the source, the
  // source is called directly; the rest is out of line, so that the getter keeps few registers in
  // its caller.
  template <class Out>
  Out From(const FunContext& ctx) const {
    Out out;
    EvalCache* const cache = ctx.cache;
    if (source->AnswersPosition())
      Convert(Vec3d(ctx.x, ctx.y, ctx.z), out);
    else if (cache && !cache->Bypasses(cacheStamp, cacheSlot))
      cache->Read(*source, cacheStamp, cacheSlot, ctx, out);
    else
      source->Eval(out, ctx);
    return out;
  }
  // The stamp of the plan that last marked this parameter (0: none since it was connected) and the
  // source's slot in that plan (-1: not kept).
  std::uint64_t cacheStamp = 0;
  int cacheSlot = -1;
  struct Converted {
    int i = 0;
    double d = 0;
    Vec2d v2;
    Vec3d v3;
    Vec4d v4;
    Color c;
    ColorA ca;
  } as;
};

// One parameter of value type T (int, double, Vec3d, Vec4d or Color). It holds its default as its
// only value and takes the widest range of T until SetRange narrows it. Values are not clamped to
// the range: the range is what a user interface offers, and nodes handle values outside it.
template <class T>
class SParam final : public Param {
 public:
  SParam(ParamObj* owner, const T& def);
  ~SParam() override;

  ParamType Type() const override;
  void Save(VornOutputStream& out) const override;
  bool Load(VornInputStream& in) override;
  bool CopyFrom(const Param& other) override;

  const T& Value() const { return value; }
  void Set(const T& v) {
    value = v;
    Refresh(value);
  }
  void SetRange(const T& low, const T& high) {
    rangeLow = low;
    rangeHigh = high;
  }
  void GetRange(T& low, T& high) const {
    low = rangeLow;
    high = rangeHigh;
  }

 private:
  T value;
  T rangeLow, rangeHigh;
};

// [setup] Sets p's own value to v when p holds values of type T; false, changing nothing, when it
// holds another type. The one way to set a value through a plain Param.
template <class T>
[[nodiscard]] bool SetValue(Param& p, const T& v) {
  if (p.Type() != kParamTypeOf<T>) return false;
  static_cast<SParam<T>&>(p).Set(v);
  return true;
}

extern template class SParam<int>;
extern template class SParam<double>;
extern template class SParam<Vec3d>;
extern template class SParam<Vec4d>;
extern template class SParam<Color>;

}  // namespace vorn
