// What the fuzz targets share: the module's node types, linked in (not loaded), with their
// factories alive for the whole run so that Clone finds them, and a check that stops the run.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "vorn/Function.h"
#include "vorn/Plugin.h"

namespace qxfuzz {

// Factories for every registry index, made on first use.
const std::vector<std::unique_ptr<vorn::Plugin>>& Factories();
std::unique_ptr<vorn::Function> Create(int index);

// A broken promise found by a fuzz target: libFuzzer keeps the input that led here.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace qxfuzz
