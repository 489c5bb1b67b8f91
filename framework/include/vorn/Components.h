// A value's components as doubles, in storage order: int and double one, Vec2d two, Vec3d and
// Color three, Vec4d, Quaternion and ColorA four. For code that treats every value type alike
// (printing, comparing bit for bit, hashing). An int converts exactly.
// Threads: [any-thread] (Function.h); plain functions of their argument, no allocation.
#pragma once

#include <array>

#include "vorn/Vec.h"

namespace vorn {

constexpr std::array<double, 1> Components(int v) { return {static_cast<double>(v)}; }
constexpr std::array<double, 1> Components(double v) { return {v}; }
inline std::array<double, 2> Components(const Vec2d& v) { return {v.x, v.y}; }
inline std::array<double, 3> Components(const Vec3d& v) { return {v.x, v.y, v.z}; }
inline std::array<double, 4> Components(const Vec4d& v) { return {v.x, v.y, v.z, v.w}; }
inline std::array<double, 4> Components(const Quaternion& v) {
  return {v.q[0], v.q[1], v.q[2], v.q[3]};
}
inline std::array<double, 3> Components(const Color& v) { return {v.red, v.green, v.blue}; }
inline std::array<double, 4> Components(const ColorA& v) {
  return {v.red, v.green, v.blue, v.alpha};
}

}  // namespace vorn
