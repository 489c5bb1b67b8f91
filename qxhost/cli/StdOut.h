// Standard output of qxhost's commands: results are only reported as done once they have reached
// the file or pipe. Main thread only.
#pragma once

#include <string_view>

#include "base/Errors.h"

namespace qxhost {

// Standard output cannot take what a command printed (a full disk, /dev/full, a closed pipe).
struct OutputError : Error {
  explicit OutputError(const std::string& message) : Error(message, kFailed) {}
};

// Before any command writes: standard output that is no terminal is buffered in 64 KiB, so that
// what a command prints with stdio reaches the file at the final flush, where a failure and its
// reason are seen (a smaller buffer would lose the reason of a failed write in between).
void PrepareStdout();

// Writes the bytes to standard output; throws OutputError naming the reason when they cannot
// all be written, so that a command stops at once instead of computing results nobody gets.
void WriteStdout(std::string_view bytes);

// Flushes and closes standard output after a command. Returns the status unchanged when
// everything written reached its target; otherwise reports one line on standard error and
// returns kFailed (or the status, when the command already failed).
int FinishStdout(int status);

}  // namespace qxhost
