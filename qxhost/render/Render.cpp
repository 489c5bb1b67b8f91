#include "render/Render.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "eval/Program.h"
#include "vorn/Core.h"
#include "vorn/EvalCache.h"

namespace qxhost {

namespace {

constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();
// A band's size when the caller does not choose: large enough that a sink's per-call cost does not
// matter, small enough that the bands held for every thread stay a few megabytes.
constexpr std::size_t kBandBytes = 2u << 20;
constexpr int kMaxBandRows = 256;

// The first number of a file such as memory.max; kUnknown for "max", a missing file or garbage.
std::uint64_t ReadNumber(const std::string& path) {
  std::ifstream in(path);
  unsigned long long v = 0;
  if (!(in >> v)) return kUnknown;
  return v;
}

// The limit less the usage, or kUnknown when there is no limit.
std::uint64_t Headroom(std::uint64_t limit, std::uint64_t used) {
  if (limit == kUnknown) return kUnknown;
  if (used == kUnknown) used = 0;
  return limit > used ? limit - used : 0;
}

std::uint64_t SystemAvailable() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  unsigned long long kb = 0;
  std::string unit;
  while (in >> key >> kb >> unit)
    if (key == "MemAvailable:") return static_cast<std::uint64_t>(kb) * 1024;
  const long pages = sysconf(_SC_AVPHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && pageSize > 0) return static_cast<std::uint64_t>(pages) * pageSize;
  return kUnknown;
}

std::uint64_t AddressSpaceLeft() {
  rlimit rl{};
  if (getrlimit(RLIMIT_AS, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return kUnknown;
  std::ifstream statm("/proc/self/statm");
  unsigned long long pages = 0;
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  const std::uint64_t used =
      (statm >> pages) && pageSize > 0 ? static_cast<std::uint64_t>(pages) * pageSize : 0;
  return Headroom(rl.rlim_cur, used);
}

std::uint64_t ControlGroupLeft() {
  // cgroup v2: this process's group from /proc/self/cgroup ("0::/path"), else the mounted root.
  std::string group;
  {
    std::ifstream in("/proc/self/cgroup");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("0::", 0) == 0) group = line.substr(3);
  }
  for (const std::string& dir : {"/sys/fs/cgroup" + group, std::string("/sys/fs/cgroup")}) {
    const std::uint64_t limit = ReadNumber(dir + "/memory.max");
    if (limit != kUnknown) return Headroom(limit, ReadNumber(dir + "/memory.current"));
  }
  // cgroup v1; an unlimited group reports a huge limit, which is no limit.
  const std::uint64_t limit = ReadNumber("/sys/fs/cgroup/memory/memory.limit_in_bytes");
  if (limit != kUnknown && limit < (std::uint64_t{1} << 60))
    return Headroom(limit, ReadNumber("/sys/fs/cgroup/memory/memory.usage_in_bytes"));
  return kUnknown;
}

std::string Gigabytes(std::uint64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g GB", bytes / 1e9);
  return buf;
}

int Channels(PixelKind kind) { return kind == PixelKind::Color ? 3 : 1; }

// The scene's output at runs of positions, channels values each: through the batched program in
// blocks, or per sample in batches with a per-sample cache of the results that several parameters
// read. With a Cancel, a run is evaluated in pieces of kCancelPiece samples, the request looked at
// before each (a piece's results are those of the whole run: each sample depends on its position
// alone). Thread contract: one object per rendering thread, owning its cache and workspace; the
// scene, the plan, the program and the Cancel are shared.
class RowEvaluator {
 public:
  static constexpr std::size_t kCancelPiece = 256;

  // program: null for the per-sample path.
  RowEvaluator(const vorn::Function& out, int channels, const vorn::CachePlan& plan,
               const batched::Program* program, std::size_t capacity,
               const qxfunctions::Cancel* cancel)
      : out(out),
        channels(channels),
        cancel(cancel),
        cache(plan),
        ctx(program ? 0 : capacity),
        colors(channels == 3 && !program ? capacity : 0) {
    for (vorn::FunContext& c : ctx) c.cache = &cache;
    if (program) batch = std::make_unique<batched::Workspace>(*program, plan);
  }

  bool IsBatched() const { return batch != nullptr; }

  // The batched program over columns x0 to x1 of one covered run of row j, one sample a pixel:
  // the mapping writes each block's positions straight into the workspace's rows.
  void BatchedRow(const PixelMapping& map, int j, int x0, int x1, double* values) {
    batched::Workspace& w = *batch;
    for (int start = x0; start < x1; start += batched::kBlock) {
      if (cancel && cancel->Requested()) throw RenderCancelled();
      const int m = std::min(batched::kBlock, x1 - start);
      map.Row(j, 0, start, start + m, w.X(), w.Y(), w.Z());
      w.Run(m);
      Results(m, values + static_cast<std::size_t>(start - x0) * channels);
    }
  }

  // At most `capacity` positions.
  void operator()(const vorn::Vec3d* pos, std::size_t n, double* values) {
    if (!cancel) return Evaluate(pos, n, values);
    for (std::size_t i = 0; i < n; i += kCancelPiece) {
      if (cancel->Requested()) throw RenderCancelled();
      Evaluate(pos + i, std::min(kCancelPiece, n - i), values + i * channels);
    }
  }

 private:
  void Evaluate(const vorn::Vec3d* pos, std::size_t n, double* values) {
    if (batch) return Batched(pos, n, values);
    for (std::size_t k = 0; k < n; ++k) {
      ctx[k].x = pos[k].x;
      ctx[k].y = pos[k].y;
      ctx[k].z = pos[k].z;
    }
    if (channels == 1) {
      out.SIMDEval(values, ctx.data(), static_cast<int>(n));
      return;
    }
    out.SIMDEval(colors.data(), ctx.data(), static_cast<int>(n));
    for (std::size_t k = 0; k < n; ++k) {
      values[3 * k] = colors[k].red;
      values[3 * k + 1] = colors[k].green;
      values[3 * k + 2] = colors[k].blue;
    }
  }

  void Batched(const vorn::Vec3d* pos, std::size_t n, double* values) {
    batched::Workspace& w = *batch;
    for (std::size_t start = 0; start < n; start += batched::kBlock) {
      const int m = static_cast<int>(std::min<std::size_t>(batched::kBlock, n - start));
      for (int k = 0; k < m; ++k) {
        w.X()[k] = pos[start + k].x;
        w.Y()[k] = pos[start + k].y;
        w.Z()[k] = pos[start + k].z;
      }
      w.Run(m);
      Results(m, values + start * channels);
    }
  }

  // The block's m results, each pixel's channels side by side.
  void Results(int m, double* v) {
    batched::Workspace& w = *batch;
    if (channels == 1) {
      std::memcpy(v, w.Result(0), static_cast<std::size_t>(m) * sizeof(double));
      return;
    }
    const double *r = w.Result(0), *g = w.Result(1), *b = w.Result(2);
    for (int k = 0; k < m; ++k) {
      v[3 * k] = r[k];
      v[3 * k + 1] = g[k];
      v[3 * k + 2] = b[k];
    }
  }

  const vorn::Function& out;
  int channels;
  const qxfunctions::Cancel* cancel;
  std::unique_ptr<batched::Workspace> batch;
  vorn::EvalCache cache;
  std::vector<vorn::FunContext> ctx;
  std::vector<vorn::Color> colors;
};

// One rendering thread's rows: positions and samples kept from row to row, so that rendering
// allocates nothing per row.
class RowRenderer {
 public:
  RowRenderer(const PixelMapping& map, const vorn::Function& out, const vorn::CachePlan& plan,
              const batched::Program* program, PixelKind kind, const qxfunctions::Cancel* cancel)
      : map(map),
        eval(out, Channels(kind), plan, program,
             static_cast<std::size_t>(map.Rect().width) * map.Samples(), cancel),
        channels(Channels(kind)),
        samples(map.Samples()),
        fill(FillValue(kind)) {
    const std::size_t n = static_cast<std::size_t>(map.Rect().width) * samples;
    positions.resize(n);
    if (samples > 1) values.resize(n * channels);
  }

  // Row j of the whole image into out (the rectangle's width times channels).
  void Render(int j, double* out) {
    const int x0 = map.Rect().x;
    for (const PixelMapping::Run& run : map.Runs(j)) {
      const std::size_t c0 = run.x0 - x0, c1 = run.x1 - x0;
      double* o = out + c0 * channels;
      if (!run.covered) {
        std::fill(o, out + c1 * channels, fill);
        continue;
      }
      if (samples == 1 && eval.IsBatched()) {
        eval.BatchedRow(map, j, run.x0, run.x1, o);
        continue;
      }
      if (samples == 1) {
        map.Row(j, 0, run.x0, run.x1, positions.data());
        eval(positions.data() + c0, c1 - c0, o);
        continue;
      }
      // The N x N samples summed in a fixed order (sub-rows, then sub-columns), then averaged.
      const std::size_t perPixel = static_cast<std::size_t>(samples) * channels;
      for (int sj = 0; sj < samples; ++sj) {
        map.Row(j, sj, run.x0, run.x1, positions.data());
        eval(positions.data() + c0 * samples, (c1 - c0) * samples, values.data() + c0 * perPixel);
        for (std::size_t c = c0; c < c1; ++c) {
          const double* v = values.data() + c * perPixel;
          double* p = out + c * channels;
          for (int s = 0; s < samples; ++s)
            for (int k = 0; k < channels; ++k) {
              const double x = v[s * channels + k];
              p[k] = sj == 0 && s == 0 ? x : p[k] + x;
            }
        }
      }
      const double n = static_cast<double>(samples) * samples;
      for (double* p = o; p < out + c1 * channels; ++p) *p /= n;
    }
  }

 private:
  const PixelMapping& map;
  RowEvaluator eval;
  int channels, samples;
  double fill;
  std::vector<vorn::Vec3d> positions;
  std::vector<double> values;
};

// The rows in flight: bands of rows in a ring of slots, each band handed to the sink in order once
// all its rows are rendered. Thread contract: every member is guarded by `m`, but for the slots'
// rows, which belong to the thread that took the row until it reports it done.
class BandRing {
 public:
  BandRing(ImageSink& sink, const BandPlan& plan, int height, std::size_t rowValues)
      : sink(sink),
        bandRows(plan.bandRows),
        slots(plan.bands),
        height(height),
        bandCount((height + plan.bandRows - 1) / plan.bandRows),
        rowValues(rowValues),
        done(static_cast<std::size_t>(plan.bands), 0) {
    try {
      data.resize(static_cast<std::size_t>(slots) * bandRows * rowValues);
    } catch (const std::bad_alloc&) {
      throw RenderError("not enough memory for the rows being rendered (" +
                        Gigabytes(static_cast<std::uint64_t>(slots) * bandRows * rowValues * 8) +
                        ")");
    }
  }

  // Renders rows as they come until none is left or the render failed.
  template <class RenderRow>
  void Work(RenderRow&& renderRow) {
    std::unique_lock<std::mutex> lock(m);
    try {
      while (!failure && next < height) {
        const int r = next, b = r / bandRows;
        if (b >= written + slots) {  // its slot still holds a band not yet written
          cv.wait(lock);
          continue;
        }
        ++next;
        lock.unlock();
        renderRow(r, Slot(b) + static_cast<std::size_t>(r - b * bandRows) * rowValues);
        lock.lock();
        ++done[b % slots];
        WriteFinishedBands(lock);
      }
    } catch (...) {
      if (!lock.owns_lock()) lock.lock();
      Fail(std::current_exception());
    }
  }

  // Waits for the end, calling progress now and then with the rows written, and polling the
  // Cancel, if it has a poll function, every Cancel::kPollInterval (a request reaches the workers
  // through the Cancel itself).
  void Wait(const ProgressFn& progress, qxfunctions::Cancel* cancel) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kProgressInterval = std::chrono::milliseconds(100);
    const bool polls = cancel && cancel->Polls();
    auto nextProgress = Clock::now() + kProgressInterval;
    std::unique_lock<std::mutex> lock(m);
    while (written < bandCount && !failure) {
      cv.wait_for(lock, polls ? qxfunctions::Cancel::kPollInterval : kProgressInterval);
      if (polls) {
        lock.unlock();
        cancel->Poll();
        lock.lock();
      }
      if (progress && Clock::now() >= nextProgress) {
        nextProgress = Clock::now() + kProgressInterval;
        const std::size_t rows = RowsWritten();
        lock.unlock();
        progress(rows, height);
        lock.lock();
      }
    }
  }

  // The first failure, if any; the threads have stopped taking rows once it happened.
  std::exception_ptr Failure() {
    std::lock_guard<std::mutex> lock(m);
    return failure;
  }

  void Fail(std::exception_ptr e) {  // with `m` held
    if (!failure) failure = e;
    cv.notify_all();
  }

  std::mutex m;

 private:
  double* Slot(int band) {
    return data.data() + static_cast<std::size_t>(band % slots) * bandRows * rowValues;
  }
  int RowsIn(int band) const { return std::min(bandRows, height - band * bandRows); }
  std::size_t RowsWritten() const {
    return std::min(static_cast<std::size_t>(written) * bandRows, static_cast<std::size_t>(height));
  }

  // Writes every band that is complete and next in order; one thread writes at a time while the
  // others go on rendering. Called and returns with the lock held.
  void WriteFinishedBands(std::unique_lock<std::mutex>& lock) {
    while (!writing && !failure && written < bandCount &&
           done[written % slots] == RowsIn(written)) {
      writing = true;
      const int band = written;
      lock.unlock();
      try {
        sink.WriteRows(band * bandRows, RowsIn(band), Slot(band));
      } catch (...) {
        lock.lock();
        writing = false;
        throw;
      }
      lock.lock();
      writing = false;
      done[band % slots] = 0;
      ++written;
      cv.notify_all();
    }
  }

  ImageSink& sink;
  const int bandRows, slots, height, bandCount;
  const std::size_t rowValues;
  std::vector<double, DefaultInitAllocator<double>> data;
  std::condition_variable cv;
  std::vector<int> done;  // rows done per slot
  int next = 0;           // the next row to hand out
  int written = 0;        // bands the sink has taken
  bool writing = false;
  std::exception_ptr failure;
};

}  // namespace

