// The GeoTIFF writer's side in the program: the helpers without GDAL, and the loading of the
// module that holds the writer (GeoTiffModule.h).
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "formats/AtomicFile.h"
#include "formats/GeoTiffModule.h"
#include "formats/ImageIO.h"
#include "formats/ImageWriters.h"

namespace qxhost {

bool NeedsBigTiff(std::uint64_t imageBytes) {
  // Deflate may grow incompressible tiles a little; the tile tables and tags are small.
  const std::uint64_t bound = imageBytes + imageBytes / 64 + (std::uint64_t{1} << 20);
  return bound >= (std::uint64_t{1} << 32);
}

GeoFrame GeoFrameOf(const std::array<double, 4>& b) {
  for (const double d : b)
    if (!std::isfinite(d)) throw std::invalid_argument("the image's bounds are not finite");
  if (b[0] == b[2] || b[1] == b[3])
    throw std::invalid_argument("the image's bounds span no longitude or no latitude");
  if (std::fabs(b[1]) > 90 || std::fabs(b[3]) > 90)
    throw std::invalid_argument("a latitude of the image's bounds is beyond a pole");
  GeoFrame f;
  f.west = b[0];
  f.east = b[2] > b[0] ? b[2] : b[2] + 360;  // a window across the antimeridian
  f.north = std::max(b[1], b[3]);            // the map is north up whichever order they come in
  f.south = std::min(b[1], b[3]);
  return f;
}

std::uint16_t To16Reserved(double d, double lo, double hi) {
  if (std::isnan(d)) return kTiff16NoData;
  const double t = lo == hi ? 0 : (d - lo) / (hi - lo);
  if (!(t > 0)) return 0;
  if (t >= 1) return kTiff16NoData - 1;
  return static_cast<std::uint16_t>(std::lround(t * (kTiff16NoData - 1)));
}

namespace {

// Where the module may be: beside the program, in the build's lib folder beside its bin folder,
// or in the installed module folder (that of the plug-in module).
std::vector<std::filesystem::path> ModuleCandidates() {
  if (const char* env = std::getenv("QX_GEOTIFF_MODULE"); env && *env) return {env};
  std::error_code ec;
  const std::filesystem::path dir =
      std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  return {dir / kGeoTiffModuleFile, dir.parent_path() / "lib" / kGeoTiffModuleFile,
          (dir / QX_LIB_FROM_BIN / "qxfunctions" / kGeoTiffModuleFile).lexically_normal()};
}

// The module's entry, loaded on the first call; throws ImageFileError (naming the file and why)
// when it cannot be loaded, on this and every later call, and std::bad_alloc when memory ran out
// while it was loaded.
const GeoTiffEntry& Entry() {
  static std::once_flag once;
  static const GeoTiffEntry* entry = nullptr;
  static std::string failure;
  std::call_once(once, [] {
    std::string tried;
    for (const std::filesystem::path& p : ModuleCandidates()) {
      std::error_code ec;
      if (!std::filesystem::exists(p, ec)) {
        tried += (tried.empty() ? "" : ", ") + p.string();
        continue;
      }
      // Kept loaded for the program's life: writers made by it may live until the end.
      errno = 0;
      void* handle = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
      const int err = errno;
      const char* why = handle ? nullptr : dlerror();
      // The loader maps GDAL's many libraries: where the address space runs out, that is memory
      // running out, as anywhere else (and not kept: a later call tries again).
      if (!handle && (err == ENOMEM || (why && (std::strstr(why, "failed to map segment") ||
                                                std::strstr(why, "annot allocate memory")))))
        throw std::bad_alloc();
      using EntryFn = const GeoTiffEntry* (*)();
      const auto fn = handle ? reinterpret_cast<EntryFn>(dlsym(handle, "qxhost_geotiff")) : nullptr;
      const GeoTiffEntry* e = fn ? fn() : nullptr;
      if (e && e->version == kGeoTiffEntryVersion) {
        entry = e;
        return;
      }
      failure =
          "GeoTIFF files need the module " + p.string() + ", which " +
          (why ? std::string("cannot be loaded: ") + why : std::string("is not this qxhost's")) +
          ": reinstall qxhost";
      return;
    }
    failure = std::string("GeoTIFF files need the module ") + kGeoTiffModuleFile + ", not found (" +
              tried + "): reinstall qxhost, or name it with QX_GEOTIFF_MODULE";
  });
  if (!entry) throw ImageFileError(failure);
  return *entry;
}

}  // namespace

std::unique_ptr<ImageWriter> OpenTiffWriter(const std::string& path, const WriteOptions& options) {
  return Entry().open(path, options);
}

std::string CheckGeoTiffOptions(const WriteOptions& options) { return Entry().check(options); }

}  // namespace qxhost
