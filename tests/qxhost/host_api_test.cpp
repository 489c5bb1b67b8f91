// libqxhost's public API: evaluation on many threads equals one thread's, and scenes whose planet
// radii differ keep their own radius while evaluated at the same time; a render's tile equals the
// same region of the whole image, its values are the evaluation at the pixel centres, and its
// settings resolve and fail as qxhost render's do.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qxfunctions/Host.h"

namespace {

// Returns n points as 3n coordinates in a row (x, y, z, x, ...), each drawn from -scale up to
// scale. The generator starts from a fixed seed on each call, so the same arguments give the same
// points and a failure can be repeated.
std::vector<double> RandomPoints(std::size_t n, double scale) {
  std::mt19937_64 rng(15);
  std::uniform_real_distribution<double> d(-scale, scale);
  std::vector<double> p(3 * n);
  for (double& v : p) v = d(rng);
  return p;
}

// Turns each double into its bit pattern so that results compare exactly. Comparing the doubles
// themselves would fail on not-a-number, which the empty cells of a cross image hold, and would
// let 0 pass for -0.
std::vector<std::uint64_t> Bits(const std::vector<double>& v) {
  std::vector<std::uint64_t> b;
  for (const double d : v) b.push_back(std::bit_cast<std::uint64_t>(d));
  return b;
}

// Evaluates through the public call that writes into the caller's buffer, which is sized here as
// points times components: 20011 points as a three-component Color take 60033 doubles. The length
// of points must be a multiple of 3.
std::vector<double> Eval(const qxfunctions::Scene& s, const std::vector<double>& points,
                         qxfunctions::OutputType t, unsigned threads) {
  std::vector<double> out(points.size() / 3 * qxfunctions::Components(t));
  s.Eval(points.data(), points.size() / 3, t, out.data(), threads);
  return out;
}

// Builds a scene that differs from another of its kind in the planet radius alone. The tests that
// use two radii first assert that the results differ, since equal results could not show one
// scene's radius leaking into the other.
std::string ScaledScene(double radius) {
  return R"({"format": 1, "planet_radius": )" + std::to_string(radius) +
         R"(, "nodes": {"p": {"type": "Sample position"}, "s": {"type": "Scale vertical feature size",
         "params": {"Point": {"node": "p"}, "VFSscale": 0.3}}}, "output": "s"})";
}

TEST(HostApi, ManyThreadsEqualOne) {
  const auto module = qxfunctions::Module::Load(QX_MODULE_PATH);
  const auto scene = qxfunctions::Scene::FromFile(module, QX_SOURCE_DIR "/examples/biomes.json");
  const std::vector<double> points = RandomPoints(20011, 6400);  // not a multiple of any batch
  for (const auto t : {qxfunctions::OutputType::Int, qxfunctions::OutputType::Color,
                       qxfunctions::OutputType::Quat}) {
    // One thread's values are the reference; 7 threads and the thread count 0 must reproduce them
    // bit for bit.
    const auto one = Bits(Eval(scene, points, t, 1));
    EXPECT_EQ(Bits(Eval(scene, points, t, 7)), one) << qxfunctions::OutputTypeName(t);
    EXPECT_EQ(Bits(Eval(scene, points, t, 0)), one) << qxfunctions::OutputTypeName(t);
  }
}

