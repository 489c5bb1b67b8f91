// Errors qxhost reports: a one-line message and the exit status that goes with it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace qxhost {

inline constexpr int kBadInput = 2;  // the user's input is wrong: usage, scene, points, module
inline constexpr int kFailed = 1;    // the work could not be done: a file, memory, a signal

// Every error qxhost reports derives from this: what() is the one-line message (without the
// "qxhost: " prefix), Status() the exit status. Messages never hold a raw line feed.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, int status = kBadInput)
      : std::runtime_error(message), status(status) {}
  int Status() const { return status; }

 private:
  int status;
};

// Appends text so that it cannot break or steer the terminal line it is printed on: control
// characters (C0, DEL and the C1 range U+0080 to U+009F) as \u00XX and bytes that are not UTF-8
// as \xXX; with `inQuotes`, also `"` and `\` behind a backslash.
void AppendEscaped(std::string& out, std::string_view text, bool inQuotes);

// A whole message made safe for one line: AppendEscaped without quotes (already escaped text
// passes unchanged).
std::string OneLine(std::string_view text);

}  // namespace qxhost
