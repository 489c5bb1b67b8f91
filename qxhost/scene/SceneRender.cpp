// A scene's "render" object: the size, projection, extent, type, range and the projections' own
// settings it is rendered with unless the command line says otherwise.
#include <array>
#include <optional>
#include <string>

#include "scene/SceneParts.h"

namespace qxhost {

namespace {

// An array of exactly N finite numbers: "what is SHAPE" otherwise.
template <std::size_t N>
std::array<double, N> FiniteNumbers(const ValueReader& reader, const Json& v, const Path& p,
                                    const char* what, const char* shape) {
  // A wrong kind and a wrong count get the same message, such as "the extent is [x0, y0, x1, y1]".
  // Fail throws, so the loop below can index all N elements.
  if (!v.is_array() || v.size() != N) reader.Fail(p, std::string(what) + " is " + shape);
  std::array<double, N> e;
  // Each element is read under its own index, so a bad number is reported at its place in the
  // array and not at the whole key.
  for (std::size_t k = 0; k < N; ++k) e[k] = reader.FiniteNumber(v[k], p.Index(k), what);
  return e;
}

// Key `key` of the object, when present: N finite numbers that `check` (if any) accepts.
template <std::size_t N>
void ReadNumbers(const ValueReader& reader, const Json& v, const Path& p, const char* key,
                 const char* what, const char* shape,
                 std::string (*check)(const std::array<double, N>&),
                 std::optional<std::array<double, N>>& out) {
  const auto it = v.find(key);
  // An absent key leaves `out` empty, which is how OtherProjectionKeys later tells that it was not
  // given.
  if (it == v.end()) return;
  const Path kp = p.Key(key);
  const auto e = FiniteNumbers<N>(reader, *it, kp, what, shape);
  // A check answers with the complaint, empty when it accepts. It runs once all N numbers are
  // known to be finite, and its complaint is about them together, hence the key's path and not an
  // element's.
  if (check)
    if (const std::string m = check(e); !m.empty()) reader.Fail(kp, m);
  out = e;
}

}  // namespace

// Keys are read in the order below, not the order of the text, so of several bad values the first
// in this order is the one reported.
RenderDefaults ReadRenderObject(const ValueReader& reader, const Json& v, const Path& p) {
  if (!v.is_object()) reader.Fail(p, std::string("\"render\" is an object, not ") + JsonKind(v));
  // These are the keys read below; a key added there belongs in this list too.
  reader.CheckKeys(v, p,
                   {"size", "projection", "extent", "type", "range", "window", "origin", "axes",
                    "face", "layout", "samples"});
  RenderDefaults r;
  if (const auto it = v.find("size"); it != v.end()) {
    const Path sp = p.Key("size");
    if (!it->is_array() || it->size() != 2) reader.Fail(sp, "the size is [width, height]");
    const int w = reader.IntNumber((*it)[0], sp.Index(0), "the width");
    const int h = reader.IntNumber((*it)[1], sp.Index(1), "the height");
    // Width and height are judged as a pair, so a refusal names the whole array.
    if (const std::string e = CheckSize(w, h); !e.empty()) reader.Fail(sp, e);
    r.width = w;
    r.height = h;
  }
  if (const auto it = v.find("projection"); it != v.end()) {
    Projection pr;
    // The kind is tested first because only a string may be taken as one; `pr` has no value until
    // the parse succeeds, and Fail throws before it could be read.
    if (!it->is_string() || !ParseProjection(it->get<std::string>(), pr))
      reader.Fail(p.Key("projection"), "the projection is \"sphere\", \"plane\" or \"cube\"");
    r.projection = pr;
  }
  if (const auto it = v.find("type"); it != v.end()) {
    PixelKind k;
    if (!it->is_string() || !ParsePixelKind(it->get<std::string>(), k))
      reader.Fail(p.Key("type"), "the render type is \"color\" or \"double\"");
    r.kind = k;
  }
  // The numbers are read and checked whatever the projection is: a malformed "window" refuses a
  // plane scene too, while a well-formed one is kept and only warned of.
  ReadNumbers<4>(reader, v, p, "extent", "the extent", "[x0, y0, x1, y1]", CheckExtent, r.extent);
  ReadNumbers<2>(reader, v, p, "range", "the range", "[low, high]", CheckRange, r.range);
  ReadNumbers<4>(reader, v, p, "window", "the window", "[lon0, lat0, lon1, lat1]", CheckWindow,
                 r.window);
  ReadNumbers<3>(reader, v, p, "origin", "the origin", "[x, y, z]", CheckOrigin, r.origin);
  ReadNumbers<6>(reader, v, p, "axes", "the axes", "[ux, uy, uz, vx, vy, vz]", CheckAxes, r.axes);
  if (const auto it = v.find("face"); it != v.end()) {
    CubeFace f;
    if (!it->is_string() || !ParseCubeFace(it->get<std::string>(), f))
      reader.Fail(p.Key("face"), "the face is one of " + CubeFaceNames());
    r.face = f;
  }
  if (const auto it = v.find("layout"); it != v.end()) {
    CubeLayout l;
    if (!it->is_string() || !ParseCubeLayout(it->get<std::string>(), l))
      reader.Fail(p.Key("layout"), "the layout is " + CubeLayoutNames());
    r.layout = l;
  }
  // Tested after both have been parsed, so an unknown face or layout name is reported before the
  // conflict.
  if (r.face && r.layout) reader.Fail(p.Key("face"), "give either a face or a layout, not both");
  if (const auto it = v.find("samples"); it != v.end()) {
    const int n = reader.IntNumber(*it, p.Key("samples"), "the samples");
    if (const std::string m = CheckSamples(n); !m.empty()) reader.Fail(p.Key("samples"), m);
    r.samples = n;
  }
  return r;
}

// Works from the settings already read, not from the JSON: a key counts as given when its optional
// holds a value.
std::vector<std::string> OtherProjectionKeys(const RenderDefaults& r, const std::string& file,
                                             const Path& p) {
  // With no projection named, "extent" draws a warning and "window" does not.
  const Projection own = r.projection.value_or(Projection::Sphere);
  struct Key {
    const char* name;
    Projection projection;
    bool given;
  };
  // Keys missing from this table, such as "size" or "samples", never draw a warning. The table's
  // order is the order of the warnings.
  const Key keys[] = {{"window", Projection::Sphere, r.window.has_value()},
                      {"extent", Projection::Plane, r.extent.has_value()},
                      {"origin", Projection::Plane, r.origin.has_value()},
                      {"axes", Projection::Plane, r.axes.has_value()},
                      {"face", Projection::Cube, r.face.has_value()},
                      {"layout", Projection::Cube, r.layout.has_value()}};
  std::vector<std::string> out;
  // For a plane scene giving "window", "origin" and "face", this yields two warnings, for "window"
  // and then "face".
  for (const Key& k : keys)
    if (k.given && k.projection != own)
      out.push_back(file + ": " + p.Key(k.name).Text() + ": ignored: \"" + k.name +
                    "\" applies to the " + ProjectionName(k.projection) +
                    " projection, and the scene's is " + ProjectionName(own));
  return out;
}

}  // namespace qxhost
