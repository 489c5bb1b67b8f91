// qxhost's renderer on the hexagonal-lattice example planet, loaded through the plug-in module as
// the host loads it: the map at 1, 2, 4, ... threads up to every core, each image compared byte for
// byte with the one-thread image.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Catalog.h"
#include "PluginModule.h"
#include "Render.h"
#include "Report.h"
#include "Scene.h"

namespace qxbench {

namespace {

constexpr const char* kScene = QX_EXAMPLES_DIR "/hex_planet.json";

// The module, its catalog and the prepared scene, loaded on first use and kept for the run.
struct Loaded {
  std::unique_ptr<qxhost::PluginModule> module;
  std::unique_ptr<qxhost::Catalog> catalog;
  std::optional<qxhost::Scene> scene;
  std::string error;
};

const Loaded& Load() {
  static const Loaded loaded = [] {
    Loaded l;
    try {
      l.module = std::make_unique<qxhost::PluginModule>(QX_MODULE_PATH);
      l.catalog = std::make_unique<qxhost::Catalog>(l.module->Factories());
      l.scene.emplace(qxhost::LoadSceneFile(kScene, *l.catalog));
      l.scene->Prepare();
    } catch (const std::exception& e) {
      l.error = e.what();
    }
    return l;
  }();
  return loaded;
}

qxhost::RenderSpec Spec(const qxhost::Scene& scene, int width, int height, int threads) {
  qxhost::RenderSpec s;
  const qxhost::RenderDefaults& d = scene.Render();
  if (d.projection) s.projection = *d.projection;
  if (d.extent) s.extent = *d.extent;
  if (d.kind) s.kind = *d.kind;
  s.width = width;
  s.height = height;
  s.threads = threads;
  return s;
}

using Pixels = decltype(qxhost::Image::pixels);

// The one-thread image of each size, the reference for every other thread count.
const Pixels& OneThreadImage(const qxhost::Scene& scene, int width, int height) {
  static std::vector<std::pair<long, Pixels>> images;
  const long key = static_cast<long>(width) * 1000000 + height;
  for (const auto& [k, pixels] : images)
    if (k == key) return pixels;
  images.emplace_back(key, qxhost::Render(scene, Spec(scene, width, height, 1)).pixels);
  return images.back().second;
}

void RenderBench(benchmark::State& st, int width, int height, int threads) {
  const Loaded& l = Load();
  if (!l.error.empty()) {
    st.SkipWithError(l.error.c_str());
    return;
  }
  const qxhost::RenderSpec spec = Spec(*l.scene, width, height, threads);
  qxhost::Image img;
  for (auto _ : st) {
    img = qxhost::Render(*l.scene, spec);
    benchmark::DoNotOptimize(img.pixels.data());
  }
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()) * width * height);
  const Pixels& one = OneThreadImage(*l.scene, width, height);
  if (img.pixels.size() != one.size() ||
      std::memcmp(img.pixels.data(), one.data(), one.size() * sizeof(double)) != 0)
    st.SkipWithError("the image differs from the one-thread image");
}

// The machine's own parallel speed-up, the baseline for the render's: a fixed amount of plain
// arithmetic split evenly over N threads, with nothing shared. On a virtual machine whose cores are
// not all its own this is well below N, and no renderer can do better.
void MachineBench(benchmark::State& st, int threads) {
  constexpr long kWork = 1L << 26;  // square roots per iteration, split over the threads
  double sink = 0;
  for (auto _ : st) {
    std::vector<double> sums(static_cast<std::size_t>(threads));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([t, threads, &sums] {
        double s = 0;
        for (long i = t; i < kWork; i += threads) s += std::sqrt(static_cast<double>(i));
        sums[static_cast<std::size_t>(t)] = s;
      });
    for (std::thread& th : pool) th.join();
    for (double v : sums) sink += v;
  }
  benchmark::DoNotOptimize(sink);
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()) * kWork);
}

std::string MachineName(int threads) { return "Machine/sqrt/threads:" + std::to_string(threads); }

std::string Name(int width, int height, int threads) {
  return "Render/hex_planet." + std::to_string(width) + "x" + std::to_string(height) +
         "/threads:" + std::to_string(threads);
}

}  // namespace

void RegisterRenderBenchmarks() {
  // A small map for the smoke run: it checks the bytes without taking time.
  for (const int t : {1, 2})
    benchmark::RegisterBenchmark(Name(64, 32, t).c_str(), [t](benchmark::State& st) {
      RenderBench(st, 64, 32, t);
    })->UseRealTime();

  const int cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<int> counts;
  for (int t = 1; t < cores; t *= 2) counts.push_back(t);
  counts.push_back(cores);
  for (const int t : counts) {
    benchmark::RegisterBenchmark(MachineName(t).c_str(),
                                 [t](benchmark::State& st) { MachineBench(st, t); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(Name(2048, 1024, t).c_str(),
                                 [t](benchmark::State& st) { RenderBench(st, 2048, 1024, t); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    if (t > 1) {
      AddRatio({"render 2048x1024 speed-up, " + std::to_string(t) + " threads",
                Name(2048, 1024, 1) + "/real_time", Name(2048, 1024, t) + "/real_time",
                Ratio::AtLeast, 0.8 * t});
      AddRatio({"machine's own speed-up (plain arithmetic), " + std::to_string(t) + " threads",
                MachineName(1) + "/real_time", MachineName(t) + "/real_time"});
    }
  }
}

}  // namespace qxbench
