// qxhost: the reference host. Loads the plug-in module through its exports and lists, evaluates
// and renders its nodes.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "PluginModule.h"
#include "vorn/Function.h"
#include "vorn/Plugin.h"

namespace {

constexpr const char* kUsage =
    "usage: qxhost [--plugin PATH] COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  list              the module's version, about text and node types\n"
    "\n"
    "Options:\n"
    "  --plugin PATH     the plug-in module to load (default: $QX_PLUGIN, else\n"
    "                    3_0_qxfunctions.so next to qxhost or in ../lib)\n"
    "  -h, --help        this text\n"
    "\n"
    "Exit status: 0 on success, 2 on bad input or a module that cannot be loaded.\n";

// What each node type of this library computes itself, for display: the framework does not say.
const char* NaturalType(std::uint32_t type) {
  // The table is kept by hand and keyed by type id, so a new node type needs its own case here;
  // until then it is listed as "?".
  switch (type) {
    case 0x92512342: return "Vec3d";
    case 0x92512343: return "Color";
    case 0x92512344: return "Color";
    case 0x92512345: return "all";
    case 0x92512346: return "double";
    case 0x92512348: return "double, Vec2d";
    case 0x92512349: return "Vec3d";
    case 0x92512350: return "Color";
    case 0x92512352: return "Vec3d";
    case 0x92512353: return "Vec3d";
    case 0x92512354: return "Vec3d";
    default: return "?";
  }
}

int List(const qxhost::PluginModule& mod) {
  std::printf("module:  %s\nversion: %.1f\n%s\n\n", mod.Path().c_str(), mod.Version(),
              mod.About().c_str());
  std::printf("%-5s  %-30s  %-10s  %-9s  %s\n", "index", "name", "type id", "category",
              "natural output");
  const auto& f = mod.Factories();
  for (std::size_t i = 0; i < f.size(); ++i) {
    // The node is created only to ask for its category and is freed at the end of each pass. If
    // Create gives null, the category shows as "?" while the name and id, which come from the
    // factory, are still printed.
    std::unique_ptr<vorn::Function> node(f[i]->Create());
    const std::string category = node ? node->Category() : "?";
    std::printf("%-5zu  %-30s  0x%08X  %-9s  %s\n", i, f[i]->TypeName().c_str(),
                f[i]->ObjectType(), category.c_str(), NaturalType(f[i]->ObjectType()));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string pluginPath;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Options are recognized before or after the command, so "list --help" prints the help and
    // exits with 0 before any module is loaded.
    if (args[i] == "-h" || args[i] == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (args[i] == "--plugin") {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "qxhost: --plugin needs a path\n");
        return 2;
      }
      // The increment consumes the path, so it is not taken for a command or an option: in
      // "--plugin -h" the "-h" is the path. When the option is repeated, the last path wins.
      pluginPath = args[++i];
      continue;
    }
    rest.push_back(args[i]);
  }
  if (rest.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // An empty path counts as none given, so --plugin "" also ends up at the default.
  if (pluginPath.empty()) pluginPath = qxhost::PluginModule::DefaultPath(argv[0]);
  try {
    // The module is loaded before the command name is looked at, so a load failure is reported
    // even when the command is unknown. It stays alive until List has returned, and List has freed
    // its nodes by then.
    qxhost::PluginModule mod(pluginPath);
    if (rest[0] == "list") return List(mod);
    std::fprintf(stderr, "qxhost: unknown command '%s' (see qxhost --help)\n", rest[0].c_str());
    return 2;
  } catch (const qxhost::LoadError& e) {
    std::fprintf(stderr, "qxhost: %s\n", e.what());
    return 2;
  }
}
