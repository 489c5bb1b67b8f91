// Runs the qxhost program as a user does, with the built module.
#pragma once

#include <string>
#include <vector>

namespace qxhosttest {

struct RunResult {
  int status = -1;  // the exit status, or -1 when the program did not exit normally
  std::string out, err;
};

// How the program is started: standard input, where standard output goes (captured in out when
// empty), whether --plugin names the built module (else qxhost finds one itself), and limits of
// its address space in KiB, of its processor time in seconds and of the size of the files it
// writes (0: none). A program stopped by
// a limit did not exit normally: status -1.
struct RunSetup {
  std::string input;
  std::string outFile;
  bool pluginGiven = true;
  long memoryLimitKiB = 0;
  long cpuLimitSeconds = 0;
  long fileLimitBytes = 0;  // the largest file (ulimit -f), a multiple of 512
};

// qxhost --plugin MODULE ARGS..., with `input` on standard input.
RunResult RunHost(const std::vector<std::string>& args, const std::string& input = "");
RunResult RunHost(const std::vector<std::string>& args, const RunSetup& setup);

}  // namespace qxhosttest
