// qxhost eval: the output types a user can ask for and the exact text of a result, one line per
// sample. Scripts and checkers read this text: keep it exact and stable.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "vorn/FunContext.h"
#include "vorn/Function.h"

namespace qxhost {

namespace batched {
class Workspace;
}

enum class OutputType { Int, Double, Vec2, Vec3, Vec4, Quat, Color, ColorA, String };

// Calls f with the zero of the output type's value type and returns what f returns: the one place
// an output type becomes a C++ type. kText false leaves std::string out (code that works on
// numbers only): String then calls f with a ColorA, which such code never asks for.
template <bool kText = true, class F>
decltype(auto) WithValueType(OutputType t, F&& f) {
  switch (t) {
    case OutputType::Int:
      return f(0);
    case OutputType::Double:
      return f(0.0);
    case OutputType::Vec2:
      return f(vorn::Vec2d());
    case OutputType::Vec3:
      return f(vorn::Vec3d());
    case OutputType::Vec4:
      return f(vorn::Vec4d());
    case OutputType::Quat:
      return f(vorn::Quaternion());
    case OutputType::Color:
      return f(vorn::Color());
    case OutputType::String:
      if constexpr (kText) return f(std::string());
      break;
    case OutputType::ColorA:
      break;
  }
  return f(vorn::ColorA());
}

inline constexpr const char* kOutputTypeNames =
    "int, double, vec2, vec3, vec4, quat, color, colora, string";

bool ParseOutputType(std::string_view name, OutputType& t);
// The name eval takes for the type: "int", "double", ..., "string".
const char* OutputTypeName(OutputType t);
// The framework's value type behind it, as listings show it: "int", "double", "Vec2d", ...
const char* ValueTypeName(OutputType t);

// A double as its shortest text that reads back to the same value; "nan", "inf", "-inf".
void AppendDouble(double d, std::string& out);
// A double for a summary line: AppendDouble's text when it has at most 8 characters, else at
// most 6 significant digits, so that a line of ranges stays short; "nan", "inf", "-inf".
void AppendShort(double d, std::string& out);

// Evaluates the node for the type at the context and appends the result to out, without a line
// feed: components separated by one blank, in storage order (a quaternion's four components,
// colours red green blue [alpha]); an int as an integer; a string as it is.
void AppendResult(const vorn::Function& node, OutputType t, const vorn::FunContext& ctx,
                  std::string& out);

// The same for a block of samples, evaluated through the node's batched evaluation (SIMDEval,
// which starts a new sample in each context's cache): each result followed by a line feed.
// Thread: as Eval; the contexts carry the calling thread's own cache, or none.
void AppendResults(const vorn::Function& node, OutputType t, std::span<const vorn::FunContext> ctx,
                   std::string& out);

// The same through the batched evaluator: the workspace's program (the output node in its type)
// at the contexts' positions, in blocks; the same text as AppendResults bit for bit. Thread: the
// workspace is the calling thread's own.
void AppendResults(batched::Workspace& w, std::span<const vorn::FunContext> ctx, std::string& out);

// A double as a JSON value: a number in AppendDouble's shortest text, or for not-a-number and
// the infinities (which JSON numbers cannot hold) the strings "nan", "inf" and "-inf".
void AppendJsonNumber(double d, std::string& out);

// The same results as JSON values, each followed by a comma: an int as an integer, a double as
// AppendJsonNumber, a value of several components as an array of
// them, a string as a JSON string. Thread: as AppendResults.
void AppendJsonResults(const vorn::Function& node, OutputType t,
                       std::span<const vorn::FunContext> ctx, std::string& out);
void AppendJsonResults(batched::Workspace& w, std::span<const vorn::FunContext> ctx,
                       std::string& out);

}  // namespace qxhost
