// The renderer: the scene's output evaluated at every pixel's samples, rows handed out to threads
// as they become free and passed to a sink in bands, in order, as soon as each band and those
// above it are done. Memory holds a few bands whatever the image's size, and each pixel depends on
// its position alone, so the rows are the same for every thread count and band size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/Errors.h"
#include "render/ImageSink.h"
#include "render/PixelMapping.h"
#include "scene/RenderSettings.h"
#include "scene/Scene.h"
#include "vorn/Vec.h"

namespace qxhost {

// Raised for an image that cannot be made (too large for memory, overflowing sizes).
struct RenderError : Error {
  explicit RenderError(const std::string& message) : Error(message, kBadInput) {}
};

// Raised when RenderSpec::cancel was requested before or while the render ran.
struct RenderCancelled : Error {
  RenderCancelled() : Error("the render was cancelled", kFailed) {}
};

// An allocator whose resize leaves new elements default-initialised (doubles: not written), so
// that the renderer's workers are the first to touch the pages of their own rows instead of the
// calling thread zero-filling them first. Values given explicitly are copied as usual.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    std::allocator_traits<std::allocator<T>>::construct(static_cast<std::allocator<T>&>(*this), p,
                                                        std::forward<Args>(args)...);
  }
};

// Row-major from the top row; 3 channels (red, green, blue) for colour, 1 for double.
struct Image {
  int width = 0, height = 0, channels = 0;
  std::vector<double, DefaultInitAllocator<double>> pixels;
  const double* Row(int j) const {
    return pixels.data() + static_cast<std::size_t>(j) * width * channels;
  }
};

// What a pixel of a cube layout's empty cells holds: black for colour, not-a-number for double
// (no value: left out of the rendered range, 0 in integer files).
double FillValue(PixelKind kind);

// The memory this process may still take, in bytes: the least of the system's available memory
// (MemAvailable), the address-space limit (RLIMIT_AS) and the control group's limit, each less
// what is already used; the largest number when none is known.
std::uint64_t AvailableMemory();

// Empty when a whole image of this size fits in the available memory, otherwise why not.
std::string CheckImageMemory(long long width, long long height, int channels);

// How a render is cut: rows per band, bands held at once, and the bytes the render takes (bands,
// per-thread rows of positions and samples, tables).
struct BandPlan {
  int bandRows = 1, bands = 1;
  std::uint64_t bytes = 0;
};
BandPlan PlanBands(const RenderSpec& spec, int threads);

// Empty when the render settings can be rendered (size, tile, cube faces) within the available
// memory, otherwise why not.
std::string CheckRender(const RenderSpec& spec);

// Called now and then from the calling thread while the rows are rendered and handed to the sink,
// and once at the end: the rows the sink has taken.
using ProgressFn = std::function<void(std::size_t rowsDone, std::size_t rows)>;

// Renders the settings' rectangle of the prepared scene (Scene::Prepare first) into the sink, under
// the sink's contract (ImageSink.h). Throws RenderError for a spec that cannot be rendered, before
// the sink is begun; rethrows what the evaluation or the sink throws; throws RenderCancelled when
// spec.cancel is requested (before Begin when it is requested first, else without calling End),
// after every thread it started has ended. Polls spec.cancel on the calling thread
// (qxfunctions/Cancel.h).
void RenderToSink(const Scene& scene, const RenderSpec& spec, ImageSink& sink,
                  const ProgressFn& progress = {});

// The whole rendered rectangle in memory (checked against the available memory first).
Image Render(const Scene& scene, const RenderSpec& spec, const ProgressFn& progress = {});

// A sink that keeps the whole image.
class ImageBuffer : public ImageSink {
 public:
  void Begin(const ImageShape& shape) override;
  void WriteRows(int firstRow, int count, const double* rows) override;
  void End() override {}
  Image& Result() { return image; }

 private:
  Image image;
};

// A sink that keeps only the smallest and largest finite value of a one-channel image.
class RangeSink : public ImageSink {
 public:
  void Begin(const ImageShape& shape) override;
  void WriteRows(int firstRow, int count, const double* rows) override;
  void End() override {}
  void Add(const double* values, std::size_t n);
  // (0, 0) when there was no finite value.
  std::array<double, 2> Range() const { return any ? range : std::array<double, 2>{0, 0}; }
  bool Any() const { return any; }

 private:
  std::size_t rowValues = 0;
  bool any = false;
  std::array<double, 2> range = {0, 0};
};

// Hands a held image to a sink in bands of bandRows, as a render would, calling progress after
// each band.
void ReplayImage(const Image& image, ImageSink& sink, int bandRows,
                 const ProgressFn& progress = {});

// The threads used for spec.threads (0: every core), never more than there are rows.
int ThreadCount(int requested, int rows);

}  // namespace qxhost
