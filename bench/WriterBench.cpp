// qxhost's image writers on rendered maps held in memory: the example heightmap (one double per
// pixel) and the hexagonal-lattice planet (colour), each streamed in bands as the renderer hands
// them over, in every format that takes them. PNG is measured at several zlib levels and row
// filters, to choose the default; the file's size is the `bytes` counter. One item is one pixel.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "Report.h"
#include "eval/Catalog.h"
#include "eval/PluginModule.h"
#include "formats/ImageFormats.h"
#include "formats/ImageWriters.h"
#include "render/Render.h"
#include "scene/Scene.h"

namespace qxbench {

namespace {

struct Map {
  const char* name;  // the example scene
  int channels;
};
constexpr Map kMaps[] = {{"heights", 1}, {"hex_planet", 3}};

// The example's scene, loaded through the plug-in module once per run and prepared; null with
// `error` set when it cannot be loaded.
const qxhost::Scene* SceneOf(const Map& map, std::string& error) {
  static const qxhost::PluginModule* module = nullptr;
  static const qxhost::Catalog* catalog = nullptr;
  static std::map<std::string, qxhost::Scene> scenes;
  if (const auto it = scenes.find(map.name); it != scenes.end()) return &it->second;
  try {
    if (!module) {
      module = new qxhost::PluginModule(QX_MODULE_PATH);  // kept for the run
      catalog = new qxhost::Catalog(module->Factories());
    }
    const qxhost::Scene& scene =
        scenes
            .emplace(map.name, qxhost::LoadSceneFile(
                                   std::string(QX_EXAMPLES_DIR "/") + map.name + ".json", *catalog))
            .first->second;
    scene.Prepare();
    return &scene;
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}

qxhost::RenderSpec SpecOf(const Map& map, int width, int height) {
  qxhost::RenderSpec spec;
  spec.width = width;
  spec.height = height;
  spec.kind = map.channels == 3 ? qxhost::PixelKind::Color : qxhost::PixelKind::Double;
  return spec;
}

// The example's map at this size, rendered on every core once per run; null with `error` set when
// it cannot be made.
const qxhost::Image* Rendered(const Map& map, int width, int height, std::string& error) {
  static std::map<std::string, qxhost::Image> images;
  const std::string key =
      std::string(map.name) + std::to_string(width) + "x" + std::to_string(height);
  if (const auto it = images.find(key); it != images.end()) return &it->second;
  const qxhost::Scene* scene = SceneOf(map, error);
  if (!scene) return nullptr;
  try {
    return &images.emplace(key, qxhost::Render(*scene, SpecOf(map, width, height))).first->second;
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}

// The processor time of the whole process, every thread's (the libraries compress on their own).
double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The baseline of the writers: rendering the same map on every core, into memory.
void RenderBaseline(benchmark::State& st, const Map& map, int width, int height) {
  std::string error;
  const qxhost::Scene* scene = SceneOf(map, error);
  if (!scene) {
    st.SkipWithError(error.c_str());
    return;
  }
  const double cpu0 = ProcessCpuSeconds();
  for (auto _ : st) benchmark::DoNotOptimize(qxhost::Render(*scene, SpecOf(map, width, height)));
  st.counters["cpu_ns_per_px"] =
      (ProcessCpuSeconds() - cpu0) * 1e9 / (static_cast<double>(st.iterations()) * width * height);
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()) * width * height);
}

struct Png {
  int level;
  unsigned filters;
  const char* filterName;
};

// One way of writing a map: the format and its settings.
struct Variant {
  qxhost::FileFormat format;
  const char* label;  // after the size: "/half", "/uint16", or empty
  Png png;            // PNG only
  bool half = false, uint16 = false;
  const char* compression = "";  // EXR only; empty for the default
};

void WriteBench(benchmark::State& st, const Map& map, int width, int height, const Variant& v) {
  std::string error;
  const qxhost::Image* img = Rendered(map, width, height, error);
  if (!img) {
    st.SkipWithError(error.c_str());
    return;
  }
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("qx_bench_" + std::to_string(getpid()) + qxhost::InfoOf(v.format).endings[0]);
  qxhost::WriteOptions options;
  options.format = v.format;
  options.channels = map.channels;
  options.range = std::array<double, 2>{0, 0.8};
  options.half = v.half;
  options.uint16 = v.uint16;
  options.compression = v.compression;
  options.geoBounds = std::array<double, 4>{-180, -90, 180, 90};
  options.planetRadius = 1000;  // the example scenes' planet_radius: the GeoTIFF's sphere
  constexpr int kBand = 64;
  std::uintmax_t bytes = 0;
  const double cpu0 = ProcessCpuSeconds();
  try {
    for (auto _ : st) {
      const auto writer =
          v.format == qxhost::FileFormat::Png
              ? qxhost::OpenPngWriter(path.string(), options, {v.png.level, v.png.filters})
              : qxhost::OpenImageWriter(path.string(), options);
      writer->Begin({width, height, map.channels});
      for (int row = 0; row < height; row += kBand)
        writer->WriteRows(row, std::min(kBand, height - row), img->Row(row));
      writer->End();
      writer->Commit();
    }
    bytes = std::filesystem::file_size(path);
    st.counters["bytes"] = static_cast<double>(bytes);
    // Processor time per pixel on every thread: what the write costs the machine.
    st.counters["cpu_ns_per_px"] = (ProcessCpuSeconds() - cpu0) * 1e9 /
                                   (static_cast<double>(st.iterations()) * width * height);
  } catch (const std::exception& e) {
    st.SkipWithError(e.what());
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
  std::filesystem::remove(qxhost::RawSidecarPath(path.string()), ec);
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()) * width * height);
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * bytes));
}

