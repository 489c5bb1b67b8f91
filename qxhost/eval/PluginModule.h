// Loading the plug-in module at run time, as a host does: dlopen, the four exports, the version.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Errors.h"

namespace vorn {
class Plugin;
}

namespace qxhost {

// A failure to load, with a one-line message naming the file and what is wrong.
struct LoadError : Error {
  explicit LoadError(const std::string& message) : Error(message, kBadInput) {}
};

class PluginModule {
 public:
  // Loads the module and checks its exports and its version (3.0); throws LoadError.
  explicit PluginModule(const std::string& path);
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  const std::string& Path() const { return path; }
  double Version() const;
  std::string About() const;
  int NumPlugs() const;
  // The factories, created once at load (index order) and destroyed before the module unloads.
  const std::vector<std::unique_ptr<vorn::Plugin>>& Factories() const { return factories; }

  // Where to look when no --plugin is given: DefaultPathIn the program's folder.
  static std::string DefaultPath(const char* argv0);
  // QX_PLUGIN, else the first module found in dir, dir/qxfunctions, ../lib or ../lib/qxfunctions
  // (the build tree), or the installed library folder's qxfunctions/, else the last.
  static std::string DefaultPathIn(const std::filesystem::path& dir);

 private:
  std::string path;
  void* handle = nullptr;
  double (*versionFn)() = nullptr;
  const char* (*aboutFn)() = nullptr;
  int (*numPlugsFn)() = nullptr;
  vorn::Plugin* (*pluginFn)(int) = nullptr;
  std::vector<std::unique_ptr<vorn::Plugin>> factories;
};

}  // namespace qxhost