// A Cancel stops Eval and Render part way, from its poll on the calling thread or from another
// thread, and they throw Cancelled once their threads have ended: most of the output (most of a
// second of work on 4 threads) is left as it was. The poll runs on the calling thread alone. One
// never requested changes no value.
TEST(HostApi, CancelStopsEvalAndRender) {
  const auto module = qxfunctions::Module::Load(QX_MODULE_PATH);
  const auto scene = qxfunctions::Scene::FromFile(module, QX_SOURCE_DIR "/examples/biomes.json");
  // The work must outlast the second poll: the asking thread below waits for that poll before it
  // requests the stop, and the count at the end expects more than half of the output untouched.
  const std::vector<double> points = RandomPoints(2000000, 6400);
  const std::size_t n = points.size() / 3;
  qxfunctions::RenderSettings settings;
  settings.size = {2048, 1024};
  // Two samples per side make four per pixel, about 8.4 million samples for the 2048x1024 image.
  settings.samples = 2;
  const std::thread::id caller = std::this_thread::get_id();
  using Work = std::function<void(std::vector<double>&, qxfunctions::Cancel&)>;
  // Both kinds of work share one signature so that the loop can put each through the same checks.
  // Each fills the output with -1 before it starts, the mark by which values left unwritten are
  // counted afterwards.
  const std::pair<const char*, Work> works[] = {
      {"eval",
       [&](std::vector<double>& out, qxfunctions::Cancel& c) {
         out.assign(n * 3, -1);
         scene.Eval(points.data(), n, qxfunctions::OutputType::Color, out.data(), 4, &c);
       }},
      {"render", [&](std::vector<double>& out, qxfunctions::Cancel& c) {
         out.assign(scene.Region(settings).Values(), -1);
         scene.Render(settings, out.data(), out.size(), 4, &c);
       }}};
  for (const auto& [name, work] : works)
    for (const bool fromPoll : {true, false}) {
      // The second poll comes one interval after the start: the work is under way.
      std::atomic<int> polls{0};
      // Atomic, as is the poll count: the asking thread reads the count while the caller raises
      // it, and a poll on a wrong thread would write this flag from there.
      std::atomic<bool> onCaller{true};
      qxfunctions::Cancel cancel([&] {
        if (std::this_thread::get_id() != caller) onCaller = false;
        // The increment stands before the && so that polls are counted in both modes; with the
        // operands swapped the count would stay 0 when fromPoll is false, and the asking thread
        // would wait forever.
        return ++polls == 2 && fromPoll;
      });
      // Declared after the counters and the Cancel it refers to, so it is destroyed, and thereby
      // joined, before them. When the poll itself cancels, it holds no thread and there is nothing
      // to join.
      std::jthread asker;
      if (!fromPoll)
        asker = std::jthread([&] {
          while (polls < 2) std::this_thread::yield();
          cancel.Request();
        });
      // Lives outside the try block because its contents are examined after the exception has left
      // the work.
      std::vector<double> out;
      try {
        work(out, cancel);
        ADD_FAILURE() << name << " not cancelled";
      } catch (const qxfunctions::Cancelled& e) {
        EXPECT_EQ(e.what(), std::string("the ") +
                                (name == std::string("eval") ? "evaluation" : "render") +
                                " was cancelled");
        // A cancelled run has status 1, unlike the status 2 that the tests below expect for bad
        // scenes and settings.
        EXPECT_EQ(e.Status(), 1);
      }
      // For the evaluation the buffer holds 6,000,000 doubles, so more than 3,000,000 must still
      // be -1.
      EXPECT_GT(std::count(out.begin(), out.end(), -1.0), static_cast<long>(out.size() / 2))
          << name << fromPoll;
      EXPECT_TRUE(onCaller) << name;
    }

  const std::vector<double> few(points.begin(), points.begin() + 3 * 5001);
  // One Cancel serves all the calls below; its poll returns false each time, so no request is
  // carried from one call into the next.
  qxfunctions::Cancel idle([] { return false; });
  for (const unsigned threads : {1u, 3u}) {
    std::vector<double> plain(5001 * 4), cut(5001 * 4);
    scene.Eval(few.data(), 5001, qxfunctions::OutputType::ColorA, plain.data(), threads);
    scene.Eval(few.data(), 5001, qxfunctions::OutputType::ColorA, cut.data(), threads, &idle);
    EXPECT_EQ(Bits(cut), Bits(plain)) << threads;
  }
  // Only the size changes; the two samples per side set above still apply to this smaller image.
  settings.size = {301, 150};
  std::vector<double> plain(scene.Region(settings).Values()), cut(plain.size());
  scene.Render(settings, plain.data(), plain.size());
  // The 0 is written out to reach the Cancel parameter behind it; the plain render above leaves
  // the thread count to its default.
  scene.Render(settings, cut.data(), cut.size(), 0, &idle);
  EXPECT_EQ(Bits(cut), Bits(plain));
}

