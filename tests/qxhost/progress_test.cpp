// The progress line fits the terminal: never as wide as the terminal, so that no update wraps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cli/ProgressBar.h"

namespace {

TEST(ProgressBar, TheLineFitsEveryTerminalWidth) {
  const std::string longLabel(120, 'x');
  for (const std::string& label :
       {std::string("planet.json"), longLabel, std::string("new\nline\x1b[2J.json")})
    for (const int columns : {1, 10, 20, 40, 60, 80, 132, 300}) {
      const std::string line = qxhost::ProgressLine(label, 0.42, 12.5e6, 61, columns);
      EXPECT_LE(static_cast<int>(line.size()), columns - 1) << columns << " " << line;
      EXPECT_TRUE(std::none_of(line.begin(), line.end(),
                               [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
          << columns << " " << line;
      if (columns >= 40) {
        EXPECT_NE(line.find(" 42%"), std::string::npos) << line;
      }
    }
  // Room enough: the whole label and the full bar, 30 wide.
  const std::string wide = qxhost::ProgressLine("planet.json", 0.5, 1e6, 3, 132);
  EXPECT_EQ(wide.rfind("planet.json [###############...............]  50%", 0), 0u) << wide;
  EXPECT_NE(wide.find("1.00 Mpx/s, 3 s left"), std::string::npos) << wide;
  // A long label gives way to the figures, its end kept.
  const std::string narrow = qxhost::ProgressLine(longLabel + ".json", 1, 1e6, 0, 80);
  EXPECT_NE(narrow.find("x.json"), std::string::npos) << narrow;
  EXPECT_NE(narrow.find("100%"), std::string::npos) << narrow;
  // A file name with a line feed and an escape sequence is shown as messages show it.
  const std::string odd = qxhost::ProgressLine("new\nline\x1b[2J.json", 0.5, 1e6, 3, 132);
  EXPECT_EQ(odd.rfind("new\\u000aline\\u001b[2J.json [", 0), 0u) << odd;
}

}  // namespace
