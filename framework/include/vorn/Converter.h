// Text forms of values: a double as its shortest text that reads back to the same value
// ("nan", "inf", "-inf" for the non-finite ones), vectors and colours as "(x, y, z)".
#pragma once

#include <string>

#include "vorn/Vec.h"

namespace vorn {

struct Converter {
  static void convert(double d, std::string& text);
  static void convert(const Vec3d& v, std::string& text);
  static void convert(const Color& c, std::string& text);
  // Appends the shortest text of d to text; the building block of the others.
  static void append(double d, std::string& text);
};

}  // namespace vorn
