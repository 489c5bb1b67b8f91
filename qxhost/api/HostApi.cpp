// libqxhost: the public API over the host's core (module, catalog, scenes, batched evaluation,
// rendering).
#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "base/Json.h"
#include "base/Options.h"
#include "eval/Catalog.h"
#include "eval/PluginModule.h"
#include "eval/RadiusLease.h"
#include "qxfunctions/Host.h"
#include "reference/CatalogJson.h"
#include "reference/NodeReference.h"
#include "render/Render.h"
#include "render/RenderOptions.h"
#include "scene/Scene.h"
#include "vorn/Components.h"
#include "vorn/Core.h"
#include "vorn/EvalCache.h"

namespace qxfunctions {

using qxhost::RadiusLease;

namespace {

// One row per type, in the enum's order.
constexpr struct {
  const char* name;
  int components;
} kTypes[] = {{"int", 1},  {"double", 1}, {"vec2", 2},  {"vec3", 3},
              {"vec4", 4}, {"quat", 4},   {"color", 3}, {"colora", 4}};

// The host's errors pass on with their message and status unchanged.
template <class F>
auto Translated(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const qxhost::RenderCancelled& e) {
    throw Cancelled(e.what());
  } catch (const qxhost::Error& e) {
    throw Error(e.what(), e.Status());
  }
}

// The folder of this library, for finding the module installed beside it.
std::filesystem::path LibraryDir() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&LibraryDir), &info) && info.dli_fname)
    return std::filesystem::absolute(info.dli_fname).parent_path();
  return std::filesystem::current_path();
}

// A value's components laid out in the caller's array, in storage order.
template <class T>
void Store(const T& v, double* out) {
  const auto c = vorn::Components(v);
  std::copy(c.begin(), c.end(), out);
}

// One thread's share: blocks of points through the batched program in the thread's own workspace
// (program null: batches through SIMDEval with the thread's own cache). Before each block or
// batch, go() says whether to carry on; when it says no, the share stops with Cancelled.
template <class T, class Go>
void EvalRange(const vorn::Function& node, const vorn::CachePlan& plan,
               const qxhost::batched::Program* program, const double* points, std::size_t begin,
               std::size_t end, int components, double* out, Go&& go) {
  if (program) {
    qxhost::batched::Workspace w(*program, plan);
    for (std::size_t i = begin; i < end; i += qxhost::batched::kBlock) {
      if (!go()) throw Cancelled("the evaluation was cancelled");
      const int n = static_cast<int>(std::min<std::size_t>(qxhost::batched::kBlock, end - i));
      for (int k = 0; k < n; ++k) {
        w.X()[k] = points[3 * (i + k)];
        w.Y()[k] = points[3 * (i + k) + 1];
        w.Z()[k] = points[3 * (i + k) + 2];
      }
      w.Run(n);
      for (int c = 0; c < components; ++c) {
        const double* r = w.Result(c);
        for (int k = 0; k < n; ++k) out[(i + k) * components + c] = r[k];
      }
    }
    return;
  }
  constexpr std::size_t kBatch = 256;
  vorn::EvalCache cache(plan);
  vorn::FunContext ctx[kBatch];
  T values[kBatch];
  for (std::size_t i = begin; i < end; i += kBatch) {
    if (!go()) throw Cancelled("the evaluation was cancelled");
    const std::size_t n = std::min(kBatch, end - i);
    for (std::size_t k = 0; k < n; ++k) {
      ctx[k].x = points[3 * (i + k)];
      ctx[k].y = points[3 * (i + k) + 1];
      ctx[k].z = points[3 * (i + k) + 2];
      ctx[k].cache = &cache;
    }
    node.SIMDEval(values, ctx, static_cast<int>(n));
    for (std::size_t k = 0; k < n; ++k) Store(values[k], out + (i + k) * components);
  }
}

