// The host library's public C++ API (libqxhost): load the plug-in module, load scenes, evaluate
// them at arrays of points on all cores, read the node catalogue. Only the standard library
// appears here; link qxfunctions::qxhost (CMake) or `pkg-config --libs qxfunctions`.
//
// Threads: a Module and a Scene are immutable once loaded. Any number of threads may call any
// const member of one Module or Scene at the same time (Eval included: each call keeps its own
// per-thread caches). Loading may also run on any thread.
//
// Ownership: Module::Load returns a shared handle; every Scene loaded from it holds a share, so
// the module stays loaded until the last scene from it is gone. A Scene owns its nodes; it moves
// but does not copy (load its Text() again for a second one).
//
// Errors: every failure of the user's input (a module that cannot be loaded, a scene that cannot
// be read or parsed, an unknown output type) throws qxfunctions::Error, whose what() is the very
// one-line message qxhost prints after "qxhost: ". Running out of memory throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qxfunctions {

class Error : public std::runtime_error {
 public:
  // status: the exit status qxhost gives the same failure (2 bad input, 1 the work failed).
  Error(const std::string& message, int status) : std::runtime_error(message), status(status) {}
  int Status() const { return status; }

 private:
  int status;
};

// The output types of `qxhost eval`, under the same names.
enum class OutputType { Int, Double, Vec2, Vec3, Vec4, Quat, Color, ColorA };

// "int", "double", "vec2", "vec3", "vec4", "quat", "color" or "colora"; throws Error otherwise.
OutputType ParseOutputType(std::string_view name);
const char* OutputTypeName(OutputType type);
// The doubles one result takes: 1 (int, double), 2, 3 or 4.
int Components(OutputType type);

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

class Scene {
 public:
  // Reads and loads a scene file. Throws Error ("FILE: PATH: MESSAGE").
  static Scene FromFile(std::shared_ptr<const Module> module, const std::string& path);
  // Loads a scene from its JSON text; `name` stands for the file in messages.
  static Scene FromText(std::shared_ptr<const Module> module, std::string_view text,
                        const std::string& name = "<string>");

  Scene(Scene&&) noexcept;
  Scene& operator=(Scene&&) noexcept;
  ~Scene();

  // The scene's JSON text, as loaded.
  const std::string& Text() const;
  const std::string& Name() const;

  // Evaluates the output node at n points (x, y, z consecutive: 3n doubles) and writes n results
  // of Components(type) doubles each to out, in the points' order: the values `qxhost eval`
  // prints, bit for bit (an int converted exactly). threads: 0 uses every core. Throws only
  // std::bad_alloc or std::system_error (a thread that cannot be started).
  void Eval(const double* points, std::size_t n, OutputType type, double* out,
            unsigned threads = 0) const;

 private:
  struct Impl;
  explicit Scene(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl;
};

}  // namespace qxfunctions
