// Parameter fuzzing: every node with parameters drawn from ordinary numbers and from the special
// ones (0, −0, ±1e-300, ±1e300, ±∞, not-a-number, the int limits), random curves and gradients,
// some parameters connected, evaluated in every output type at ordinary and special positions. No
// crash, no sanitizer report, and every part of every output written.
//
// Each case is one seed; the node is the seed modulo the number of node types. A failure names
// its seed; QX_PARAM_FUZZ_SEED=<seed> runs that case alone, QX_PARAM_FUZZ_CASES=<n> sets how many
// cases run (more than the default for a longer search).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ModuleLoader.h"
#include "Outputs.h"
#include "Randomize.h"

extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

constexpr std::uint64_t kFirstSeed = 0x5eed0000;
constexpr std::uint64_t kDefaultCases = 11 * 1000;

// The case under way, for a crash to name: a sanitizer's death callback or, without sanitizers, a
// handler of the fatal signals prints it.
char currentCase[160] = "";

void PrintCurrentCase() {
  if (currentCase[0]) {
    const ssize_t ignored = write(2, currentCase, std::strlen(currentCase));
    (void)ignored;
  }
}

void OnFatalSignal(int sig) {
  PrintCurrentCase();
  signal(sig, SIG_DFL);
  raise(sig);
}

void ReportCrashesWithTheCase() {
  if (__sanitizer_set_death_callback) {
    __sanitizer_set_death_callback(PrintCurrentCase);
    return;
  }
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, OnFatalSignal);
}

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 0) : fallback;
}

void RunCase(std::uint64_t seed) {
  const qxval::Module& m = qxval::BuiltModule();
  const int index = static_cast<int>(seed % m.Count());
  std::snprintf(currentCase, sizeof currentCase,
                "\nparameter fuzzing crashed in node %d, seed 0x%llx: rerun with "
                "QX_PARAM_FUZZ_SEED=0x%llx\n",
                index, static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(seed));
  qxval::Rng rng(seed);
  qxval::Feeds feeds = qxval::MakeFeeds(
      rng, [&](int i) { return m.Create(i); }, m.Count());
  std::unique_ptr<vorn::Function> node = m.Create(index);
  qxval::ConfigOptions opt;
  opt.keepDefault = 0.2;
  opt.special = 0.35;
  opt.connect = 0.2;
  qxval::Configure(*node, rng, opt, feeds.all);
  vorn::FunContext at = qxval::DrawPoint(rng, 0.3);
  node->Update(0, &at);
  for (int s = 0; s < 8; ++s) {
    const vorn::FunContext p = qxval::DrawPoint(rng, 0.3);
    std::string unwritten;
    qxval::EvalAllChecked(*node, p, unwritten);
    ASSERT_EQ(unwritten, "") << "node " << index << " \"" << node->TypeName() << "\" "
                             << qxval::Describe(p) << " left outputs unwritten; rerun with "
                             << "QX_PARAM_FUZZ_SEED=0x" << std::hex << seed;
  }
}

TEST(ParamFuzz, EveryNodeSurvivesExtremeParametersInEveryType) {
  ASSERT_TRUE(qxval::BuiltModule().Ok()) << qxval::BuiltModule().Error();
  ReportCrashesWithTheCase();
  if (const char* one = std::getenv("QX_PARAM_FUZZ_SEED"); one && *one) {
    RunCase(std::strtoull(one, nullptr, 0));
  } else {
    const std::uint64_t cases = EnvNumber("QX_PARAM_FUZZ_CASES", kDefaultCases);
    for (std::uint64_t k = 0; k < cases && !HasFatalFailure(); ++k) RunCase(kFirstSeed + k);
  }
  currentCase[0] = 0;
}

}  // namespace
