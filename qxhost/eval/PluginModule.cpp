/*
 * Finds a shared module on disk, loads it with the dynamic loader and holds the factories it hands
 * out. The static path functions only pick a file name; the constructor examines that file, opens
 * it, resolves the four exports, checks the version and then collects one factory per index. The
 * factories' code lives in the module, so they must be destroyed before the handle is closed, both
 * on a failed load and in the destructor.
 */
#include "eval/PluginModule.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "vorn/Plugin.h"

namespace qxhost {

namespace {
constexpr const char* kModuleFile = "3_0_qxfunctions.so";

template <class F>
F Symbol(void* handle, const char* name, const std::string& path) {
  dlerror();
  void* sym = dlsym(handle, name);
  if (!sym) throw LoadError(path + ": the module does not export " + name);
  return reinterpret_cast<F>(sym);
}
// The loader's message without the path it starts with.
std::string LoaderReason(const char* message, const std::string& path) {
  std::string_view m = message ? message : "unknown error";
  // With path "/a/m.so", "/a/m.so: bad header" becomes "bad header"; a message that starts
  // otherwise is kept whole.
  if (m.substr(0, path.size()) == path && m.substr(path.size(), 2) == ": ")
    m.remove_prefix(path.size() + 2);
  return std::string(m);
}
}  // namespace

PluginModule::PluginModule(const std::string& p) : path(p) {
  // What the path is, first: the loader's own text for a missing file or a folder names neither
  // plainly.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    // Saved at once, because building the message strings may change errno.
    const int err = errno;
    if (err == ENOENT) throw LoadError(path + ": no such file");
    throw LoadError(path + ": cannot examine the module: " + std::strerror(err));
  }
  if (S_ISDIR(st.st_mode)) throw LoadError(path + ": is a directory, not a module");
  if (!S_ISREG(st.st_mode)) throw LoadError(path + ": is a device or a special file, not a module");
  // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL keeps
  // the module's symbols from resolving those of libraries loaded later.
  handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror() is "PATH: reason"; the path is said once.
    const char* err = dlerror();
    throw LoadError(path + ": cannot load the module: " + LoaderReason(err, path));
  }
  // A constructor that throws never reaches its destructor, so the handler below has to release
  // the handle itself.
  try {
    versionFn = Symbol<double (*)()>(handle, "Version", path);
    aboutFn = Symbol<const char* (*)()>(handle, "AboutString", path);
    numPlugsFn = Symbol<int (*)()>(handle, "NumPlugs", path);
    pluginFn = Symbol<vorn::Plugin* (*)(int)>(handle, "Plugin", path);
    const double v = versionFn();
    if (v != 3.0)
      throw LoadError(path + ": the module reports version " + std::to_string(v) +
                      ", this host needs 3.0");
    const int n = numPlugsFn();
    if (n < 0 || n > 1000)
      throw LoadError(path + ": the module reports " + std::to_string(n) + " node types");
    for (int i = 0; i < n; ++i) {
      vorn::Plugin* f = pluginFn(i);
      if (!f) throw LoadError(path + ": Plugin(" + std::to_string(i) + ") returned no factory");
      factories.emplace_back(f);
    }
  } catch (...) {
    factories.clear();
    dlclose(handle);
    throw;
  }
}

// Members are destroyed only after this body, which would be after dlclose, hence the explicit
// clear.
PluginModule::~PluginModule() {
  factories.clear();  // the factories' code lives in the module
  if (handle) dlclose(handle);
}

double PluginModule::Version() const { return versionFn(); }
std::string PluginModule::About() const { return aboutFn(); }
int PluginModule::NumPlugs() const { return numPlugsFn(); }

std::string PluginModule::DefaultPath(const char* argv0) {
  std::filesystem::path self;
  std::error_code ec;
  self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0 ? argv0 : "qxhost", ec);
  return DefaultPathIn(self.parent_path());
}

std::string PluginModule::DefaultPathIn(const std::filesystem::path& dir) {
  // An empty QX_PLUGIN counts as unset; a set one is returned unchecked, so a wrong path surfaces
  // as the constructor's LoadError.
  if (const char* env = std::getenv("QX_PLUGIN"); env && *env) return env;
  const std::filesystem::path lib = dir.parent_path() / "lib";
  // The installed library folder as seen from the installed program's (lib, or lib/<triplet>).
  const std::filesystem::path installed = (dir / QX_LIB_FROM_BIN).lexically_normal();
  std::error_code ec;
  for (const auto& cand :
       {dir / kModuleFile, dir / "qxfunctions" / kModuleFile, lib / kModuleFile,
        lib / "qxfunctions" / kModuleFile, installed / "qxfunctions" / kModuleFile}) {
    // With the error code, a candidate that cannot be examined is passed over instead of throwing.
    if (std::filesystem::exists(cand, ec)) return cand.string();
  }
  return (installed / "qxfunctions" / kModuleFile).string();
}

}  // namespace qxhost