TEST(HostApi, ScenesWithOtherPlanetRadiiKeepTheirOwn) {
  const auto module = qxfunctions::Module::Load(QX_MODULE_PATH);
  const auto small = qxfunctions::Scene::FromText(module, ScaledScene(1));
  const auto large = qxfunctions::Scene::FromText(module, ScaledScene(1000));
  const std::vector<double> points = RandomPoints(5000, 2);
  const auto t = qxfunctions::OutputType::Vec3;
  // References made while no other evaluation is running; the concurrent rounds below are compared
  // with them.
  const auto wantSmall = Bits(Eval(small, points, t, 2));
  const auto wantLarge = Bits(Eval(large, points, t, 2));
  ASSERT_NE(wantSmall, wantLarge);  // the radius matters to this scene
  std::vector<std::jthread> threads;
  // One counter per thread: no two threads write the same element, so the counters need no lock.
  std::vector<int> failures(8);
  // Even threads evaluate the small planet and odd ones the large, each call using two threads of
  // its own, so both radii are in use at once. The index is captured by value because the loop
  // goes on changing it.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 10; ++round) {
        const auto& s = i % 2 ? large : small;
        // The comparison adds 1 for a round whose values differ, so a counter ends between 0 and
        // 10.
        failures[i] += Bits(Eval(s, points, t, 2)) != (i % 2 ? wantLarge : wantSmall);
      }
    });
  // Destroying the jthreads joins them, so every counter is final before it is read.
  threads.clear();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(failures[i], 0) << "thread " << i;
}

TEST(HostApi, ErrorsCarryTheHostsMessages) {
  const auto module = qxfunctions::Module::Load(QX_MODULE_PATH);
  const struct {
    std::string text, message;
  } cases[] = {
      {"{", "s.json: line 1, column 2: "},
      {R"({"format": 1, "nodes": {"a": {"type": "Nope"}}, "output": "a"})",
       R"(s.json: .nodes.a.type: unknown node type "Nope")"},
  };
  for (const auto& c : cases) {
    try {
      qxfunctions::Scene::FromText(module, c.text, "s.json");
      ADD_FAILURE() << c.text;
    } catch (const qxfunctions::Error& e) {
      // Searching backwards from position 0 can match at the start alone, which makes this a
      // prefix test: the JSON case fixes the place of the error and leaves the wording after it
      // open.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
      EXPECT_EQ(e.Status(), 2);
    }
  }
  // qxhost eval takes "string" as a type, but this interface writes its results into an array of
  // doubles and refuses the name.
  EXPECT_THROW(qxfunctions::ParseOutputType("string"), qxfunctions::Error);
  try {
    qxfunctions::Module::Load("/nonexistent/3_0_qxfunctions.so");
    ADD_FAILURE();
  } catch (const qxfunctions::Error& e) {
    // A path passed by the caller is reported plainly; the advice about QX_PLUGIN belongs to the
    // case where the path came from the environment.
    EXPECT_STREQ(e.what(), "/nonexistent/3_0_qxfunctions.so: no such file");
  }
}

