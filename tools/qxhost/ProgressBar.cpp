/*
 * Draws a one-line progress bar on standard error and wipes it again. The constructor notes the
 * start time and whether standard error is a terminal; each call redraws the line in place, and
 * Finish, which the destructor also runs, clears it. The drawn flag links the two, so nothing is
 * erased unless a bar was shown.
 */
#include "ProgressBar.h"

#include <unistd.h>

#include <cstdio>

namespace qxhost {

ProgressBar::ProgressBar(std::string label, std::size_t pixelsPerRow)
    : label(std::move(label)),
      pixelsPerRow(pixelsPerRow),
      enabled(isatty(STDERR_FILENO) == 1),
      start(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::operator()(std::size_t done, std::size_t rows) {
  // Zero rows would divide by zero in the share below.
  if (!enabled || rows == 0) return;
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double share = static_cast<double>(done) / rows;
  constexpr int kWidth = 30;
  char bar[kWidth + 1];
  // Truncated, not rounded: 128 of 256 rows give 0.5 * 30 = 15 cells, and the last cell fills only
  // when every row is done.
  const int filled = static_cast<int>(share * kWidth);
  for (int k = 0; k < kWidth; ++k) bar[k] = k < filled ? '#' : '.';
  bar[kWidth] = '\0';
  const double rate = t > 0 ? done * static_cast<double>(pixelsPerRow) / t : 0;
  char left[32] = "";
  // Assumes the mean pace so far goes on: 10 s for 100 of 400 rows leaves 10 / 100 * 300 = 30 s.
  // With no row done there is no pace to divide by.
  if (done > 0 && done < rows)
    std::snprintf(left, sizeof left, ", %.0f s left", t / done * (rows - done));
  // The carriage return goes back to the line's start and the escape sequence erases to its end,
  // so a shorter text leaves nothing of a longer one behind.
  std::fprintf(stderr, "\r\033[K%s [%s] %3.0f%%  %.2f Mpx/s%s", label.c_str(), bar, share * 100,
               rate / 1e6, left);
  std::fflush(stderr);
  drawn = true;
}

void ProgressBar::Finish() {
  if (!drawn) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn = false;
}

}  // namespace qxhost
