/*
 * Turns text into points of three numbers, from a single string or from the lines of a stream.
 * ParsePoint moves one index through its string; the separator and number helpers advance it past
 * what they accept, and text left over at the end makes the point malformed. ReadPoints hands it
 * each line that is neither blank nor a # line and stops at the first bad one.
 */
#include "scene/Points.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/StreamGuard.h"

namespace qxhost {

namespace {

// A '\r' counts as blank, so lines ending in "\r\n" still parse after getline has removed the
// '\n'.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Skips blanks, then at most one comma and the blanks after it.
void SkipSeparator(std::string_view s, std::size_t& i, bool& sawAny) {
  const std::size_t start = i;
  while (i < s.size() && Blank(s[i])) ++i;
  if (i < s.size() && s[i] == ',') {
    ++i;
    while (i < s.size() && Blank(s[i])) ++i;
  }
  // False when the index did not move, so "1-2" is refused for want of a separator.
  sawAny = i > start;
}

bool Number(std::string_view s, std::size_t& i, double& d) {
  std::size_t k = i;
  if (k < s.size() && s[k] == '+') ++k;
  if (k < s.size() && (s[k] == '+' || s[k] == '-') && k > i) return false;  // "+-1"
  const auto r = std::from_chars(s.data() + k, s.data() + s.size(), d);
  // Here from_chars leaves d unmodified but sets r.ptr past the number's text; strtod needs that
  // text as a terminated copy.
  if (r.ec == std::errc::result_out_of_range) {
    // Too small a number ("1e-400") is the zero it rounds to, as it is in a scene; too large a
    // one ("1e400") is refused rather than taken as infinity.
    const std::string text(s.data() + k, r.ptr);
    const double v = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(v)) return false;
    d = v;
  } else if (r.ec != std::errc()) {
    return false;
  }
  i = static_cast<std::size_t>(r.ptr - s.data());
  return true;
}

}  // namespace

bool ParsePoint(std::string_view s, vorn::Vec3d& p) {
  std::size_t i = 0;
  bool sep = false;
  while (i < s.size() && Blank(s[i])) ++i;
  double v[3];
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      SkipSeparator(s, i, sep);
      if (!sep) return false;
    }
    if (!Number(s, i, v[k])) return false;
  }
  while (i < s.size() && Blank(s[i])) ++i;
  // A comma after the third number is left over here, so "1,2,3," is refused, with p still
  // untouched.
  if (i != s.size()) return false;
  p = {v[0], v[1], v[2]};
  return true;
}

std::vector<vorn::Vec3d> ReadPoints(std::istream& in, const std::string& name) {
  std::vector<vorn::Vec3d> points;
  std::string line;
  const PassReadExceptions guard(in);
  try {
    // n also counts the skipped lines, so the number in an error is the line's place in the
    // stream.
    for (long long n = 1; std::getline(in, line); ++n) {
      std::size_t i = 0;
      while (i < line.size() && Blank(line[i])) ++i;
      if (i == line.size() || line[i] == '#') continue;
      vorn::Vec3d p;
      if (!ParsePoint(line, p)) {
        std::string shown = line.size() > 60 ? line.substr(0, 57) + "..." : line;
        for (char& c : shown)
          if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        throw PointError(name + ":" + std::to_string(n) +
                         ": expected three numbers separated by blanks or commas, got \"" + shown +
                         "\"");
      }
      points.push_back(p);
    }
  } catch (const std::ios::failure&) {
    throw PointError(name + ": cannot read the points");
  }
  return points;
}

}  // namespace qxhost
