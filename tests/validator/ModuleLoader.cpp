/*
 * Opens a shared library, resolves its entry points and keeps the factories it hands out,
 * recording failures as text instead of throwing.
 */
#include "ModuleLoader.h"

#include <dlfcn.h>

namespace qxval {

namespace {
template <class F>
F Lookup(void* handle, const char* name, std::string& error) {
  void* sym = dlsym(handle, name);
  if (!sym) error += std::string(error.empty() ? "" : "; ") + "missing export " + name;
  return reinterpret_cast<F>(sym);
}
}  // namespace

Module::Module(const std::string& path) {
  handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    error = path + ": " + (why ? why : "cannot be loaded");
    return;
  }
  // All four lookups run before the check, so the error text names every missing export at once.
  version = Lookup<double (*)()>(handle, "Version", error);
  about = Lookup<const char* (*)()>(handle, "AboutString", error);
  numPlugs = Lookup<int (*)()>(handle, "NumPlugs", error);
  plugin = Lookup<vorn::Plugin* (*)(int)>(handle, "Plugin", error);
  if (!Ok()) return;
  const int n = numPlugs();
  for (int i = 0; i < n; ++i) factories.emplace_back(plugin(i));
}

Module::~Module() {
  factories.clear();  // factories are the module's code: gone before it unloads
  if (handle) dlclose(handle);
}

// The caller owns the node, but its code lives in the module, so it must be destroyed before this
// Module.
std::unique_ptr<vorn::Function> Module::Create(int index) const {
  if (index < 0 || index >= Count() || !factories[index]) return nullptr;
  return std::unique_ptr<vorn::Function>(factories[index]->Create());
}

const Module& BuiltModule() {
  static const Module module(QX_MODULE_PATH);
  return module;
}

}  // namespace qxval
