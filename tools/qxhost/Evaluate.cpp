/*
 * Turns the value of a function node into text and maps output type names to the enum and back.
 * AppendResult picks the C++ type for the requested output, has the node fill it and appends the
 * components to the caller's string, separated by single spaces. Floating-point components go
 * through AppendDouble, so they share one spelling. No state is kept between calls.
 */
#include "Evaluate.h"

#include <charconv>
#include <initializer_list>
#include <iterator>

#include "vorn/Converter.h"

namespace qxhost {

namespace {

// The space goes before each component but the first, so three components get two separators and
// none trails.
void Append(std::string& out, std::initializer_list<double> components) {
  bool first = true;
  for (const double d : components) {
    if (!first) out += ' ';
    first = false;
    AppendDouble(d, out);
  }
}

}  // namespace

// One row per output type, in the enum's order.
constexpr struct {
  const char* name;
  OutputType type;
} kOutputNames[] = {
    {"int", OutputType::Int},     {"double", OutputType::Double}, {"vec2", OutputType::Vec2},
    {"vec3", OutputType::Vec3},   {"vec4", OutputType::Vec4},     {"quat", OutputType::Quat},
    {"color", OutputType::Color}, {"colora", OutputType::ColorA}, {"string", OutputType::String}};

// Row i must hold the enumerator whose value is i, because OutputTypeName indexes without a
// search. A new enumerator needs its row at the same position.
constexpr bool InEnumOrder() {
  for (int i = 0; i < static_cast<int>(std::size(kOutputNames)); ++i)
    if (static_cast<int>(kOutputNames[i].type) != i) return false;
  return true;
}
static_assert(InEnumOrder(), "OutputTypeName indexes the rows by the enum");

// The match is exact and case-sensitive; t stays untouched when the name is unknown.
bool ParseOutputType(std::string_view name, OutputType& t) {
  for (const auto& n : kOutputNames)
    if (name == n.name) {
      t = n.type;
      return true;
    }
  return false;
}

const char* OutputTypeName(OutputType t) { return kOutputNames[static_cast<int>(t)].name; }

// The framework's text form of a double is this very form (to_chars, one spelling of nan).
void AppendDouble(double d, std::string& out) { vorn::Converter::append(d, out); }

void AppendResult(const vorn::Function& node, OutputType t, const vorn::FunContext& ctx,
                  std::string& out) {
  switch (t) {
    case OutputType::Int: {
      int v = 0;
      node.Eval(v, ctx);
      // The longest 32-bit int, "-2147483648", takes 11 characters, so to_chars has room and its
      // error code can be ignored.
      char buf[16];
      out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
      return;
    }
    case OutputType::Double: {
      double v = 0;
      node.Eval(v, ctx);
      AppendDouble(v, out);
      return;
    }
    case OutputType::Vec2: {
      vorn::Vec2d v;
      node.Eval(v, ctx);
      Append(out, {v.x, v.y});
      return;
    }
    case OutputType::Vec3: {
      vorn::Vec3d v;
      node.Eval(v, ctx);
      Append(out, {v.x, v.y, v.z});
      return;
    }
    case OutputType::Vec4: {
      vorn::Vec4d v;
      node.Eval(v, ctx);
      Append(out, {v.x, v.y, v.z, v.w});
      return;
    }
    case OutputType::Quat: {
      vorn::Quaternion v;
      node.Eval(v, ctx);
      Append(out, {v.q[0], v.q[1], v.q[2], v.q[3]});
      return;
    }
    case OutputType::Color: {
      vorn::Color v;
      node.Eval(v, ctx);
      Append(out, {v.red, v.green, v.blue});
      return;
    }
    case OutputType::ColorA: {
      vorn::ColorA v;
      node.Eval(v, ctx);
      Append(out, {v.red, v.green, v.blue, v.alpha});
      return;
    }
    case OutputType::String: {
      std::string v;
      node.Eval(v, ctx);
      // The text goes in raw, without quotes or escapes.
      out += v;
      return;
    }
  }
}

}  // namespace qxhost