// The cost bounds are the command line's: a scene too costly for the default is refused, loads
// with a warning under a raised bound, and the clamp of a connected loop count is the caller's.
TEST(HostApi, LoadOptionsSetTheCostBounds) {
  const auto module = qxfunctions::Module::Load(QX_MODULE_PATH);
  std::string chain =
      R"({"format": 1, "output": "t24", "nodes": {"t0": {"type": "Sample position"})";
  // Each node reads the one before twice, as Input and as Rotation, so the paths double at each
  // step: 2^24 = 16,777,216, the 1.7e+07 of the message. Transform position evaluates its Input at
  // a moved position, so a value kept for one position does not serve the other.
  for (int k = 1; k <= 24; ++k)
    chain += ", \"t" + std::to_string(k) +
             "\": {\"type\": \"Transform position\", \"params\": " + "{\"Input\": {\"node\": \"t" +
             std::to_string(k - 1) + "\"}, \"Rotation\": {\"node\": \"t" + std::to_string(k - 1) +
             "\"}}}";
  chain += "}}";
  try {
    qxfunctions::Scene::FromText(module, chain, "c.json");
    ADD_FAILURE() << "loaded";
  } catch (const qxfunctions::Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("c.json: .nodes.t1: a sample costs about 1.7e+07 node "
                                          "evaluations, more than the 10000000 allowed",
                                          0),
              0u)
        << e.what();
    EXPECT_EQ(e.Status(), 2);
  }
  // The braces set maxCost, the first option, to 1e9 and leave maxLoop at its default.
  const qxfunctions::Scene raised = qxfunctions::Scene::FromText(module, chain, "c.json", {1e9});
  // The estimate that refused the scene above now comes back as a warning, with the same opening
  // words.
  ASSERT_EQ(raised.Warnings().size(), 1u);
  EXPECT_EQ(raised.Warnings()[0].rfind("c.json: .nodes.t1: a sample costs about 1.7e+07", 0), 0u);
  EXPECT_EQ(raised.Options().maxCost, 1e9);
  EXPECT_TRUE(qxfunctions::Scene::FromText(module, ScaledScene(1000), "s.json").Warnings().empty());

  // "Iterations" is the position's x: 10^9 steps unclamped, 3 with maxLoop 3, as the scene with
  // its own 3 gives.
  const std::string lf = R"({"format": 1, "output": "f", "nodes": {"p": {"type": "Sample position"},
      "f": {"type": "Leapfrog fractal", "params": {"Iterations": )";
  // Closes the text with a connection in place of a number; the options are maxCost 1e7 and
  // maxLoop 3.
  const auto connected =
      qxfunctions::Scene::FromText(module, lf + R"({"node": "p"}}}}})", "lf", {1e7, 3});
  const auto own = qxfunctions::Scene::FromText(module, lf + "3}}}}", "lf");
  // A single point, whose x is both the loop count of the connected scene and a coordinate of the
  // sample. Both scenes must therefore be evaluated at this same point for their results to be
  // comparable.
  const std::vector<double> at = {1e9, 0.5, 0.25};
  EXPECT_EQ(Bits(Eval(connected, at, qxfunctions::OutputType::Double, 1)),
            Bits(Eval(own, at, qxfunctions::OutputType::Double, 1)));
  // One option is out of range in each: a maxCost of 0.5, then a maxLoop of 0. The scene itself
  // loaded above, so the error can come from the options alone.
  for (const qxfunctions::LoadOptions bad : {qxfunctions::LoadOptions{0.5}, {1e7, 0}}) {
    try {
      qxfunctions::Scene::FromText(module, lf + "3}}}}", "lf", bad);
      ADD_FAILURE() << bad.maxCost << " " << bad.maxLoop;
    } catch (const qxfunctions::Error& e) {
      EXPECT_EQ(e.Status(), 2) << e.what();
    }
  }
}

// Without a path the module comes from QX_PLUGIN; when that names nothing, the message says so
// and how to mend it in words that fit C++ and Python callers alike.
TEST(HostApi, MissingModuleNamedByTheEnvironment) {
  const char* before = std::getenv("QX_PLUGIN");
  // Copied before setenv runs, because changing the variable may invalidate the pointer getenv
  // returned.
  const std::string saved = before ? before : "";
  ASSERT_EQ(setenv("QX_PLUGIN", "/nonexistent/3_0_qxfunctions.so", 1), 0);
  // The message is kept and compared after the environment is restored. If Load does not throw, it
  // stays empty and the comparison fails.
  std::string message;
  try {
    qxfunctions::Module::Load();
  } catch (const qxfunctions::Error& e) {
    message = e.what();
  }
  // A variable that was unset is removed again rather than set to an empty text, so later tests
  // find the environment as it was.
  if (before)
    setenv("QX_PLUGIN", saved.c_str(), 1);
  else
    unsetenv("QX_PLUGIN");
  EXPECT_EQ(message,
            "/nonexistent/3_0_qxfunctions.so: no such file (the module QX_PLUGIN names; set "
            "QX_PLUGIN to the module's path)");
}

