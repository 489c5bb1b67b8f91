// qxhost eval: a scene's output at given points, one line each.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/StdOut.h"
#include "eval/Evaluate.h"
#include "eval/Program.h"
#include "scene/Points.h"
#include "scene/Scene.h"

namespace qxhost {

namespace {

// Printed as it stands by "qxhost help eval" and "qxhost eval --help", before a module is loaded,
// so the help works where no module can be found. The lines are broken by hand, since nothing
// wraps them on the way out.
constexpr const char* kEvalHelp =
    "usage: qxhost eval SCENE --type T (--at X,Y,Z [--at ...] | --points FILE|-)\n"
    "\n"
    "Loads the scene (\"-\" reads it from standard input), prepares its nodes and evaluates\n"
    "its output node at each point, printing one line per point, in the order given.\n"
    "\n"
    "  --type T          int, double, vec2, vec3, vec4, quat, color, colora or string\n"
    "  --at X,Y,Z        a sample position; may be repeated\n"
    "  --points FILE     one point per line, three numbers separated by blanks or commas;\n"
    "                    blank lines and lines starting with # are skipped; - reads\n"
    "                    standard input\n"
    "  --evaluator E     batched (the default: each node over blocks of samples) or\n"
    "                    per-sample (each sample through the module's Eval); the same\n"
    "                    results\n"
    "  --max-cost N      refuse a scene whose sample costs more than N node evaluations\n"
    "                    (default 1e7; a warning above N / 100)\n"
    "  --max-loop N      the most steps a connected loop count runs per sample\n"
    "                    (default 10000)\n"
    "\n"
    "Output: components separated by one blank (vec2 x y, vec3 x y z, vec4 x y z w, quat its\n"
    "four components in storage order, color r g b, colora r g b a), each double as the\n"
    "shortest text that reads back to the same value, not-a-number as nan, infinities as\n"
    "inf and -inf; an int as an integer; a string as it is.\n"
    "\n"
    "  qxhost eval examples/hex_planet.json --type color --at 0,0,1000 --at 1000,0,0\n";

// The second value of a row is hasValue, the third repeatable. --at must be repeatable because it
// is read with All, which asserts that; the others written out here are read with One, which
// asserts the opposite.
constexpr OptionSpec kEvalOptions[] = {
    {"--type"}, {"--at", true, true}, {"--points"}, {"--evaluator"}, kCostOptions[0],
    kCostOptions[1]};

// Samples evaluated per batch: enough to keep the batched evaluation busy, few enough that the
// contexts and results stay in the first-level cache.
constexpr std::size_t kBlock = 256;

// The results are written in pieces of this size, not per line.
constexpr std::size_t kOutBytes = 1 << 16;

// Works from the cheapest check to the dearest: the options, the --at points, the scene, the
// points file, then the nodes' preparation and the evaluation. A mistyped option is thus reported
// before a large scene is read. Results gather in one string that goes out in large pieces, in the
// order of the points.
int EvalCommand(const CommandContext& host, const Options& o) {
  const Catalog& catalog = host.catalog;
  if (o.Positional().size() != 1)
    throw UsageError("eval needs one scene file (see qxhost eval --help)");
  const auto typeName = o.One("--type");
  if (!typeName) throw UsageError(std::string("eval needs --type T, one of ") + kOutputTypeNames);
  // Has no value until ParseOutputType succeeds; the throw below keeps it from being read before
  // that.
  OutputType type;
  if (!ParseOutputType(*typeName, type))
    throw UsageError("unknown output type \"" + *typeName + "\" (one of " + kOutputTypeNames + ")");
  const Evaluator evaluator = EvaluatorOption(o);
  const std::vector<std::string> at = o.All("--at");
  const auto pointsFile = o.One("--points");
  if (at.empty() && !pointsFile) throw UsageError("eval needs --at X,Y,Z or --points FILE");
  if (!at.empty() && pointsFile) throw UsageError("give either --at or --points, not both");
  const std::string& scenePath = o.Positional()[0];
  // Standard input can be read to its end once, so whichever came second would find nothing there.
  if (pointsFile && *pointsFile == "-" && scenePath == "-")
    throw UsageError("the scene and the points cannot both come from standard input");

  std::vector<vorn::Vec3d> points;
  // Parsed before the scene is loaded, so a malformed position fails at once.
  for (const std::string& a : at) {
    vorn::Vec3d p;
    if (!ParsePoint(a, p)) throw UsageError("--at needs three numbers X,Y,Z, not \"" + a + "\"");
    points.push_back(p);
  }
  const Scene scene = LoadSceneFile(scenePath, catalog, CostLimitsOf(o));
  for (const std::string& w : scene.Warnings()) Warn(w);
  // --at and --points exclude each other, so points is still empty here and the assignments below
  // drop nothing.
  if (pointsFile) {
    if (*pointsFile == "-") {
      points = ReadPoints(std::cin, "<stdin>");
    } else {
      std::ifstream in(*pointsFile);
      std::error_code ec;
      // Opening a directory as a stream can succeed and fail only on reading, so it is asked about
      // separately. With ec the question itself does not throw: if it fails, the answer is false
      // and the reader goes on with the stream.
      if (!in || std::filesystem::is_directory(*pointsFile, ec))
        throw PointError(*pointsFile + ": cannot open the points file");
      points = ReadPoints(in, *pointsFile);
    }
  }
  // Comes after the points are read, so a points file that cannot be opened ends the command
  // before any work on the nodes.
  scene.Prepare();
  const vorn::Function& node = scene.Output();
  // A write that fails stops the evaluation (OutputError).
  std::string out;
  // Each connected node is evaluated once per sample, however many parameters read it.
  vorn::EvalCache cache(scene.Plan());
  // Text has no batched program: the per-sample path answers it, as it runs a program that is
  // the output node per sample.
  std::optional<batched::Workspace> batch;
  if (evaluator == Evaluator::Batched && type != OutputType::String &&
      !scene.BatchedProgram(type).PerSampleOutput())
    batch.emplace(scene.BatchedProgram(type), scene.Plan());
  std::vector<vorn::FunContext> ctx;
  // clear() keeps the capacity, so this one allocation serves every block.
  ctx.reserve(kBlock);
  // 600 points run as blocks of 256, 256 and 88. With no points the loop does not run and the
  // output is empty, with status 0.
  for (std::size_t start = 0; start < points.size(); start += kBlock) {
    ctx.clear();
    // Every context points to the same cache, which therefore has to outlive the loop.
    for (std::size_t i = start; i < points.size() && i < start + kBlock; ++i)
      ctx.push_back({points[i].x, points[i].y, points[i].z, &cache});
    if (batch)
      AppendResults(*batch, ctx, out);
    else
      AppendResults(node, type, ctx, out);
    // Checked once per block, so out may pass kOutBytes by up to one block's text before it is
    // written.
    if (out.size() >= kOutBytes) {
      WriteStdout(out);
      out.clear();
    }
  }
  // What is left below kOutBytes, which for a short run is the whole output.
  WriteStdout(out);
  return 0;
}

}  // namespace

// The true is takesArguments: with false, RunCommandLine would refuse the scene and the options
// before they are parsed.
const Command kEvalCommand = {"eval",
                              "eval SCENE --type T ...",
                              "the scene's output at given points, one line each",
                              kEvalHelp,
                              kEvalOptions,
                              true,
                              EvalCommand};

}  // namespace qxhost
