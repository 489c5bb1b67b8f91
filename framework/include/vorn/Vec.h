// Value types of the host's utility library. Every component is a double, listed in storage order.
// Assignment copies component by component: a value is mostly written by its producer one double
// at a time and read soon after, and GCC's whole-object copy (a 16-byte load over two 8-byte
// stores) cannot take the value from the stores in flight, a stall of a dozen cycles or more per
// copy on the per-sample path. Copy construction stays trivial, so passing and returning the
// values is unchanged.
#pragma once

#include <cmath>

namespace vorn {

struct Vec2d {
  double x = 0, y = 0;
  Vec2d() = default;
  Vec2d(double x_, double y_) : x(x_), y(y_) {}
  Vec2d(const Vec2d&) = default;
  Vec2d& operator=(const Vec2d& o) {
    x = o.x;
    y = o.y;
    return *this;
  }
  Vec2d operator+(const Vec2d& o) const { return {x + o.x, y + o.y}; }
  Vec2d operator*(double k) const { return {x * k, y * k}; }
  bool operator==(const Vec2d&) const = default;
};

struct Vec3d {
  double x = 0, y = 0, z = 0;
  Vec3d() = default;
  Vec3d(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  Vec3d(const Vec3d&) = default;
  Vec3d& operator=(const Vec3d& o) {
    x = o.x;
    y = o.y;
    z = o.z;
    return *this;
  }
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
  Vec4d(const Vec4d&) = default;
  Vec4d& operator=(const Vec4d& o) {
    x = o.x;
    y = o.y;
    z = o.z;
    w = o.w;
    return *this;
  }
  bool operator==(const Vec4d&) const = default;
};

// Four components by position; a quaternion made from a scalar s is (0, 0, 0, s).
struct Quaternion {
  double q[4] = {0, 0, 0, 0};
  Quaternion() = default;
  Quaternion(double a, double b, double c, double d) : q{a, b, c, d} {}
  Quaternion(const Quaternion&) = default;
  Quaternion& operator=(const Quaternion& o) {
    q[0] = o.q[0];
    q[1] = o.q[1];
    q[2] = o.q[2];
    q[3] = o.q[3];
    return *this;
  }
  bool operator==(const Quaternion&) const = default;
};

struct Color {
  double red = 0, green = 0, blue = 0;
  Color() = default;
  Color(double r, double g, double b) : red(r), green(g), blue(b) {}
  Color(const Color&) = default;
  Color& operator=(const Color& o) {
    red = o.red;
    green = o.green;
    blue = o.blue;
    return *this;
  }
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
  ColorA(const ColorA&) = default;
  ColorA& operator=(const ColorA& o) {
    red = o.red;
    green = o.green;
    blue = o.blue;
    alpha = o.alpha;
    return *this;
  }
  bool operator==(const ColorA&) const = default;
};

}  // namespace vorn
