/*
 * Turns parsed JSON into numbers, curve points and gradient stops, and stops at the first value
 * that does not fit. The list readers call FiniteNumber for each coordinate, and a list goes to
 * its curve or gradient only after all of it has been checked. A Path grows by a key or index at
 * each level, so a message points at the exact element. Fail throws and is marked noreturn, which
 * is why some functions end without a return.
 */
#include "scene/SceneValues.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace qxhost {

const char* ShapeText(vorn::ParamType t) {
  switch (t) {
    case vorn::ParamType::Int:
      return "an integer";
    case vorn::ParamType::Double:
      return "a number (or \"nan\", \"inf\", \"-inf\")";
    case vorn::ParamType::Vec3d:
    case vorn::ParamType::Color:
      return "an array of 3 numbers";
    case vorn::ParamType::Vec4d:
      return "an array of 4 numbers";
  }
  // Reached only by a value outside the enumerators above; with no default label, a compiler can
  // warn when a new one is not handled.
  return "?";
}

void ValueReader::CheckKeys(const Json& obj, const Path& p,
                            std::initializer_list<const char*> allowed) const {
  if (const auto u = FindUnknownKey(obj, {allowed.begin(), allowed.size()}))
    Fail(p.Key(u->key), u->message);
}

double ValueReader::NumberOrSpecial(const Json& v, const Path& p, const std::string& what) const {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (s == "inf") return std::numeric_limits<double>::infinity();
    if (s == "-inf") return -std::numeric_limits<double>::infinity();
    Fail(p, what + " is a number or \"nan\", \"inf\", \"-inf\", not the string " + Quote(s));
  }
  Fail(p, what + " is a number, not " + JsonKind(v));
}

double ValueReader::FiniteNumber(const Json& v, const Path& p, const std::string& what) const {
  // The three special strings are picked out first for a clearer message; another string falls
  // through to the refusal below.
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    if (s == "nan" || s == "inf" || s == "-inf") Fail(p, what + " must be finite, not " + s);
  }
  if (!v.is_number()) Fail(p, what + " is a number, not " + JsonKind(v));
  return v.get<double>();
}

int ValueReader::IntNumber(const Json& v, const Path& p, const std::string& what) const {
  // With a 32-bit int both bounds are exact as doubles, so the comparisons hold at the edges:
  // 2147483647 passes and 2147483648 is refused.
  constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
  // The JSON library also answers true to is_number_integer for unsigned values, so this case has
  // to come first: read as int64, 18446744073709551615 would wrap to -1 and pass the range check.
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(hi))
      Fail(p, what + " " + v.dump() + " is outside the int range");
    return static_cast<int>(v.get<std::uint64_t>());
  }
  if (v.is_number_integer()) {
    const std::int64_t i = v.get<std::int64_t>();
    if (i < lo || i > hi) Fail(p, what + " " + v.dump() + " is outside the int range");
    return static_cast<int>(i);
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // A whole number written as a float is accepted: 3.0 gives 3, while 2.5 is refused.
    if (d != std::floor(d)) Fail(p, what + " is an integer, not " + Num(d));
    // The range is checked before the cast, because converting a double that does not fit an int
    // is undefined behaviour; 1e10 stops here.
    if (d < lo || d > hi) Fail(p, what + " " + Num(d) + " is outside the int range");
    return static_cast<int>(d);
  }
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    if (s == "nan" || s == "inf" || s == "-inf")
      Fail(p, what + " is an integer and cannot be " + s);
  }
  Fail(p, what + " is an integer, not " + JsonKind(v));
}

void ValueReader::WrongShape(vorn::ParamType t, const Json& v, const Path& p,
                             const std::string& what) const {
  Fail(p, "wrong value shape: " + what + " is " + ParamTypeText(t) + ", give " + ShapeText(t) +
              ", not " + JsonKind(v));
}

void ValueReader::WrongCount(vorn::ParamType t, std::size_t want, const Json& v, const Path& p,
                             const std::string& what) const {
  // An array that comes here has the wrong length, so the message gives both counts: [1, 2] where
  // three are wanted reads "give 3 numbers, not 2". Other kinds are left to WrongShape.
  if (v.is_array())
    Fail(p, "wrong value shape: " + what + " is " + ParamTypeText(t) + ", give " +
                std::to_string(want) + " numbers, not " + std::to_string(v.size()));
  WrongShape(t, v, p, what);
}

