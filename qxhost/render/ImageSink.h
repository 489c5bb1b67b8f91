// The seam between the renderer and the image writers: the renderer produces an image in bands of
// whole rows; a sink takes each band as soon as it and every band above it are done, so an image
// of any size passes through a few bands of memory.
#pragma once

namespace qxhost {

struct ImageShape {
  int width = 0, height = 0;
  int channels = 0;  // 3: red, green, blue (a colour output); 1: one double per pixel
};

// Thread contract: the renderer calls Begin once, then WriteRows for consecutive bands in row
// order, top row first, never two calls at once (a call may come from any of the rendering
// threads, always after the previous call returned), then End once, all before the render
// returns. A sink may throw; the render then stops and passes the error on (End is not called).
// The rows are valid only during the call.
class ImageSink {
 public:
  virtual ~ImageSink() = default;
  virtual void Begin(const ImageShape& shape) = 0;
  // `count` whole rows from `firstRow`; row r of the band starts at rows + r * width * channels,
  // each pixel's channels side by side.
  virtual void WriteRows(int firstRow, int count, const double* rows) = 0;
  virtual void End() = 0;
};

}  // namespace qxhost
