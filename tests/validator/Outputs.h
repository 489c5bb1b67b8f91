// A node's answers in all nine output types at one sample, compared bit for bit (a not-a-number
// equals any other not-a-number, so that degenerate inputs still compare).
#pragma once

#include <string>

#include "vorn/Function.h"

namespace qxval {

struct Outputs {
  std::string text;
  vorn::ColorA colorA;
  vorn::Color color;
  vorn::Quaternion quaternion;
  vorn::Vec4d vec4;
  vorn::Vec3d vec3;
  vorn::Vec2d vec2;
  double dbl = 0;
  int integer = 0;
};

// Evaluates all nine types, in the order of the Eval operations.
Outputs EvalAll(const vorn::Function& node, const vorn::FunContext& ctx);

// Like EvalAll, but evaluated twice, each output starting out as one of two sentinels that no
// computation produces (not-a-numbers with payloads of their own, unlikely ints, texts of control
// characters). `unwritten` names the outputs whose sentinel survived both times: parts the node
// never wrote. Returns the first evaluation's outputs.
Outputs EvalAllChecked(const vorn::Function& node, const vorn::FunContext& ctx,
                       std::string& unwritten);

// Bitwise equality of two doubles, any two not-a-numbers counting as equal.
bool SameBits(double a, double b);
bool Same(const Outputs& a, const Outputs& b);
// The outputs in exact hexadecimal notation, for failure messages.
std::string Describe(const Outputs& o);
std::string Describe(const vorn::FunContext& ctx);

}  // namespace qxval