std::vector<vorn::CurvePoint> ValueReader::CurvePoints(const Json& v, const Path& p) const {
  if (!v.is_array() || v.empty())
    Fail(p, std::string("a curve channel is a non-empty list of [x, y] points, not ") +
                (v.is_array() ? "an empty list" : JsonKind(v)));
  std::vector<vorn::CurvePoint> pts;
  pts.reserve(v.size());
  for (std::size_t k = 0; k < v.size(); ++k) {
    const Path kp = p.Index(k);
    const Json& pt = v[k];
    if (!pt.is_array() || pt.size() != 2)
      Fail(kp, std::string("a curve point is [x, y], not ") +
                   (pt.is_array() ? "an array of " + std::to_string(pt.size()) : JsonKind(pt)));
    const double x = FiniteNumber(pt[0], kp.Index(0), "a curve point's x");
    const double y = FiniteNumber(pt[1], kp.Index(1), "a curve point's y");
    // As a negated less-than, this refuses equal x values as well as falling ones: after [0.5, 1],
    // the point [0.5, 2] fails at its index 0.
    if (!pts.empty() && !(pts.back().x < x))
      Fail(kp.Index(0),
           "curve points must ascend strictly in x: " + Num(x) + " follows " + Num(pts.back().x));
    pts.push_back({x, y});
  }
  return pts;
}

void ValueReader::SetCurve(vorn::CurveHolder& curve, const Json& v, const Path& p) const {
  if (curve.Channels() == 1) {
    if (v.is_object())
      Fail(p, "curve " + Quote(curve.Caption()) +
                  " has a single channel: give a list of [x, y] points");
    if (!curve.SetPoints(0, CurvePoints(v, p))) Fail(p, "the curve refuses these points");
    return;
  }
  static constexpr const char* kChannels[] = {"red", "green", "blue"};
  if (!v.is_object())
    Fail(p, "curve " + Quote(curve.Caption()) + " has " + std::to_string(curve.Channels()) +
                " channels: give { \"red\": [...], \"green\": [...], \"blue\": [...] }");
  CheckKeys(v, p, {"red", "green", "blue"});
  // Channels are handed over one at a time in this order, so when a later one is refused, the
  // earlier ones have already been passed to SetPoints.
  for (int ch = 0; ch < 3 && ch < curve.Channels(); ++ch) {
    const auto it = v.find(kChannels[ch]);
    if (it == v.end()) continue;  // an omitted channel keeps its points
    const Path cp = p.Key(kChannels[ch]);
    if (!curve.SetPoints(ch, CurvePoints(*it, cp))) Fail(cp, "the curve refuses these points");
  }
}

void ValueReader::SetGradient(vorn::Gradient& g, const Json& v, const Path& p) const {
  if (!v.is_array() || v.empty())
    Fail(p, std::string("a gradient is a non-empty list of [t, red, green, blue] stops, not ") +
                (v.is_array() ? "an empty list" : JsonKind(v)));
  std::vector<vorn::GradientStop> stops;
  stops.reserve(v.size());
  for (std::size_t k = 0; k < v.size(); ++k) {
    const Path kp = p.Index(k);
    const Json& s = v[k];
    if (!s.is_array() || s.size() != 4)
      Fail(kp, std::string("a gradient stop is [t, red, green, blue], not ") +
                   (s.is_array() ? "an array of " + std::to_string(s.size()) : JsonKind(s)));
    static constexpr const char* kWhat[] = {"a stop's t", "a stop's red", "a stop's green",
                                            "a stop's blue"};
    double c[4];
    // Filled in index order, so the leftmost bad component is the one reported, and t is known to
    // be finite before the order check compares it.
    for (int i = 0; i < 4; ++i) c[i] = FiniteNumber(s[i], kp.Index(i), kWhat[i]);
    if (!stops.empty() && !(stops.back().t < c[0]))
      Fail(kp.Index(0), "gradient stops must ascend strictly in t: " + Num(c[0]) + " follows " +
                            Num(stops.back().t));
    stops.push_back({c[0], c[1], c[2], c[3]});
  }
  // Reached only once all stops are read, so a malformed one throws before the gradient is
  // touched.
  if (!g.SetStops(std::move(stops))) Fail(p, "the gradient refuses these stops");
}

}  // namespace qxhost