// Takes the settings by value and replaces their size, so one prepared set can serve several sizes
// without being changed.
qxfunctions::RenderSettings Sized(int w, int h, qxfunctions::RenderSettings s = {}) {
  s.size = std::array<int, 2>{w, h};
  return s;
}

// Asks Region for the number of values first, since Render refuses a buffer that is too short.
// With a tile set, the buffer holds that tile's values and not the whole image's.
std::vector<double> Render(const qxfunctions::Scene& scene, const qxfunctions::RenderSettings& s,
                           unsigned threads = 0) {
  std::vector<double> out(scene.Region(s).Values());
  scene.Render(s, out.data(), out.size(), threads);
  return out;
}

TEST(HostApi, TilesEqualTheSameRegionOfTheWholeImage) {
  const auto module = qxfunctions::Module::Load(QX_MODULE_PATH);
  const auto scene = qxfunctions::Scene::FromFile(module, QX_SOURCE_DIR "/examples/biomes.json");
  qxfunctions::RenderSettings window, plane, cross, samples;
  // The first and third numbers are the west and east longitudes, so this window spans 90 degrees.
  window.window = {-30, -10, 60, 50.5};
  plane.projection = "plane";
  // The extent is x0, y0, x1, y1: 8000 units over 40 pixels across and 9000 over 64 down, so the
  // pixels are not square.
  plane.extent = {-3000, -2000, 5000, 7000};
  plane.type = "double";
  // With no face chosen a cube is drawn as a cross of 4 x 3 faces; 96x72 gives faces of 24 pixels.
  cross.projection = "cube";
  cross.type = "double";  // the empty cells are not-a-number
  samples.samples = 3;
  // Most of these grids do not divide their image evenly, such as 101 pixels in 3 columns, so
  // tiles of unequal size and their borders are covered too.
  const struct {
    const char* name;
    qxfunctions::RenderSettings settings;
    int cols, rows;
  } cases[] = {{"window", Sized(101, 37, window), 3, 4},
               {"plane", Sized(40, 64, plane), 7, 1},
               {"cross", Sized(96, 72, cross), 5, 3},
               {"samples", Sized(30, 22, samples), 2, 2}};
  for (const auto& c : cases) {
    const qxfunctions::RenderRegion whole = scene.Region(c.settings);
    const auto all = Bits(Render(scene, c.settings, 1));
    EXPECT_EQ(Bits(Render(scene, c.settings, 5)), all) << c.name;
    int covered = 0;
    for (int row = 0; row < c.rows; ++row)
      for (int col = 0; col < c.cols; ++col) {
        qxfunctions::RenderSettings t = c.settings;
        // The order is column, row, columns, rows.
        t.tile = std::array<int, 4>{col, row, c.cols, c.rows};
        const qxfunctions::RenderRegion r = scene.Region(t);
        const auto tile = Bits(Render(scene, t));
        // Asserted, not just expected, because the loops below index the tile by the region's
        // size.
        ASSERT_EQ(tile.size(), r.Values());
        // Compares value by value, mapping row j of the tile to row r.y + j of the whole image,
        // r.x pixels in. In an image 30 pixels wide with 3 channels, a tile at x 15, y 11 starts
        // at value 11 * 30 * 3 + 15 * 3 = 1035.
        for (int j = 0; j < r.height; ++j)
          for (int v = 0; v < r.width * r.channels; ++v)
            ASSERT_EQ(tile[static_cast<std::size_t>(j) * r.width * r.channels + v],
                      all[static_cast<std::size_t>(r.y + j) * whole.width * whole.channels +
                          r.x * whole.channels + v])
                << c.name << " tile " << col << "," << row << " at " << j << "," << v;
        covered += r.width * r.height;
      }
    EXPECT_EQ(covered, whole.width * whole.height) << c.name;  // every pixel in one tile
  }
}

