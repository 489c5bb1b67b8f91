// A scene's "render" object: the size, projection, extent, type, range and the projections' own
// settings it is rendered with unless the command line says otherwise.
#include <array>

#include "SceneParts.h"

namespace qxhost {

namespace {

// An array of exactly N finite numbers: "what is SHAPE" otherwise.
template <std::size_t N>
std::array<double, N> FiniteNumbers(const ValueReader& reader, const Json& v, const Path& p,
                                    const char* what, const char* shape) {
  // The length test has to come first, and Fail must not return: the loop below indexes v[0] to
  // v[N - 1] without looking at the length again.
  if (!v.is_array() || v.size() != N) reader.Fail(p, std::string(what) + " is " + shape);
  std::array<double, N> e;
  // Each element is read under its own index path, so a bad third number is reported at index 2
  // and not at the array as a whole.
  for (std::size_t k = 0; k < N; ++k) e[k] = reader.FiniteNumber(v[k], p.Index(k), what);
  return e;
}

}  // namespace

// Every key is optional: one that is absent leaves its field as RenderDefaults set it. A key that
// is present is read into a local, checked, and only then stored in the result.
RenderDefaults ReadRenderObject(const ValueReader& reader, const Json& v, const Path& p) {
  if (!v.is_object()) reader.Fail(p, std::string("\"render\" is an object, not ") + JsonKind(v));
  // These names must match the lookups below; a new setting needs its name here as well as its own
  // block.
  reader.CheckKeys(v, p,
                   {"size", "projection", "extent", "type", "range", "window", "origin", "axes",
                    "face", "layout", "samples"});
  RenderDefaults r;
  if (const auto it = v.find("size"); it != v.end()) {
    const Path sp = p.Key("size");
    // For [640, 480] the width becomes 640 and the height 480. The length is tested before the two
    // elements are indexed.
    if (!it->is_array() || it->size() != 2) reader.Fail(sp, "the size is [width, height]");
    const int w = reader.IntNumber((*it)[0], sp.Index(0), "the width");
    const int h = reader.IntNumber((*it)[1], sp.Index(1), "the height");
    // The Check functions return a message, and an empty one means the value is accepted. Width
    // and height are judged together, so the error is placed at the size, not at either number.
    if (const std::string e = CheckSize(w, h); !e.empty()) reader.Fail(sp, e);
    r.width = w;
    r.height = h;
  }
  if (const auto it = v.find("projection"); it != v.end()) {
    Projection pr;
    // The is_string test short-circuits, so get<std::string>() is never tried on a number or null
    // and the user sees this message instead of a conversion error.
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
  if (const auto it = v.find("extent"); it != v.end()) {
    const Path ep = p.Key("extent");
    const auto e = FiniteNumbers<4>(reader, *it, ep, "the extent", "[x0, y0, x1, y1]");
    if (const std::string m = CheckExtent(e); !m.empty()) reader.Fail(ep, m);
    r.extent = e;
  }
  if (const auto it = v.find("range"); it != v.end()) {
    const Path rp = p.Key("range");
    const auto e = FiniteNumbers<2>(reader, *it, rp, "the range", "[low, high]");
    if (const std::string m = CheckRange(e); !m.empty()) reader.Fail(rp, m);
    r.range = e;
  }
  if (const auto it = v.find("window"); it != v.end()) {
    const Path wp = p.Key("window");
    const auto w = FiniteNumbers<4>(reader, *it, wp, "the window", "[lon0, lat0, lon1, lat1]");
    if (const std::string m = CheckWindow(w); !m.empty()) reader.Fail(wp, m);
    r.window = w;
  }
  // Any three finite numbers will do as an origin, so no further check follows.
  if (const auto it = v.find("origin"); it != v.end())
    r.origin = FiniteNumbers<3>(reader, *it, p.Key("origin"), "the origin", "[x, y, z]");
  if (const auto it = v.find("axes"); it != v.end()) {
    const Path ap = p.Key("axes");
    // Two vectors laid end to end: elements 0 to 2 are u and 3 to 5 are v. CheckAxes gets both at
    // once.
    const auto a = FiniteNumbers<6>(reader, *it, ap, "the axes", "[ux, uy, uz, vx, vy, vz]");
    if (const std::string m = CheckAxes(a); !m.empty()) reader.Fail(ap, m);
    r.axes = a;
  }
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
  // This waits until both keys have been read, so their order in the scene text makes no
  // difference. The conflict is reported at the face.
  if (r.face && r.layout) reader.Fail(p.Key("face"), "give either a face or a layout, not both");
  if (const auto it = v.find("samples"); it != v.end()) {
    const int n = reader.IntNumber(*it, p.Key("samples"), "the samples");
    if (const std::string m = CheckSamples(n); !m.empty()) reader.Fail(p.Key("samples"), m);
    r.samples = n;
  }
  return r;
}

}  // namespace qxhost
