// qxhost's renderer on the example scenes, loaded through the plug-in module as the host loads
// them: the evaluation alone (rows streamed into a sink that keeps nothing) at 1, 2, 4, ... threads
// up to every core, each image's bytes compared with the one-thread image; rendered and written
// for each file format against the render alone; evaluation and encoding of one thread apart; and
// the peak resident memory of large renders, each in a child process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Report.h"
#include "eval/Catalog.h"
#include "eval/PluginModule.h"
#include "formats/ImageFormats.h"
#include "render/Render.h"
#include "scene/Scene.h"

namespace qxbench {

namespace {

// The module and its catalog, loaded on first use and kept for the run; each scene prepared once.
struct Loaded {
  std::unique_ptr<qxhost::PluginModule> module;
  std::unique_ptr<qxhost::Catalog> catalog;
  std::map<std::string, qxhost::Scene> scenes;
  std::string error;
};

const qxhost::Scene* LoadScene(const std::string& name, std::string& error) {
  static Loaded l;
  try {
    if (!l.module) {
      l.module = std::make_unique<qxhost::PluginModule>(QX_MODULE_PATH);
      l.catalog = std::make_unique<qxhost::Catalog>(l.module->Factories());
    }
    if (const auto it = l.scenes.find(name); it != l.scenes.end()) return &it->second;
    const std::string path =
        name == "position" ? std::string() : std::string(QX_EXAMPLES_DIR "/") + name + ".json";
    qxhost::Scene scene =
        path.empty() ? qxhost::ParseScene(R"({"format": 1, "planet_radius": 1000, "nodes": )"
                                          R"({"p": {"type": "Sample position"}}, "output": "p"})",
                                          "position.json", *l.catalog)
                     : qxhost::LoadSceneFile(path, *l.catalog);
    const qxhost::Scene& s = l.scenes.emplace(name, std::move(scene)).first->second;
    s.Prepare();
    return &s;
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}

qxhost::RenderSpec Spec(const qxhost::Scene& scene, int width, int height, int threads) {
  qxhost::RenderSpec s;
  const qxhost::RenderDefaults& d = scene.Render();
  if (d.projection) s.projection = *d.projection;
  if (d.extent) s.extent = *d.extent;
  if (d.kind) s.kind = *d.kind;
  if (d.range) s.range = d.range;
  s.width = width;
  s.height = height;
  s.threads = threads;
  return s;
}

// The render alone: rows taken and dropped.
class DiscardSink : public qxhost::ImageSink {
 public:
  void Begin(const qxhost::ImageShape&) override {}
  void WriteRows(int, int, const double* rows) override { benchmark::DoNotOptimize(rows); }
  void End() override {}
};

// A checksum of the rows' bytes (FNV-1a over 64-bit words), to compare renders without keeping
// them.
class HashSink : public qxhost::ImageSink {
 public:
  void Begin(const qxhost::ImageShape& s) override {
    values = static_cast<std::size_t>(s.width) * s.channels;
  }
  void WriteRows(int, int count, const double* rows) override {
    for (std::size_t k = 0; k < values * count; ++k) {
      std::uint64_t w;
      std::memcpy(&w, rows + k, sizeof w);
      hash = (hash ^ w) * 0x100000001b3ull;
    }
  }
  void End() override {}
  std::uint64_t hash = 0xcbf29ce484222325ull;

 private:
  std::size_t values = 0;
};

std::uint64_t Checksum(const qxhost::Scene& scene, const qxhost::RenderSpec& spec) {
  HashSink h;
  qxhost::RenderToSink(scene, spec, h);
  return h.hash;
}

// The one-thread image's checksum of each scene and size, the reference for every thread count.
std::uint64_t OneThreadChecksum(const std::string& name, const qxhost::Scene& scene, int width,
                                int height) {
  static std::map<std::string, std::uint64_t> sums;
  const std::string key = name + std::to_string(width) + "x" + std::to_string(height);
  if (const auto it = sums.find(key); it != sums.end()) return it->second;
  return sums[key] = Checksum(scene, Spec(scene, width, height, 1));
}

int Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

void RenderBench(benchmark::State& st, const std::string& name, int width, int height,
                 int threads) {
  std::string error;
  const qxhost::Scene* scene = LoadScene(name, error);
  if (!scene) {
    st.SkipWithError(error.c_str());
    return;
  }
  const qxhost::RenderSpec spec = Spec(*scene, width, height, threads);
  DiscardSink sink;
  for (auto _ : st) qxhost::RenderToSink(*scene, spec, sink);
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()) * width * height);
  // Checked outside the timed loop: one more render of this thread count, hashed.
  if (Checksum(*scene, spec) != OneThreadChecksum(name, *scene, width, height))
    st.SkipWithError("the image differs from the one-thread image");
}

std::filesystem::path TempFile(const qxhost::FormatInfo& f) {
  return std::filesystem::temp_directory_path() /
         ("qx_render_bench_" + std::to_string(getpid()) + f.endings[0]);
}

qxhost::WriteOptions Options(const qxhost::FormatInfo& f, const qxhost::RenderSpec& spec,
                             bool half) {
  qxhost::WriteOptions o;
  o.format = f.format;
  o.channels = spec.kind == qxhost::PixelKind::Color ? 3 : 1;
  o.range = spec.range.value_or(std::array<double, 2>{0, 1});
  o.half = half;
  o.geoBounds = qxhost::GeoBounds(spec);
  o.planetRadius = 1000;  // the example scenes' planet_radius: the GeoTIFF's sphere
  return o;
}

// Rendered and written on every core, as `qxhost render` does (the file synced and renamed).
void RenderWriteBench(benchmark::State& st, const std::string& name, const qxhost::FormatInfo& f,
                      bool half, int width, int height) {
  std::string error;
  const qxhost::Scene* scene = LoadScene(name, error);
  if (!scene) {
    st.SkipWithError(error.c_str());
    return;
  }
  const qxhost::RenderSpec spec = Spec(*scene, width, height, 0);
  const std::filesystem::path path = TempFile(f);
  try {
    for (auto _ : st) {
      const auto writer = qxhost::OpenImageWriter(path.string(), Options(f, spec, half));
      qxhost::RenderToSink(*scene, spec, *writer);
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

// One thread: the evaluation (into a held image) and the PNG encoding of that image apart, in
// nanoseconds per pixel.
void StagesBench(benchmark::State& st, int width, int height) {
  std::string error;
  const qxhost::Scene* scene = LoadScene("hex_planet", error);
  if (!scene) {
    st.SkipWithError(error.c_str());
    return;
  }
  const qxhost::RenderSpec spec = Spec(*scene, width, height, 1);
  const qxhost::FormatInfo& png = qxhost::InfoOf(qxhost::FileFormat::Png);
  const std::filesystem::path path = TempFile(png);
  double evalSeconds = 0, encodeSeconds = 0;
  try {
    for (auto _ : st) {
      const auto t0 = std::chrono::steady_clock::now();
      const qxhost::Image img = qxhost::Render(*scene, spec);
      const auto t1 = std::chrono::steady_clock::now();
      const auto writer = qxhost::OpenImageWriter(path.string(), Options(png, spec, false));
      qxhost::ReplayImage(img, *writer, 64);
      writer->Commit();
      const auto t2 = std::chrono::steady_clock::now();
      evalSeconds += std::chrono::duration<double>(t1 - t0).count();
      encodeSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
  } catch (const std::exception& e) {
    st.SkipWithError(e.what());
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
  const double pixels = static_cast<double>(st.iterations()) * width * height;
  st.counters["eval_ns_per_px"] = evalSeconds * 1e9 / pixels;
  st.counters["encode_ns_per_px"] = encodeSeconds * 1e9 / pixels;
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()) * width * height);
}

// The peak resident memory of one render written to a file, in a child process (so that nothing
// of this process counts): the `peak_MiB` counter. A whole image of doubles would take the
// `whole_MiB` counter.
void MemoryBench(benchmark::State& st, const std::string& name, qxhost::PixelKind kind,
                 const qxhost::FormatInfo& f, int width, int height) {
  std::string error;
  const qxhost::Scene* scene = LoadScene(name, error);
  if (!scene) {
    st.SkipWithError(error.c_str());
    return;
  }
  qxhost::RenderSpec spec = Spec(*scene, width, height, 0);
  spec.kind = kind;
  if (kind == qxhost::PixelKind::Double) spec.range = std::array<double, 2>{-1000, 1000};
  const std::filesystem::path path = TempFile(f);
  long peakKiB = 0;
  for (auto _ : st) {
    const pid_t child = fork();
    if (child < 0) {
      st.SkipWithError("cannot fork");
      return;
    }
    if (child == 0) {
      try {
        const auto writer = qxhost::OpenImageWriter(path.string(), Options(f, spec, false));
        qxhost::RenderToSink(*scene, spec, *writer);
        writer->Commit();
      } catch (...) {
        _exit(1);
      }
      _exit(0);
    }
    int status = 0;
    rusage u{};
    if (wait4(child, &status, 0, &u) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      st.SkipWithError("the render failed");
      break;
    }
    peakKiB = std::max(peakKiB, u.ru_maxrss);
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
  st.counters["peak_MiB"] = peakKiB / 1024.0;
  st.counters["whole_MiB"] = static_cast<double>(width) * height *
                             (kind == qxhost::PixelKind::Color ? 3 : 1) * 8 / (1 << 20);
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()) * width * height);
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

std::string Size(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

std::string Name(const std::string& scene, int width, int height, int threads) {
  return "Render/" + scene + "." + Size(width, height) + "/threads:" + std::to_string(threads);
}

// The scene that shows each pixel kind: the planet in colour, the heightmap in doubles.
const char* SceneOf(bool color) { return color ? "hex_planet" : "heights"; }

}  // namespace

void RegisterRenderBenchmarks() {
  auto add = [](const std::string& name, auto fn) {
    return benchmark::RegisterBenchmark(name.c_str(), fn)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  };
  // A small map for the smoke run: it checks the bytes without taking time.
  for (const int t : {1, 2})
    add(Name("hex_planet", 64, 32, t),
        [t](benchmark::State& st) { RenderBench(st, "hex_planet", 64, 32, t); });

  const int cores = Cores();
  std::vector<int> counts;
  for (int t = 1; t < cores; t *= 2) counts.push_back(t);
  counts.push_back(cores);
  for (const int t : counts) {
    add(MachineName(t), [t](benchmark::State& st) { MachineBench(st, t); });
    add(Name("hex_planet", 2048, 1024, t),
        [t](benchmark::State& st) { RenderBench(st, "hex_planet", 2048, 1024, t); });
    if (t > 1) {
      AddRatio({"render 2048x1024 speed-up, " + std::to_string(t) + " threads",
                Name("hex_planet", 2048, 1024, 1) + "/real_time",
                Name("hex_planet", 2048, 1024, t) + "/real_time", Ratio::AtLeast, 0.8 * t});
      AddRatio({"machine's own speed-up (plain arithmetic), " + std::to_string(t) + " threads",
                MachineName(1) + "/real_time", MachineName(t) + "/real_time"});
    }
  }

  // Every format the table lists, for each pixel kind it takes: rendered and written on every
  // core against the render alone of the same scene (at most 2: writing no longer dominates).
  for (const auto& [w, h] : {std::pair{64, 32}, std::pair{8192, 4096}}) {
    for (const bool color : {true, false}) {
      const std::string scene = SceneOf(color);
      if (w > 1000)
        add(Name(scene, w, h, cores),
            [scene, w, h, cores](benchmark::State& st) { RenderBench(st, scene, w, h, cores); });
      for (const qxhost::FormatInfo& f : qxhost::Formats()) {
        if (!(color ? f.color : f.dbl)) continue;
        for (const bool half : {false, true}) {
          if (half && f.format != qxhost::FileFormat::Exr) continue;
          const std::string name = "RenderWrite/" + scene + "." + f.name + (half ? ".half" : "") +
                                   "." + Size(w, h) + "/threads:" + std::to_string(cores);
          add(name, [scene, f, half, w, h](benchmark::State& st) {
            RenderWriteBench(st, scene, f, half, w, h);
          });
          if (w > 1000)
            AddRatio({"render+write / render, " + scene + " " + f.name + (half ? " half" : ""),
                      name + "/real_time", Name(scene, w, h, cores) + "/real_time", Ratio::AtMost,
                      2.0});
        }
      }
    }
  }

  for (const auto& [w, h] : {std::pair{64, 32}, std::pair{2048, 1024}})
    add("Stages/hex_planet.png." + Size(w, h) + "/threads:1",
        [w, h](benchmark::State& st) { StagesBench(st, w, h); });

  // Large renders' peak memory: one run each (tens of seconds to minutes).
  const qxhost::FormatInfo& png = qxhost::InfoOf(qxhost::FileFormat::Png);
  add("Memory/hex_planet.png.32768x16384", [png](benchmark::State& st) {
    MemoryBench(st, "hex_planet", qxhost::PixelKind::Color, png, 32768, 16384);
  })->Iterations(1);
  // The cheapest scene as a 16-bit heightmap: the raw format when there is one, else PNG.
  const qxhost::FormatInfo* r16 = nullptr;
  for (const qxhost::FormatInfo& f : qxhost::Formats())
    if (f.format == qxhost::FileFormat::R16) r16 = &f;
  const qxhost::FormatInfo heights = r16 ? *r16 : png;
  add(std::string("Memory/position.") + heights.name + ".65536x32768", [heights](
                                                                           benchmark::State& st) {
    MemoryBench(st, "position", qxhost::PixelKind::Double, heights, 65536, 32768);
  })->Iterations(1);
  add(std::string("Memory/position.") + heights.name + ".64x32", [heights](benchmark::State& st) {
    MemoryBench(st, "position", qxhost::PixelKind::Double, heights, 64, 32);
  })->Iterations(1);
}

}  // namespace qxbench