// The settings as qxhost render's options, read by the one reader of render options so that the
// rules and messages are the command line's. Numbers in their shortest exact form: read back to
// the same double.
std::vector<std::string> AsOptions(const RenderSettings& r) {
  std::vector<std::string> args;
  auto number = [](auto v) {
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  };
  auto list = [&](const char* name, const auto& values) {
    std::string text;
    for (const auto v : values) text += (text.empty() ? "" : ",") + number(v);
    args.insert(args.end(), {name, text});
  };
  auto text = [&](const char* name, const std::optional<std::string>& v) {
    if (v) args.insert(args.end(), {name, *v});
  };
  if (r.size)
    args.insert(args.end(), {"--size", number((*r.size)[0]) + "x" + number((*r.size)[1])});
  text("--projection", r.projection);
  if (r.window) list("--window", *r.window);
  if (r.extent) list("--extent", *r.extent);
  if (r.origin) list("--origin", *r.origin);
  if (r.axes) list("--axes", *r.axes);
  text("--face", r.face);
  text("--layout", r.layout);
  if (r.tile) list("--tile", *r.tile);
  if (r.samples) args.insert(args.end(), {"--samples", number(*r.samples)});
  text("--type", r.type);
  text("--evaluator", r.evaluator);
  if (r.range) list("--range", *r.range);
  return args;
}

RenderRegion RegionOf(const qxhost::RenderSpec& spec) {
  const qxhost::PixelRect rect = qxhost::RenderedRect(spec);
  RenderRegion r;
  r.x = rect.x;
  r.y = rect.y;
  r.width = rect.width;
  r.height = rect.height;
  r.channels = spec.kind == qxhost::PixelKind::Color ? 3 : 1;
  r.imageWidth = spec.width;
  r.imageHeight = spec.height;
  r.projection = qxhost::ProjectionName(spec.projection);
  r.type = qxhost::PixelKindName(spec.kind);
  r.range = spec.range;
  return r;
}

// A sink over the caller's buffer: the rows land where they belong, nothing else is held.
class BufferSink : public qxhost::ImageSink {
 public:
  explicit BufferSink(double* out) : out(out) {}
  void Begin(const qxhost::ImageShape& shape) override {
    stride = static_cast<std::size_t>(shape.width) * shape.channels;
  }
  void WriteRows(int firstRow, int count, const double* rows) override {
    std::copy(rows, rows + stride * count, out + stride * firstRow);
  }
  void End() override {}

 private:
  double* out;
  std::size_t stride = 0;
};

}  // namespace

OutputType ParseOutputType(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kTypes); ++i)
    if (name == kTypes[i].name) return static_cast<OutputType>(i);
  throw Error("unknown output type \"" + std::string(name) +
                  "\" (one of int, double, vec2, vec3, vec4, quat, color, colora)",
              qxhost::kBadInput);
}

const char* OutputTypeName(OutputType type) { return kTypes[static_cast<int>(type)].name; }
int Components(OutputType type) { return kTypes[static_cast<int>(type)].components; }

struct Module::Impl {
  explicit Impl(const std::string& path) : module(path), catalog(module.Factories()) {}
  qxhost::PluginModule module;
  qxhost::Catalog catalog;
};

Module::Module(std::unique_ptr<Impl> i) : impl(std::move(i)) {}
Module::~Module() = default;

std::shared_ptr<const Module> Module::Load(const std::string& path) {
  return Translated([&] {
    std::string file = path;
    if (file.empty()) {
      file = qxhost::PluginModule::DefaultPathIn(LibraryDir());
      std::error_code ec;
      // Worded for whoever embeds the library, C++ or Python: QX_PLUGIN serves them all.
      if (!std::filesystem::exists(file, ec)) {
        const char* env = std::getenv("QX_PLUGIN");
        throw qxhost::LoadError(
            file + ": no such file (" +
            (env && *env ? "the module QX_PLUGIN names" : "nor in the host library's folder") +
            "; set QX_PLUGIN to the module's path)");
      }
    }
    return std::shared_ptr<const Module>(new Module(std::make_unique<Impl>(file)));
  });
}

const std::string& Module::Path() const { return impl->module.Path(); }

std::string Module::CatalogJson() const {
  // The catalogue creates a node of each type through the module's factories: one at a time.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  return Translated([&] {
    return qxhost::CatalogJson(impl->module, impl->catalog, qxhost::NodeReference::Builtin());
  });
}

namespace {

// The public defaults are the loader's.
static_assert(LoadOptions{}.maxCost == qxhost::CostLimits::kRefuse &&
              LoadOptions{}.maxLoop == qxhost::CostLimits::kMaxLoop);

// The loader's limits for the options, checked as the command line checks them.
qxhost::CostLimits Limits(const LoadOptions& o) {
  if (!(o.maxCost >= 1) || !std::isfinite(o.maxCost))
    throw qxhost::Error("maxCost is a number of evaluations per sample, at least 1, not " +
                        qxhost::Num(o.maxCost));
  if (o.maxLoop < 1)
    throw qxhost::Error("maxLoop is a number of steps, at least 1, not " +
                        std::to_string(o.maxLoop));
  return qxhost::CostLimits::Refusing(o.maxCost, o.maxLoop);
}

}  // namespace

