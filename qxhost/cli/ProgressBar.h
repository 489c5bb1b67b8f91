// A progress bar on standard error: the share of rows done, the rate and the time left, on one
// line that fits the terminal's width. Drawn while standard error is a terminal, unless forced on
// or off.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace qxhost {

enum class ProgressMode { Auto, On, Off };

// One line of the bar for `columns` columns, never longer than columns - 1 (the last column is
// left empty so that no terminal wraps it): "LABEL [####....]  42%  12.3 Mpx/s, 5 s left", the
// label escaped as messages are (OneLine), shortened and the bar narrowed as needed.
std::string ProgressLine(const std::string& label, double share, double pixelsPerSecond,
                         double secondsLeft, int columns);

// Thread contract: used by one thread, the one that owns it.
class ProgressBar {
 public:
  // pixelsPerRow turns rows into the pixel rate shown.
  ProgressBar(std::string label, std::size_t pixelsPerRow, ProgressMode mode = ProgressMode::Auto);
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
