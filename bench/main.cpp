// qx_bench: the benchmarks, then the table of ratios between them measured in this run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Report.h"

namespace qxbench {

namespace {

std::vector<Ratio>& Ratios() {
  static std::vector<Ratio> r;
  return r;
}

// The console output as usual, and for each benchmark its best items-per-second over the
// repetitions: the least disturbed one on a shared machine. The rate is taken against real time
// where the benchmark measures real time.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) {
        ++errors;
        continue;
      }
      // Each repetition, or the median where only aggregates are reported.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const auto it = run.counters.find("items_per_second");
      if (it == run.counters.end() || !(it->second.value > 0)) continue;
      double& best = rate[run.run_name.str()];
      if (it->second.value > best) best = it->second.value;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::vector<std::string> lines;
    for (const Ratio& r : Ratios()) {
      const auto a = rate.find(r.num), b = rate.find(r.den);
      if (a == rate.end() || b == rate.end()) continue;
      const double value = b->second / a->second;  // time of num over time of den
      std::string budget = "", verdict = "";
      char buf[256];
      if (r.kind != Ratio::Info) {
        const bool ok = r.kind == Ratio::AtMost ? value <= r.budget : value >= r.budget;
        std::snprintf(buf, sizeof buf, "%s %.3g", r.kind == Ratio::AtMost ? "<=" : ">=", r.budget);
        budget = buf;
        verdict = ok ? "ok" : "OVER";
      }
      std::string share = "";
      if (r.share) {
        std::snprintf(buf, sizeof buf, "%.0f%%", 100 * (1 - 1 / value));
        share = buf;
      }
      std::snprintf(buf, sizeof buf, "| %-46s | %8.3f | %-8s | %-5s | %-4s | %10.2f | %10.2f |",
                    r.label.c_str(), value, budget.c_str(), share.c_str(), verdict.c_str(),
                    1e9 / a->second, 1e9 / b->second);
      lines.push_back(buf);
    }
    if (lines.empty()) return;
    std::printf(
        "\nRatios measured in this run (time per item of the first over the second, and"
        " each one's best time per item in ns):\n\n");
    std::printf("| %-46s | %8s | %-8s | %-5s | %-4s | %10s | %10s |\n", "ratio", "value", "budget",
                "share", "", "first ns", "second ns");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(48, '-').c_str(),
                std::string(10, '-').c_str(), std::string(10, '-').c_str(),
                std::string(7, '-').c_str(), std::string(6, '-').c_str(),
                std::string(12, '-').c_str(), std::string(12, '-').c_str());
    for (const std::string& l : lines) std::printf("%s\n", l.c_str());
    std::fflush(stdout);
  }

  int errors = 0;

 private:
  std::map<std::string, double> rate;
};

}  // namespace

void AddRatio(Ratio r) { Ratios().push_back(std::move(r)); }

}  // namespace qxbench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qxbench::RegisterNodeBenchmarks();
  qxbench::RegisterHostNodeBenchmarks();
  qxbench::RegisterReferenceBenchmarks();
  qxbench::RegisterPeerBenchmarks();
  qxbench::RegisterRenderBenchmarks();
  qxbench::RegisterWriterBenchmarks();
  qxbench::RegisterCacheBenchmarks();
  qxbench::RegisterMathBenchmarks();
  qxbench::RegisterBlockBenchmarks();
  qxbench::RegisterEvaluatorBenchmarks();
  qxbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // A benchmark that reported an error measured something else than it should: fail the run.
  return reporter.errors == 0 ? 0 : 1;
}
