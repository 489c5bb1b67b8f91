// libqxhost's Scene::Eval: points per second for an example scene on one thread and on every core,
// as an embedding program calls it; Scene::Render of a map whole and in tiles (as qxfunctions.dask
// renders it), pixels per second.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <thread>
#include <vector>

#include "qxfunctions/Host.h"

namespace {

void EmbedEval(benchmark::State& state, const char* scene, qxfunctions::OutputType type) {
  const auto module = qxfunctions::Module::Load(QX_MODULE_PATH);
  const auto s = qxfunctions::Scene::FromFile(module, std::string(QX_EXAMPLES_DIR "/") + scene);
  const std::size_t n = 1 << 18;
  std::mt19937_64 rng(15);
  std::uniform_real_distribution<double> d(-6400, 6400);
  std::vector<double> points(3 * n), out(n * qxfunctions::Components(type));
  for (double& v : points) v = d(rng);
  const auto threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    s.Eval(points.data(), n, type, out.data(), threads);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
  state.counters["threads"] = threads ? threads : std::thread::hardware_concurrency();
}

BENCHMARK_CAPTURE(EmbedEval, hex_planet_color, "hex_planet.json", qxfunctions::OutputType::Color)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(EmbedEval, biomes_color, "biomes.json", qxfunctions::OutputType::Color)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 1024x512 map of the scene in range(0) x range(0) tiles rendered one after another, each on
// range(1) threads (0: every core): what cutting a map into chunks costs against rendering it
// whole (range(0) = 1).
void EmbedRenderTiles(benchmark::State& state, const char* scene) {
  const auto module = qxfunctions::Module::Load(QX_MODULE_PATH);
  const auto s = qxfunctions::Scene::FromFile(module, std::string(QX_EXAMPLES_DIR "/") + scene);
  const int grid = static_cast<int>(state.range(0));
  const auto threads = static_cast<unsigned>(state.range(1));
  qxfunctions::RenderSettings settings;
  settings.size = std::array{1024, 512};
  std::vector<double> out(s.Region(settings).Values());
  for (auto _ : state) {
    for (int row = 0; row < grid; ++row)
      for (int col = 0; col < grid; ++col) {
        settings.tile = std::array{col, row, grid, grid};
        s.Render(settings, out.data(), out.size(), threads);
      }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024 * 512);
}

BENCHMARK_CAPTURE(EmbedRenderTiles, hex_planet, "hex_planet.json")
    ->ArgsProduct({{1, 4, 16}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
