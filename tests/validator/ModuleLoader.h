// The built plug-in module as a host loads it: dlopen with RTLD_NOW | RTLD_LOCAL, the four exports
// looked up by name, and one factory per node type, kept alive as long as the module.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vorn/Function.h"
#include "vorn/Plugin.h"

namespace qxval {

class Module {
 public:
  // Loads the module at path; Ok() tells whether it loaded and all four exports were found, Error()
  // says what went wrong otherwise.
  explicit Module(const std::string& path);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  bool Ok() const { return handle && version && about && numPlugs && plugin; }
  const std::string& Error() const { return error; }

  double (*version)() = nullptr;
  const char* (*about)() = nullptr;
  int (*numPlugs)() = nullptr;
  vorn::Plugin* (*plugin)(int) = nullptr;

  // Factories for indices 0 to NumPlugs() - 1, made at load; an entry is null when Plugin(i) was.
  const std::vector<std::unique_ptr<vorn::Plugin>>& Factories() const { return factories; }
  int Count() const { return static_cast<int>(factories.size()); }
  // A new node of the type at index, or null.
  std::unique_ptr<vorn::Function> Create(int index) const;

 private:
  void* handle = nullptr;
  std::string error;
  std::vector<std::unique_ptr<vorn::Plugin>> factories;
};

// The module built alongside the tests (QX_MODULE_PATH), loaded once per process.
const Module& BuiltModule();

}  // namespace qxval
