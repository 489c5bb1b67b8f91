// What the qxhost tests share: the built module loaded once, as qxhost loads it, and temporary
// files.
#pragma once

#include <filesystem>
#include <new>
#include <streambuf>
#include <string>

#include "eval/Catalog.h"
#include "eval/PluginModule.h"

namespace qxhosttest {

// The built module, and its factories behind a catalog; alive until the test program exits.
const qxhost::PluginModule& TestModule();
const qxhost::Catalog& TestCatalog();

// A folder for the running test's files, empty when the test first asks for it.
std::filesystem::path TempDir();

// Scenes the renderer's tests share: the sample position itself, and some work in every pixel
// (the lattice over the sphere, coloured by a gradient).
extern const char* const kPositionScene;
extern const char* const kLatticeScene;

void WriteText(const std::filesystem::path& path, const std::string& text);

// A stream buffer that yields its text, then runs out of memory when more is asked for: what a
// reader sees when a long line or a large file exhausts memory.
class OutOfMemoryAfter : public std::streambuf {
 public:
  explicit OutOfMemoryAfter(std::string text) : text(std::move(text)) {
    setg(this->text.data(), this->text.data(), this->text.data() + this->text.size());
  }

 protected:
  int_type underflow() override { throw std::bad_alloc(); }

 private:
  std::string text;
};
std::string ReadText(const std::filesystem::path& path);

}  // namespace qxhosttest