double FillValue(PixelKind kind) {
  return kind == PixelKind::Color ? 0.0 : std::numeric_limits<double>::quiet_NaN();
}

std::uint64_t AvailableMemory() {
  return std::min({SystemAvailable(), AddressSpaceLeft(), ControlGroupLeft()});
}

std::string CheckImageMemory(long long width, long long height, int channels) {
  if (const std::string e = CheckSize(width, height); !e.empty()) return e;
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
  const std::uint64_t bytes = pixels * channels * sizeof(double);  // below 2^40 * 2^5
  // The pixels plus what a file needs while it is made from them.
  const std::uint64_t need = bytes + bytes / 2, available = AvailableMemory();
  if (need > available) {
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "an image of %lldx%lld needs %s, more than the %s of memory available", width,
                  height, Gigabytes(need).c_str(), Gigabytes(available).c_str());
    return buf;
  }
  return {};
}

BandPlan PlanBands(const RenderSpec& spec, int threads) {
  const PixelRect rect = RenderedRect(spec);
  const int channels = Channels(spec.kind);
  const std::size_t rowBytes = static_cast<std::size_t>(rect.width) * channels * sizeof(double);
  BandPlan p;
  p.bandRows =
      spec.bandRows > 0
          ? spec.bandRows
          : static_cast<int>(std::clamp<std::size_t>(kBandBytes / rowBytes, 1, kMaxBandRows));
  p.bandRows = std::max(1, std::min(p.bandRows, rect.height));
  // Every thread busy while a band waits for its slowest row, and one band being written.
  p.bands = (2 * threads + p.bandRows - 1) / p.bandRows + 2;
  p.bands = std::min(p.bands, (rect.height + p.bandRows - 1) / p.bandRows);
  const std::uint64_t subColumns = static_cast<std::uint64_t>(rect.width) * spec.samples;
  // Positions, contexts and colours per sub-column, and the samples of a supersampled row.
  const std::uint64_t perThread = subColumns * (sizeof(vorn::Vec3d) + sizeof(vorn::FunContext) +
                                                (channels == 3 ? sizeof(vorn::Color) : 0)) +
                                  (spec.samples > 1 ? subColumns * channels * 8 : 0);
  const std::uint64_t tables = spec.projection == Projection::Sphere ? subColumns * 16 : 0;
  p.bytes =
      static_cast<std::uint64_t>(p.bands) * p.bandRows * rowBytes + perThread * threads + tables;
  return p;
}

