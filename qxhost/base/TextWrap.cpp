/*
 * Fills lines greedily with whole words, and asks the terminal how wide those lines may be.
 */
#include "base/TextWrap.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace qxhost {

std::string Wrap(std::string_view text, std::size_t width, std::string_view first,
                 std::size_t rest) {
  std::string out(first);
  std::size_t lineLength = first.size();
  bool lineHasWord = false;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == text.size()) break;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    const std::string_view word = text.substr(i, j - i);
    // The 1 is the joining blank: at width 10, a line of 6 takes a 3-letter word but not a
    // 4-letter one. Without lineHasWord, an overlong word would leave an empty line before it.
    if (lineHasWord && lineLength + 1 + word.size() > width) {
      out += '\n';
      out.append(rest, ' ');
      lineLength = rest;
      lineHasWord = false;
    }
    if (lineHasWord) {
      out += ' ';
      ++lineLength;
    }
    out += word;
    lineLength += word.size();
    lineHasWord = true;
    i = j;
  }
  return out + '\n';
}

std::size_t OutputWidth() {
  winsize ws{};
  // A terminal may report 0 columns, which counts as unknown.
  if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
    return std::max<std::size_t>(40, ws.ws_col);
  return 80;
}

}  // namespace qxhost
