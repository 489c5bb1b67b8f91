// Runs the qxhost program as a user does, with the built module.
#pragma once

#include <string>
#include <vector>

namespace qxhosttest {

struct RunResult {
  int status = -1;  // the exit status, or -1 when the program did not exit normally
  std::string out, err;
};

// qxhost --plugin MODULE ARGS..., with `input` on standard input. Standard output goes to
// `outFile` when one is given (out stays empty), else it is captured in out.
RunResult RunHost(const std::vector<std::string>& args, const std::string& input = "",
                  const std::string& outFile = "");

}  // namespace qxhosttest