std::string CheckRender(const RenderSpec& spec) {
  if (std::string e = CheckSize(spec.width, spec.height); !e.empty()) return e;
  if (std::string e = CheckSamples(spec.samples); !e.empty()) return e;
  if (spec.tile)
    if (std::string e = CheckTile(*spec.tile, spec.width, spec.height); !e.empty()) return e;
  if (spec.projection == Projection::Cube)
    if (std::string e = CheckCubeSize(spec.layout, spec.width, spec.height); !e.empty()) return e;
  const PixelRect rect = RenderedRect(spec);
  const BandPlan plan = PlanBands(spec, ThreadCount(spec.threads, rect.height));
  if (const std::uint64_t available = AvailableMemory(); plan.bytes > available)
    return "rendering rows " + std::to_string(rect.width) + " pixels wide needs " +
           Gigabytes(plan.bytes) + ", more than the " + Gigabytes(available) +
           " of memory available";
  return {};
}

int ThreadCount(int requested, int rows) {
  int n = requested;
  if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
  if (n <= 0) n = 1;
  return std::max(1, std::min(n, rows));
}

void RenderToSink(const Scene& scene, const RenderSpec& spec, ImageSink& sink,
                  const ProgressFn& progress) {
  if (const std::string e = CheckRender(spec); !e.empty()) throw RenderError(e);
  const PixelMapping map(spec, globalCore->PlanetRadius());
  const PixelRect rect = map.Rect();
  const int channels = Channels(spec.kind);
  const int n = ThreadCount(spec.threads, rect.height);
  BandRing ring(sink, PlanBands(spec, n), rect.height,
                static_cast<std::size_t>(rect.width) * channels);
  const vorn::Function& out = scene.Output();
  // A render cancelled before it starts begins no sink: no file is made.
  if (spec.cancel && spec.cancel->Poll()) throw RenderCancelled();
  // A program that is the output node per sample is run as the per-sample path runs it.
  const batched::Program& batch =
      scene.BatchedProgram(channels == 3 ? OutputType::Color : OutputType::Double);
  const batched::Program* program =
      spec.evaluator == Evaluator::Batched && !batch.PerSampleOutput() ? &batch : nullptr;
  sink.Begin({rect.width, rect.height, channels});

  auto worker = [&]() {
    try {
      RowRenderer rows(map, out, scene.Plan(), program, spec.kind, spec.cancel);
      ring.Work([&](int r, double* row) { rows.Render(rect.y + r, row); });
    } catch (...) {  // the row buffers could not be made
      std::lock_guard<std::mutex> lock(ring.m);
      ring.Fail(std::current_exception());
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(n);
  // Every thread started is joined on every way out, a failure of progress included.
  auto joinAll = [&] {
    for (std::thread& t : threads) t.join();
  };
  try {
    for (int t = 0; t < n; ++t) threads.emplace_back(worker);
  } catch (const std::system_error& e) {
    // None at all: the work cannot be done (the system is out of memory or threads).
    if (threads.empty())
      throw Error(
          std::string("cannot start a render thread (out of memory or of threads): ") + e.what(),
          kFailed);
    // The threads that did start render every row.
  }
  try {
    ring.Wait(progress, spec.cancel);
  } catch (...) {
    {
      std::lock_guard<std::mutex> lock(ring.m);
      ring.Fail(std::current_exception());
    }
    joinAll();
    throw;
  }
  joinAll();
  if (const std::exception_ptr e = ring.Failure()) std::rethrow_exception(e);
  sink.End();
  if (progress) progress(rect.height, rect.height);
}

void ImageBuffer::Begin(const ImageShape& shape) {
  if (const std::string e = CheckImageMemory(shape.width, shape.height, shape.channels); !e.empty())
    throw RenderError(e);
  image.width = shape.width;
  image.height = shape.height;
  image.channels = shape.channels;
  try {
    // Not zero-filled: every row is written by WriteRows.
    image.pixels.resize(static_cast<std::size_t>(shape.width) * shape.height * shape.channels);
  } catch (const std::bad_alloc&) {
    throw RenderError("not enough memory for an image of " + std::to_string(shape.width) + "x" +
                      std::to_string(shape.height));
  }
}

void ImageBuffer::WriteRows(int firstRow, int count, const double* rows) {
  const std::size_t stride = static_cast<std::size_t>(image.width) * image.channels;
  std::copy(rows, rows + stride * count, image.pixels.data() + stride * firstRow);
}

Image Render(const Scene& scene, const RenderSpec& spec, const ProgressFn& progress) {
  // The buffer refuses an image too large for memory when it is begun, before any row.
  ImageBuffer buffer;
  RenderToSink(scene, spec, buffer, progress);
  return std::move(buffer.Result());
}

void RangeSink::Begin(const ImageShape& shape) {
  rowValues = static_cast<std::size_t>(shape.width) * shape.channels;
}

void RangeSink::WriteRows(int, int count, const double* rows) { Add(rows, rowValues * count); }

void RangeSink::Add(const double* values, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    const double d = values[k];
    if (!std::isfinite(d)) continue;
    if (!any || d < range[0]) range[0] = d;
    if (!any || d > range[1]) range[1] = d;
    any = true;
  }
}

void ReplayImage(const Image& image, ImageSink& sink, int bandRows, const ProgressFn& progress) {
  bandRows = std::max(1, bandRows);
  sink.Begin({image.width, image.height, image.channels});
  for (int j = 0; j < image.height; j += bandRows) {
    const int n = std::min(bandRows, image.height - j);
    sink.WriteRows(j, n, image.Row(j));
    if (progress) progress(j + n, image.height);
  }
  sink.End();
}

}  // namespace qxhost
