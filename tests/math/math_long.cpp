// The long run of vorn/Math.h's functions against MPFR: every range of the CTest suite with more
// arguments and another seed, the ranges spread over threads.
// Usage: qx_math_long [--count N] [--seed S] [--threads T] [--fn NAME]
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "MathCheck.h"

using namespace qx::mathcheck;

// Workers claim whole ranges from a shared counter, so threads beyond the number of ranges find
// nothing to do.
int main(int argc, char** argv) {
  long count = 10000000;
  unsigned long seed = 1;
  // May be 0 where the count is unknown; the check after parsing then asks for --threads.
  unsigned threads = std::thread::hardware_concurrency();
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--help" || a == "-h") {
      std::printf(
          "usage: qx_math_long [--count N] [--seed S] [--threads T] [--fn sin|cos|atan2|log]\n"
          "Checks Sin, Cos, Atan2 and Log against MPFR's correctly rounded results on N random\n"
          "arguments of each argument range (default 10000000), seeded with S (default 1), on T\n"
          "threads; exits 1 if any result differs.\n");
      return 0;
    } else if (a == "--count" && hasValue) {
      // Text that is not a number gives 0, which is rejected below.
      count = std::atol(argv[++i]);
    } else if (a == "--seed" && hasValue) {
      seed = std::strtoul(argv[++i], nullptr, 10);
    } else if (a == "--threads" && hasValue) {
      threads = unsigned(std::atoi(argv[++i]));
    } else if (a == "--fn" && hasValue) {
      only = argv[++i];
    } else {
      std::fprintf(stderr, "qx_math_long: unknown or incomplete option %s (see --help)\n",
                   a.c_str());
      return 2;
    }
  }
  if (count <= 0 || threads == 0) {
    std::fprintf(stderr, "qx_math_long: --count and --threads must be positive\n");
    return 2;
  }
  const auto& ranges = Ranges();
  std::atomic<size_t> next{0};
  std::atomic<long> mismatches{0}, tested{0};
  std::mutex print;
  auto work = [&] {
    Checker checker;
    // The atomic increment hands each index to one worker, with no lock.
    for (size_t r; (r = next++) < ranges.size();) {
      const Range& range = ranges[r];
      if (!only.empty() && only != FnName(range.fn)) continue;
      // Seeding by range index, not by thread, makes the arguments independent of the thread count
      // and of scheduling. The wide stride keeps neighbouring seeds apart: range 3 gets 1000006
      // under seed 1 and 2000009 under seed 2.
      std::mt19937_64 gen(seed * 1000003 + r);
      Outcome out;
      // One argument in 64 has its bound checked: 156,250 of the default ten million.
      for (long i = 0; i < count; ++i) checker.Check(range.fn, range.make(gen), 64, i, out);
      // An argument that both differs and exceeds its bound counts twice here.
      mismatches += out.mismatches + out.boundViolations;
      tested += out.tested;
      // Held to the end of the iteration, so a range's summary and its failure lines print
      // together.
      std::lock_guard<std::mutex> lock(print);
      std::printf(
          "%-6s %-24s %ld arguments, %ld differ, %ld bounds exceeded, %ld of %ld left to "
          "MPFR\n",
          FnName(range.fn), range.name, out.tested, out.mismatches, out.boundViolations,
          out.fastPathMisses, out.boundChecked);
      for (const std::string& f : out.firstFailures) std::printf("  %s\n", f.c_str());
      std::fflush(stdout);
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  // The totals are complete only after every worker has finished.
  for (auto& t : pool) t.join();
  std::printf("%ld arguments, %ld failures\n", tested.load(), mismatches.load());
  return mismatches == 0 ? 0 : 1;
}
