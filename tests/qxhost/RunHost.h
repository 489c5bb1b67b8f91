// Runs the qxhost program as a user does, with the built module.
#pragma once

#include <string>
#include <vector>

namespace qxhosttest {

struct RunResult {
  int status = -1;  // the exit status, or -1 when the program did not exit normally
  std::string out, err;
};

// qxhost --plugin MODULE ARGS..., with `input` on standard input.
RunResult RunHost(const std::vector<std::string>& args, const std::string& input = "");

}  // namespace qxhosttest
