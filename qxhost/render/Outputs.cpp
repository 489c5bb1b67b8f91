#include "render/Outputs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "eval/Program.h"
#include "render/PixelMapping.h"
#include "vorn/Core.h"
#include "vorn/EvalCache.h"

namespace qxhost {

namespace {

int ChannelsOf(PixelKind kind) { return kind == PixelKind::Color ? 3 : 1; }

// One thread's share of the pass: blocks of kBlock pixels of the rectangle in row order (a block
// runs on over the ends of rows, so that narrow images still fill whole blocks), their positions
// mapped into the workspace's rows, evaluated once for every output and scattered into each
// output's image. Thread contract: one per thread, owning its workspace and buffers; the images'
// pixels of a block are written by the thread that took it alone.
class BlockRenderer {
 public:
  BlockRenderer(const PixelMapping& map, const batched::Program& program,
                const vorn::CachePlan& plan, std::span<const NodeOutput> outputs,
                std::vector<Image>& images)
      : map(map),
        outputs(outputs),
        images(images),
        program(program),
        w(program, plan),
        at(batched::kBlock) {}

  // Pixels first to first + n (n at most kBlock) of the rectangle, counted in row order.
  void Render(std::size_t first, int n) {
    const PixelRect& rect = map.Rect();
    const auto width = static_cast<std::size_t>(rect.width);
    int m = 0;  // positions gathered
    for (std::size_t p = first; p < first + n;) {
      const int r = static_cast<int>(p / width);
      const int c0 = static_cast<int>(p % width);
      const int c1 = static_cast<int>(std::min(width, c0 + (first + n - p)));
      for (const PixelMapping::Run& run : map.Runs(rect.y + r)) {
        const int a = std::max(run.x0 - rect.x, c0), b = std::min(run.x1 - rect.x, c1);
        if (a >= b) continue;
        const std::size_t pixel = static_cast<std::size_t>(r) * width;
        if (!run.covered) {
          for (std::size_t k = 0; k < outputs.size(); ++k) {
            const int ch = ChannelsOf(outputs[k].kind);
            double* o = images[k].pixels.data() + (pixel + a) * ch;
            std::fill(o, o + static_cast<std::size_t>(b - a) * ch, FillValue(outputs[k].kind));
          }
          continue;
        }
        // The positions straight into the workspace's rows, as a batched render maps them.
        map.Row(rect.y + r, 0, rect.x + a, rect.x + b, w.X() + m, w.Y() + m, w.Z() + m);
        for (int c = a; c < b; ++c, ++m) at[m] = pixel + c;
      }
      p += c1 - c0;
    }
    if (m == 0) return;
    w.Run(m);
    for (std::size_t k = 0; k < outputs.size(); ++k) {
      const int ch = ChannelsOf(outputs[k].kind);
      double* o = images[k].pixels.data();
      for (int c = 0; c < ch; ++c) {
        const double* v = w.Row(program.ResultRow(k) + c);
        for (int i = 0; i < m; ++i) o[at[i] * ch + c] = v[i];
      }
    }
  }

 private:
  const PixelMapping& map;
  std::span<const NodeOutput> outputs;
  std::vector<Image>& images;
  const batched::Program& program;
  batched::Workspace w;
  std::vector<std::size_t> at;  // the pixel each gathered position is of
};

}  // namespace

std::vector<Image> RenderOutputs(std::span<const NodeOutput> outputs, const RenderSpec& spec) {
  if (spec.samples != 1) throw std::logic_error("RenderOutputs renders one sample per pixel");
  if (const std::string e = CheckRender(spec); !e.empty()) throw RenderError(e);
  const PixelMapping map(spec, globalCore->PlanetRadius());
  const PixelRect rect = map.Rect();
  const std::size_t pixels = static_cast<std::size_t>(rect.width) * rect.height;

  // Every image is held whole (a double's range is known only at the end): all of them must fit.
  std::uint64_t bytes = 0;
  for (const NodeOutput& o : outputs) bytes += pixels * ChannelsOf(o.kind) * sizeof(double);
  if (const std::uint64_t available = AvailableMemory(); bytes + bytes / 2 > available) {
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "%zu images of %dx%d need %.3g GB, more than the %.3g GB of memory available",
                  outputs.size(), rect.width, rect.height, (bytes + bytes / 2) / 1e9,
                  available / 1e9);
    throw RenderError(buf);
  }
  std::vector<Image> images(outputs.size());
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    images[k].width = rect.width;
    images[k].height = rect.height;
    images[k].channels = ChannelsOf(outputs[k].kind);
    images[k].pixels.resize(pixels * images[k].channels);  // every pixel is written below
  }
  if (outputs.empty()) return images;

  std::vector<const vorn::Function*> nodes;
  std::vector<batched::Program::Output> values;
  for (const NodeOutput& o : outputs) {
    nodes.push_back(o.node);
    values.push_back({o.node, o.kind == PixelKind::Color ? OutputType::Color : OutputType::Double});
  }
  const vorn::CachePlan plan = vorn::CachePlan::ForGraphs(nodes);
  const batched::Program program = batched::Program::Build(values, plan);
  if (spec.cancel && spec.cancel->Poll()) throw RenderCancelled();

  const std::size_t blocks = (pixels + batched::kBlock - 1) / batched::kBlock;
  std::atomic<std::size_t> next{0};
  std::mutex m;
  std::exception_ptr failure;
  // The calling thread renders too, and it alone asks the Cancel's poll function, every
  // kPollInterval at most.
  auto worker = [&](bool caller) {
    using Clock = std::chrono::steady_clock;
    const bool polls = caller && spec.cancel && spec.cancel->Polls();
    auto nextPoll = Clock::now() + qxfunctions::Cancel::kPollInterval;
    try {
      BlockRenderer r(map, program, plan, outputs, images);
      for (std::size_t b; (b = next.fetch_add(1)) < blocks;) {
        if (polls && Clock::now() >= nextPoll) {
          nextPoll = Clock::now() + qxfunctions::Cancel::kPollInterval;
          spec.cancel->Poll();
        }
        if (spec.cancel && spec.cancel->Requested()) throw RenderCancelled();
        const std::size_t first = b * batched::kBlock;
        r.Render(first, static_cast<int>(std::min<std::size_t>(batched::kBlock, pixels - first)));
      }
    } catch (...) {
      next = blocks;  // the others stop at their next block
      std::lock_guard lock(m);
      if (!failure) failure = std::current_exception();
    }
  };
  const int n = ThreadCount(spec.threads, static_cast<int>(std::min<std::size_t>(blocks, 1 << 20)));
  std::vector<std::thread> threads;
  try {
    for (int t = 1; t < n; ++t) threads.emplace_back(worker, false);
  } catch (const std::system_error&) {
    // The threads that did start, and this one, render every block.
  }
  worker(true);
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
  return images;
}

}  // namespace qxhost
