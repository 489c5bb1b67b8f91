/*
 * Evaluates a node in every output type and compares or prints the results bit for bit. EvalInto
 * fills one Outputs record; the checked variant does so twice over different sentinels to find
 * parts the node left unwritten. Components flattens the floating-point parts into one row, which
 * the check, the comparison and the description all walk by index. That row and its labels must
 * therefore stay in the same order.
 */
#include "Outputs.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "vorn/Components.h"

namespace qxval {

namespace {

// Two sets of sentinels: quiet not-a-numbers with payloads of their own, unlikely ints, texts of
// control characters. An output part that still holds its sentinel after both evaluations was not
// written; one that copies an input equal to one sentinel cannot equal the other as well.
struct Sentinels {
  std::uint64_t bits;
  int integer;
  const char* text;
};
constexpr Sentinels kSentinels[2] = {{0x7ff8dead5eed0001, -2147480001, "\x01\x02\x03"},
                                     {0x7ff8beef5eed0002, 2147480002, "\x04\x05"}};

// The double components of all outputs in one row, each labelled with its output type.
constexpr int kComponents = 21;
// Entry i names the output that component i comes from, in the order of the put calls in
// Components. Labels of one type must stay adjacent, since Describe opens and closes its brackets
// where the label changes. The sizes add up as 4 + 3 + 4 + 4 + 3 + 2 + 1 = 21.
const char* const kLabels[kComponents] = {
    "ColorA",     "ColorA",     "ColorA",     "ColorA",     "Color", "Color", "Color",
    "Quaternion", "Quaternion", "Quaternion", "Quaternion", "Vec4d", "Vec4d", "Vec4d",
    "Vec4d",      "Vec3d",      "Vec3d",      "Vec3d",      "Vec2d", "Vec2d", "double"};

std::array<double, kComponents> Components(const Outputs& o) {
  std::array<double, kComponents> all{};
  std::size_t n = 0;
  const auto put = [&](const auto& part) {
    for (const double d : vorn::Components(part)) all[n++] = d;
  };
  put(o.colorA);
  put(o.color);
  put(o.quaternion);
  put(o.vec4);
  put(o.vec3);
  put(o.vec2);
  put(o.dbl);
  return all;
}

void EvalInto(const vorn::Function& node, const vorn::FunContext& ctx, Outputs& o) {
  node.Eval(o.text, ctx);
  node.Eval(o.colorA, ctx);
  node.Eval(o.color, ctx);
  node.Eval(o.quaternion, ctx);
  node.Eval(o.vec4, ctx);
  node.Eval(o.vec3, ctx);
  node.Eval(o.vec2, ctx);
  node.Eval(o.dbl, ctx);
  node.Eval(o.integer, ctx);
}

// Hexadecimal floating-point text is exact, so two values differing only in the last bit print
// differently.
void AppendHex(std::string& s, double d) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%a", d);
  s += buf;
}

}  // namespace

Outputs EvalAll(const vorn::Function& node, const vorn::FunContext& ctx) {
  Outputs o;
  EvalInto(node, ctx, o);
  return o;
}

// Returns the first run, so a part listed in unwritten still holds its first sentinel there.
Outputs EvalAllChecked(const vorn::Function& node, const vorn::FunContext& ctx,
                       std::string& unwritten) {
  Outputs run[2];
  for (int k = 0; k < 2; ++k) {
    const double x = std::bit_cast<double>(kSentinels[k].bits);
    Outputs& o = run[k];
    o.text = kSentinels[k].text;
    o.colorA = {x, x, x, x};
    o.color = {x, x, x};
    o.quaternion = {x, x, x, x};
    o.vec4 = {x, x, x, x};
    o.vec3 = {x, x, x};
    o.vec2 = {x, x};
    o.dbl = x;
    o.integer = kSentinels[k].integer;
    EvalInto(node, ctx, o);
  }

  unwritten.clear();
  auto note = [&](const char* what) {
    if (unwritten.find(what) != std::string::npos) return;
    unwritten += unwritten.empty() ? "" : ", ";
    unwritten += what;
  };
  if (run[0].text == kSentinels[0].text && run[1].text == kSentinels[1].text) note("string");
  if (run[0].integer == kSentinels[0].integer && run[1].integer == kSentinels[1].integer)
    note("int");
  const auto a = Components(run[0]), b = Components(run[1]);
  // The bits are compared because not-a-number never equals itself under ==. Each component is
  // tested separately, so a Vec3d with only z left unwritten is noted too.
  for (int i = 0; i < kComponents; ++i)
    if (std::bit_cast<std::uint64_t>(a[i]) == kSentinels[0].bits &&
        std::bit_cast<std::uint64_t>(b[i]) == kSentinels[1].bits)
      note(kLabels[i]);
  return run[0];
}

bool SameBits(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool Same(const Outputs& a, const Outputs& b) {
  if (a.text != b.text || a.integer != b.integer) return false;
  const auto x = Components(a), y = Components(b);
  for (int i = 0; i < kComponents; ++i)
    if (!SameBits(x[i], y[i])) return false;
  return true;
}

std::string Describe(const Outputs& o) {
  std::string s = "string \"" + o.text + "\", int " + std::to_string(o.integer);
  const auto c = Components(o);
  for (int i = 0; i < kComponents; ++i) {
    // The tests for i == 0 and for the last index come first, which keeps the neighbour lookups
    // inside the array. A lone double is both first and last and prints as "double (...)".
    const bool first = i == 0 || kLabels[i] != kLabels[i - 1];
    const bool last = i + 1 == kComponents || kLabels[i] != kLabels[i + 1];
    if (first) {
      s += ", ";
      s += kLabels[i];
      s += " (";
    } else {
      s += ", ";
    }
    AppendHex(s, c[i]);
    if (last) s += ')';
  }
  return s;
}

std::string Describe(const vorn::FunContext& ctx) {
  std::string s = "at (";
  AppendHex(s, ctx.x);
  s += ", ";
  AppendHex(s, ctx.y);
  s += ", ";
  AppendHex(s, ctx.z);
  return s + ")";
}

}  // namespace qxval