TEST(HostApi, RenderIsTheEvaluationAtThePixelCentres) {
  // A plane of one unit a pixel: the centres are exact, x = i + 1/2 and y from the top down.
  const auto module = qxfunctions::Module::Load(QX_MODULE_PATH);
  const auto scene = qxfunctions::Scene::FromFile(module, QX_SOURCE_DIR "/examples/twister.json");
  constexpr int w = 48, h = 20;
  std::vector<double> centres;
  // Rows from the top, each from left to right, the order of the render's output: the first centre
  // is (0.5, 19.5, 0) and the last (47.5, 0.5, 0).
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) centres.insert(centres.end(), {i + 0.5, h - j - 0.5, 0.0});
  for (const auto& [type, output] : {std::pair{"double", qxfunctions::OutputType::Double},
                                     std::pair{"color", qxfunctions::OutputType::Color}}) {
    qxfunctions::RenderSettings s = Sized(w, h);
    s.projection = "plane";
    s.extent = {0, 0, w, h};
    s.type = type;
    EXPECT_EQ(Bits(Render(scene, s)), Bits(Eval(scene, centres, output, 0))) << type;
  }
}

TEST(HostApi, RenderSettingsLeftOutComeFromTheSceneThenTheDefaults) {
  const auto module = qxfunctions::Module::Load(QX_MODULE_PATH);
  const std::string nodes = R"("nodes": {"p": {"type": "Sample position"}}, "output": "p")";
  const auto plain = qxfunctions::Scene::FromText(module, R"({"format": 1, )" + nodes + "}");
  // This scene brings render settings of its own, which stand in for whatever the caller leaves
  // out.
  const auto own = qxfunctions::Scene::FromText(
      module, R"({"format": 1, "render": {"size": [60, 60], "projection": "cube", "face": "-y",
          "type": "double", "range": [-1, 1]}, )" +
                  nodes + "}");
  qxfunctions::RenderSettings cube, tile;
  cube.projection = "cube";
  // Column 1, row 0 of a grid 2 across and 3 down: on the scene's 60x60 image that is 30x20 pixels
  // starting at x 30, y 0.
  tile.tile = {1, 0, 2, 3};
  tile.type = "color";
  const struct {
    const qxfunctions::Scene* scene;
    qxfunctions::RenderSettings settings;
    int x, y, width, height, channels, imageWidth, imageHeight;
    const char *projection, *type;
    bool range;
  } cases[] = {
      {&plain, {}, 0, 0, 512, 256, 3, 512, 256, "sphere", "color", false},
      {&plain, cube, 0, 0, 2048, 1536, 3, 2048, 1536, "cube", "color", false},
      {&own, {}, 0, 0, 60, 60, 1, 60, 60, "cube", "double", true},
      {&own, tile, 30, 0, 30, 20, 3, 60, 60, "cube", "color", false},  // no range for colour
  };
  for (const auto& c : cases) {
    const qxfunctions::RenderRegion r = c.scene->Region(c.settings);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. Comparing whole arrays shows all seven numbers when one is wrong.
    EXPECT_EQ((std::array{r.x, r.y, r.width, r.height, r.channels, r.imageWidth, r.imageHeight}),
              (std::array{c.x, c.y, c.width, c.height, c.channels, c.imageWidth, c.imageHeight}))
        << c.projection << " " << c.type;
    EXPECT_EQ(r.projection, c.projection);
    EXPECT_EQ(r.type, c.type);
    EXPECT_EQ(r.range.has_value(), c.range);
  }
  // The one face: every pixel has a value, unlike a cross's empty cells.
  const std::vector<double> face = Render(own, Sized(8, 8));
  for (const double v : face) EXPECT_FALSE(std::isnan(v));
}

