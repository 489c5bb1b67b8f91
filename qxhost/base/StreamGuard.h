// Reading a user's file through a stream without taking memory exhaustion for a bad file.
#pragma once

#include <ios>
#include <istream>

namespace qxhost {

// A stream turns whatever is thrown while it reads (std::bad_alloc in a long line, above all)
// into its bad state, which a reader would report as a file that cannot be read. While a guard is
// alive the stream passes such exceptions on, and its own read failures throw std::ios::failure.
// Scoped to one reader on one thread; the stream must outlive the guard.
class PassReadExceptions {
 public:
  explicit PassReadExceptions(std::istream& in) : in(in), given(in.exceptions()) {
    in.exceptions(std::ios::badbit);
  }
  // The caller's exceptions again, but for a state the stream is already in (which would throw).
  ~PassReadExceptions() { in.exceptions(given & ~in.rdstate()); }
  PassReadExceptions(const PassReadExceptions&) = delete;
  PassReadExceptions& operator=(const PassReadExceptions&) = delete;

 private:
  std::istream& in;
  std::ios::iostate given;
};

}  // namespace qxhost
