// The render settings from render options, checked, with qxhost render's messages.
#include "render/RenderOptions.h"

#include <array>
#include <optional>
#include <string>

namespace qxhost {

namespace {

// Numbers separated by commas, exactly N of them, or a usage error naming the option.
template <std::size_t N>
std::optional<std::array<double, N>> NumbersOption(const Options& o, const char* name,
                                                   const char* shape) {
  const auto v = o.One(name);
  if (!v) return std::nullopt;
  std::array<double, N> a;
  // Indexed by N itself, so the empty first entry keeps N = 4 on "four"; the assertion stops the
  // build if a longer list is asked for than there are words.
  static constexpr const char* kCount[] = {"", "one", "two", "three", "four", "five", "six"};
  static_assert(N < std::size(kCount));
  if (!ParseNumbers(*v, N, a.data()))
    throw UsageError(std::string(name) + " is " + shape + ", " + kCount[N] + " numbers, not \"" +
                     *v + "\"");
  return a;
}

// Turns the answer of the Check functions, where an empty string means the value is fine, into a
// usage error headed by the option or scene key it came from.
void Check(const char* name, const std::string& problem) {
  if (!problem.empty()) throw UsageError(std::string(name) + ": " + problem);
}

// An option that only some projection takes, refused for the others.
void OnlyFor(const Options& o, const char* name, Projection p, Projection given) {
  // The projection given is the one in effect, from the command line, the scene or the default, so
  // an option can be refused although --projection was not typed.
  if (p != given && o.One(name))
    throw UsageError(std::string(name) + " applies to --projection " + ProjectionName(p));
}

// Cuts the text at its commas and parses all four pieces before testing their range, so malformed
// text gets the format message and a number out of range gets the other one.
TileSpec TileOption(const std::string& v) {
  long long n[4];
  std::size_t from = 0;
  for (int k = 0; k < 4; ++k) {
    // The last piece runs to the end of the text: "0,0,64,32" gives 0, 0, 64 and 32, while
    // "0,0,64,32,5" leaves "32,5" as the fourth piece.
    const std::size_t comma = k < 3 ? v.find(',', from) : v.size();
    if (comma == std::string::npos || !ParseInt(v.substr(from, comma - from), n[k]))
      throw UsageError("--tile is COL,ROW,COLS,ROWS, four whole numbers, not \"" + v + "\"");
    from = comma + 1;
  }
  // Worded without the numbers, as --size and --samples are: the library's callers, Python's
  // included, give any whole number, which they cannot always pass on as written.
  for (const long long k : n)
    if (k < 0 || k > kMaxSide)
      throw UsageError("--tile: COL, ROW, COLS and ROWS must be whole numbers from 0 to " +
                       std::to_string(kMaxSide));
  return {static_cast<int>(n[0]), static_cast<int>(n[1]), static_cast<int>(n[2]),
          static_cast<int>(n[3])};
}

}  // namespace

// The order matters: the projection decides which options are allowed and the default size, the
// size must be final before the tile is checked against it, and the pixel kind must be known
// before the range.
RenderSpec RenderSpecOf(const Scene& scene, const Options& o) {
  const RenderDefaults& d = scene.Render();
  RenderSpec s;
  if (const auto p = o.One("--projection")) {
    if (!ParseProjection(*p, s.projection))
      throw UsageError("--projection is " + ProjectionNames() + ", not \"" + *p + "\"");
  } else if (d.projection) {
    s.projection = *d.projection;
  }
  for (const char* name : {"--window"}) OnlyFor(o, name, Projection::Sphere, s.projection);
  for (const char* name : {"--extent", "--origin", "--axes"})
    OnlyFor(o, name, Projection::Plane, s.projection);
  for (const char* name : {"--face", "--layout"}) OnlyFor(o, name, Projection::Cube, s.projection);

  // One chain settles face and layout together, so either option overrides both of the scene's
  // settings: --layout replaces a scene's face as well as its layout.
  const auto face = o.One("--face");
  const auto layout = o.One("--layout");
  if (face && layout) throw UsageError("give either --face or --layout, not both");
  if (face) {
    if (!ParseCubeFace(*face, s.face))
      throw UsageError("--face is " + CubeFaceNames() + ", not \"" + *face + "\"");
    s.layout = CubeLayout::Face;
  } else if (layout) {
    if (!ParseCubeLayout(*layout, s.layout))
      throw UsageError("--layout is " + CubeLayoutNames() + ", not \"" + *layout + "\"");
  } else if (d.face) {
    s.face = *d.face;
    s.layout = CubeLayout::Face;
  } else if (d.layout) {
    s.layout = *d.layout;
  }

  if (s.projection == Projection::Plane) s.height = s.width;  // square by default
  if (s.projection == Projection::Cube) {
    // The default is a whole number of cells each way: a layout of 4 by 3 cells gets a width of 4
    // and a height of 3 times kDefaultFaceSide.
    const auto cells = LayoutCells(s.layout);
    s.width = cells[0] * kDefaultFaceSide;
    s.height = cells[1] * kDefaultFaceSide;
  }
  // The scene's size is for its own projection (and cube layout): a command line that changes
  // them without --size gets the default size of the new ones, which fits them.
  const CubeLayout sceneLayout = d.face ? CubeLayout::Face : d.layout.value_or(CubeLayout::Cross);
  // A scene that names no projection counts as a sphere, and the layouts are compared for a cube
  // alone.
  const bool sameShape = d.projection.value_or(Projection::Sphere) == s.projection &&
                         (s.projection != Projection::Cube || sceneLayout == s.layout);
  std::string sizeFrom;  // what a size that does not fit is called: the option, or the scene's key
  if (const auto size = SizeOption(o)) {
    s.width = size->first;
    s.height = size->second;
    sizeFrom = "--size";
  } else if (d.width && sameShape) {
    s.width = *d.width;
    s.height = *d.height;
    sizeFrom = scene.File() + ": .render.size";
  }
  // An empty sizeFrom means the default size is still in place, which was built from the layout's
  // own cells and needs no check.
  if (s.projection == Projection::Cube && !sizeFrom.empty())
    Check(sizeFrom.c_str(), CheckCubeSize(s.layout, s.width, s.height));

  if (const auto e = NumbersOption<4>(o, "--extent", "X0,Y0,X1,Y1")) {
    Check("--extent", CheckExtent(*e));
    s.extent = *e;
  } else if (d.extent) {
    s.extent = *d.extent;
  }
  if (const auto w = NumbersOption<4>(o, "--window", "LON0,LAT0,LON1,LAT1")) {
    Check("--window", CheckWindow(*w));
    // The scene's window, origin and axes are taken just for the projection they belong to, so
    // changing it on the command line drops them without an error; the options themselves were
    // already refused above.
    s.window = w;
  } else if (d.window && s.projection == Projection::Sphere) {
    s.window = d.window;
  }
  if (const auto v = NumbersOption<3>(o, "--origin", "X,Y,Z")) {
    Check("--origin", CheckOrigin(*v));
    s.origin = v;
  } else if (d.origin && s.projection == Projection::Plane) {
    s.origin = d.origin;
  }
  if (const auto a = NumbersOption<6>(o, "--axes", "UX,UY,UZ,VX,VY,VZ")) {
    Check("--axes", CheckAxes(*a));
    s.axes = a;
  } else if (d.axes && s.projection == Projection::Plane) {
    s.axes = d.axes;
  }
  // A tile comes from the command line alone, and is measured against the full image size settled
  // above.
  if (const auto t = o.One("--tile")) {
    s.tile = TileOption(*t);
    Check("--tile", CheckTile(*s.tile, s.width, s.height));
  }
  if (const auto n = o.One("--samples")) {
    long long v = 0;
    if (!ParseInt(*n, v)) throw UsageError("--samples is a whole number, not \"" + *n + "\"");
    // Checked as a long long, before the cast to int could change the value.
    Check("--samples", CheckSamples(v));
    s.samples = static_cast<int>(v);
  } else if (d.samples) {
    s.samples = *d.samples;
  }
  if (const auto t = o.One("--type")) {
    if (!ParsePixelKind(*t, s.kind))
      throw UsageError("--type is color or double, not \"" + *t + "\"");
  } else if (d.kind) {
    s.kind = *d.kind;
  }
  // An explicit --range with colour is an error, whereas a scene's range is quietly left out when
  // --type color overrides the scene's kind.
  if (o.One("--range") && s.kind != PixelKind::Double)
    throw UsageError("--range applies to --type double");
  if (const auto r = NumbersOption<2>(o, "--range", "LO,HI")) {
    Check("--range", CheckRange(*r));
    s.range = r;
  } else if (d.range && s.kind == PixelKind::Double) {
    s.range = d.range;
  }
  s.threads = Threads(o);
  s.evaluator = EvaluatorOption(o);
  return s;
}

std::span<const OptionSpec> RenderSettingOptions() {
  // Static, so the returned span stays valid after the call.
  static constexpr OptionSpec kOptions[] = {
      {"--size"}, {"--projection"}, {"--extent"},  {"--window"},   {"--origin"},
      {"--axes"}, {"--face"},       {"--layout"},  {"--tile"},     {"--samples"},
      {"--type"}, {"--range"},      {"--threads"}, {"--evaluator"}};
  return kOptions;
}

// Returns nothing when --size is absent, which lets the caller fall back to the scene's size or
// the default.
std::optional<std::pair<int, int>> SizeOption(const Options& o) {
  const auto z = o.One("--size");
  if (!z) return std::nullopt;
  // Splits at the first x: "512x256" has it at 3, giving "512" and "256".
  const auto x = z->find('x');
  long long w = 0, h = 0;
  if (x == std::string::npos || !ParseInt(z->substr(0, x), w) || !ParseInt(z->substr(x + 1), h))
    throw UsageError("--size is WIDTHxHEIGHT, such as 512x256, not \"" + *z + "\"");
  if (const std::string e = CheckSize(w, h); !e.empty()) throw UsageError("--size: " + e);
  return std::pair<int, int>(static_cast<int>(w), static_cast<int>(h));
}

}  // namespace qxhost
