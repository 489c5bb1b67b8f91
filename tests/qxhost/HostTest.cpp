/*
 * Gives the tests one loaded module with its catalog, a folder per test and whole-file reading and
 * writing. TestCatalog's initializer calls TestModule, so the module is constructed before the
 * catalog and destroyed after it. TempDir puts each test's folder under one root named by process
 * id, which the root's destructor removes at exit.
 */
#include "HostTest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#ifndef QX_MODULE_PATH
#error "QX_MODULE_PATH must name the built module"
#endif

namespace qxhosttest {

const qxhost::PluginModule& TestModule() {
  static const qxhost::PluginModule module(QX_MODULE_PATH);
  return module;
}

const qxhost::Catalog& TestCatalog() {
  static const qxhost::Catalog catalog(TestModule().Factories());
  return catalog;
}

namespace {
// The process's folder of temporary files goes when the process ends.
struct TempRoot {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("qxhost_test_" + std::to_string(getpid()));
  ~TempRoot() {
    // With an error_code, remove_all reports through ec, so a file that cannot be removed does not
    // throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};
}  // namespace

std::filesystem::path TempDir() {
  static const TempRoot root;
  // current_test_info is null outside a running test, so TempDir must be called from within one.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterised names hold slashes: Cli/BadInput becomes Cli_BadInput, keeping one folder level
  // per test.
  for (char& c : name)
    if (c == '/') c = '_';
  const std::filesystem::path dir = root.path / name;
  // Made afresh on the test's first call, then the same folder for the rest of the test.
  static std::string last;
  if (last != name) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    last = name;
  }
  return dir;
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const char* const kPositionScene =
    R"js({"format": 1, "planet_radius": 1000, "nodes": {"p": {"type": "Sample position"}}, "output": "p"})js";

const char* const kLatticeScene =
    R"js({"format": 1, "planet_radius": 1000, "output": "col", "nodes": {
    "p": {"type": "Sample position"},
    "hex": {"type": "Hexagonal lattice 3D(1)", "params": {"Position": {"node": "p"}, "1": 6}},
    "col": {"type": "Vector to color", "params": {"In": {"node": "hex"}, "Weights": [1, 0, 0, 0]},
            "gradients": {"X color": [[-1, 0, 0, 0.2], [0, 0.1, 0.6, 0.3], [1, 1, 0.9, 0.7]]}}}})js";

}  // namespace qxhosttest
