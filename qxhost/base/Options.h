// The command line of one command: its positional arguments and its options, as its row of the
// command table declares them, and the readers of option values (numbers, sizes, threads).
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Errors.h"

namespace qxhost {

// A command line that is wrong: the user's input.
struct UsageError : Error {
  explicit UsageError(const std::string& message) : Error(message, kBadInput) {}
};

// One option a command accepts: "--name VALUE" or "--name=VALUE" ("-o FILE" for one-letter
// names); a flag takes no value.
struct OptionSpec {
  const char* name;
  bool hasValue = true;
  bool repeatable = false;
};

class Options {
 public:
  // Throws UsageError for an option the command does not accept or one that lacks its value.
  Options(const std::vector<std::string>& args, const std::string& command,
          std::span<const OptionSpec> accepted);

  const std::vector<std::string>& Positional() const { return positional; }
  // Every value of a repeatable option, in the order given. An option the command does not
  // accept is never given (commands share readers such as the render settings).
  std::vector<std::string> All(const std::string& name) const;
  // The value of an option given at most once; throws UsageError when it is given twice.
  std::optional<std::string> One(const std::string& name) const;
  // Whether a flag is given.
  bool Has(const std::string& name) const { return values.count(name) > 0; }

 private:
  const OptionSpec* Spec(const std::string& name) const;

  std::span<const OptionSpec> accepted;
  std::vector<std::string> positional;
  std::map<std::string, std::vector<std::string>> values;
};

// A whole decimal number, nothing else.
bool ParseInt(std::string_view s, long long& v);
// Numbers separated by commas, exactly n of them.
bool ParseNumbers(std::string_view s, std::size_t n, double* out);

// --threads N (0, every core, when it is not given), checked.
int Threads(const Options& o);

}  // namespace qxhost
