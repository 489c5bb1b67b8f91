// The editor's preview latency: a 512x256 sphere preview of each example scene through the real
// server on a loopback port, from the request to the whole PNG received, against the same PNG
// made in process (scene loaded, prepared, rendered and encoded, no HTTP), measured in the same
// run. Both render on every core. And the thumbnails of every node of a scene (96x48 maps, the
// editor's size): the one shared pass (RenderOutputs) against each node rendered alone as the
// scene's output (the way before it), in process, and through the server with none and with every
// picture in its cache already.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Json.h"
#include "base/Options.h"
#include "eval/Catalog.h"
#include "eval/PluginModule.h"
#include "eval/RadiusLease.h"
#include "render/Outputs.h"
#include "render/RenderOptions.h"
#include "scene/Scene.h"
#include "serve/Previews.h"
#include "serve/Serve.h"
#include "serve/Thumbnails.h"
#include "vorn/Core.h"

namespace {

struct Loaded {
  qxhost::PluginModule module{QX_MODULE_PATH};
  qxhost::Catalog catalog{module.Factories()};
};

Loaded& Host() {
  static Loaded l;
  return l;
}

// One server for the run, started on first use.
struct Running {
  std::unique_ptr<qxhost::Server> server;
  std::thread thread;
  Running() {
    qxhost::ServeSettings s;
    s.port = 0;
    server = std::make_unique<qxhost::Server>(Host().module, Host().catalog, s);
    thread = std::thread([this] { server->Run(); });
  }
  ~Running() {
    server->Stop();
    thread.join();
  }
};

Running& Server() {
  static Running r;
  return r;
}

std::string Text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const qxhost::Json kPreview = {{"projection", "sphere"}, {"width", 512}, {"height", 256}};

void Preview(benchmark::State& state, const std::string& text) {
  Running& r = Server();
  httplib::Client client("127.0.0.1", r.server->Port());
  client.set_read_timeout(600, 0);
  qxhost::Json request = kPreview;
  request["text"] = text;
  const std::string body = request.dump();
  const httplib::Headers headers = {{"X-Qx-Token", r.server->Token()}};
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto res = client.Post("/api/render", headers, body, "application/json");
    if (!res || res->status != 200) {
      state.SkipWithError(res ? res->body.c_str() : "no answer");
      return;
    }
    bytes = res->body.size();
    benchmark::DoNotOptimize(res->body.data());
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}

// The same work without the server: what a preview costs at least.
void Direct(benchmark::State& state, const std::string& text) {
  const std::vector<std::string> args = {"--projection", "sphere", "--size", "512x256"};
  static constexpr qxhost::OptionSpec kOptions[] = {{"--projection"}, {"--size"}};
  const qxhost::Options options(args, "bench", kOptions);
  for (auto _ : state) {
    const qxhost::Scene scene = qxhost::ParseScene(text, "bench", Host().catalog);
    const qxhost::RenderSpec spec = qxhost::RenderSpecOf(scene, options);
    const qxhost::RadiusLease lease(scene.PlanetRadius().value_or(vorn::Core().PlanetRadius()));
    scene.Prepare();
    const std::vector<std::uint8_t> png = qxhost::PreviewPng(scene, spec);
    benchmark::DoNotOptimize(png.data());
  }
}

const std::vector<std::string> kThumbArgs = {"--projection", "sphere", "--size", "96x48"};

// Every node's thumbnail, each rendered alone with the node as the scene's output.
void ThumbsPerNode(benchmark::State& state, const std::string& text) {
  static constexpr qxhost::OptionSpec kOptions[] = {{"--projection"}, {"--size"}};
  const qxhost::Options options(kThumbArgs, "bench", kOptions);
  std::size_t bytes = 0;
  for (auto _ : state) {
    qxhost::Scene scene = qxhost::ParseScene(text, "bench", Host().catalog);
    qxhost::RenderSpec spec = qxhost::RenderSpecOf(scene, options);
    const qxhost::RadiusLease lease(scene.PlanetRadius().value_or(vorn::Core().PlanetRadius()));
    scene.Prepare();
    bytes = 0;
    for (std::size_t k = 0; k < scene.Nodes().size(); ++k) {
      const std::string id = scene.Nodes()[k].id;
      scene.SetOutput(id);
      spec.kind = qxhost::serve::ThumbnailKind(scene.OutputNode());
      bytes += qxhost::PreviewPng(scene, spec).size();
    }
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}

// The same thumbnails from one pass over the pixels.
void ThumbsShared(benchmark::State& state, const std::string& text) {
  static constexpr qxhost::OptionSpec kOptions[] = {{"--projection"}, {"--size"}};
  const qxhost::Options options(kThumbArgs, "bench", kOptions);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const qxhost::Scene scene = qxhost::ParseScene(text, "bench", Host().catalog);
    const qxhost::RenderSpec spec = qxhost::RenderSpecOf(scene, options);
    const qxhost::RadiusLease lease(scene.PlanetRadius().value_or(vorn::Core().PlanetRadius()));
    scene.Prepare();
    std::vector<qxhost::NodeOutput> outputs;
    for (const qxhost::SceneNode& n : scene.Nodes())
      outputs.push_back({n.fn.get(), qxhost::serve::ThumbnailKind(n)});
    bytes = 0;
    for (const qxhost::Image& image : qxhost::RenderOutputs(outputs, spec))
      bytes += qxhost::ImagePng(image, std::nullopt).size();
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}

// The thumbnails request of every node of the scene at the editor's map size; `nodes` their number.
qxhost::Json EveryThumbnail(const std::string& text, std::size_t& nodes) {
  const qxhost::Scene scene = qxhost::ParseScene(text, "bench", Host().catalog);
  qxhost::Json request = {{"projection", "sphere"}, {"width", 96}, {"height", 48}, {"text", text}};
  for (const qxhost::SceneNode& n : scene.Nodes()) request["nodes"].push_back(n.id);
  nodes = scene.Nodes().size();
  return request;
}

// POST /api/thumbnails of every node, none of them in the server's cache: each request's window
// is another (by a nanodegree), so every key is new.
void ThumbsServer(benchmark::State& state, const std::string& text) {
  Running& r = Server();
  httplib::Client client("127.0.0.1", r.server->Port());
  client.set_read_timeout(600, 0);
  std::size_t nodes = 0;
  qxhost::Json request = EveryThumbnail(text, nodes);
  const httplib::Headers headers = {{"X-Qx-Token", r.server->Token()}};
  static int fresh = 0;
  for (auto _ : state) {
    state.PauseTiming();
    request["window"] = {-180, -90, 180, 90 - 1e-9 * ++fresh};
    const std::string body = request.dump();
    state.ResumeTiming();
    const auto res = client.Post("/api/thumbnails", headers, body, "application/json");
    if (!res || res->status != 200 ||
        qxhost::Json::parse(res->body).at("rendered").size() != nodes) {
      state.SkipWithError(res ? "not every node rendered" : "no answer");
      return;
    }
  }
}

// POST /api/thumbnails of every node when the server has them all: the keys and the answer.
void ThumbsCached(benchmark::State& state, const std::string& text) {
  Running& r = Server();
  httplib::Client client("127.0.0.1", r.server->Port());
  client.set_read_timeout(600, 0);
  std::size_t nodes = 0;
  const std::string body = EveryThumbnail(text, nodes).dump();
  const httplib::Headers headers = {{"X-Qx-Token", r.server->Token()}};
  client.Post("/api/thumbnails", headers, body, "application/json");  // fills the cache
  for (auto _ : state) {
    const auto res = client.Post("/api/thumbnails", headers, body, "application/json");
    if (!res || res->status != 200 || qxhost::Json::parse(res->body).at("rendered").size()) {
      state.SkipWithError(res ? "not answered from the cache" : "no answer");
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> scenes;
  for (const auto& e : std::filesystem::directory_iterator(QX_EXAMPLES_DIR))
    if (e.path().extension() == ".json") scenes.push_back(e.path());
  std::sort(scenes.begin(), scenes.end());
  for (const auto& path : scenes) {
    const std::string name = path.stem().string(), text = Text(path);
    benchmark::RegisterBenchmark(("Direct/" + name).c_str(), Direct, text)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("Preview/" + name).c_str(), Preview, text)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    using Bench = void (*)(benchmark::State&, const std::string&);
    const std::pair<std::string, Bench> kThumbs[] = {{"Thumbs.PerNode/", ThumbsPerNode},
                                                     {"Thumbs.Shared/", ThumbsShared},
                                                     {"Thumbs.Server/", ThumbsServer},
                                                     {"Thumbs.Cached/", ThumbsCached}};
    for (const auto& [what, f] : kThumbs)
      benchmark::RegisterBenchmark((what + name).c_str(), f, text)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
