// Errors qxhost reports: a one-line message and the exit status that goes with it.
#pragma once

#include <stdexcept>
#include <string>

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

}  // namespace qxhost
