/*
 * Renders a scene into an Image by evaluating its output node at each pixel centre on several
 * threads. Render checks the size against the machine's memory, allocates the pixels and starts
 * workers, which claim rows from a shared atomic counter. The calling thread meanwhile waits and
 * reports progress until the last row is counted or a worker fails. The mutex guards the failure
 * pointer and the waiting; the pixels need no lock, because each row belongs to one worker.
 */
#include "Render.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "vorn/Core.h"

namespace qxhost {

namespace {
constexpr double kPi = 3.141592653589793;
}

vorn::Vec3d PixelPosition(const RenderSpec& spec, double radius, int i, int j) {
  // The half-pixel offset samples centres, so u and v stay strictly between 0 and 1 and no sample
  // falls on a pole or on the map's left or right edge.
  const double u = (i + 0.5) / spec.width;
  const double v = (j + 0.5) / spec.height;
  if (spec.projection == Projection::Sphere) {
    const double lon = (u - 0.5) * (2 * kPi);
    const double lat = (0.5 - v) * kPi;
    const double c = std::cos(lat);
    return {radius * (c * std::sin(lon)), radius * (c * std::cos(lon)), radius * std::sin(lat)};
  }
  // v grows downwards while y grows upwards, hence the subtraction. With the default extent at
  // 512x512, pixel (0, 0) lies at x = -10 + 20 * 0.5 / 512, about -9.98, and y about 9.98.
  const auto& e = spec.extent;
  return {e[0] + (e[2] - e[0]) * u, e[3] - (e[3] - e[1]) * v, 0};
}

std::string CheckImageMemory(long long width, long long height, int channels) {
  // Has to come first: it refuses zero and negative sides, which the unsigned arithmetic below
  // would turn into huge numbers.
  if (const std::string e = CheckSize(width, height); !e.empty()) return e;
  const unsigned long long pixels = static_cast<unsigned long long>(width) * height;
  const unsigned long long perPixel = static_cast<unsigned long long>(channels) * sizeof(double);
  const unsigned long long bytes = pixels * perPixel;  // both factors below 2^41 and 2^6
  // sysconf returns -1 for a value it cannot tell. The memory check is then skipped and Render's
  // own handling of a failed allocation remains.
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && pageSize > 0) {
    // A 20000x10000 colour image has 2e8 pixels of 24 bytes, 4.8 GB, and counts as 7.2 GB with the
    // extra half.
    const unsigned long long memory = static_cast<unsigned long long>(pages) * pageSize;
    // The pixels plus what the image file needs while it is written.
    if (bytes + bytes / 2 > memory) {
      char buf[200];
      std::snprintf(buf, sizeof buf,
                    "an image of %lldx%lld needs %.3g GB, more than the %.3g GB of memory of this "
                    "machine",
                    width, height, (bytes + bytes / 2) / 1e9, memory / 1e9);
      return buf;
    }
  }
  return {};
}

// hardware_concurrency may return 0 when the count is unknown; one thread is used then. A request
// for 16 threads on 4 rows gives 4, and the outer max keeps the result at 1 or more even for 0
// rows.
int ThreadCount(int requested, int rows) {
  int n = requested;
  if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
  if (n <= 0) n = 1;
  return std::max(1, std::min(n, rows));
}

Image Render(const Scene& scene, const RenderSpec& spec, const ProgressFn& progress) {
  const int channels = spec.kind == PixelKind::Color ? 3 : 1;
  if (const std::string e = CheckImageMemory(spec.width, spec.height, channels); !e.empty())
    throw RenderError(e);
  Image img;
  img.width = spec.width;
  img.height = spec.height;
  img.channels = channels;
  try {
    // Not zero-filled: every pixel is written by the worker that renders its row.
    img.pixels.resize(static_cast<std::size_t>(spec.width) * spec.height * channels);
  } catch (const std::bad_alloc&) {
    throw RenderError("not enough memory for an image of " + std::to_string(spec.width) + "x" +
                      std::to_string(spec.height));
  }

  const vorn::Function& out = scene.Output();
  // Read from the global core, which Scene::Prepare sets; without that call the radius of whatever
  // was prepared before would be used.
  const double radius = globalCore->PlanetRadius();
  std::atomic<int> next{0};
  std::atomic<std::size_t> done{0};
  std::mutex m;
  std::condition_variable cv;
  std::exception_ptr failure;

  auto worker = [&]() {
    try {
      // fetch_add gives each row number to one worker only. Once the rows run out, each worker
      // draws a number at or above the height and leaves.
      for (int j; (j = next.fetch_add(1)) < spec.height;) {
        double* row = img.pixels.data() + static_cast<std::size_t>(j) * spec.width * channels;
        // Local to the worker, so no two threads share a context.
        vorn::FunContext ctx;
        for (int i = 0; i < spec.width; ++i) {
          const vorn::Vec3d p = PixelPosition(spec, radius, i, j);
          ctx.x = p.x;
          ctx.y = p.y;
          ctx.z = p.z;
          if (channels == 3) {
            vorn::Color c;
            out.Eval(c, ctx);
            row[3 * i] = c.red;
            row[3 * i + 1] = c.green;
            row[3 * i + 2] = c.blue;
          } else {
            out.Eval(row[i], ctx);
          }
        }
        // Counted after the row is written. The last row notifies under the mutex, so the signal
        // cannot slip in between the waiter's test and its wait.
        if (done.fetch_add(1) + 1 == static_cast<std::size_t>(spec.height)) {
          std::lock_guard<std::mutex> lock(m);
          cv.notify_all();
        }
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(m);
      // Only the first exception is kept; later ones from other workers are dropped.
      if (!failure) failure = std::current_exception();
      next = spec.height;  // the other threads stop after their current row
      cv.notify_all();
    }
  };

  const int n = ThreadCount(spec.threads, spec.height);
  std::vector<std::thread> threads;
  threads.reserve(n);
  try {
    for (int t = 0; t < n; ++t) threads.emplace_back(worker);
  } catch (const std::system_error& e) {
    if (threads.empty()) throw RenderError(std::string("cannot start a thread: ") + e.what());
    // The threads that did start render every row.
  }
  {
    std::unique_lock<std::mutex> lock(m);
    while (done.load() < static_cast<std::size_t>(spec.height) && !failure) {
      // The timeout sets the pace of the progress reports, as workers notify only at the end or on
      // failure.
      cv.wait_for(lock, std::chrono::milliseconds(100));
      if (progress) {
        // Released during the callback so that a slow one does not hold up a worker that wants to
        // report its end or failure.
        lock.unlock();
        progress(done.load(), spec.height);
        lock.lock();
      }
    }
  }
  // The workers use this function's locals by reference, so all have to end before it returns or
  // throws. After the joins, failure can be read without the lock.
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
  if (progress) progress(spec.height, spec.height);
  return img;
}

}  // namespace qxhost
