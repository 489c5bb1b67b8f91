/*
 * Draws and erases a one-line progress display on standard error. Each update works out the pixel
 * rate and the time left from the time since construction, has the line composed for the
 * terminal's present width and overwrites the previous one. A flag remembers whether a line is on
 * screen, so clearing writes nothing unless something was drawn.
 */
#include "cli/ProgressBar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "base/Errors.h"

namespace qxhost {

namespace {

constexpr int kDefaultColumns = 80;  // when standard error is no terminal but the bar is forced
constexpr int kMaxBar = 30, kMinBar = 5;

int TerminalColumns() {
  winsize ws{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return kDefaultColumns;
}

}  // namespace

std::string ProgressLine(const std::string& label, double share, double pixelsPerSecond,
                         double secondsLeft, int columns) {
  // Keeps the filled part below between 0 and the bar's width; a negative count would break the
  // string constructors.
  share = std::clamp(share, 0.0, 1.0);
  char tail[96];
  if (secondsLeft > 0)
    std::snprintf(tail, sizeof tail, " %3.0f%%  %.2f Mpx/s, %.0f s left", share * 100,
                  pixelsPerSecond / 1e6, secondsLeft);
  else
    std::snprintf(tail, sizeof tail, " %3.0f%%  %.2f Mpx/s", share * 100, pixelsPerSecond / 1e6);
  const int room = std::max(0, columns - 1);
  const int tailSize = static_cast<int>(std::char_traits<char>::length(tail));
  // The label is a file name: escaped, so that a line feed or an escape sequence in it cannot
  // break the line that each update overwrites.
  std::string name = OneLine(label);
  // The bar takes what the label and the figures leave, up to its full width.
  int bar = std::min(kMaxBar, room - tailSize - 3 - static_cast<int>(name.size()) - 1);
  // Too little is left for a useful bar, so the name gives way. With 80 columns, 30 characters of
  // figures and a 45-character name, the bar gets 5 cells and the name 40: "..." and its last 37
  // characters.
  if (bar < kMinBar) {
    bar = std::max(0, std::min(kMinBar, room - tailSize - 3));
    const int nameRoom = room - tailSize - (bar > 0 ? bar + 3 : 0) - 1;
    if (nameRoom <= 3)
      name.clear();
    else if (static_cast<int>(name.size()) > nameRoom)
      name = "..." + name.substr(name.size() - (nameRoom - 3));
  }
  std::string line = name;
  if (!line.empty()) line += ' ';
  if (bar > 0) {
    const int filled = static_cast<int>(share * bar);
    line += '[' + std::string(filled, '#') + std::string(bar - filled, '.') + ']';
  }
  line += tail;
  // For terminals too narrow even for the figures.
  if (static_cast<int>(line.size()) > room) line.resize(room);
  return line;
}

ProgressBar::ProgressBar(std::string label, std::size_t pixelsPerRow, ProgressMode mode)
    : label(std::move(label)),
      pixelsPerRow(pixelsPerRow),
      enabled(mode == ProgressMode::On || (mode == ProgressMode::Auto && isatty(STDERR_FILENO))),
      start(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::operator()(std::size_t done, std::size_t rows) {
  if (!enabled || rows == 0) return;
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double rate = t > 0 ? done * static_cast<double>(pixelsPerRow) / t : 0;
  // 50 of 200 rows in 20 s leave 20 / 50 x 150 = 60 s. Zero, before the first row and after the
  // last, makes ProgressLine omit the time.
  const double left = done > 0 && done < rows ? t / done * (rows - done) : 0;
  const std::string line =
      ProgressLine(label, static_cast<double>(done) / rows, rate, left, TerminalColumns());
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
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
