/*
 * Evaluates a node at sample positions and appends the results to a string, as plain text or as
 * JSON. WithValueType turns the run-time output type into a C++ type, and the overloads of
 * AppendValue and AppendJsonValue then choose the form of each result. Blocks of samples take one
 * of two paths, the node's SIMDEval or a batched workspace, and both hand their results one by one
 * to the same formatting code. Output is added to what the string already holds.
 */
#include "eval/Evaluate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

#include "base/Json.h"
#include "eval/Program.h"
#include "vorn/Components.h"
#include "vorn/Converter.h"

namespace qxhost {

namespace {

// One result's text in each value type: an int in decimal, text as it is, any other value its
// components separated by blanks.
void AppendValue(int v, std::string& out) {
  // The longest 32-bit int, "-2147483648", takes 11 characters, so the conversion always fits.
  char buf[16];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}
void AppendValue(const std::string& v, std::string& out) { out += v; }
// Takes whatever the int and string overloads do not, a plain double included. A Vec3d of (1, 0.5,
// 0) gives "1 0.5 0", with no blank at either end.
template <class T>
void AppendValue(const T& v, std::string& out) {
  bool first = true;
  for (const double d : vorn::Components(v)) {
    if (!first) out += ' ';
    first = false;
    AppendDouble(d, out);
  }
}

// The same as JSON values.
void AppendJsonValue(int v, std::string& out) { AppendValue(v, out); }
void AppendJsonValue(double v, std::string& out) { AppendJsonNumber(v, out); }
void AppendJsonValue(const std::string& v, std::string& out) {
  // The replace handler substitutes bytes that are not valid UTF-8; the default handler would
  // throw on them.
  out += Json(v).dump(-1, ' ', false, Json::error_handler_t::replace);
}
// A double has its own overload above, so it stays a bare number instead of becoming an array of
// one.
template <class T>
void AppendJsonValue(const T& v, std::string& out) {
  out += '[';
  bool first = true;
  for (const double d : vorn::Components(v)) {
    if (!first) out += ',';
    first = false;
    AppendJsonNumber(d, out);
  }
  out += ']';
}

}  // namespace

// One row per output type, in the enum's order.
constexpr struct {
  const char* name;
  OutputType type;
  const char* valueType;
} kOutputNames[] = {
    {"int", OutputType::Int, "int"},         {"double", OutputType::Double, "double"},
    {"vec2", OutputType::Vec2, "Vec2d"},     {"vec3", OutputType::Vec3, "Vec3d"},
    {"vec4", OutputType::Vec4, "Vec4d"},     {"quat", OutputType::Quat, "Quaternion"},
    {"color", OutputType::Color, "Color"},   {"colora", OutputType::ColorA, "ColorA"},
    {"string", OutputType::String, "string"}};

constexpr bool InEnumOrder() {
  for (int i = 0; i < static_cast<int>(std::size(kOutputNames)); ++i)
    if (static_cast<int>(kOutputNames[i].type) != i) return false;
  return true;
}
// The name functions index the table without a range check, so a new output type needs its row at
// the matching position.
static_assert(InEnumOrder(), "OutputTypeName indexes the rows by the enum");

// Names match exactly, case included; t keeps its old value when none does.
bool ParseOutputType(std::string_view name, OutputType& t) {
  for (const auto& n : kOutputNames)
    if (name == n.name) {
      t = n.type;
      return true;
    }
  return false;
}

const char* OutputTypeName(OutputType t) { return kOutputNames[static_cast<int>(t)].name; }
const char* ValueTypeName(OutputType t) { return kOutputNames[static_cast<int>(t)].valueType; }

// The framework's text form of a double is this very form (to_chars, one spelling of nan).
void AppendDouble(double d, std::string& out) { vorn::Converter::append(d, out); }

void AppendShort(double d, std::string& out) {
  std::string exact;
  AppendDouble(d, exact);
  char buf[32];
  // Short texts as they are: 1000, 6000000, 0.25.
  const int n =
      std::isfinite(d) && exact.size() > 8 ? std::snprintf(buf, sizeof buf, "%.6g", d) : 0;
  // The rounded text is used only when it is shorter. 0.123456789 becomes "0.123457", but
  // 123456789 stays as it is, because "1.23457e+08" is longer. For nan and the infinities n is 0,
  // so they take the exact text.
  if (n > 0 && static_cast<std::size_t>(n) < exact.size())
    out.append(buf, static_cast<std::size_t>(n));
  else
    out += exact;
}

void AppendJsonNumber(double d, std::string& out) {
  const bool finite = std::isfinite(d);
  // Quotes turn nan and the infinities into JSON strings; finite values stay bare.
  if (!finite) out += '"';
  AppendDouble(d, out);
  if (!finite) out += '"';
}

void AppendResult(const vorn::Function& node, OutputType t, const vorn::FunContext& ctx,
                  std::string& out) {
  WithValueType(t, [&](auto zero) {
    // The zero passed in selects the Eval overload by its type and also receives the result.
    node.Eval(zero, ctx);
    AppendValue(zero, out);
  });
}

namespace {

// Evaluates a block through SIMDEval and hands each result to `append`.
template <class Append>
void EvalBlock(const vorn::Function& node, OutputType t, std::span<const vorn::FunContext> ctx,
               Append&& append) {
  WithValueType(t, [&](auto zero) {
    // Every result starts as the zero a single Eval starts from, so both answer alike.
    std::vector<decltype(zero)> values(ctx.size(), zero);
    node.SIMDEval(values.data(), ctx.data(), static_cast<int>(ctx.size()));
    for (const auto& v : values) append(v);
  });
}

// The same through a batched workspace, block by block.
template <class Append>
void EvalBlocks(batched::Workspace& w, std::span<const vorn::FunContext> ctx, Append&& append) {
  WithValueType(w.Code().Type(), [&](auto zero) {
    for (std::size_t start = 0; start < ctx.size(); start += batched::kBlock) {
      // The last block may be shorter, so only its n positions are filled, run and read back.
      const int n = static_cast<int>(std::min<std::size_t>(batched::kBlock, ctx.size() - start));
      for (int i = 0; i < n; ++i) {
        // Only the position is taken from each context; nothing else in it reaches the workspace.
        w.X()[i] = ctx[start + i].x;
        w.Y()[i] = ctx[start + i].y;
        w.Z()[i] = ctx[start + i].z;
      }
      w.Run(n);
      // Decided at compile time, so that Value is never instantiated for std::string; a string
      // program would append nothing here.
      if constexpr (!std::is_same_v<decltype(zero), std::string>)
        for (int i = 0; i < n; ++i) append(w.Value<decltype(zero)>(i));
    }
  });
}

}  // namespace

void AppendResults(batched::Workspace& w, std::span<const vorn::FunContext> ctx, std::string& out) {
  EvalBlocks(w, ctx, [&](const auto& v) {
    AppendValue(v, out);
    out += '\n';
  });
}

// The comma follows the last result too, so a caller that closes a JSON array has to remove it.
void AppendJsonResults(batched::Workspace& w, std::span<const vorn::FunContext> ctx,
                       std::string& out) {
  EvalBlocks(w, ctx, [&](const auto& v) {
    AppendJsonValue(v, out);
    out += ',';
  });
}

void AppendResults(const vorn::Function& node, OutputType t, std::span<const vorn::FunContext> ctx,
                   std::string& out) {
  EvalBlock(node, t, ctx, [&](const auto& v) {
    AppendValue(v, out);
    out += '\n';
  });
}

// Two Vec3d samples append text such as "[0,0,0],[1,0.5,0],", while an empty span appends nothing.
void AppendJsonResults(const vorn::Function& node, OutputType t,
                       std::span<const vorn::FunContext> ctx, std::string& out) {
  EvalBlock(node, t, ctx, [&](const auto& v) {
    AppendJsonValue(v, out);
    out += ',';
  });
}

}  // namespace qxhost
