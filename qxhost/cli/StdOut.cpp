#include "cli/StdOut.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace qxhost {

namespace {

// Set once a write was refused and reported; the final flush then reports nothing twice.
bool reported = false;

std::string Reason(int err) {
  return "cannot write to standard output" + (err ? std::string(": ") + std::strerror(err) : "");
}

}  // namespace

void PrepareStdout() {
  // stdio takes the size only with a buffer of the caller's; this one outlives the stream.
  static char buffer[1 << 16];
  if (!isatty(fileno(stdout))) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

void WriteStdout(std::string_view bytes) {
  if (bytes.empty()) return;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
    reported = true;
    throw OutputError(Reason(errno));
  }
}

int FinishStdout(int status) {
  // stdio keeps what an earlier write could not deliver and tries it again here, so the reason
  // of a lost write is the reason of this flush.
  errno = 0;
  int err = 0;
  bool failed = false;
  if (std::fflush(stdout) != 0) {
    failed = true;
    err = errno;
  }
  failed = failed || std::ferror(stdout);
  errno = 0;
  if (std::fclose(stdout) != 0 && !failed) {
    failed = true;
    err = errno;
  }
  if (!failed) return status;
  if (reported) return status == 0 ? kFailed : status;
  std::fprintf(stderr, "qxhost: %s\n", Reason(err).c_str());
  return status == 0 ? kFailed : status;
}

}  // namespace qxhost
