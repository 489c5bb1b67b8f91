// Sample points for qxhost eval: "X,Y,Z" on the command line, or a points file with one point per
// line (three numbers separated by blanks or commas; blank lines and lines starting with # are
// skipped).
#pragma once

#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/Errors.h"
#include "vorn/Vec.h"

namespace qxhost {

// A malformed point; what() names the file and line ("points.txt:3: ...").
struct PointError : Error {
  explicit PointError(const std::string& message) : Error(message, kBadInput) {}
};

// Three numbers separated by blanks or commas, nothing else; false otherwise. A number is what
// std::from_chars reads (also "nan", "inf"), with an optional leading '+'.
bool ParsePoint(std::string_view text, vorn::Vec3d& p);

// Reads every point of a stream; throws PointError naming `name` and the line of a bad point.
std::vector<vorn::Vec3d> ReadPoints(std::istream& in, const std::string& name);

}  // namespace qxhost