struct Scene::Impl {
  qxhost::RenderSpec Spec(const RenderSettings& settings) const {
    const qxhost::Options options(AsOptions(settings), "render", qxhost::RenderSettingOptions());
    return qxhost::RenderSpecOf(scene, options);
  }

  Impl(std::shared_ptr<const Module> m, std::string t, const std::string& n, const LoadOptions& o)
      : module(std::move(m)),
        text(std::move(t)),
        name(n),
        options(o),
        scene(qxhost::ParseScene(text, name, module->impl->catalog, Limits(o))),
        radius(scene.PlanetRadius().value_or(vorn::Core().PlanetRadius())) {
    RadiusLease lease(radius);
    scene.Prepare();
  }
  std::shared_ptr<const Module> module;  // first: outlives the nodes
  std::string text, name;
  LoadOptions options;
  qxhost::Scene scene;
  double radius;
};

Scene::Scene(std::unique_ptr<Impl> i) : impl(std::move(i)) {}
Scene::Scene(Scene&&) noexcept = default;
Scene& Scene::operator=(Scene&&) noexcept = default;
Scene::~Scene() = default;

Scene Scene::FromFile(std::shared_ptr<const Module> module, const std::string& path) {
  return FromFile(std::move(module), path, LoadOptions{});
}

Scene Scene::FromFile(std::shared_ptr<const Module> module, const std::string& path,
                      const LoadOptions& options) {
  return Translated([&] {
    std::string text = qxhost::ReadSceneFile(path);
    return Scene(std::make_unique<Impl>(std::move(module), std::move(text),
                                        path == "-" ? "<stdin>" : path, options));
  });
}

Scene Scene::FromText(std::shared_ptr<const Module> module, std::string_view text,
                      const std::string& name) {
  return FromText(std::move(module), text, name, LoadOptions{});
}

Scene Scene::FromText(std::shared_ptr<const Module> module, std::string_view text,
                      const std::string& name, const LoadOptions& options) {
  return Translated([&] {
    return Scene(std::make_unique<Impl>(std::move(module), std::string(text), name, options));
  });
}

const std::string& Scene::Text() const { return impl->text; }
const std::string& Scene::Name() const { return impl->name; }
const LoadOptions& Scene::Options() const { return impl->options; }
const std::vector<std::string>& Scene::Warnings() const { return impl->scene.Warnings(); }

