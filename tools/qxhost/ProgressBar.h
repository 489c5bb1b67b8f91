// A progress bar on standard error, drawn only while standard error is a terminal: the share of
// rows done, the rate and the time left.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace qxhost {

class ProgressBar {
 public:
  // pixelsPerRow turns rows into the pixel rate shown.
  ProgressBar(std::string label, std::size_t pixelsPerRow);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void operator()(std::size_t rowsDone, std::size_t rows);
  // Clears the bar's line.
  void Finish();
  bool Enabled() const { return enabled; }

 private:
  std::string label;
  std::size_t pixelsPerRow;
  bool enabled;
  bool drawn = false;
  std::chrono::steady_clock::time_point start;
};

}  // namespace qxhost
