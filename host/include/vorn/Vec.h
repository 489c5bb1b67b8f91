// Value types of the host's utility library. Every component is a double, listed in storage order.
#pragma once

#include <cmath>

namespace vorn {

struct Vec2d {
  double x = 0, y = 0;
  Vec2d() = default;
  Vec2d(double x_, double y_) : x(x_), y(y_) {}
  Vec2d operator+(const Vec2d& o) const { return {x + o.x, y + o.y}; }
  Vec2d operator*(double k) const { return {x * k, y * k}; }
  bool operator==(const Vec2d&) const = default;
};

struct Vec3d {
  double x = 0, y = 0, z = 0;
  Vec3d() = default;
  Vec3d(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  // sqrt((x·x + y·y) + z·z): the sum order is part of the contract, results are compared exactly.
  // Inline, with Normalize and CrossProd: nodes call them on every sample.
  double Length() const { return std::sqrt((x * x + y * y) + z * z); }
  // Multiplies each component by 1 / Length(); a zero vector is left as it is.
  void Normalize() {
    const double len = Length();
    if (len == 0) return;
    const double k = 1 / len;
    x *= k;
    y *= k;
    z *= k;
  }
  Vec3d operator*(double k) const { return {x * k, y * k, z * k}; }
  Vec3d& operator*=(double k) {
    x *= k;
    y *= k;
    z *= k;
    return *this;
  }
  Vec3d operator+(const Vec3d& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3d operator-(const Vec3d& o) const { return {x - o.x, y - o.y, z - o.z}; }
  bool operator==(const Vec3d&) const = default;
};

// a × b, each component a difference of two products.
inline Vec3d CrossProd(const Vec3d& a, const Vec3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

struct Vec4d {
  double x = 0, y = 0, z = 0, w = 0;
  Vec4d() = default;
  Vec4d(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}
  bool operator==(const Vec4d&) const = default;
};

// Four components by position; a quaternion made from a scalar s is (0, 0, 0, s).
struct Quaternion {
  double q[4] = {0, 0, 0, 0};
  Quaternion() = default;
  Quaternion(double a, double b, double c, double d) : q{a, b, c, d} {}
  bool operator==(const Quaternion&) const = default;
};

struct Color {
  double red = 0, green = 0, blue = 0;
  Color() = default;
  Color(double r, double g, double b) : red(r), green(g), blue(b) {}
  Color operator*(double k) const { return {red * k, green * k, blue * k}; }
  Color& operator+=(const Color& o) {
    red += o.red;
    green += o.green;
    blue += o.blue;
    return *this;
  }
  bool operator==(const Color&) const = default;
};

struct ColorA {
  double red = 0, green = 0, blue = 0, alpha = 0;
  ColorA() = default;
  ColorA(double r, double g, double b, double a) : red(r), green(g), blue(b), alpha(a) {}
  bool operator==(const ColorA&) const = default;
};

}  // namespace vorn
