// qxhost's image writers on rendered maps: the example heightmap (16-bit grey PNG, OpenEXR) and
// the hexagonal-lattice planet (8-bit RGB PNG, OpenEXR), each streamed in bands as the renderer
// hands them over. PNG is measured at several zlib levels and row filters, to choose the default;
// the file's size is the `bytes` counter. One item is one pixel.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "Catalog.h"
#include "ImageWriters.h"
#include "PluginModule.h"
#include "Render.h"
#include "Report.h"
#include "Scene.h"

namespace qxbench {

namespace {

struct Map {
  const char* name;  // the example scene
  int channels;
};
constexpr Map kMaps[] = {{"heights", 1}, {"hex_planet", 3}};

// The example's map at this size, rendered on every core once per run; null with `error` set when
// it cannot be made.
const qxhost::Image* Rendered(const Map& map, int width, int height, std::string& error) {
  static const qxhost::PluginModule* module = nullptr;
  static const qxhost::Catalog* catalog = nullptr;
  static std::map<std::string, qxhost::Image> images;
  const std::string key =
      std::string(map.name) + std::to_string(width) + "x" + std::to_string(height);
  if (const auto it = images.find(key); it != images.end()) return &it->second;
  try {
    if (!module) {
      module = new qxhost::PluginModule(QX_MODULE_PATH);  // kept for the run
      catalog = new qxhost::Catalog(module->Factories());
    }
    const qxhost::Scene scene =
        qxhost::LoadSceneFile(std::string(QX_EXAMPLES_DIR "/") + map.name + ".json", *catalog);
    scene.Prepare();
    qxhost::RenderSpec spec;
    spec.width = width;
    spec.height = height;
    spec.kind = map.channels == 3 ? qxhost::PixelKind::Color : qxhost::PixelKind::Double;
    return &images.emplace(key, qxhost::Render(scene, spec)).first->second;
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}

struct Png {
  int level;
  unsigned filters;
  const char* filterName;
};

void WriteBench(benchmark::State& st, const Map& map, int width, int height,
                qxhost::FileFormat format, const Png& png, bool half) {
  std::string error;
  const qxhost::Image* img = Rendered(map, width, height, error);
  if (!img) {
    st.SkipWithError(error.c_str());
    return;
  }
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("qx_bench_" + std::to_string(getpid()) +
                                      (format == qxhost::FileFormat::Png ? ".png" : ".exr"));
  qxhost::WriteOptions options;
  options.format = format;
  options.channels = map.channels;
  options.range = std::array<double, 2>{0, 0.8};
  options.half = half;
  constexpr int kBand = 64;
  try {
    for (auto _ : st) {
      const auto writer =
          format == qxhost::FileFormat::Png
              ? qxhost::OpenPngWriter(path.string(), options, {png.level, png.filters})
              : qxhost::OpenExrWriter(path.string(), options);
      writer->Begin({width, height, map.channels});
      for (int row = 0; row < height; row += kBand)
        writer->WriteRows(row, std::min(kBand, height - row), img->Row(row));
      writer->End();
      writer->Commit();
    }
    st.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
  } catch (const std::exception& e) {
    st.SkipWithError(e.what());
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()) * width * height);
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
  for (const Map& map : kMaps)
    for (const auto& [w, h] : {std::pair{64, 32}, std::pair{4096, 2048}}) {
      for (const Png& png : kPng) {
        const bool isDefault = png.level == chosen.level && png.filters == chosen.filters;
        if (w < 1000 && !isDefault) continue;  // the smoke run: the default only
        const std::string name = Name(map, "png", w, h) + "/level:" + std::to_string(png.level) +
                                 "/filter:" + png.filterName;
        benchmark::RegisterBenchmark(name.c_str(),
                                     [&map, w, h, png](benchmark::State& st) {
                                       WriteBench(st, map, w, h, qxhost::FileFormat::Png, png,
                                                  false);
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
      }
      for (const bool half : {false, true})
        benchmark::RegisterBenchmark((Name(map, "exr", w, h) + (half ? "/half" : "/float")).c_str(),
                                     [&map, w, h, half](benchmark::State& st) {
                                       WriteBench(st, map, w, h, qxhost::FileFormat::Exr, {}, half);
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
  // The default against today's whole-image setting (level 6, every filter).
  for (const Map& map : kMaps)
    AddRatio({std::string("PNG write time, default over level 6 with every filter, ") + map.name,
              Name(map, "png", 4096, 2048) + "/level:1/filter:sub/real_time",
              Name(map, "png", 4096, 2048) + "/level:6/filter:all/real_time", Ratio::AtMost, 0.5});
}

}  // namespace qxbench
