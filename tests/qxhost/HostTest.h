// What the qxhost tests share: the built module loaded once, as qxhost loads it, and temporary
// files.
#pragma once

#include <filesystem>
#include <string>

#include "Catalog.h"
#include "PluginModule.h"

namespace qxhosttest {

// The module's factories behind a catalog; alive until the test program exits.
const qxhost::Catalog& TestCatalog();

// A folder for the running test's files, empty when the test first asks for it.
std::filesystem::path TempDir();

void WriteText(const std::filesystem::path& path, const std::string& text);
std::string ReadText(const std::filesystem::path& path);

}  // namespace qxhosttest
