/*
 * Writes doubles, vectors and colours as the shortest text that reads back to the same value,
 * whatever the locale.
 */
#include "vorn/Converter.h"

#include <charconv>
#include <cmath>

namespace vorn {

void Converter::append(double d, std::string& text) {
  if (std::isnan(d)) {
    text += "nan";  // one spelling, whatever the sign bit
    return;
  }
  // The longest results, such as -2.2250738585072014e-308, take 24 characters, so the conversion
  // cannot run out of room.
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, d);
  text.append(buf, res.ptr);
}

void Converter::convert(double d, std::string& text) {
  text.clear();
  append(d, text);
}

namespace {
// Uses append because convert would clear the components already written; 1, 0.5 and NaN give "(1,
// 0.5, nan)".
void Triple(double a, double b, double c, std::string& text) {
  text.clear();
  text += '(';
  Converter::append(a, text);
  text += ", ";
  Converter::append(b, text);
  text += ", ";
  Converter::append(c, text);
  text += ')';
}
}  // namespace

void Converter::convert(const Vec3d& v, std::string& text) { Triple(v.x, v.y, v.z, text); }
void Converter::convert(const Color& c, std::string& text) { Triple(c.red, c.green, c.blue, text); }

}  // namespace vorn
