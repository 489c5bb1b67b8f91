// qxhost render and qxhost gallery: the render options, rendering and writing the images.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "cli/Commands.h"
#include "cli/ProgressBar.h"
#include "eval/Evaluate.h"
#include "formats/AtomicFile.h"
#include "formats/ImageFormats.h"
#include "formats/ImageIO.h"
#include "render/Relief.h"
#include "render/Render.h"
#include "render/RenderOptions.h"
#include "scene/Scene.h"
#include "vorn/Core.h"

#ifndef QXHOST_EXAMPLES_DIR
// The last place ExamplesDir turns to; this default is relative, so it is looked up from the
// current folder.
#define QXHOST_EXAMPLES_DIR "examples"
#endif
#ifndef QXHOST_EXAMPLES_FROM_BIN
// Relative to the folder of the running executable, not to the current one: ExamplesDir joins the
// two.
#define QXHOST_EXAMPLES_FROM_BIN "../share/doc/qxfunctions/examples"
#endif

namespace qxhost {

namespace {

// RenderHelp puts the format rows in place of the %FORMATS% line. The marker has to stay in the
// text: without it find returns npos and replace throws while the program's static objects are
// still being built, before main.
constexpr const char* kRenderHelp =
    "usage: qxhost render SCENE -o FILE [--size WxH] [--projection sphere|plane|cube]\n"
    "                     [--window LON0,LAT0,LON1,LAT1] [--extent X0,Y0,X1,Y1]\n"
    "                     [--origin X,Y,Z] [--axes UX,UY,UZ,VX,VY,VZ]\n"
    "                     [--face F | --layout cross|strip] [--tile COL,ROW,COLS,ROWS]\n"
    "                     [--samples N] [--type color|double] [--range LO,HI]\n"
    "                     [--half | --uint16] [--compression C] [--crs CRS]\n"
    "                     [--co KEY=VALUE]... [--cog]\n"
    "                     [--no-space-check] [--threads N] [--evaluator batched|per-sample]\n"
    "                     [-q | --progress]\n"
    "\n"
    "Renders the scene's output node at each pixel centre (or an N x N grid of samples per\n"
    "pixel), rows streamed to the file as they are done: memory holds a few bands of rows\n"
    "whatever the image size.\n"
    "\n"
    "  -o FILE           the image, its format by its ending:\n"
    "%FORMATS%"
    "  --size WxH        the whole image in pixels (default 512x256 for sphere, 512x512 for\n"
    "                    plane, faces of 512 for cube: 2048x1536 cross, 3072x512 strip)\n"
    "  --projection P    sphere: an equirectangular map of the planet, each pixel's longitude\n"
    "                    and latitude a point on the sphere of the planet radius; plane: a\n"
    "                    section, by default the extent at z = 0; cube: the faces of a cube\n"
    "                    map of the planet (default sphere)\n"
    "  --window ...      sphere: the map's west, south, east and north edges in degrees\n"
    "                    (default -180,-90,180,90, the whole planet)\n"
    "  --extent ...      plane: x0,y0 (lower left) and x1,y1 (upper right) along the axes\n"
    "                    (default -10,-10,10,10)\n"
    "  --origin X,Y,Z    plane: the point at extent (0, 0) (default 0,0,0)\n"
    "  --axes ...        plane: the world directions of the extent's x (right) and y (up)\n"
    "                    (default 1,0,0,0,1,0)\n"
    "  --face F          cube: one face, +x, -x, +y, -y, +z or -z (a square image)\n"
    "  --layout L        cube: all six faces, cross (4 x 3 faces) or strip (6 x 1, in the\n"
    "                    order +x -x +y -y +z -z) (default cross)\n"
    "  --tile C,R,NC,NR  only tile C,R (from 0,0 at the top left) of a grid of NC x NR tiles\n"
    "                    over the image of --size: the same pixels as the whole image has\n"
    "  --samples N       N x N samples per pixel on a fixed grid, averaged (default 1)\n"
    "  --type T          color (default) or double\n"
    "  --range LO,HI     double to 16-bit integers: the values written as 0 and 65535\n"
    "                    (default: the rendered minimum and maximum)\n"
    "  --half            .exr: 16-bit half floats instead of 32-bit floats\n"
    "  --compression C   .exr: piz (default: wavelet and Huffman, the smallest floats),\n"
    "                    zip (deflate, 16 rows), zips (one row), rle or none (the fastest);\n"
    "                    all lossless\n"
    "  --uint16          .tif, double: 16-bit integers over the range instead of 32-bit\n"
    "                    floats: levels 0 to 65534 with the file's scale and offset giving\n"
    "                    the values back, 65535 for not-a-number (float files: NaN)\n"
    "  --crs CRS         .tif of the sphere: the coordinate system, a geographic one GDAL\n"
    "                    knows, e.g. EPSG:4326 (default: a sphere of the scene's planet\n"
    "                    radius in metres)\n"
    "  --co KEY=VALUE    .tif: a GDAL creation option over qxhost's own (GTiff driver; with\n"
    "                    --cog the COG driver's), e.g. --co COMPRESS=ZSTD; repeatable\n"
    "  --cog             .tif: cloud-optimised, with overviews (made from a second temporary\n"
    "                    file beside FILE, as large again)\n"
    "  --no-space-check  render even when the file's uncompressed size is more than its\n"
    "                    folder's free space (refused by default, before rendering)\n"
    "  --threads N       render threads (default: every core); the file is the same for\n"
    "                    every N\n"
    "  --evaluator E     batched (the default: each node over blocks of samples) or\n"
    "                    per-sample (each sample through the module's Eval); the same file\n"
    "  -q, --quiet       no progress bar\n"
    "  --progress        a progress bar even when standard error is no terminal\n"
    "  --max-cost N      refuse a scene whose sample costs more than N node evaluations\n"
    "                    (default 1e7; a warning above N / 100)\n"
    "  --max-loop N      the most steps a connected loop count runs per sample\n"
    "                    (default 10000)\n"
    "\n"
    "Relief, from the scene's output read as a height (from exact heights a pixel away, so\n"
    "tiles still equal the whole map):\n"
    "  --output normal   a tangent-space normal map (colour 0.5 + 0.5 n; green up, north\n"
    "                    on a sphere map, as OpenGL and Blender read it)\n"
    "  --hillshade AZ,ALT  shaded relief lit from azimuth AZ (degrees clockwise from north)\n"
    "                    and altitude ALT (degrees above the horizon), a double from 0 to 1\n"
    "  --shade-with SCENE  the scene is a colour scene: shade it by SCENE's height (with\n"
    "                    --hillshade's light, else 315,45)\n"
    "  --relief-strength S  the height's factor for the relief (default 1)\n"
    "\n"
    "A scene's \"render\" object may give its own size, projection, window, extent, origin,\n"
    "axes, face or layout, samples, type and range; the options above take precedence. The\n"
    "file is written under a temporary name beside FILE and renamed only when complete.\n"
    "\n"
    "  qxhost render examples/hex_planet.json -o planet.png --size 1024x512\n"
    "  qxhost render examples/hex_planet.json -o europe.png --window -15,30,45,72\n"
    "  qxhost render examples/hex_planet.json -o sky.png --projection cube --size 4096x3072\n"
    "  qxhost render heights.json -o t01.exr --type double --size 16384x8192 --tile 0,1,4,4\n";

constexpr const char* kGalleryHelp =
    "usage: qxhost gallery [-o DIR] [--examples DIR] [--size WxH] [--threads N]\n"
    "                      [--evaluator batched|per-sample] [-q | --progress]\n"
    "\n"
    "Renders every scene of the examples folder (each NAME.json to DIR/NAME.png, with the\n"
    "scene's own \"render\" settings) and prints one line per image.\n"
    "\n"
    "  -o DIR            where the images go (default gallery/)\n"
    "  --examples DIR    the scenes (default: examples/ in the current folder if there is\n"
    "                    one, else those installed with qxhost, else the source tree's)\n"
    "  --size WxH        every image at this size instead of the scene's own\n"
    "  --threads N       render threads (default: every core)\n"
    "  --evaluator E     batched (the default) or per-sample: the same images\n"
    "  -q, --quiet       no progress bar\n"
    "  --progress        a progress bar even when standard error is no terminal\n"
    "  --max-cost N      refuse a scene whose sample costs more than N node evaluations\n"
    "  --max-loop N      the most steps a connected loop count runs per sample\n";

// The render settings' options (RenderOptions.cpp) and those of the file and the progress bar.
const std::vector<OptionSpec> kRenderOptions = [] {
  const auto settings = RenderSettingOptions();
  std::vector<OptionSpec> all(settings.begin(), settings.end());
  // A false second member marks a switch without a value, read with Has; the third member lets an
  // option be repeated, as --co is, read with All.
  all.insert(all.end(), {{"-o"},
                         {"--output"},
                         {"--hillshade"},
                         {"--shade-with"},
                         {"--relief-strength"},
                         {"--half", false},
                         {"--compression"},
                         {"--uint16", false},
                         {"--crs"},
                         {"--co", true, true},
                         {"--cog", false},
                         {"--no-space-check", false},
                         {"-q", false},
                         {"--quiet", false},
                         {"--progress", false},
                         kCostOptions[0],
                         kCostOptions[1]});
  return all;
}();
// Few of render's settings are here, because each gallery scene is drawn with the settings in its
// own file.
constexpr OptionSpec kGalleryOptions[] = {{"-o"},
                                          {"--examples"},
                                          {"--size"},
                                          {"--threads"},
                                          {"--evaluator"},
                                          {"-q", false},
                                          {"--quiet", false},
                                          {"--progress", false},
                                          kCostOptions[0],
                                          kCostOptions[1]};

// The help text with the format table's rows in place of %FORMATS%, each wrapped to the text's
// width under its own indent.
std::string RenderHelp() {
  // Columns: a line may reach 88 characters, and descriptions start at 26.
  constexpr std::size_t kWidth = 88, kIndent = 26;
  std::string rows;
  for (const FormatInfo& f : Formats()) {
    std::string line(20, ' ');
    for (const char* e : f.endings) line += std::string(e) + " ";
    // Endings start at column 20. Those taking 5 characters with their space reach 25 and are
    // padded to 26; longer ones are not cut, so 11 characters push the description's first line to
    // 31, while its further lines return to 26.
    line.resize(std::max(line.size(), kIndent), ' ');
    const std::string text = f.description;
    for (std::size_t from = 0; from < text.size();) {
      std::size_t end = text.find(' ', from);
      if (end == std::string::npos) end = text.size();
      const std::string word = text.substr(from, end - from);
      // The break needs something beyond the indent on the line: a word too long for the width
      // then gets a line of its own instead of leaving an empty one before it. A line of 80
      // characters takes a word of 7 (80 + 1 + 7 = 88), but not one of 8.
      if (line.size() > kIndent && line.size() + 1 + word.size() > kWidth) {
        rows += line + "\n";
        line = std::string(kIndent, ' ');
      }
      // The padding already ends in a space, so the first word after it gets no second one.
      if (line.size() > kIndent && line.back() != ' ') line += ' ';
      line += word;
      // Steps over the space. After the last word this lies past the text's size, which ends the
      // loop.
      from = end + 1;
    }
    rows += line + "\n";
  }
  std::string help = kRenderHelp;
  help.replace(help.find("%FORMATS%"), 9, rows);
  return help;
}

// Without any of these options the mode is Auto, and the bar itself decides by whether standard
// error is a terminal.
ProgressMode ProgressOption(const Options& o) {
  const bool quiet = o.Has("-q") || o.Has("--quiet");
  if (quiet && o.Has("--progress")) throw UsageError("give either --quiet or --progress, not both");
  return quiet ? ProgressMode::Off : o.Has("--progress") ? ProgressMode::On : ProgressMode::Auto;
}

// How a file is made beyond what it shows.
struct FileSettings {
  // For .exr alone; RenderTo refuses it with another format.
  bool half = false;
  std::string compression;  // EXR
  bool uint16 = false;      // GeoTIFF: doubles as 16-bit integers over the range
  std::string crs;          // GeoTIFF: empty for the planet's sphere
  // KEY=VALUE pairs for GDAL, in the order All gives them; refused by RenderTo for anything but
  // GeoTIFF.
  std::vector<std::string> creationOptions;
  bool cog = false;
  bool noSpaceCheck = false;  // render even when the file may not fit the disk
  bool rangeGiven = false;    // on the command line: a warning when the format ignores it
  ProgressMode progress = ProgressMode::Auto;
};

// The largest one-channel image held whole to find its range in one pass; larger ones are
// rendered twice (the renderer is deterministic), once for the range and once for the file.
constexpr std::uint64_t kRangeBufferBytes = std::uint64_t{256} << 20;

// What the summary line says beyond the size, projection and type when it is not the default.
std::string Extras(const RenderSpec& spec) {
  std::string s;
  auto numbers = [](std::span<const double> v) {
    std::string t;
    for (const double d : v) {
      if (!t.empty()) t += ",";
      AppendDouble(d, t);
    }
    return t;
  };
  // One face is named with its letter, as in " face +x"; the other layouts are named by
  // themselves.
  if (spec.projection == Projection::Cube)
    s += spec.layout == CubeLayout::Face ? std::string(" face ") + CubeFaceName(spec.face)
                                         : std::string(" ") + CubeLayoutName(spec.layout);
  if (spec.window) s += " window " + numbers(*spec.window);
  if (spec.origin) s += " origin " + numbers(*spec.origin);
  if (spec.axes) s += " axes " + numbers(*spec.axes);
  // The summary's own size is the tile's, so the grid and the whole image's size are added here: "
  // tile 0,1 of 4x4 of 16384x8192".
  if (spec.tile)
    s += " tile " + std::to_string(spec.tile->col) + "," + std::to_string(spec.tile->row) + " of " +
         std::to_string(spec.tile->cols) + "x" + std::to_string(spec.tile->rows) + " of " +
         std::to_string(spec.width) + "x" + std::to_string(spec.height);
  if (spec.samples > 1)
    s += ", " + std::to_string(spec.samples) + "x" + std::to_string(spec.samples) + " samples";
  return s;
}

// The file name endings of the format table, "a, b or c".
std::string Endings() {
  std::vector<std::string> all;
  for (const FormatInfo& f : Formats())
    for (const char* e : f.endings) all.emplace_back(e);
  std::string s;
  // The first entry is tested before the last, so a single ending gets no " or " in front of it;
  // two give "a or b".
  for (std::size_t k = 0; k < all.size(); ++k)
    s += (k == 0 ? "" : k + 1 == all.size() ? " or " : ", ") + all[k];
  return s;
}

// The file's format by its name, or a usage error listing the endings known.
const FormatInfo& FormatOfFile(const std::string& file) {
  // The reference is to the table entry itself, not to a copy, and RenderTo keeps its address for
  // the whole render.
  if (const FormatInfo* f = FormatForPath(file)) return *f;
  throw UsageError("cannot tell the image format of \"" + file + "\": name it " + Endings());
}

// Refuses a file larger than the free space of its folder, before any rendering: a render of
// hours that fails on a full disk at the end helps no one. Compressed formats may need less, so
// the option is named.
void CheckSpace(const std::string& file, std::uint64_t bytes) {
  // Free space that cannot be found out does not stop the render, and a file of exactly the free
  // size passes.
  const std::optional<std::uint64_t> free = FreeSpaceFor(file);
  if (!free || bytes <= *free) return;
  auto gb = [](std::uint64_t b) {
    char buf[32];
    // Decimal gigabytes. From 100 up whole numbers are used, because %.3g would turn 1234 into
    // 1.23e+03; below that three significant digits remain, such as 1.23 GB.
    const double g = static_cast<double>(b) / 1e9;
    std::snprintf(buf, sizeof buf, g >= 100 ? "%.0f GB" : "%.3g GB", g);
    return std::string(buf);
  };
  throw ImageFileError(file + ": the image may need up to " + gb(bytes) +
                       " (uncompressed), and its folder has " + gb(*free) +
                       " free: free some space, write it elsewhere, or give --no-space-check "
                       "to try anyway");
}

// Renders and writes one image; returns the summary line.
std::string RenderTo(const Scene& scene, const RenderSpec& spec, const std::string& file,
                     const std::string& label, const FileSettings& settings) {
  // The refusals come first: options against format, the render settings, the GeoTIFF options, the
  // path and the disk space. Only then is the scene prepared, the value range found if the file
  // needs one, the writer opened and the image rendered into it. A new check belongs above
  // scene.Prepare(), where failing still costs nothing.
  const FormatInfo* format = &FormatOfFile(file);
  // The channel count also picks which of the format's two flags must hold: color for 3, dbl for
  // 1.
  const int channels = spec.kind == PixelKind::Color ? 3 : 1;
  if (!(channels == 3 ? format->color : format->dbl))
    throw UsageError(std::string(format->name) + " files do not take --type " +
                     PixelKindName(spec.kind));
  // Options that mean nothing to the format are refused rather than dropped, so nobody takes the
  // file for something it is not.
  if (settings.half && format->format != FileFormat::Exr)
    throw UsageError("--half applies to .exr files");
  if (!settings.compression.empty() && format->format != FileFormat::Exr)
    throw UsageError("--compression applies to .exr files (.tif: --co COMPRESS=...)");
  // Comes after the format test, so that --compression with a file that is not .exr is answered by
  // naming the format, not the value.
  if (!IsExrCompression(settings.compression))
    throw UsageError("--compression is " + ExrCompressionNames() + ", not \"" +
                     settings.compression + "\"");
  if (settings.uint16 && (format->format != FileFormat::GeoTiff || channels != 1))
    throw UsageError("--uint16 applies to .tif files of --type double");
  if (format->format != FileFormat::GeoTiff) {
    if (!settings.crs.empty()) throw UsageError("--crs applies to .tif files");
    if (!settings.creationOptions.empty()) throw UsageError("--co applies to .tif files");
    if (settings.cog) throw UsageError("--cog applies to .tif files");
  }
  // Values stored as integers need two ends to be scaled between. That holds for single-channel
  // formats that use a range and for --uint16; floats are stored as they are, and colours have no
  // range.
  const bool needsRange = channels == 1 && (format->usesRange || settings.uint16);
  // A warning and not an error, and just for a range from the command line: one in the scene's own
  // settings is passed over silently, since the same scene may be written to other formats.
  if (settings.rangeGiven && !needsRange)
    Warn("--range is ignored: " + std::string(format->name) + " files hold the values themselves");
  // Ahead of GeoBounds and RenderedRect, which then work from a spec that has passed the check.
  if (const std::string e = CheckRender(spec); !e.empty()) throw RenderError(e);
  WriteOptions options;
  options.format = format->format;
  options.channels = channels;
  options.half = settings.half;
  options.compression = settings.compression;
  options.uint16 = settings.uint16;
  options.geoBounds = GeoBounds(spec);
  options.crs = settings.crs;
  // The same fallback as in the mesh command: a scene without a radius has the core's.
  options.planetRadius = scene.PlanetRadius().value_or(vorn::Core().PlanetRadius());
  options.creationOptions = settings.creationOptions;
  options.cloudOptimized = settings.cog;
  options.sceneFile = scene.File();
  // Tells the writer where the tile lies in the whole image: its place in the grid, its pixel
  // offset and the full size. For 16384x8192 and tile 0,1 of 4 x 4 the tile is 4096x2048 pixels at
  // offset 0,2048.
  if (spec.tile) {
    const PixelRect r = RenderedRect(spec);
    options.tile = WriteOptions::TilePlace{
        spec.tile->col, spec.tile->row, spec.tile->cols, spec.tile->rows, r.x, r.y,
        spec.width,     spec.height};
  }
  if (format->format == FileFormat::GeoTiff) {
    // Without bounds in degrees there is nothing for a coordinate system to describe.
    if (!settings.crs.empty() && !options.geoBounds)
      throw UsageError("--crs applies to maps of the sphere projection");
    // The options are checked twice to blame the right one. The first check leaves out the --co
    // pairs, so what it finds lies in the coordinate system or the basic settings; whatever the
    // second check adds must then come from --co.
    WriteOptions crsOnly = options;
    crsOnly.creationOptions.clear();
    if (const std::string e = CheckGeoTiffOptions(crsOnly); !e.empty())
      throw UsageError((settings.crs.empty() ? "" : "--crs: ") + e);
    if (const std::string e = CheckGeoTiffOptions(options); !e.empty())
      throw UsageError("--co: " + e);
  }
  CheckWritable(file, scene.File());  // before any work: a bad path fails now, not after hours
  // The part that is really rendered: with --tile the tile alone, so the space estimate, the
  // progress rate and the summary go by its size and not by the whole image's.
  const PixelRect rect = RenderedRect(spec);
  if (!settings.noSpaceCheck)
    CheckSpace(file, EstimatedFileBytes(options, rect.width, rect.height));
  for (const std::string& w : scene.Warnings()) Warn(w);

  // The time in the summary starts here and so includes a first pass for the range, but not the
  // checks.
  const auto t0 = std::chrono::steady_clock::now();
  scene.Prepare();

  // The range of the values when the file needs one and none is given: from the image held whole
  // when it is small, else from a first pass.
  std::optional<Image> held;
  // A range that was given is used as it stands, without looking at the pixels and without
  // WrittenRange.
  if (needsRange && spec.range) options.range = spec.range;
  if (needsRange && !spec.range) {
    RangeSink range;
    const std::uint64_t bytes = static_cast<std::uint64_t>(rect.width) * rect.height * 8;
    // Eight bytes a pixel: 8192x4096 is exactly 256 MiB and still held whole, 16384x8192 is
    // rendered twice. When CheckImageMemory objects to a smaller image, the two passes take over
    // instead of the render failing.
    if (bytes <= kRangeBufferBytes && CheckImageMemory(rect.width, rect.height, 1).empty()) {
      ProgressBar bar(label, static_cast<std::size_t>(rect.width), settings.progress);
      held = Render(scene, spec, [&bar](std::size_t d, std::size_t n) { bar(d, n); });
      // The sink is fed by hand here, Begin before Add, as the image already lies in memory; in
      // the other branch RenderToSink drives it.
      range.Begin({held->width, held->height, 1});
      range.Add(held->pixels.data(), held->pixels.size());
    } else {
      ProgressBar bar(label + " (range)", static_cast<std::size_t>(rect.width), settings.progress);
      RenderToSink(scene, spec, range, [&bar](std::size_t d, std::size_t n) { bar(d, n); });
    }
    const std::array<double, 2> r = range.Range();
    // Equal ends leave nothing to scale between. Any() tells a constant image from one without a
    // finite value, and the file is written in both cases.
    if (r[0] == r[1]) {
      std::string v;
      AppendDouble(r[0], v);
      Warn(file + ": the image is flat (" +
           (range.Any() ? "every finite value is " + v : std::string("no finite value")) +
           "): written as mid-grey");
    }
    // The test for a flat image needs the ends as measured, so the adjusted ones go straight to
    // the writer's options and r is left alone.
    options.range = WrittenRange(r);
  }

  // Opened this late because the options have to hold the final range.
  const std::unique_ptr<ImageWriter> writer = OpenImageWriter(file, options);
  {
    // The block ends the bar's life before Commit and the summary, so its line is cleared before
    // anything else is printed. A held image has already had its rendering bar, so this one is
    // labelled as writing.
    ProgressBar bar(held ? label + " (writing)" : label, static_cast<std::size_t>(rect.width),
                    settings.progress);
    const ProgressFn progress = [&bar](std::size_t d, std::size_t n) { bar(d, n); };
    // The held pixels are handed over band by band, and the scene is not evaluated a second time.
    if (held)
      ReplayImage(*held, *writer, PlanBands(spec, 1).bandRows, progress);
    else
      RenderToSink(scene, spec, *writer, progress);
  }
  // The file takes its name only here, so an exception anywhere above leaves an earlier file of
  // that name as it was.
  writer->Commit();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  char buf[64];
  std::snprintf(buf, sizeof buf, ", %.2f s", secs);
  // The name as error messages show it: a file name may hold any byte but "/" and NUL.
  return OneLine(file) + ": " + std::to_string(rect.width) + "x" + std::to_string(rect.height) +
         " " + ProjectionName(spec.projection) + Extras(spec) + ", " + PixelKindName(spec.kind) +
         ", " + writer->Summary() + buf;
}

// The relief options; none when none is given.
std::optional<ReliefSpec> ReliefOf(const Options& o) {
  const auto output = o.One("--output"), shade = o.One("--hillshade"), with = o.One("--shade-with"),
             strength = o.One("--relief-strength");
  // The strength alone chooses no relief, so it is refused instead of being ignored.
  if (!output && !shade && !with) {
    if (strength) throw UsageError("--relief-strength goes with --output normal or --hillshade");
    return std::nullopt;
  }
  ReliefSpec r;
  if (output) {
    if (*output != "normal")
      throw UsageError("--output takes normal (a normal map), not \"" + OneLine(*output) + "\"");
    // A normal map has no light and no colour scene, which is why it excludes both of the other
    // options.
    if (shade || with) throw UsageError("give --output normal or --hillshade, not both");
    r.kind = ReliefSpec::Kind::Normal;
  } else {
    // Reached with --shade-with alone too; the light then stays at ReliefSpec's defaults.
    r.kind = ReliefSpec::Kind::Hillshade;
  }
  if (shade) {
    double v[2];
    // The finite test is separate because ParseNumbers succeeding does not by itself rule out
    // infinity or not-a-number here.
    if (!ParseNumbers(*shade, 2, v) || !std::isfinite(v[0]) || !std::isfinite(v[1]))
      throw UsageError("--hillshade is AZIMUTH,ALTITUDE in degrees, such as 315,45, not \"" +
                       OneLine(*shade) + "\"");
    r.azimuth = v[0];
    r.altitude = v[1];
  }
  if (with) r.shadeWith = *with;
  // Parsed straight into the spec; on failure the exception discards r, so no half-set relief gets
  // out.
  if (strength && (!ParseNumbers(*strength, 1, &r.strength) || !std::isfinite(r.strength)))
    throw UsageError("--relief-strength needs a finite number, not \"" + OneLine(*strength) + "\"");
  return r;
}

// Options are read and checked before the scene, and the scene before any rendering. The summary
// is printed once RenderTo has returned, so a line on standard output means a finished file.
int RenderCommand(const CommandContext& host, const Options& o) {
  const Catalog& catalog = host.catalog;
  if (o.Positional().size() != 1)
    throw UsageError("render needs one scene file (see qxhost render --help)");
  const auto file = o.One("-o");
  if (!file) throw UsageError("render needs -o FILE, the image to write (" + Endings() + ")");
  FileSettings settings;
  settings.half = o.Has("--half");
  settings.compression = o.One("--compression").value_or("");
  settings.uint16 = o.Has("--uint16");
  settings.crs = o.One("--crs").value_or("");
  settings.creationOptions = o.All("--co");
  settings.cog = o.Has("--cog");
  settings.noSpaceCheck = o.Has("--no-space-check");
  settings.rangeGiven = o.One("--range").has_value();
  settings.progress = ProgressOption(o);
  FormatOfFile(*file);  // before the scene is read
  // Ahead of ReadSceneFile, so that a mistake in the relief options is reported without waiting
  // for standard input.
  const std::optional<ReliefSpec> relief = ReliefOf(o);
  const std::string& path = o.Positional()[0];
  // The text is kept because a relief parses it a second time, and standard input could not be
  // read again.
  const std::string text = ReadSceneFile(path);
  const std::string name = path == "-" ? "<stdin>" : path;  // as LoadSceneFile names it
  const CostLimits limits = CostLimitsOf(o);
  Scene scene = ParseScene(text, name, catalog, limits);
  RenderSpec spec = RenderSpecOf(scene, o);
  // The plain scene is parsed first since the render settings come partly from it. ReliefScene
  // then needs those settings, as its slopes are taken from heights a pixel away, and its result
  // replaces the plain scene.
  if (relief) {
    scene = ReliefScene(text, name, *relief, spec, catalog, limits);
    // A shade is 0 to 1 whatever the scene's range.
    if (spec.kind == PixelKind::Double && !o.One("--range")) spec.range = {0, 1};
  }
  const std::string line = RenderTo(scene, spec, *file, path, settings);
  std::printf("%s\n", line.c_str());
  return 0;
}

// The first match wins: the option, the current folder, the installed examples, the built-in path.
// The option and the built-in path are returned untested; GalleryCommand reports a folder it
// cannot read.
std::string ExamplesDir(const Options& o) {
  if (const auto e = o.One("--examples")) return *e;
  std::error_code ec;
  // With an error code a missing folder is simply false; the overload without one could throw.
  if (std::filesystem::is_directory("examples", ec)) return "examples";
  // An installed (or moved) qxhost: the examples installed with it.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Where the link to the running program cannot be read, this step is skipped.
  if (!ec) {
    // For /opt/qx/bin/qxhost the default gives /opt/qx/share/doc/qxfunctions/examples; the normal
    // form takes the ".." out of the path, which may appear in messages.
    const auto installed = (self.parent_path() / QXHOST_EXAMPLES_FROM_BIN).lexically_normal();
    if (std::filesystem::is_directory(installed, ec)) return installed.string();
  }
  return QXHOST_EXAMPLES_DIR;
}

// Renders the scenes one after another. A scene that fails is reported and the rest go on, while
// the exit status keeps the highest code met; problems common to every image end the command
// before the first one.
int GalleryCommand(const CommandContext& host, const Options& o) {
  const Catalog& catalog = host.catalog;
  if (!o.Positional().empty()) throw UsageError("gallery takes no arguments but options");
  const std::string dir = o.One("-o").value_or("gallery");
  const std::string examples = ExamplesDir(o);
  Threads(o);  // the options are checked before any work
  // The result is dropped: RenderSpecOf reads the size again for each scene, and this call is here
  // for its error alone.
  SizeOption(o);
  FileSettings settings;
  settings.progress = ProgressOption(o);
  const CostLimits limits = CostLimitsOf(o);
  std::error_code ec;
  std::vector<std::filesystem::path> scenes;
  // If the folder cannot be opened, the iterator equals the end and the loop does not run. The
  // error code is therefore tested below, before the test for an empty list, which would otherwise
  // give the wrong reason.
  for (const auto& e : std::filesystem::directory_iterator(examples, ec))
    if (e.path().extension() == ".json") scenes.push_back(e.path());
  if (ec) throw UsageError(examples + ": cannot read the examples folder: " + ec.message());
  if (scenes.empty()) throw UsageError(examples + ": no example scenes (*.json) there");
  // A directory lists its entries in no fixed order; sorted, the images and their lines come out
  // in the same order on each run.
  std::sort(scenes.begin(), scenes.end());
  // Makes missing parent folders as well, and a folder that already exists is no error.
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    Report(dir + ": cannot create the folder: " + ec.message());
    return kFailed;
  }
  // A folder that takes no files fails every image alike: said once, before any rendering.
  try {
    // The first image's path stands for them all. The ending is appended to the stem as text, so
    // "a.b.json" becomes "a.b.png"; replacing an extension would lose the ".b".
    CheckWritable((std::filesystem::path(dir) / scenes.front().stem()).string() + ".png");
  } catch (const ImageFileError& e) {
    Report(e.what());
    return e.Status();
  }
  int status = 0;
  for (const auto& path : scenes) {
    try {
      // Loading is inside the try, so that a scene that does not parse spoils just its own image.
      const Scene scene = LoadSceneFile(path.string(), catalog, limits);
      // The scene's own settings, but for --size, --threads and --evaluator.
      const RenderSpec spec = RenderSpecOf(scene, o);
      const std::string file = (std::filesystem::path(dir) / path.stem()).string() + ".png";
      std::printf("%s\n", RenderTo(scene, spec, file, path.filename().string(), settings).c_str());
      // Output to a pipe or a file is buffered in blocks; the flush lets each line appear as its
      // image is done.
      std::fflush(stdout);
    } catch (const SceneError& e) {
      // Handlers are tried from the top, so the particular errors stand before the general Error.
      // That last one puts the scene's path before the message, which the first two print as it
      // is.
      Report(e.what());
      status = std::max(status, kBadInput);
    } catch (const ImageFileError& e) {
      Report(e.what());
      status = std::max(status, e.Status());
    } catch (const Error& e) {  // the scene's settings cannot be rendered
      Report(path.string() + ": " + e.what());
      status = std::max(status, e.Status());
    }
  }
  return status;
}

// The command entry below takes a pointer into this string, so it must be a lasting object and
// stay above the entry: static objects of one file are built in the order they are written.
const std::string kRenderHelpText = RenderHelp();

}  // namespace

const Command kRenderCommand = {"render",
                                "render SCENE -o FILE ...",
                                "an image of the scene's output, streamed to a file",
                                kRenderHelpText.c_str(),
                                kRenderOptions,
                                true,
                                RenderCommand};
const Command kGalleryCommand = {"gallery",     "gallery [-o DIR]", "renders every example scene",
                                 kGalleryHelp,  kGalleryOptions,    true,
                                 GalleryCommand};

}  // namespace qxhost
