// The host library's public C++ API (libqxhost): load the plug-in module, load scenes, evaluate
// them at arrays of points and render regions of images on all cores, read the node catalogue. Only
// the standard library appears here; link qxfunctions::qxhost (CMake) or `pkg-config --libs
// qxfunctions`.
//
// Threads: a Module and a Scene are immutable once loaded. Any number of threads may call any
// const member of one Module or Scene at the same time (Eval and Render included: each call keeps
// its own per-thread caches). Loading may also run on any thread.
//
// Ownership: Module::Load returns a shared handle; every Scene loaded from it holds a share, so
// the module stays loaded until the last scene from it is gone. A Scene owns its nodes; it moves
// but does not copy (load its Text() again for a second one).
//
// Errors: every failure of the user's input (a module that cannot be loaded, a scene that cannot
// be read or parsed, an unknown output type, render settings that cannot be rendered) throws
// qxfunctions::Error, whose what() is the very one-line message qxhost prints after "qxhost: ".
// Running out of memory throws std::bad_alloc.
//
// Cancelling: Eval and Render take a qxfunctions::Cancel (qxfunctions/Cancel.h, which states its
// thread contract), requested from any thread or polled on the calling thread; cancelled, they
// throw qxfunctions::Cancelled once their threads have ended.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "qxfunctions/Cancel.h"

namespace qxfunctions {

class Error : public std::runtime_error {
 public:
  // status: the exit status qxhost gives the same failure (2 bad input, 1 the work failed).
  Error(const std::string& message, int status) : std::runtime_error(message), status(status) {}
  int Status() const { return status; }

 private:
  int status;
};

// Thrown by Eval and Render when their Cancel was requested ("the render was cancelled", status 1).
class Cancelled : public Error {
 public:
  explicit Cancelled(const std::string& message) : Error(message, 1) {}
};

// The output types of `qxhost eval`, under the same names.
enum class OutputType { Int, Double, Vec2, Vec3, Vec4, Quat, Color, ColorA };

// "int", "double", "vec2", "vec3", "vec4", "quat", "color" or "colora"; throws Error otherwise.
OutputType ParseOutputType(std::string_view name);
const char* OutputTypeName(OutputType type);
// The doubles one result takes: 1 (int, double), 2, 3 or 4.
int Components(OutputType type);

// How a scene is evaluated: the batched evaluator (each node over blocks of samples, the default)
// or each sample through the module's Eval; the same values bit for bit either way.
enum class Evaluator { Batched, PerSample };

// What `qxhost render` takes besides the file: each setting left out comes from the scene's
// "render" object, else qxhost's default. The names and values are qxhost's (qxhost render --help):
// projection "sphere", "plane" or "cube"; face "+x" ... "-z"; layout "cross" or "strip"; type
// "color" or "double".
struct RenderSettings {
  std::optional<std::array<int, 2>> size;  // the whole image: width, height
  std::optional<std::string> projection;
  std::optional<std::array<double, 4>> window;  // sphere: lon0, lat0, lon1, lat1 in degrees
  std::optional<std::array<double, 4>> extent;  // plane: x0, y0, x1, y1
  std::optional<std::array<double, 3>> origin;  // plane
  std::optional<std::array<double, 6>> axes;    // plane: ux, uy, uz, vx, vy, vz
  std::optional<std::string> face, layout;      // cube: one face, or the layout of all six
  std::optional<std::array<int, 4>> tile;       // col, row, cols, rows: one tile of a grid
  std::optional<int> samples;                   // N x N samples per pixel, averaged
  std::optional<std::string> type;
  std::optional<std::array<double, 2>> range;  // double: what qxhost maps to 0 and 65535
  std::optional<std::string> evaluator;        // "batched" (the default) or "per-sample"
};

// The pixels a render gives, as the settings resolve: the rectangle (x, y from the top left) of the
// whole image of imageWidth x imageHeight, with channels doubles per pixel (3 for colour, 1 for
// double); the resolved projection and type; the range when one is set.
struct RenderRegion {
  int x = 0, y = 0, width = 0, height = 0, channels = 0;
  int imageWidth = 0, imageHeight = 0;
  std::string projection, type;
  std::optional<std::array<double, 2>> range;
  std::size_t Values() const { return static_cast<std::size_t>(width) * height * channels; }
};

// Where a render's whole image lies, as the settings resolve, for giving its pixels coordinates:
// the planet radius; for sphere the window (lon0, lat0, lon1, lat1 in degrees, the whole planet
// when none is set); for plane the extent (x0, y0, x1, y1), origin and axes; for cube the face
// ("+x" ... "-z") or the layout ("cross", "strip").
struct RenderPlacement {
  std::string projection;
  double planetRadius = 0;
  std::array<double, 4> window = {-180, -90, 180, 90};
  std::array<double, 4> extent = {0, 0, 0, 0};
  std::array<double, 3> origin = {0, 0, 0};
  std::array<double, 6> axes = {1, 0, 0, 0, 1, 0};
  std::string face, layout;
};

class Module {
 public:
  // Loads 3_0_qxfunctions.so from `path`; with an empty path: $QX_PLUGIN, else the module
  // installed beside this library (LIBDIR/qxfunctions/ or LIBDIR/). Throws Error.
  static std::shared_ptr<const Module> Load(const std::string& path = {});

  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::string& Path() const;
  // The catalogue of every node type as JSON text, exactly what `qxhost info --json` prints
  // (its format is described in docs/catalogue.md).
  std::string CatalogJson() const;

