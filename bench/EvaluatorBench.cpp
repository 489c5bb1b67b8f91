// The two evaluators side by side: every example scene rendered on one thread (its own projection
// and pixel kind, 512x256, rows into a sink that keeps nothing) through the batched evaluator and
// through the per-sample path, and the ratio batched / per-sample of each scene in the table after
// the run. Run with --benchmark_enable_random_interleaving=true and repetitions, pinned (taskset),
// so that both evaluators of a scene share the machine's moods alike (bench/README.md).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Report.h"
#include "eval/Catalog.h"
#include "eval/PluginModule.h"
#include "render/Render.h"
#include "scene/Scene.h"

namespace qxbench {

namespace {

constexpr int kWidth = 512, kHeight = 256;

const qxhost::Catalog& TheCatalog() {
  static const qxhost::PluginModule module(QX_MODULE_PATH);
  static const qxhost::Catalog catalog(module.Factories());
  return catalog;
}

const qxhost::Scene& SceneOf(const std::string& name) {
  // The module first, so that it outlives the scenes (statics go in the reverse order).
  const qxhost::Catalog& catalog = TheCatalog();
  static std::map<std::string, std::unique_ptr<qxhost::Scene>> scenes;
  auto& s = scenes[name];
  if (!s) {
    s = std::make_unique<qxhost::Scene>(
        qxhost::LoadSceneFile(std::string(QX_EXAMPLES_DIR "/") + name + ".json", catalog));
    s->Prepare();
  }
  return *s;
}

qxhost::RenderSpec SpecOf(const qxhost::Scene& scene, qxhost::Evaluator e) {
  qxhost::RenderSpec s;
  const qxhost::RenderDefaults& d = scene.Render();
  if (d.projection) s.projection = *d.projection;
  if (d.extent) s.extent = *d.extent;
  if (d.window) s.window = d.window;
  if (d.kind) s.kind = *d.kind;
  if (d.range) s.range = d.range;
  s.width = kWidth;
  s.height = kHeight;
  s.threads = 1;
  s.evaluator = e;
  return s;
}

// Rows hashed (FNV-1a over the doubles' bits), to check that both evaluators give the same image.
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

class DiscardSink : public qxhost::ImageSink {
 public:
  void Begin(const qxhost::ImageShape&) override {}
  void WriteRows(int, int, const double* rows) override { benchmark::DoNotOptimize(rows); }
  void End() override {}
};

void EvaluatorBench(benchmark::State& st, const std::string& name, qxhost::Evaluator e) {
  try {
    const qxhost::Scene& scene = SceneOf(name);
    const qxhost::RenderSpec spec = SpecOf(scene, e);
    DiscardSink sink;
    for (auto _ : st) qxhost::RenderToSink(scene, spec, sink);
    st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()) * kWidth * kHeight);
    HashSink a, b;
    qxhost::RenderToSink(scene, spec, a);
    qxhost::RenderToSink(scene, SpecOf(scene, qxhost::Evaluator::PerSample), b);
    if (a.hash != b.hash) st.SkipWithError("the image differs from the per-sample image");
  } catch (const std::exception& ex) {
    st.SkipWithError(ex.what());
  }
}

std::string Name(const std::string& scene, qxhost::Evaluator e) {
  return "Evaluator/" + scene + "/" + qxhost::EvaluatorName(e);
}

}  // namespace

void RegisterEvaluatorBenchmarks() {
  std::vector<std::string> names;
  for (const auto& f : std::filesystem::directory_iterator(QX_EXAMPLES_DIR))
    if (f.path().extension() == ".json") names.push_back(f.path().stem().string());
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    for (const qxhost::Evaluator e : {qxhost::Evaluator::Batched, qxhost::Evaluator::PerSample})
      benchmark::RegisterBenchmark(Name(n, e).c_str(),
                                   [n, e](benchmark::State& st) { EvaluatorBench(st, n, e); })
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    AddRatio({n + ": batched / per-sample, 1 thread",
              Name(n, qxhost::Evaluator::Batched) + "/real_time",
              Name(n, qxhost::Evaluator::PerSample) + "/real_time"});
  }
}

}  // namespace qxbench
