/*
 * Splits a command's arguments into positionals and option values in one pass of the constructor;
 * the lookups then answer from the stored map. An unknown option or a missing value throws there,
 * so a handler starts from a well-formed command line. What a value means is checked later by its
 * reader, as Threads does through One and ParseInt.
 */
#include "base/Options.h"

#include <cassert>
#include <charconv>

namespace qxhost {

Options::Options(const std::vector<std::string>& args, const std::string& command,
                 std::span<const OptionSpec> accepted)
    : accepted(accepted) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" is positional, so a command can take it as a file name for standard input.
    if (a.size() > 1 && a[0] == '-' && a != "-") {
      std::string name = a, value;
      const auto eq = a.find('=');
      // Only names with two dashes split at "=": "-o=x" is looked up whole.
      const bool inline_ = eq != std::string::npos && a.rfind("--", 0) == 0;
      if (inline_) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
      }
      const OptionSpec* spec = nullptr;
      for (const OptionSpec& o : accepted)
        if (name == o.name) spec = &o;
      if (!spec) throw UsageError("unknown option " + name + " for " + command);
      if (!spec->hasValue) {
        if (inline_) throw UsageError(name + " takes no value");
      } else if (!inline_) {
        if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
        // Taken whatever it starts with, so "--at -1,0,0" works; ++i keeps it from being read
        // again as an option.
        value = args[++i];
      }
      // A flag stores an empty string, which is enough for Has to find it.
      values[name].push_back(value);
    } else {
      positional.push_back(a);
    }
  }
}

const OptionSpec* Options::Spec(const std::string& name) const {
  for (const OptionSpec& o : accepted)
    if (name == o.name) return &o;
  return nullptr;
}

std::vector<std::string> Options::All(const std::string& name) const {
  assert(!Spec(name) || Spec(name)->repeatable);
  const auto it = values.find(name);
  return it == values.end() ? std::vector<std::string>{} : it->second;
}

std::optional<std::string> Options::One(const std::string& name) const {
  assert(!Spec(name) || !Spec(name)->repeatable);
  const auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  if (it->second.size() > 1) throw UsageError(name + " given more than once");
  return it->second.front();
}

bool ParseInt(std::string_view s, long long& v) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character that does not fit, so "12x" parses but ends short and
  // is refused.
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool ParseNumbers(std::string_view s, std::size_t n, double* out) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (k > 0) {
      if (i >= s.size() || s[i] != ',') return false;
      ++i;
    }
    const auto r = std::from_chars(s.data() + i, s.data() + s.size(), out[k]);
    if (r.ec != std::errc()) return false;
    i = static_cast<std::size_t>(r.ptr - s.data());
  }
  // With n = 3, "1,2,3,4" stops at 5 of 7 characters and fails; out is already written by then.
  return i == s.size();
}

int Threads(const Options& o) {
  const auto t = o.One("--threads");
  if (!t) return 0;
  long long n = 0;
  if (!ParseInt(*t, n) || n < 1 || n > 4096)
    throw UsageError("--threads needs a whole number from 1 to 4096, not \"" + *t + "\"");
  return static_cast<int>(n);
}

}  // namespace qxhost