  struct Impl;

 private:
  friend class Scene;
  explicit Module(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl;
};

// What a scene may cost, judged when it loads (docs/qxhost.md, "The cost of a sample"): refused
// above maxCost node evaluations per sample, warned of (Scene::Warnings) above a hundredth of it;
// a loop count that comes through a connection runs at most maxLoop steps per sample. The
// defaults are qxhost's; `--max-cost` and `--max-loop` set the same.
struct LoadOptions {
  double maxCost = 1e7;  // at least 1
  int maxLoop = 10000;   // at least 1
};

class Scene {
 public:
  // Reads and loads a scene file. Throws Error ("FILE: PATH: MESSAGE").
  static Scene FromFile(std::shared_ptr<const Module> module, const std::string& path);
  static Scene FromFile(std::shared_ptr<const Module> module, const std::string& path,
                        const LoadOptions& options);
  // Loads a scene from its JSON text; `name` stands for the file in messages.
  static Scene FromText(std::shared_ptr<const Module> module, std::string_view text,
                        const std::string& name = "<string>");
  static Scene FromText(std::shared_ptr<const Module> module, std::string_view text,
                        const std::string& name, const LoadOptions& options);

  Scene(Scene&&) noexcept;
  Scene& operator=(Scene&&) noexcept;
  ~Scene();

  // The scene's JSON text, as loaded.
  const std::string& Text() const;
  const std::string& Name() const;
  // The options it was loaded with, and what it loaded with but deserves a word, one line each
  // as qxhost prints them after "qxhost: warning: " (a costly sample, a long loop count).
  const LoadOptions& Options() const;
  const std::vector<std::string>& Warnings() const;

  // Evaluates the output node at n points (x, y, z consecutive: 3n doubles) and writes n results
  // of Components(type) doubles each to out, in the points' order: the values `qxhost eval`
  // prints, bit for bit (an int converted exactly). threads: 0 uses every core. cancel: none, or
  // one that stops the evaluation within a few hundred points of a request. evaluator: the
  // batched one or each sample through the module's Eval, the same values either way. Throws only
  // std::bad_alloc, std::system_error (a thread that cannot be started) or Cancelled.
  void Eval(const double* points, std::size_t n, OutputType type, double* out, unsigned threads = 0,
            Cancel* cancel = nullptr, Evaluator evaluator = Evaluator::Batched) const;

  // What Render gives for these settings. Throws Error with qxhost render's message for settings
  // that cannot be rendered ("--window: the window must be finite").
  RenderRegion Region(const RenderSettings& settings) const;
  // Where the whole image of these settings lies. Throws Error as Region does.
  RenderPlacement Placement(const RenderSettings& settings) const;
  // Renders the settings' region into out, row-major from its top row, each pixel's channels side
  // by side: the values `qxhost render` computes before it converts them for a file, bit for bit
  // (a cube layout's empty cells black for colour, not-a-number for double). A tile's values are
  // those of the same pixels of the whole image. `count` is out's length in doubles, at least
  // Region(settings).Values(). threads: 0 uses every core; the values are the same for any.
  // cancel: none, or one that stops the render within a few hundred pixels of a request.
  // Throws Error as Region does, for a buffer too small, and Cancelled.
  void Render(const RenderSettings& settings, double* out, std::size_t count, unsigned threads = 0,
              Cancel* cancel = nullptr) const;

 private:
  struct Impl;
  explicit Scene(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl;
};

}  // namespace qxfunctions