std::string Name(const Map& map, const char* format, int width, int height) {
  return std::string("Write/") + map.name + "." + format + "." + std::to_string(width) + "x" +
         std::to_string(height);
}

}  // namespace

void RegisterWriterBenchmarks() {
  constexpr Png kPng[] = {{1, qxhost::kFilterNone, "none"}, {1, qxhost::kFilterSub, "sub"},
                          {1, qxhost::kFilterUp, "up"},     {1, qxhost::kFilterPaeth, "paeth"},
                          {1, qxhost::kFilterAll, "all"},   {3, qxhost::kFilterSub, "sub"},
                          {6, qxhost::kFilterSub, "sub"},   {6, qxhost::kFilterAll, "all"}};
  const qxhost::PngSettings chosen;
  using qxhost::FileFormat;
  // Every format but PNG, with the settings that change what is written.
  const Variant kOthers[] = {{FileFormat::Exr, "/float", {}},
                             {FileFormat::Exr, "/float/zip", {}, false, false, "zip"},
                             {FileFormat::Exr, "/float/zips", {}, false, false, "zips"},
                             {FileFormat::Exr, "/float/rle", {}, false, false, "rle"},
                             {FileFormat::Exr, "/float/none", {}, false, false, "none"},
                             {FileFormat::Exr, "/half", {}, true},
                             {FileFormat::R16, "", {}},
                             {FileFormat::R32, "", {}},
                             {FileFormat::GeoTiff, "/float32", {}},
                             {FileFormat::GeoTiff, "/uint16", {}, false, true}};
  const auto add = [](const std::string& name, const Map& map, int w, int h, const Variant& v) {
    benchmark::RegisterBenchmark(
        name.c_str(), [&map, w, h, v](benchmark::State& st) { WriteBench(st, map, w, h, v); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  };
  for (const Map& map : kMaps)
    for (const auto& [w, h] : {std::pair{64, 32}, std::pair{4096, 2048}, std::pair{8192, 4096}}) {
      for (const Png& png : kPng) {
        const bool isDefault = png.level == chosen.level && png.filters == chosen.filters;
        if (w != 4096 && !isDefault) continue;  // the settings compared at one size
        add(Name(map, "png", w, h) + "/level:" + std::to_string(png.level) +
                "/filter:" + png.filterName,
            map, w, h, {FileFormat::Png, "", png});
      }
      const std::string render = "Write/" + std::string(map.name) + ".render-only." +
                                 std::to_string(w) + "x" + std::to_string(h);
      if (w >= 4096)  // the baseline of the ratios and of the compressions compared at 4096
        benchmark::RegisterBenchmark(
            render.c_str(), [&map, w, h](benchmark::State& st) { RenderBaseline(st, map, w, h); })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
      const auto against = [&](const std::string& name) {
        if (w == 8192)
          AddRatio({"write over render time, " + name.substr(6), name + "/real_time",
                    render + "/real_time"});
      };
      against(Name(map, "png", w, h) + "/level:1/filter:sub");
      for (const Variant& v : kOthers) {
        const qxhost::FormatInfo& f = qxhost::InfoOf(v.format);
        if (!(map.channels == 3 ? f.color : f.dbl)) continue;
        if (v.uint16 && map.channels == 3) continue;  // colour is 8-bit RGB whatever is asked
        if (*v.compression && w != 4096) continue;    // EXR's compressions compared at one size
        const bool rgb8 = v.format == FileFormat::GeoTiff && map.channels == 3;
        const std::string name = Name(map, f.name, w, h) + (rgb8 ? "/rgb8" : v.label);
        add(name, map, w, h, v);
        against(name);
      }
    }
  // The default against today's whole-image setting (level 6, every filter).
  for (const Map& map : kMaps)
    AddRatio({std::string("PNG write time, default over level 6 with every filter, ") + map.name,
              Name(map, "png", 4096, 2048) + "/level:1/filter:sub/real_time",
              Name(map, "png", 4096, 2048) + "/level:6/filter:all/real_time", Ratio::AtMost, 0.5});
}

}  // namespace qxbench