TEST(HostApi, RenderErrorsCarryTheHostsMessages) {
  const auto module = qxfunctions::Module::Load(QX_MODULE_PATH);
  const auto scene = qxfunctions::Scene::FromFile(module, QX_SOURCE_DIR "/examples/compass.json");
  // Each entry breaks one rule and pairs by index with the message below.
  qxfunctions::RenderSettings s[8];
  s[0].size = {0, 10};
  // West and east are both 10, so the longitudes do not rise.
  s[1].window = {10, 0, 10, 5};
  s[2].projection = "globe";
  s[3].face = "+x";
  s[4] = Sized(100, 50);
  s[4].tile = {0, 0, 101, 1};
  s[5].type = "color";
  // A range the caller gives for colour is an error, whereas one that comes from the scene is
  // dropped when the caller asks for colour, as the test above shows.
  s[5].range = {0, 1};
  s[6].projection = "cube";
  // A width of 100 makes faces of 25 pixels, which need a height of 75.
  s[6].size = {100, 100};
  s[7].samples = 17;
  const char* messages[] = {
      "--size: width and height must be at least 1",
      "--window: the window's longitudes must rise from west to east over at most 360 degrees "
      "(lon0 < lon1 <= lon0 + 360)",
      "--projection is sphere, plane or cube, not \"globe\"",
      "--face applies to --projection cube",
      "--tile: a grid of 101x1 tiles has more tiles than the 100x50 image has pixels across or "
      "down",
      "--range applies to --type double",
      "--size: a cross image holds 4 x 3 square faces (faces of 25 pixels: 100x75), not 100x100",
      "--samples: the samples per side must be a whole number from 1 to 16",
  };
  for (std::size_t k = 0; k < std::size(s); ++k) {
    std::vector<double> out(1 << 16);
    // Region and Render must refuse the same settings with the same message and status.
    for (const bool region : {true, false}) {
      try {
        if (region)
          scene.Region(s[k]);
        else
          scene.Render(s[k], out.data(), out.size());
        ADD_FAILURE() << messages[k];
      } catch (const qxfunctions::Error& e) {
        EXPECT_STREQ(e.what(), messages[k]);
        EXPECT_EQ(e.Status(), 2);
      }
    }
  }
  // A buffer one value short is refused before anything is written.
  const qxfunctions::RenderSettings small = Sized(4, 3);
  // A 4x3 image with three channels needs 36 values; this buffer has 35, each set to 7 so that a
  // write would show.
  std::vector<double> out(scene.Region(small).Values() - 1, 7.0);
  try {
    scene.Render(small, out.data(), out.size());
    ADD_FAILURE() << "a short buffer is taken";
  } catch (const qxfunctions::Error& e) {
    EXPECT_STREQ(e.what(),
                 "Scene::Render: the buffer holds 35 doubles, the 4x3 render needs 36 "
                 "(Scene::Region(settings).Values())");
  }
  for (const double v : out) EXPECT_EQ(v, 7.0);
}

// Named for the thread sanitizer's stage: renders of scenes with other planet radii from many
// threads at once, each call on threads of its own, equal the renders made one at a time.
TEST(ConcurrentRender, HostApiScenesRenderFromManyThreadsAtOnce) {
  const auto module = qxfunctions::Module::Load(QX_MODULE_PATH);
  const auto small = qxfunctions::Scene::FromText(module, ScaledScene(1));
  const auto large = qxfunctions::Scene::FromText(module, ScaledScene(1000));
  qxfunctions::RenderSettings s = Sized(24, 12);
  s.type = "double";
  const auto wantSmall = Bits(Render(small, s, 1));
  const auto wantLarge = Bits(Render(large, s, 1));
  ASSERT_NE(wantSmall, wantLarge);
  std::vector<int> failures(6);
  {
    // The enclosing block ends the threads' lifetime, which joins them before the counters are
    // read.
    std::vector<std::jthread> threads;
    for (int i = 0; i < 6; ++i)
      threads.emplace_back([&, i] {
        // Every render here uses two threads and is compared with the one-thread render of the
        // same scene, so a counter ends between 0 and 4.
        for (int round = 0; round < 4; ++round)
          failures[i] +=
              Bits(Render(i % 2 ? large : small, s, 2)) != (i % 2 ? wantLarge : wantSmall);
      });
  }
  for (int i = 0; i < 6; ++i) EXPECT_EQ(failures[i], 0) << "thread " << i;
}

}  // namespace
