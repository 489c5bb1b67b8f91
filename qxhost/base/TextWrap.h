// Paragraphs for the terminal: words wrapped to a width, and the width to wrap to. Both are safe
// on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qxhost {

// The text's words (blank-separated) in lines of at most `width` characters, each line ending in
// a line feed: the first line starts with `first`, the others with `rest` blanks. A word longer
// than a line stands alone on its line. Empty text gives the bare prefix line.
std::string Wrap(std::string_view text, std::size_t width, std::string_view first,
                 std::size_t rest);

// Standard output's columns when it is a terminal (at least 40), else 80.
std::size_t OutputWidth();

}  // namespace qxhost
