// The renderer: one evaluation of the scene's output per pixel, rows handed out to threads as
// they become free. Each pixel depends on its position alone, so the image is the same for every
// thread count.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Errors.h"
#include "RenderSettings.h"
#include "Scene.h"
#include "vorn/Vec.h"

namespace qxhost {

// Raised for an image that cannot be made (too large for memory, overflowing sizes).
struct RenderError : Error {
  explicit RenderError(const std::string& message) : Error(message, kBadInput) {}
};

// An allocator whose resize leaves new elements default-initialised (doubles: not written), so
// that the renderer's workers are the first to touch the pages of their own rows instead of the
// calling thread zero-filling the whole image first. Values given explicitly are copied as usual.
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

// The sample position of pixel (i, j), i counted from the left, j from the top. Sphere: the
// pixel centre's (u, v) = ((i + 0.5) / width, (j + 0.5) / height) are the coordinates that Global
// UVpos gives back, longitude φ = 2π (u − 0.5) measured from +y towards +x and latitude
// λ = π (0.5 − v): radius · (cos λ sin φ, cos λ cos φ, sin λ). Plane: the extent's x0..x1 from
// left to right and y1..y0 from top to bottom, at z = 0.
vorn::Vec3d PixelPosition(const RenderSpec& spec, double radius, int i, int j);

// Empty when an image of this size fits in memory, otherwise why not.
std::string CheckImageMemory(long long width, long long height, int channels);

// Called now and then from the calling thread while the rows are rendered, and once at the end.
using ProgressFn = std::function<void(std::size_t rowsDone, std::size_t rows)>;

// Renders the prepared scene (Scene::Prepare first); throws RenderError.
Image Render(const Scene& scene, const RenderSpec& spec, const ProgressFn& progress = {});

// The threads used for spec.threads (0: every core), never more than there are rows.
int ThreadCount(int requested, int rows);

}  // namespace qxhost
