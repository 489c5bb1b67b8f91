#include "qxfunctions/Exports.h"

#include "plugin/NodeTable.h"
#include "plugin/Registry.h"

namespace {

// The about text is put together at compile time; __DATE__ and __TIME__ honour SOURCE_DATE_EPOCH,
// so a reproducible build gets a reproducible text.
constexpr char kAbout[] =
    "Few functions (see Nodes-Q category). (c) 2026 the qxfunctions developers, MIT licence\n"
    "Build on: " __DATE__ " , " __TIME__
    "\n"
    "URL: https://qxfunctions.example.org/";

}  // namespace

#define QX_EXPORT __attribute__((visibility("default")))

extern "C" {

QX_EXPORT double Version() { return 3.0; }

QX_EXPORT const char* AboutString() { return kAbout; }

QX_EXPORT int NumPlugs() { return qx::kNumNodes; }

QX_EXPORT vorn::Plugin* Plugin(int index) { return qx::MakePlug(index); }

}  // extern "C"
