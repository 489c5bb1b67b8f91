// qxhost render and qxhost gallery: the render options, rendering and writing the images.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Commands.h"
#include "Evaluate.h"
#include "ImageIO.h"
#include "ProgressBar.h"
#include "Render.h"
#include "Scene.h"

#ifndef QXHOST_EXAMPLES_DIR
// Used by ExamplesDir as the last resort when the build defines no other folder.
#define QXHOST_EXAMPLES_DIR "examples"
#endif

namespace qxhost {

namespace {

constexpr const char* kRenderHelp =
    "usage: qxhost render SCENE -o FILE [--size WxH] [--projection sphere|plane]\n"
    "                     [--extent X0,Y0,X1,Y1] [--type color|double] [--range LO,HI]\n"
    "                     [--threads N]\n"
    "\n"
    "Renders the scene's output node, one evaluation per pixel centre.\n"
    "\n"
    "  -o FILE           the image: FILE.png (8-bit RGB for color, 16-bit grey for double)\n"
    "                    or FILE.exr (32-bit float: R, G, B for color, Y for double)\n"
    "  --size WxH        pixels (default 512x256 for sphere, 512x512 for plane)\n"
    "  --projection P    sphere: an equirectangular map of the whole planet, each pixel's\n"
    "                    longitude and latitude a point on the sphere of the planet radius;\n"
    "                    plane: the extent at z = 0 (default sphere)\n"
    "  --extent ...      the plane's x0,y0 (lower left) and x1,y1 (upper right)\n"
    "                    (default -10,-10,10,10)\n"
    "  --type T          color (default) or double\n"
    "  --range LO,HI     double to PNG: the values shown black and white (default: the\n"
    "                    rendered minimum and maximum); EXR files hold the values as they are\n"
    "  --threads N       render threads (default: every core); the image is the same for\n"
    "                    every N\n"
    "\n"
    "A scene's \"render\" object may give its own size, projection, extent, type and range;\n"
    "the options above take precedence. A progress bar is drawn on standard error while it\n"
    "is a terminal.\n"
    "\n"
    "  qxhost render examples/hex_planet.json -o planet.png --size 1024x512\n"
    "  qxhost render heights.json -o heights.exr --type double\n";

constexpr const char* kGalleryHelp =
    "usage: qxhost gallery [-o DIR] [--examples DIR] [--size WxH] [--threads N]\n"
    "\n"
    "Renders every scene of the examples folder (each NAME.json to DIR/NAME.png, with the\n"
    "scene's own \"render\" settings) and prints one line per image.\n"
    "\n"
    "  -o DIR            where the images go (default gallery/)\n"
    "  --examples DIR    the scenes (default: examples/ in the current folder if there is\n"
    "                    one, else the source tree's examples/)\n"
    "  --size WxH        every image at this size instead of the scene's own\n"
    "  --threads N       render threads (default: every core)\n";

constexpr OptionSpec kRenderOptions[] = {{"-o"},     {"--size"},  {"--projection"}, {"--extent"},
                                         {"--type"}, {"--range"}, {"--threads"}};
constexpr OptionSpec kGalleryOptions[] = {{"-o"}, {"--examples"}, {"--size"}, {"--threads"}};

// The render settings: the options, else the scene's own, else the defaults.
RenderSpec Spec(const Scene& scene, const Options& o) {
  // The order of the steps matters: the projection decides the default size and whether --extent
  // is allowed, and the type decides whether --range is. Each later check therefore looks at the
  // settled value, wherever it came from.
  const RenderDefaults& d = scene.Render();
  RenderSpec s;
  if (const auto p = o.One("--projection")) {
    if (!ParseProjection(*p, s.projection))
      throw UsageError("--projection is sphere or plane, not \"" + *p + "\"");
  } else if (d.projection) {
    s.projection = *d.projection;
  }
  // Turns the default 512x256 into 512x512. It stands before the size is read, so an explicit size
  // still replaces it.
  if (s.projection == Projection::Plane) s.height = s.width;  // square by default
  if (const auto size = SizeOption(o)) {
    s.width = size->first;
    s.height = size->second;
  } else if (d.width) {
    // Testing the width is enough: the scene reader sets width and height together or not at all.
    s.width = *d.width;
    s.height = *d.height;
  }
  if (const auto e = o.One("--extent")) {
    // Tests the settled projection, so --extent also works without --projection when the scene
    // itself asks for a plane.
    if (s.projection != Projection::Plane)
      throw UsageError("--extent applies to --projection plane");
    if (!ParseNumbers(*e, 4, s.extent.data()))
      throw UsageError("--extent is X0,Y0,X1,Y1, four numbers, not \"" + *e + "\"");
    if (const std::string m = CheckExtent(s.extent); !m.empty()) throw UsageError("--extent: " + m);
  } else if (d.extent) {
    // Taken over for a sphere too, where PixelPosition does not look at it.
    s.extent = *d.extent;
  }
  if (const auto t = o.One("--type")) {
    if (!ParsePixelKind(*t, s.kind))
      throw UsageError("--type is color or double, not \"" + *t + "\"");
  } else if (d.kind) {
    s.kind = *d.kind;
  }
  if (const auto r = o.One("--range")) {
    // Asked for on the command line, a range without double output is an error.
    if (s.kind != PixelKind::Double) throw UsageError("--range applies to --type double");
    std::array<double, 2> range;
    if (!ParseNumbers(*r, 2, range.data()))
      throw UsageError("--range is LO,HI, two numbers, not \"" + *r + "\"");
    if (const std::string m = CheckRange(range); !m.empty()) throw UsageError("--range: " + m);
    // A scene's own range, in contrast, is passed over without a message when the type is color,
    // so --type color works on a scene written for double output with a range.
    s.range = range;
  } else if (d.range && s.kind == PixelKind::Double) {
    s.range = d.range;
  }
  s.threads = Threads(o);
  return s;
}

// Renders and writes one image; returns the summary line.
std::string RenderTo(const Scene& scene, const RenderSpec& spec, const std::string& file,
                     const std::string& label) {
  // Settled before any rendering, so a file name with an unknown ending costs no render time.
  FileFormat format;
  if (!FormatOf(file, format))
    throw UsageError("cannot tell the image format of \"" + file + "\": name it .png or .exr");
  const auto t0 = std::chrono::steady_clock::now();
  // Updates the nodes and sets the global planet radius for this scene. In a gallery run the
  // previous scene's radius is still in place at this point.
  scene.Prepare();
  Image img;
  {
    // The inner block ends the bar's life before anything else is printed. Its destructor clears
    // the line, also when Render throws.
    ProgressBar bar(label, static_cast<std::size_t>(spec.width));
    img = Render(scene, spec, [&bar](std::size_t d, std::size_t n) { bar(d, n); });
  }
  std::string what;
  if (format == FileFormat::Exr) {
    WriteExr(file, img);
    what = spec.kind == PixelKind::Color ? "float RGB OpenEXR" : "float OpenEXR";
  } else {
    // Colour is encoded over the fixed range 0 to 1. Double values use the chosen range or,
    // without one, that of the rendered image.
    const std::array<double, 2> range = spec.kind == PixelKind::Double
                                            ? spec.range.value_or(FiniteRange(img))
                                            : std::array<double, 2>{0, 1};
    WriteFile(file, EncodePng(img, range));
    if (spec.kind == PixelKind::Color) {
      what = "8-bit RGB PNG";
    } else {
      // The range goes into the summary because it may have been derived from the pixels, and the
      // grey levels cannot be turned back into values without it.
      what = "16-bit grey PNG over ";
      AppendDouble(range[0], what);
      what += " to ";
      AppendDouble(range[1], what);
    }
  }
  // The time covers preparing, rendering and writing the file.
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  char buf[64];
  std::snprintf(buf, sizeof buf, ", %.2f s", secs);
  return file + ": " + std::to_string(spec.width) + "x" + std::to_string(spec.height) + " " +
         ProjectionName(spec.projection) + ", " + PixelKindName(spec.kind) + ", " + what + buf;
}

// Checks the cheap things first: the argument count, -o and the file's ending are refused before
// the scene is loaded. The format found here is only a test; RenderTo works it out again for
// itself.
int RenderCommand(const CommandContext& host, const Options& o) {
  const Catalog& catalog = host.catalog;
  if (o.Positional().size() != 1)
    throw UsageError("render needs one scene file (see qxhost render --help)");
  const auto file = o.One("-o");
  if (!file) throw UsageError("render needs -o FILE, the image to write (.png or .exr)");
  FileFormat format;
  if (!FormatOf(*file, format))
    throw UsageError("cannot tell the image format of \"" + *file + "\": name it .png or .exr");
  const Scene scene = LoadSceneFile(o.Positional()[0], catalog);
  const RenderSpec spec = Spec(scene, o);
  const std::string line = RenderTo(scene, spec, *file, o.Positional()[0]);
  // The summary goes to standard output and the progress bar to standard error, so redirecting one
  // leaves the other alone.
  std::printf("%s\n", line.c_str());
  return 0;
}

std::string ExamplesDir(const Options& o) {
  // An explicit folder is taken as given, even if it does not exist; GalleryCommand reports that
  // when it tries to read it.
  if (const auto e = o.One("--examples")) return *e;
  std::error_code ec;
  // With the error code form, a path that cannot be examined counts as no folder instead of
  // raising an exception.
  if (std::filesystem::is_directory("examples", ec)) return "examples";
  return QXHOST_EXAMPLES_DIR;
}

// Renders the scenes one after another and goes on after a scene, render or image file error, so
// one bad scene does not cost the rest of the gallery. A UsageError is not caught here and ends
// the command.
int GalleryCommand(const CommandContext& host, const Options& o) {
  const Catalog& catalog = host.catalog;
  if (!o.Positional().empty()) throw UsageError("gallery takes no arguments but options");
  const std::string dir = o.One("-o").value_or("gallery");
  const std::string examples = ExamplesDir(o);
  // Both results are dropped, as Spec reads the options again for each scene; the calls are there
  // for the errors they raise.
  Threads(o);  // the options are checked before any work
  SizeOption(o);
  std::error_code ec;
  std::vector<std::filesystem::path> scenes;
  // If the folder cannot be opened the iterator starts at its end, the loop does nothing, and ec
  // tells this apart from a folder without scenes.
  for (const auto& e : std::filesystem::directory_iterator(examples, ec))
    if (e.path().extension() == ".json") scenes.push_back(e.path());
  if (ec) throw UsageError(examples + ": cannot read the examples folder: " + ec.message());
  if (scenes.empty()) throw UsageError(examples + ": no example scenes (*.json) there");
  // Directory iteration has no defined order; sorting gives the same sequence of output lines on
  // each run.
  std::sort(scenes.begin(), scenes.end());
  // A folder that exists already is no error.
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "qxhost: %s: cannot create the folder: %s\n", dir.c_str(),
                 ec.message().c_str());
    return kFailed;
  }
  // The highest code met so far; a later success does not lower it.
  int status = 0;
  for (const auto& path : scenes) {
    try {
      const Scene scene = LoadSceneFile(path.string(), catalog);
      // The scene's own settings, but for --size and --threads.
      const RenderSpec spec = Spec(scene, o);
      // examples/hex_planet.json becomes gallery/hex_planet.png with the default folder.
      const std::string file = (std::filesystem::path(dir) / path.stem()).string() + ".png";
      std::printf("%s\n", RenderTo(scene, spec, file, path.filename().string()).c_str());
      // Shows each line as its image is finished, also when standard output is a pipe or a file
      // and would be buffered.
      std::fflush(stdout);
    } catch (const SceneError& e) {
      // A SceneError's text already starts with the file name.
      std::fprintf(stderr, "qxhost: %s\n", e.what());
      status = std::max(status, kBadInput);
    } catch (const RenderError& e) {
      // A RenderError knows nothing of the scene, so the path is added here.
      std::fprintf(stderr, "qxhost: %s: %s\n", path.string().c_str(), e.what());
      status = std::max(status, kBadInput);
    } catch (const ImageFileError& e) {
      std::fprintf(stderr, "qxhost: %s\n", e.what());
      status = std::max(status, kFailed);
    }
  }
  return status;
}

}  // namespace

const Command kRenderCommand = {"render",
                                "render SCENE -o FILE ...",
                                "an image of the scene's output (PNG or OpenEXR)",
                                kRenderHelp,
                                kRenderOptions,
                                true,
                                RenderCommand};
// The options are a subset of those of render: projection, extent, type and range are left to each
// scene.
const Command kGalleryCommand = {"gallery",     "gallery [-o DIR]", "renders every example scene",
                                 kGalleryHelp,  kGalleryOptions,    true,
                                 GalleryCommand};

}  // namespace qxhost
