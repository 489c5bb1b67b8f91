// The seam to the GeoTIFF writer, which lives in a module of its own (qxhost_geotiff.so, built from
// ImageWritersTiff.cpp with GDAL): GDAL brings about seventy libraries, each bound in full when it
// is loaded, which would cost every qxhost command some 25 ms at start. The module is loaded the
// first time a GeoTIFF is checked or written (OpenTiffWriter, CheckGeoTiffOptions) and stays
// loaded. It is built from the same sources as the program, with the same compiler, so C++ types
// pass between them; it calls back into the program (AtomicFile, the error types, the writers'
// helpers), which exports those symbols for it (geotiff.dynamic).
// Threads: loading is done once (std::call_once); the entry's functions are those of the writers
// (ImageFormats.h), callable from any thread.
#pragma once

#include <memory>
#include <string>

#include "formats/ImageFormats.h"

namespace qxhost {

// The entry's layout; the program refuses a module of another.
inline constexpr int kGeoTiffEntryVersion = 1;

struct GeoTiffEntry {
  int version;  // kGeoTiffEntryVersion
  std::unique_ptr<ImageWriter> (*open)(const std::string& path, const WriteOptions& options);
  std::string (*check)(const WriteOptions& options);
};

// The module's file name, and where it is looked for: beside the program's libraries (the build's
// lib folder, or the installed module folder beside the plug-in module), or QX_GEOTIFF_MODULE.
inline constexpr const char* kGeoTiffModuleFile = "qxhost_geotiff.so";

}  // namespace qxhost

// The module's one export.
extern "C" const qxhost::GeoTiffEntry* qxhost_geotiff();