void Scene::Eval(const double* points, std::size_t n, OutputType type, double* out,
                 unsigned threads, Cancel* cancel, Evaluator evaluator) const {
  if (n == 0) return;
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  // A thread's share is worth starting only when it holds a few batches.
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, (n + 1023) / 1024));
  const int k = Components(type);
  const vorn::Function& node = impl->scene.Output();
  // The scene's own plan, which the renderer uses too: a second plan of the same graph would
  // re-mark the parameters and leave the other one looking its sources up (vorn/EvalCache.h).
  const vorn::CachePlan& plan = impl->scene.Plan();
  // The two type enumerations list the same types in the same order.
  // A program that is the output node per sample is run as the per-sample path runs it.
  const qxhost::batched::Program& batch =
      impl->scene.BatchedProgram(static_cast<qxhost::OutputType>(type));
  const qxhost::batched::Program* program =
      evaluator == Evaluator::Batched && !batch.PerSampleOutput() ? &batch : nullptr;
  auto run = [&](std::size_t begin, std::size_t end, auto&& go) {
    switch (type) {
      case OutputType::Int:
        return EvalRange<int>(node, plan, program, points, begin, end, k, out, go);
      case OutputType::Double:
        return EvalRange<double>(node, plan, program, points, begin, end, k, out, go);
      case OutputType::Vec2:
        return EvalRange<vorn::Vec2d>(node, plan, program, points, begin, end, k, out, go);
      case OutputType::Vec3:
        return EvalRange<vorn::Vec3d>(node, plan, program, points, begin, end, k, out, go);
      case OutputType::Vec4:
        return EvalRange<vorn::Vec4d>(node, plan, program, points, begin, end, k, out, go);
      case OutputType::Quat:
        return EvalRange<vorn::Quaternion>(node, plan, program, points, begin, end, k, out, go);
      case OutputType::Color:
        return EvalRange<vorn::Color>(node, plan, program, points, begin, end, k, out, go);
      case OutputType::ColorA:
        return EvalRange<vorn::ColorA>(node, plan, program, points, begin, end, k, out, go);
    }
  };
  if (cancel && cancel->Poll()) throw Cancelled("the evaluation was cancelled");
  // The calling thread polls the Cancel between its own batches and then while it waits for the
  // workers, which look at the request alone.
  using Clock = std::chrono::steady_clock;
  const bool polls = cancel && cancel->Polls();
  auto nextPoll = Clock::now() + Cancel::kPollInterval;
  auto callerGo = [&] {
    if (polls && Clock::now() >= nextPoll) {
      cancel->Poll();
      nextPoll = Clock::now() + Cancel::kPollInterval;
    }
    return !cancel || !cancel->Requested();
  };
  auto workerGo = [&] { return !cancel || !cancel->Requested(); };
  // A worker's failure (memory for its cache) is passed on to the caller, not left to terminate.
  std::vector<std::exception_ptr> failures(threads);
  const std::size_t share = (n + threads - 1) / threads;
  std::mutex m;
  std::condition_variable finished;
  unsigned running = 0;  // workers not yet done, under m
  auto part = [&](unsigned t, auto&& go) {
    try {
      run(t * share, std::min(n, (t + 1) * share), go);
    } catch (...) {
      failures[t] = std::current_exception();
    }
  };
  RadiusLease lease(impl->radius);
  {
    std::vector<std::jthread> workers;  // joined on every way out of this block
    workers.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t)
      if (t * share < n) {
        {
          std::lock_guard lock(m);
          ++running;
        }
        try {
          workers.emplace_back([&, t] {
            part(t, workerGo);
            std::lock_guard lock(m);
            --running;
            finished.notify_all();
          });
        } catch (...) {  // not started: the ones that did are joined on the way out
          std::lock_guard lock(m);
          --running;
          throw;
        }
      }
    part(0, callerGo);
    if (polls) {
      std::unique_lock lock(m);
      while (running > 0) {
        finished.wait_for(lock, Cancel::kPollInterval);
        lock.unlock();
        cancel->Poll();
        lock.lock();
      }
    }
  }
  for (const std::exception_ptr& f : failures)
    if (f) std::rethrow_exception(f);
}

RenderRegion Scene::Region(const RenderSettings& settings) const {
  return Translated([&] { return RegionOf(impl->Spec(settings)); });
}

RenderPlacement Scene::Placement(const RenderSettings& settings) const {
  return Translated([&] {
    const qxhost::RenderSpec spec = impl->Spec(settings);
    RenderPlacement p;
    p.projection = qxhost::ProjectionName(spec.projection);
    p.planetRadius = impl->radius;
    if (spec.window) p.window = *spec.window;
    p.extent = spec.extent;
    if (spec.origin) p.origin = *spec.origin;
    if (spec.axes) p.axes = *spec.axes;
    if (spec.projection == qxhost::Projection::Cube) {
      if (spec.layout == qxhost::CubeLayout::Face)
        p.face = qxhost::CubeFaceName(spec.face);
      else
        p.layout = spec.layout == qxhost::CubeLayout::Cross ? "cross" : "strip";
    }
    return p;
  });
}

void Scene::Render(const RenderSettings& settings, double* out, std::size_t count, unsigned threads,
                   Cancel* cancel) const {
  Translated([&] {
    qxhost::RenderSpec spec = impl->Spec(settings);
    const RenderRegion region = RegionOf(spec);
    if (count < region.Values())
      throw qxhost::Error("Scene::Render: the buffer holds " + std::to_string(count) +
                          " doubles, the " + std::to_string(region.width) + "x" +
                          std::to_string(region.height) + " render needs " +
                          std::to_string(region.Values()) + " (Scene::Region(settings).Values())");
    spec.threads = static_cast<int>(std::min(threads, 4096u));
    spec.cancel = cancel;
    BufferSink sink(out);
    RadiusLease lease(impl->radius);
    qxhost::RenderToSink(impl->scene, spec, sink);
  });
}

}  // namespace qxfunctions
