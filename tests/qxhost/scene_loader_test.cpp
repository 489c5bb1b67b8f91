// The scene loader: what a good scene builds, and the one clear error of every bad one.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

#include "HostTest.h"
#include "eval/Evaluate.h"
#include "scene/RenderSettings.h"
#include "scene/Scene.h"
#include "vorn/Core.h"
#include "vorn/CurveHolder.h"
#include "vorn/Gradient.h"
#include "vorn/Param.h"

namespace {

using qxhost::ParseScene;
using qxhost::Scene;
using qxhost::SceneError;
using qxhosttest::TestCatalog;

// Loads with the default cost limits; the tests that move the bounds call ParseScene themselves.
Scene Load(const std::string& text) { return ParseScene(text, "test.json", TestCatalog()); }

// The cast is unchecked: T must be exactly the parameter's own type, such as int for an iteration
// count and vorn::Color for a colour, or the read is undefined.
template <class T>
const T& Value(const vorn::Function& f, int i) {
  return static_cast<const vorn::SParam<T>&>(*f.GetParam(i)).Value();
}

// The id must be one that the scene holds. The function returned belongs to the scene, so the
// scene has to outlive the reference.
const vorn::Function& Node(const Scene& s, const char* id) {
  const qxhost::SceneNode* n = s.Find(id);
  EXPECT_NE(n, nullptr) << id;
  return *n->fn;
}

// Evaluates the output node at (x, y, z) and returns the result as text, which lets one helper
// serve every output type. A node that takes settings at its update needs Prepare on the scene
// first.
std::string Eval(const Scene& s, qxhost::OutputType t, double x, double y, double z) {
  std::string out;
  qxhost::AppendResult(s.Output(), t, vorn::FunContext{x, y, z}, out);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Bad scenes: each gives its path and a message saying what is wrong.

struct BadCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores, as gtest requires.
  const char* name;
  // The text of a whole scene, not a fragment: the same parser entry is used as for good scenes.
  const char* json;
  // Starts at the root, which is "." by itself. Keys that look like identifiers follow a dot,
  // others are quoted in brackets, and list elements are numbered from 0, as in
  // .nodes.n.curves.Axial[2][0]. For a syntax error the line and column stand here instead.
  const char* path;     // exactly
  // Often just the telling part of the text, so that wording around it can change without touching
  // the table.
  const char* message;  // contained in the message
};

// gtest names a case by its name, not by its bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// One node "n" of a type with the given members, output "n".
#define ONE(type, members) \
  "{\"format\": 1, \"nodes\": {\"n\": {\"type\": \"" type "\"" members "}}, \"output\": \"n\"}"

// Each path must lead to the innermost element at fault, not just to its node. In CurveUnsorted
// the x values are 0, 1, 0.5, so the fault is the x of point 2, at [2][0]; in ThreeNodeCycle it is
// the connection from "c" back to "a", which closes the ring. Loading stops at the first fault:
// UnknownFormat also has an unknown key, yet the format is reported. A case should therefore hold
// one fault, or rely on such an order knowingly.
const BadCase kBad[] = {
    // The document and its top level.
    {"SyntaxError", "{\"format\": 1,\n  \"nodes\": {,}}", "line 2, column 13", "syntax error"},
    {"NotAnObject", "[1, 2]", ".", "a scene is a JSON object, not an array"},
    {"MissingFormat", "{\"nodes\": {}}", ".", "missing \"format\""},
    {"UnknownFormat", "{\"format\": 2, \"whatever\": true}", ".format",
     "unknown scene format 2 (this host reads format 1)"},
    {"FormatNotInteger", "{\"format\": \"1\"}", ".format", "the scene format is an integer"},
    {"UnknownTopKey", "{\"format\": 1, \"node\": {}}", ".node", "unknown key \"node\""},
    {"EditorNotAnObject", "{\"format\": 1, \"editor\": [1, 2]}", ".editor",
     "\"editor\" is an object, not an array"},
    {"DuplicateTopKey", "{\"format\": 1, \"format\": 1}", ".format", "duplicate key \"format\""},
    {"DuplicateNodeId",
     "{\"format\": 1, \"nodes\": {\"a\": {\"type\": \"Twister\"}, \"a\": {\"type\": \"Curve3\"}}}",
     ".nodes.a", "duplicate key \"a\""},
    {"NumberTooLarge", ONE("Twister", ", \"params\": {\"Inner radius\": 1e400}"),
     ".nodes.n.params[\"Inner radius\"]", "number overflow parsing '1e400'"},
    {"MissingNodes", "{\"format\": 1, \"output\": \"a\"}", ".", "missing \"nodes\""},
    {"EmptyNodes", "{\"format\": 1, \"nodes\": {}, \"output\": \"a\"}", ".nodes",
     "at least one node"},
    {"MissingOutput", "{\"format\": 1, \"nodes\": {\"a\": {\"type\": \"Curve3\"}}}", ".",
     "missing \"output\""},
    {"OutputMissingNode",
     "{\"format\": 1, \"nodes\": {\"a\": {\"type\": \"Curve3\"}}, \"output\": \"b\"}", ".output",
     "\"output\" names a missing node \"b\""},
    {"PlanetRadiusNotFinite",
     "{\"format\": 1, \"planet_radius\": \"inf\", \"nodes\": {\"a\": {\"type\": \"Curve3\"}}}",
     ".planet_radius", "the planet radius must be finite, not inf"},
    {"PlanetRadiusZero",
     "{\"format\": 1, \"planet_radius\": 0, \"nodes\": {\"a\": {\"type\": \"Curve3\"}}}",
     ".planet_radius", "must be above 0"},

    // Nodes and their types.
    {"UnknownType", ONE("Hexagonal lattice", ""), ".nodes.n.type",
     "unknown node type \"Hexagonal lattice\""},
    {"UnknownTypeId", ONE("0x92512347", ""), ".nodes.n.type", "unknown node type \"0x92512347\""},
    {"RegistryIndexIsNoType", ONE("3", ""), ".nodes.n.type", "unknown node type \"3\""},
    {"MissingType", "{\"format\": 1, \"nodes\": {\"n\": {}}, \"output\": \"n\"}", ".nodes.n",
     "missing \"type\""},
    {"NodeNotAnObject", "{\"format\": 1, \"nodes\": {\"n\": \"Twister\"}, \"output\": \"n\"}",
     ".nodes.n", "a node is an object"},
    {"UnknownNodeKey", ONE("Twister", ", \"param\": {}"), ".nodes.n.param",
     "unknown key \"param\" (expected type, params, curves, gradients, version, stored)"},
    {"EmptyNodeId", "{\"format\": 1, \"nodes\": {\"\": {\"type\": \"Twister\"}}, \"output\": \"\"}",
     ".nodes[\"\"]", "a node id must not be empty"},

    // Parameters.
    {"UnknownParamName", ONE("Cross Product", ", \"params\": {\"CrossProd 3\": [0, 0, 0]}"),
     ".nodes.n.params[\"CrossProd 3\"]", "unknown parameter \"CrossProd 3\" of \"Cross Product\""},
    {"AmbiguousParamName", ONE("Multi Blend", ", \"params\": {\"Weight\": 1}"),
     ".nodes.n.params.Weight",
     "ambiguous parameter name \"Weight\": \"Multi Blend\" has it at indices 2, 4, 6, 8, 10, 12, "
     "14, 16; use the index"},
    {"ParamIndexOutOfRange", ONE("Cross Product", ", \"params\": {\"2\": [0, 0, 0]}"),
     ".nodes.n.params[\"2\"]",
     "parameter index 2 out of range: \"Cross Product\" has parameters 0 to 1"},
    {"ParamIndexHuge", ONE("Cross Product", ", \"params\": {\"99999999999\": [0, 0, 0]}"),
     ".nodes.n.params[\"99999999999\"]", "parameter index 99999999999 out of range"},
    {"NoParams", ONE("Global UVpos", ", \"params\": {\"0\": 1}"), ".nodes.n.params[\"0\"]",
     "\"Global UVpos\" has no parameters"},
    {"ParamSetTwice", ONE("Curve3", ", \"params\": {\"0\": [1, 1, 1], \"In\": [0, 0, 0]}"),
     ".nodes.n.params.In", "parameter 0 is set twice (as \"0\" and \"In\")"},
    {"VectorGivenNumber", ONE("Cross Product", ", \"params\": {\"CrossProd 1\": 1}"),
     ".nodes.n.params[\"CrossProd 1\"]",
     "wrong value shape: parameter \"CrossProd 1\" (0) is Vec3d, give an array of 3 numbers, not "
     "a number"},
    {"VectorTooShort", ONE("Cross Product", ", \"params\": {\"0\": [1, 2]}"),
     ".nodes.n.params[\"0\"]", "is Vec3d, give 3 numbers, not 2"},
    {"Vec4TooLong", ONE("Vector to color", ", \"params\": {\"In\": [1, 2, 3, 4, 5]}"),
     ".nodes.n.params.In", "is Vec4d, give 4 numbers, not 5"},
    {"VectorComponentNotNumber", ONE("Cross Product", ", \"params\": {\"0\": [1, true, 3]}"),
     ".nodes.n.params[\"0\"][1]", "component 1 of parameter \"CrossProd 1\" (0) is a number"},
    {"VectorComponentBadString", ONE("Cross Product", ", \"params\": {\"0\": [1, \"NaN\", 3]}"),
     ".nodes.n.params[\"0\"][1]", "not the string \"NaN\""},
    {"DoubleGivenArray", ONE("Twister", ", \"params\": {\"Inner radius\": [1]}"),
     ".nodes.n.params[\"Inner radius\"]",
     "wrong value shape: parameter \"Inner radius\" (3) is double, give a number"},
    {"IntGivenString", ONE("Leapfrog fractal", ", \"params\": {\"Iterations\": \"10\"}"),
     ".nodes.n.params.Iterations", "is an integer, not a string"},
    {"IntGivenFraction", ONE("Leapfrog fractal", ", \"params\": {\"Iterations\": 2.5}"),
     ".nodes.n.params.Iterations", "is an integer, not 2.5"},
    {"IntOutOfRange", ONE("Leapfrog fractal", ", \"params\": {\"Iterations\": 2147483648}"),
     ".nodes.n.params.Iterations", "2147483648 is outside the int range"},
    {"IntGivenNan", ONE("Leapfrog fractal", ", \"params\": {\"Iterations\": \"nan\"}"),
     ".nodes.n.params.Iterations", "is an integer and cannot be nan"},
    {"ConnectionToMissingNode",
     ONE("Twister", ", \"params\": {\"Input point\": {\"node\": \"p\"}}"),
     ".nodes.n.params[\"Input point\"].node", "connection to a missing node \"p\""},
    {"ConnectionWithOtherKey", ONE("Twister", ", \"params\": {\"Input point\": {\"nod\": \"p\"}}"),
     ".nodes.n.params[\"Input point\"].nod", "unknown key \"nod\" (expected node)"},
    {"ConnectionNotString", ONE("Twister", ", \"params\": {\"Input point\": {\"node\": 1}}"),
     ".nodes.n.params[\"Input point\"]", "a connection is { \"node\": ID }"},

    // Cycles never reach evaluation.
    {"SelfCycle", ONE("Twister", ", \"params\": {\"Input point\": {\"node\": \"n\"}}"),
     ".nodes.n.params[\"Input point\"].node",
     "cycle of connections: \"n\" -> \"n\" (each reads the next)"},
    {"ThreeNodeCycle",
     "{\"format\": 1, \"nodes\": {"
     "\"a\": {\"type\": \"Cross Product\", \"params\": {\"0\": {\"node\": \"b\"}}},"
     "\"b\": {\"type\": \"Twister\", \"params\": {\"Axis end\": {\"node\": \"c\"}}},"
     "\"c\": {\"type\": \"W Distortion\", \"params\": {\"Position\": {\"node\": \"a\"}}}},"
     "\"output\": \"a\"}",
     ".nodes.c.params.Position.node",
     "cycle of connections: \"a\" -> \"b\" -> \"c\" -> \"a\" (each reads the next)"},

    // Curves.
    {"CurveUnsorted", ONE("Twister", ", \"curves\": {\"Axial\": [[0, 0], [1, 1], [0.5, 2]]}"),
     ".nodes.n.curves.Axial[2][0]", "curve points must ascend strictly in x: 0.5 follows 1"},
    {"CurveRepeatedX", ONE("Twister", ", \"curves\": {\"0\": [[0, 0], [0, 1]]}"),
     ".nodes.n.curves[\"0\"][1][0]", "curve points must ascend strictly in x: 0 follows 0"},
    {"CurveNotFinite", ONE("Twister", ", \"curves\": {\"Radial\": [[0, 0], [1, \"inf\"]]}"),
     ".nodes.n.curves.Radial[1][1]", "a curve point's y must be finite, not inf"},
    {"CurveEmpty", ONE("Twister", ", \"curves\": {\"Radial\": []}"), ".nodes.n.curves.Radial",
     "non-empty list of [x, y] points, not an empty list"},
    {"CurvePointShape", ONE("Twister", ", \"curves\": {\"Radial\": [[0, 0, 0]]}"),
     ".nodes.n.curves.Radial[0]", "a curve point is [x, y], not an array of 3"},
    {"CurveUnknownCaption", ONE("Twister", ", \"curves\": {\"Axis\": [[0, 0]]}"),
     ".nodes.n.curves.Axis", "unknown curve \"Axis\" of \"Twister\""},
    {"CurveIndexOutOfRange", ONE("Twister", ", \"curves\": {\"2\": [[0, 0]]}"),
     ".nodes.n.curves[\"2\"]", "curve index 2 out of range: \"Twister\" has curves 0 to 1"},
    {"NoCurves", ONE("Cross Product", ", \"curves\": {\"0\": [[0, 0]]}"), ".nodes.n.curves[\"0\"]",
     "\"Cross Product\" has no curves"},
    {"SingleChannelGivenObject", ONE("Twister", ", \"curves\": {\"Axial\": {\"red\": [[0, 0]]}}"),
     ".nodes.n.curves.Axial", "has a single channel: give a list of [x, y] points"},
    {"ThreeChannelsGivenList", ONE("Curve3", ", \"curves\": {\"Curve\": [[0, 0]]}"),
     ".nodes.n.curves.Curve", "has 3 channels: give { \"red\""},
    {"ThreeChannelsUnknownChannel",
     ONE("Curve3", ", \"curves\": {\"Curve\": {\"alpha\": [[0, 0]]}}"),
     ".nodes.n.curves.Curve.alpha", "unknown key \"alpha\" (expected red, green, blue)"},
    {"ThreeChannelsUnsorted",
     ONE("Curve3", ", \"curves\": {\"Curve\": {\"green\": [[1, 0], [0, 1]]}}"),
     ".nodes.n.curves.Curve.green[1][0]", "must ascend strictly in x"},

    // Gradients.
    {"GradientUnsorted",
     ONE("Vector to color",
         ", \"gradients\": {\"X color\": [[0, 0, 0, 0], [1, 1, 1, 1], "
         "[0.5, 1, 0, 0]]}"),
     ".nodes.n.gradients[\"X color\"][2][0]",
     "gradient stops must ascend strictly in t: 0.5 follows 1"},
    {"GradientNotFinite", ONE("Vector to color", ", \"gradients\": {\"1\": [[0, 0, \"nan\", 0]]}"),
     ".nodes.n.gradients[\"1\"][0][2]", "a stop's green must be finite, not nan"},
    {"GradientStopShape", ONE("Vector to color", ", \"gradients\": {\"Y color\": [[0, 0, 0]]}"),
     ".nodes.n.gradients[\"Y color\"][0]", "a gradient stop is [t, red, green, blue]"},
    {"GradientUnknownCaption",
     ONE("Vector to color", ", \"gradients\": {\"V color\": [[0, 0, 0, 0]]}"),
     ".nodes.n.gradients[\"V color\"]", "unknown gradient \"V color\" of \"Vector to color\""},

    // Stored layouts.
    {"VersionWithoutStored", ONE("Multi Blend", ", \"version\": 1"), ".nodes.n",
     "\"version\" needs \"stored\""},
    {"StoredCountOldLayout", ONE("Multi Blend", ", \"version\": 1, \"stored\": [0.1, 1]"),
     ".nodes.n.stored",
     "layout version 1 of \"Multi Blend\" stores 17 parameters, \"stored\" holds 2"},
    {"StoredCountCurrentLayout", ONE("Cross Product", ", \"stored\": [[1, 0, 0]]"),
     ".nodes.n.stored",
     "layout version 1 of \"Cross Product\" has 2 parameters, \"stored\" holds 1"},
    {"StoredUnknownLayout", ONE("Multi Blend", ", \"version\": 3, \"stored\": [0.1]"),
     ".nodes.n.stored",
     "node \"n\" (\"Multi Blend\") cannot load these parameters of layout version 3"},
    {"StoredHexLatticeOldLayout",
     ONE("Hexagonal lattice 3D(1)", ", \"version\": 0, \"stored\": [[0, 0, 0], 10, 1, 3]"),
     ".nodes.n.stored", "cannot load these parameters of layout version 0"},
    {"StoredValueShape",
     ONE("Multi Blend",
         ", \"version\": 1, \"stored\": [0.1, -1, 1, -1, [0, 0, 0], -1, [0, 0, 0], "
         "-1, [0, 0, 0], -1, [0, 0, 0], -1, [0, 0, 0], -1, [0, 0, 0], -1, [0, 0, 0]]"),
     ".nodes.n.stored[2]", "stored value 2 (parameter \"Color\") is Color, give an array of 3"},
    {"StoredNotAList", ONE("Cross Product", ", \"stored\": {}"), ".nodes.n.stored",
     "\"stored\" is a list of parameter values"},

    // The scene's render settings.
    {"RenderUnknownKey",
     "{\"format\": 1, \"nodes\": {\"a\": {\"type\": \"Curve3\"}}, \"output\": \"a\", "
     "\"render\": {\"sizes\": [1, 1]}}",
     ".render.sizes", "unknown key \"sizes\""},
    {"RenderSizeZero",
     "{\"format\": 1, \"nodes\": {\"a\": {\"type\": \"Curve3\"}}, \"output\": \"a\", "
     "\"render\": {\"size\": [0, 10]}}",
     ".render.size", "width and height must be at least 1"},
    {"RenderSizeHuge",
     "{\"format\": 1, \"nodes\": {\"a\": {\"type\": \"Curve3\"}}, \"output\": \"a\", "
     "\"render\": {\"size\": [2000000, 10]}}",
     ".render.size", "at most 1000000"},
    {"RenderProjection",
     "{\"format\": 1, \"nodes\": {\"a\": {\"type\": \"Curve3\"}}, \"output\": \"a\", "
     "\"render\": {\"projection\": \"globe\"}}",
     ".render.projection", "the projection is \"sphere\", \"plane\" or \"cube\""},
    {"RenderExtentFlat",
     "{\"format\": 1, \"nodes\": {\"a\": {\"type\": \"Curve3\"}}, \"output\": \"a\", "
     "\"render\": {\"extent\": [0, 0, 0, 1]}}",
     ".render.extent", "the extent must have a width and a height"},
    {"RenderRangeEmpty",
     "{\"format\": 1, \"nodes\": {\"a\": {\"type\": \"Curve3\"}}, \"output\": \"a\", "
     "\"render\": {\"range\": [1, 1]}}",
     ".render.range", "the range must not be empty"},
    {"RenderWindowSouthAboveNorth",
     "{\"format\": 1, \"nodes\": {\"a\": {\"type\": \"Curve3\"}}, \"output\": \"a\", "
     "\"render\": {\"window\": [0, 40, 10, 20]}}",
     ".render.window", "the window's latitudes must rise"},
    {"RenderWindowShort",
     "{\"format\": 1, \"nodes\": {\"a\": {\"type\": \"Curve3\"}}, \"output\": \"a\", "
     "\"render\": {\"window\": [0, 40, 10]}}",
     ".render.window", "the window is [lon0, lat0, lon1, lat1]"},
    {"RenderAxesParallel",
     "{\"format\": 1, \"nodes\": {\"a\": {\"type\": \"Curve3\"}}, \"output\": \"a\", "
     "\"render\": {\"axes\": [1, 0, 0, 2, 0, 0]}}",
     ".render.axes", "the axes must span a plane"},
    {"RenderFace",
     "{\"format\": 1, \"nodes\": {\"a\": {\"type\": \"Curve3\"}}, \"output\": \"a\", "
     "\"render\": {\"face\": \"x\"}}",
     ".render.face", "the face is one of +x, -x, +y, -y, +z or -z"},
    {"RenderFaceAndLayout",
     "{\"format\": 1, \"nodes\": {\"a\": {\"type\": \"Curve3\"}}, \"output\": \"a\", "
     "\"render\": {\"face\": \"+x\", \"layout\": \"cross\"}}",
     ".render.face", "either a face or a layout"},
    {"RenderSamples",
     "{\"format\": 1, \"nodes\": {\"a\": {\"type\": \"Curve3\"}}, \"output\": \"a\", "
     "\"render\": {\"samples\": 0}}",
     ".render.samples", "from 1 to 16"},
};

#undef ONE

// Runs the one test body below once for each row of the table, so a new bad scene needs a new row
// and no code.
class BadScene : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadScene, NamesFilePathAndFault) {
  const BadCase& c = GetParam();
  // FAIL returns from the test when the scene loads after all. An exception of another type passes
  // the handler and is reported by gtest as a failure, so each bad scene has to end in a
  // SceneError.
  try {
    Load(c.json);
    FAIL() << "loaded";
  } catch (const SceneError& e) {
    // The file name is the one that Load hands to the parser; it is kept apart from the path and
    // the message so that callers can use each alone.
    EXPECT_EQ(e.File(), "test.json");
    EXPECT_EQ(e.Path(), c.path);
    EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
    // what() is put together from the three parts, for example "test.json: .nodes.n: missing
    // "type"".
    EXPECT_EQ(std::string(e.what()), "test.json: " + e.Path() + ": " + e.Message());
    // An error is one line even when the scene text quoted in it spans several, as in SyntaxError.
    EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
  }
}

// The generator names each case after its row, so a failure shows up as Loader/BadScene with that
// name and not with an index.
INSTANTIATE_TEST_SUITE_P(Loader, BadScene, ::testing::ValuesIn(kBad),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SceneLoader, MessagesQuoteControlCharactersOnOneLine) {
  try {
    // The doubled backslashes leave JSON escapes in the text. The parser turns them into a real
    // newline in the id and a real tab in the type, and the error has to escape both again to stay
    // on one line.
    Load("{\"format\": 1, \"nodes\": {\"a\\nb\": {\"type\": \"x\\ty\"}}, \"output\": \"a\"}");
    FAIL() << "loaded";
  } catch (const SceneError& e) {
    EXPECT_EQ(e.Path(), ".nodes[\"a\\u000ab\"].type");
    EXPECT_EQ(e.Message(), "unknown node type \"x\\u0009y\" (qxhost list shows the types)");
  }
}

TEST(SceneLoader, TextBeyondTheLimitIsRefusedWhileReading) {
  // 2^20 bytes, which the message calls 1 MB.
  constexpr std::size_t kLimit = 1 << 20;
  // Blanks are enough, as ReadSceneText only collects the bytes and leaves the parsing to others.
  const std::string whole(kLimit, ' ');
  std::istringstream fits(whole);
  // The limit itself is still allowed; the first byte past it is refused.
  EXPECT_EQ(qxhost::ReadSceneText(fits, "in.json", kLimit).size(), kLimit);
  std::istringstream over(whole + " ");
  try {
    qxhost::ReadSceneText(over, "in.json", kLimit);
    FAIL() << "read";
  } catch (const SceneError& e) {
    // No element of the scene is to blame, so the path is the root, and the file name is the one
    // passed in.
    EXPECT_STREQ(e.what(), "in.json: .: larger than 1 MB, the most a scene may hold");
  }
  // Memory running out while reading is that, not a file that cannot be read.
  qxhosttest::OutOfMemoryAfter buf("{\"format\": 1");
  // An istream normally catches what its buffer throws and just sets badbit. The reader must let
  // bad_alloc through all the same, or lack of memory would look like a read error.
  std::istream in(&buf);
  EXPECT_THROW(qxhost::ReadSceneText(in, "in.json"), std::bad_alloc);
}

TEST(SceneLoader, RunawayNestingStopsAtSixtyFourLevels) {
  // The outer object is level 1 and the first bracket level 2, so 100 brackets reach level 101,
  // well past the limit.
  const std::string json =
      "{\"format\": 1, \"x\": " + std::string(100, '[') + std::string(100, ']') + "}";
  try {
    Load(json);
    FAIL() << "loaded";
  } catch (const SceneError& e) {
    std::string path = ".x";
    // The first array is .x and every [0] goes one level deeper. The array at level 65 is the
    // 64th, reached through 63 steps, and reading stops there.
    for (int i = 0; i < 63; ++i) path += "[0]";
    EXPECT_EQ(e.Path(), path);
    EXPECT_EQ(e.Message(), "nested more than 64 levels deep");
  }
  // 64 levels are fine as JSON (the scene is refused for its unknown key only).
  const std::string deep =
      "{\"format\": 1, \"x\": " + std::string(63, '[') + std::string(63, ']') + "}";
  // One object and 63 arrays make exactly 64 levels. The path .x shows that the complaint is about
  // the key; a nesting error would point far inside the arrays.
  try {
    Load(deep);
  } catch (const SceneError& e) {
    EXPECT_EQ(e.Path(), ".x");
  }
}

// n0 reads n1, ..., the last node is a Sample position: `length` nodes in a chain.
std::string Chain(std::size_t length, bool ring = false) {
  // Node n0 is the output and each node names the next one, so the text lists readers before what
  // they read and the loader has to find the order itself.
  std::string json = "{\"format\": 1, \"output\": \"n0\", \"nodes\": {";
  // Writes every node but the last, each with parameter 0 connected to its successor. The
  // comparison adds to i and does not subtract from the unsigned length.
  for (std::size_t i = 0; i + 1 < length; ++i)
    json += "\"n" + std::to_string(i) +
            "\": {\"type\": \"Cross Product\", \"params\": " + "{\"0\": {\"node\": \"n" +
            std::to_string(i + 1) + "\"}}},";
  const std::string last = "\"n" + std::to_string(length - 1) + "\": ";
  // A ring differs from a chain in the last node alone: it reads n0 again and does not end in a
  // Sample position. Both branches also close the nodes object and the document.
  if (ring)
    json += last + "{\"type\": \"Cross Product\", \"params\": {\"0\": {\"node\": \"n0\"}}}}}";
  else
    json += last + "{\"type\": \"Sample position\"}}}";
  return json;
}

TEST(SceneLoader, ChainsOfConnectionsAreOrderedAndBounded) {
  // Exactly the longest chain that is allowed, so this must load while one node more must not.
  const Scene s = Load(Chain(qxhost::kMaxChain));
  ASSERT_EQ(s.Nodes().size(), qxhost::kMaxChain);
  // Nodes() is in evaluation order, sources first: the Sample position at the end of the chain
  // comes first and the output n0 last, the reverse of the order in the text.
  EXPECT_EQ(s.Nodes().front().id, "n" + std::to_string(qxhost::kMaxChain - 1));
  EXPECT_EQ(s.OutputNode().id, "n0");
  // The value checked next can be followed by hand. One step takes (1, 2, 3) to (-3, 0, 1), two to
  // (-1, 0, -3), three to (3, 0, -1) and four to (1, 0, 3). As 999 = 4 * 249 + 3, the chain ends
  // where three steps do.
  EXPECT_EQ(&s.Output(), s.Nodes().back().fn.get());
  // The whole chain evaluates: each Cross Product with (0, 1, 0) makes (x, y, z) into (-z, 0, x),
  // which repeats every fourth time; 999 of them take (1, 2, 3) to (3, 0, -1).
  EXPECT_EQ(Eval(s, qxhost::OutputType::Vec3, 1, 2, 3), "3 0 -1");

  // One node more would evaluate deeper than the host allows: refused, naming the connection.
  try {
    // The literal numbers in the message below also pin kMaxChain at 1000, so changing the
    // constant means changing this text.
    Load(Chain(qxhost::kMaxChain + 1));
    FAIL() << "loaded";
  } catch (const SceneError& e) {
    // Depth builds up from the source end: n1 alone stands on a chain of 1000, which is allowed,
    // and only the connection by which n0 reads it makes 1001.
    EXPECT_EQ(e.Path(), ".nodes.n0.params[\"0\"].node");
    EXPECT_EQ(e.Message(),
              "a chain of 1001 connected nodes, more than the 1000 this host evaluates");
  }
  // Far longer chains and rings are walked without recursion (no stack overflow in the loader).
  EXPECT_THROW(Load(Chain(50000)), SceneError);
  try {
    // With ring set, the last node reads n0, and following the connections would never end without
    // a check for nodes already on the path.
    Load(Chain(50000, true));
    FAIL() << "loaded";
  } catch (const SceneError& e) {
    // The fault is placed at the connection that closes the ring. In the message three names,
    // 49995 left out and two more make up the 50000 nodes, and n0 is repeated at the end to show
    // the closure.
    EXPECT_EQ(e.Path(), ".nodes.n49999.params[\"0\"].node");
    // A few of its nodes at either end: the line stays short however long the ring.
    EXPECT_EQ(e.Message(),
              "cycle of connections: \"n0\" -> \"n1\" -> \"n2\" -> ... (49995 more) -> "
              "\"n49998\" -> \"n49999\" -> \"n0\" (each reads the next)");
  }
}

// Ids and names a scene gives are quoted in messages cut to their head, with an ellipsis and
// their length, in the message and in its path alike.
TEST(SceneLoader, LongIdsAreCutInMessages) {
  // The second id is 39 bytes of x, the two bytes of one accented letter and the million a's: 39 +
  // 2 + 1000000 = 1000041 bytes, the length its message must give.
  const std::string id(1'000'000, 'a'), accented = std::string(39, 'x') + "\xc3\xa9" + id;
  // Quoted ids keep at most 40 bytes; the ellipsis and the full length in bytes follow.
  const std::string head = std::string(40, 'a');
  const struct {
    // Path and message are compared whole, not by a part, since the place of the cut is what is
    // being tested. An id used as a key is cut in the path, an id used as a value in the message.
    std::string json, path, message;
  } cases[] = {
      {R"({"format": 1, "output": "s", "nodes": {"s": {"type": "Sample position"},
         "x": {"type": "Cross Product", "params": {"0": {"node": ")" +
           id + R"("}}}}})",
       ".nodes.x.params[\"0\"].node",
       "connection to a missing node \"" + head + "...\" (1000000 bytes)"},
      {R"({"format": 1, "output": "s", "nodes": {")" + id + R"(": {"type": "Nothing"}}})",
       ".nodes[\"" + head + "...\" (1000000 bytes)].type",
       "unknown node type \"Nothing\" (qxhost list shows the types)"},
      {R"({"format": 1, "output": ")" + id + R"(", "nodes": {"s": {"type": "Sample position"}}})",
       ".output", "\"output\" names a missing node \"" + head + "...\" (1000000 bytes)"},
      // Cut before a character, never inside one: 39 bytes and the two of "é" do not fit.
      {R"({"format": 1, "output": ")" + accented +
           R"(", "nodes": {"s": {"type": "Sample position"}}})",
       ".output",
       "\"output\" names a missing node \"" + std::string(39, 'x') + "...\" (1000041 bytes)"},
  };
  // ADD_FAILURE lets the loop go on, so one case that loads does not hide the results of the rest.
  for (const auto& c : cases) {
    try {
      Load(c.json);
      ADD_FAILURE() << "loaded";
    } catch (const SceneError& e) {
      EXPECT_EQ(e.Path(), c.path);
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Good scenes.

TEST(SceneLoader, NodeTypesByFactoryNameNodeNameOrIdentifier) {
  // The loader accepts three spellings of a type: the name in the factory, the name the node gives
  // itself, here with a blank before "(1)", and the hexadecimal identifier with 0x or 0X.
  const Scene s = Load(R"js({"format": 1, "nodes": {
      "a": {"type": "Hexagonal lattice 3D(1)"}, "b": {"type": "Hexagonal lattice 3D (1)"},
      "c": {"type": "0x92512342"}, "d": {"type": "0X92512354"}, "e": {"type": "0x92512354"},
      "f": {"type": "Sample position"}}, "output": "a"})js");
  // Comparing ObjectType proves that the three spellings reach the same type, not merely that each
  // of them loads.
  for (const char* id : {"a", "b", "c"}) EXPECT_EQ(Node(s, id).ObjectType(), 0x92512342u) << id;
  for (const char* id : {"d", "e"}) EXPECT_EQ(Node(s, id).ObjectType(), 0x92512354u) << id;
  EXPECT_EQ(Node(s, "f").TypeName(), "Sample position");
  EXPECT_EQ(s.File(), "test.json");
  // An absent radius stays absent after loading; the default is filled in by Prepare.
  EXPECT_FALSE(s.PlanetRadius().has_value());
}

TEST(SceneLoader, ParameterValuesByIndexOrNameInTheirOwnTypes) {
  // Keys may be an index or a name, mixed within one node. JSON has no literals for NaN and the
  // infinities, so these come as strings, and 4.0 is accepted for an integer parameter because it
  // is a whole number.
  const Scene s = Load(R"js({"format": 1, "planet_radius": 1000, "description": "values",
    "nodes": {
      "x": {"type": "Cross Product", "params": {"0": [2, -0.5, 1e300], "CrossProd 2": ["nan", "inf", "-inf"]}},
      "h": {"type": "Hexagonal lattice 3D(1)", "params": {"Subdivision": 4.0, "2": -7, "3": 2}},
      "m": {"type": "Multi Blend", "params": {"Smoothness": "-inf", "3": [0.25, 0.5, 1]}},
      "v": {"type": "Vector to color", "params": {"In": [1, 2, 3, 4]}}},
    "output": "x"})js");
  EXPECT_EQ(s.Description(), "values");
  EXPECT_EQ(s.PlanetRadius(), 1000.0);
  const auto& x = Node(s, "x");
  EXPECT_EQ(Value<vorn::Vec3d>(x, 0), vorn::Vec3d(2, -0.5, 1e300));
  // NaN is unequal even to itself, so this vector is checked component by component.
  const vorn::Vec3d b = Value<vorn::Vec3d>(x, 1);
  EXPECT_TRUE(std::isnan(b.x));
  EXPECT_EQ(b.y, std::numeric_limits<double>::infinity());
  EXPECT_EQ(b.z, -std::numeric_limits<double>::infinity());
  const auto& h = Node(s, "h");
  // Parameter 1 was given by the name "Subdivision", the next two by index; all must land in int
  // parameters although the first was written 4.0.
  EXPECT_EQ(Value<int>(h, 1), 4);
  EXPECT_EQ(Value<int>(h, 2), -7);
  EXPECT_EQ(Value<int>(h, 3), 2);
  EXPECT_EQ(Value<vorn::Vec3d>(h, 0), vorn::Vec3d(0, 0, 0));  // untouched: the default
  const auto& m = Node(s, "m");
  EXPECT_EQ(Value<double>(m, 0), -std::numeric_limits<double>::infinity());
  // A three-number array becomes a Color here and a Vec3d above: the type of the parameter
  // decides, not the shape of the JSON.
  EXPECT_EQ(Value<vorn::Color>(m, 3), vorn::Color(0.25, 0.5, 1));
  EXPECT_EQ(Value<vorn::Vec4d>(Node(s, "v"), 0), vorn::Vec4d(1, 2, 3, 4));
}

TEST(SceneLoader, ConnectionsAndTheOrderOfPreparation) {
  // Written so that every node names nodes further down the file.
  const Scene s = Load(R"js({"format": 1, "output": "out", "nodes": {
      "out": {"type": "Vector to color", "params": {"In": {"node": "w"}, "Weights": {"node": "w"}}},
      "w": {"type": "W Distortion", "params": {"Position": {"node": "t"}, "Distortion": {"node": "u"}}},
      "t": {"type": "Twister", "params": {"Input point": {"node": "p"}}},
      "u": {"type": "Global UVpos"},
      "p": {"type": "Sample position"},
      "lonely": {"type": "Curve3"}}})js");
  // Node "w" is read twice by "out" and itself reads two nodes, so the order has to respect a
  // shared source and a fork at once.
  const auto& w = Node(s, "w");
  // The addresses are compared: a connection refers to the scene's own node and not to a second
  // instance made for each reader.
  EXPECT_EQ(Node(s, "out").GetParam(0)->Source(), &w);
  EXPECT_EQ(Node(s, "out").GetParam(1)->Source(), &w);
  EXPECT_EQ(w.GetParam(0)->Source(), &Node(s, "t"));
  EXPECT_EQ(w.GetParam(1)->Source(), &Node(s, "u"));
  EXPECT_EQ(Node(s, "t").GetParam(0)->Source(), &Node(s, "p"));
  // A parameter without a connection has a null source, which the loop further down relies on to
  // skip it.
  EXPECT_EQ(Node(s, "t").GetParam(1)->Source(), nullptr);
  EXPECT_EQ(&s.Output(), &Node(s, "out"));
  // Every node comes after the nodes it reads; unconnected nodes are prepared too.
  std::map<const vorn::Function*, std::size_t> place;
  // The map's size before each insertion is the node's place in the order, so the first node gets
  // 0 and the last gets 5.
  for (const auto& n : s.Nodes()) place.emplace(n.fn.get(), place.size());
  // Six distinct functions also means that no node was listed twice, which would have left the map
  // smaller.
  EXPECT_EQ(place.size(), 6u);
  EXPECT_NE(s.Find("lonely"), nullptr);
  // Walks each parameter of each node. A source missing from Nodes() would make at() throw, and
  // the strict comparison excludes a node that reads itself.
  for (const auto& n : s.Nodes())
    for (int i = 0; i < n.fn->NumParams(); ++i)
      if (const vorn::Function* src = n.fn->GetParam(i)->Source()) {
        EXPECT_LT(place.at(src), place.at(n.fn.get())) << n.id << " reads a later node";
      }
}

TEST(SceneLoader, ParametersThatAreNotPluggableConnectToo) {
  // `pluggable` is what an editor offers; the framework connects any parameter, and a scene may.
  const Scene s = Load(R"js({"format": 1, "output": "n", "nodes": {
      "p": {"type": "Sample position"},
      "n": {"type": "Multi Blend", "params": {"Linear": {"node": "p"}}}}})js");
  const auto& n = Node(s, "n");
  // Checks the premise first: were this parameter made pluggable one day, the test would stop here
  // and not pass while proving nothing.
  ASSERT_EQ(n.GetParam(1)->pluggable, 0);
  EXPECT_EQ(n.GetParam(1)->Source(), &Node(s, "p"));
}

TEST(SceneLoader, CurvesAndGradientsByIndexOrCaption) {
  // Captions and indices address the same lists: "W2" is curve 1 and "X color" is gradient 0, each
  // used next to a plain index in the same node.
  const Scene s = Load(R"js({"format": 1, "output": "h", "nodes": {
      "h": {"type": "Hexagonal lattice 3D(1)", "curves": {"W2": [[0.5, 0], [1, 1]], "2": [[0, 0.25]]}},
      "c": {"type": "Curve3", "curves": {"Curve": {"green": [[0, 1], [1, 0]]}}},
      "v": {"type": "Vector to color", "gradients": {"X color": [[0, 1, 0, 0], [0.5, 0, 1, 0]], "3": [[1, 0, 0, 1]]}}}})js");
  const auto& h = Node(s, "h");
  // The default curve ends at 1 / sqrt(3), about 0.577, in both coordinates. It is compared
  // exactly, so the expression must round as the node's own does.
  const std::vector<vorn::CurvePoint> w1 = {{0, 0}, {1 / std::sqrt(3.0), 1 / std::sqrt(3.0)}};
  EXPECT_EQ(h.GetCurve(0)->Points(0), w1);  // omitted: the node's default
  // A list in the scene replaces the default points as a whole; nothing is merged in, so this
  // curve starts at 0.5.
  EXPECT_EQ(h.GetCurve(1)->Points(0), (std::vector<vorn::CurvePoint>{{0.5, 0}, {1, 1}}));
  EXPECT_EQ(h.GetCurve(2)->Points(0), (std::vector<vorn::CurvePoint>{{0, 0.25}}));
  const auto& c = *Node(s, "c").GetCurve(0);
  // The channels are numbered 0 red, 1 green and 2 blue. The scene gives green alone, so the other
  // two must still hold the identity.
  const std::vector<vorn::CurvePoint> identity = {{0, 0}, {1, 1}};
  EXPECT_EQ(c.Points(0), identity);  // omitted channels keep their points
  EXPECT_EQ(c.Points(1), (std::vector<vorn::CurvePoint>{{0, 1}, {1, 0}}));
  EXPECT_EQ(c.Points(2), identity);
  const auto& v = Node(s, "v");
  EXPECT_EQ(v.GetGradient(0)->Stops(),
            (std::vector<vorn::GradientStop>{{0, 1, 0, 0}, {0.5, 0, 1, 0}}));
  // Gradient 1 is not in the scene and keeps its default ramp from black to white, although its
  // neighbours 0 and 3 were set.
  EXPECT_EQ(v.GetGradient(1)->Stops(),
            (std::vector<vorn::GradientStop>{{0, 0, 0, 0}, {1, 1, 1, 1}}));
  EXPECT_EQ(v.GetGradient(3)->Stops(), (std::vector<vorn::GradientStop>{{1, 0, 0, 1}}));
}

TEST(SceneLoader, StoredOldMultiBlendLayoutGoesThroughTheLayoutOperations) {
  // Layout 1: Smoothness, then the eight pairs; Linear is not stored and keeps its default 1.
  const Scene s = Load(R"js({"format": 1, "output": "m", "nodes": {"m": {"type": "Multi Blend",
      "version": 1, "stored": [0.5, 1, [1, 0, 0], 0.875, [0, 0, 1], 2, [0, 1, 0], 3, [0, 0, 0],
                               4, [0, 0, 0], 5, [0, 0, 0], 6, [0, 0, 0], 7, [0.5, 0.5, 0.5]],
      "params": {"16": -3}}}})js");
  // The current layout has Linear at index 1, so every stored value after the first moves up by
  // one: stored value 3, the 0.875, becomes parameter 4, and stored value 16, the last colour,
  // becomes parameter 17.
  const auto& m = Node(s, "m");
  EXPECT_EQ(Value<double>(m, 0), 0.5);
  // No stored value may end up here. Without the shift this would receive the first weight, which
  // is also 1, so it is the values further on that tell the two cases apart.
  EXPECT_EQ(Value<int>(m, 1), 1);
  EXPECT_EQ(Value<double>(m, 2), 1);
  EXPECT_EQ(Value<vorn::Color>(m, 3), vorn::Color(1, 0, 0));
  EXPECT_EQ(Value<double>(m, 4), 0.875);
  EXPECT_EQ(Value<vorn::Color>(m, 5), vorn::Color(0, 0, 1));
  EXPECT_EQ(Value<double>(m, 6), 2);
  EXPECT_EQ(Value<vorn::Color>(m, 7), vorn::Color(0, 1, 0));
  // Stored value 15, a 7, was meant for this parameter, and the override from "params" wins. Its
  // key 16 counts in the current layout, not in the stored one.
  EXPECT_EQ(Value<double>(m, 16), -3);  // "params" apply after the stored values
  EXPECT_EQ(Value<vorn::Color>(m, 17), vorn::Color(0.5, 0.5, 0.5));
}

TEST(SceneLoader, StoredCurrentLayoutIsReadInIndexOrder) {
  // "h" names the current version and "x" leaves it out, which means the same. Values are read one
  // for one by index, each in the shape of its parameter.
  const Scene s = Load(R"js({"format": 1, "output": "h", "nodes": {
      "h": {"type": "Hexagonal lattice 3D(1)", "version": 1, "stored": [[1, 2, 3], 4, 0, 2],
            "curves": {"W1": [[0, 1]]}},
      "x": {"type": "Cross Product", "stored": [[0, 0, 1], ["nan", 0, 0]]}}})js");
  const auto& h = Node(s, "h");
  EXPECT_EQ(Value<vorn::Vec3d>(h, 0), vorn::Vec3d(1, 2, 3));
  EXPECT_EQ(Value<int>(h, 1), 4);
  EXPECT_EQ(Value<int>(h, 2), 0);
  EXPECT_EQ(Value<int>(h, 3), 2);
  // Curves are not part of the stored values; they come from "curves" in the same node and apply
  // next to them.
  EXPECT_EQ(h.GetCurve(0)->Points(0), (std::vector<vorn::CurvePoint>{{0, 1}}));
  // The string form of NaN works inside stored vectors just as it does under "params".
  EXPECT_TRUE(std::isnan(Value<vorn::Vec3d>(Node(s, "x"), 1).x));
}

TEST(SceneLoader, SamplePositionAnswersEveryTypeByTheVec3dRules) {
  const Scene s =
      Load(R"js({"format": 1, "nodes": {"p": {"type": "Sample position"}}, "output": "p"})js");
  using T = qxhost::OutputType;
  // Conversion to int drops the fraction towards zero, so -2.7 gives -2 and not -3.
  EXPECT_EQ(Eval(s, T::Int, -2.7, 1, 5), "-2");
  EXPECT_EQ(Eval(s, T::Double, -2.7, 1, 5), "-2.7");
  EXPECT_EQ(Eval(s, T::Vec2, -2.7, 1, 5), "-2.7 1");
  EXPECT_EQ(Eval(s, T::Vec3, -2.7, 1, 5), "-2.7 1 5");
  // A fourth component that the position does not have is filled with 0.
  EXPECT_EQ(Eval(s, T::Vec4, -2.7, 1, 5), "-2.7 1 5 0");
  EXPECT_EQ(Eval(s, T::Quat, -2.7, 1, 5), "-2.7 1 5 0");
  EXPECT_EQ(Eval(s, T::Color, -2.7, 1, 5), "-2.7 1 5");
  // Colour with alpha is the exception to that rule: the alpha added is 1, opaque, and not 0.
  EXPECT_EQ(Eval(s, T::ColorA, -2.7, 1, 5), "-2.7 1 5 1");
  EXPECT_EQ(Eval(s, T::String, -2.7, 1, 5), "(-2.7, 1, 5)");
  // NaN and the sign of a negative zero must survive the way into text.
  EXPECT_EQ(Eval(s, T::Vec3, std::nan(""), 1e300, -0.0), "nan 1e+300 -0");
  // A value beyond the int range stops at its upper end, 2147483647, and does not wrap.
  EXPECT_EQ(Eval(s, T::Int, 1e10, 0, 0), "2147483647");
}

TEST(SceneLoader, PrepareSetsThePlanetRadiusAndUpdatesEveryNode) {
  const Scene withRadius = Load(R"js({"format": 1, "planet_radius": 1000, "output": "f", "nodes": {
      "f": {"type": "Scale vertical feature size", "params": {"Point": [0, 0, 1100], "VFSscale": 0}}}})js");
  const Scene withoutRadius = Load(R"js({"format": 1, "output": "f", "nodes": {
      "f": {"type": "Scale vertical feature size", "params": {"Point": [0, 0, 1100], "VFSscale": 0}}}})js");
  // Prepare puts the radius into globalCore, which all scenes share. The scene prepared last sets
  // it for everyone, so each evaluation here follows the Prepare of its own scene.
  withRadius.Prepare();
  EXPECT_EQ(globalCore->PlanetRadius(), 1000);
  // The point lies 100 above the surface; with a scale of 0 that height vanishes and it drops to
  // the radius: 1000 + 0 * 100 = 1000.
  EXPECT_EQ(Eval(withRadius, qxhost::OutputType::Vec3, 0, 0, 0), "0 0 1000");
  withoutRadius.Prepare();  // a scene without a radius gets the host's default, not the last one
  // The radius of 1000 set a moment ago must not leak into a scene that names none.
  EXPECT_EQ(globalCore->PlanetRadius(), 6000000);

  // The lattice takes its mode at Update: plane mode gives z = 0 after Prepare, not before.
  const Scene hex = Load(R"js({"format": 1, "output": "h", "nodes": {
      "h": {"type": "Hexagonal lattice 3D(1)", "params": {"Position": [0.3, 0.2, 5], "3": 2}}}})js");
  hex.Prepare();
  // Takes the text from the last blank onwards, which is the z component, and leaves x and y
  // unchecked. The position given has z = 5, so a 0 does not come from the input.
  std::string v = Eval(hex, qxhost::OutputType::Vec3, 0, 0, 0);
  EXPECT_EQ(v.substr(v.rfind(' ')), " 0") << v;
}

}  // namespace

namespace {

TEST(SceneLoader, TheRenderObjectTakesEveryProjectionsSettings) {
  // Settings for several projections stand together here: the window, origin and axes are kept
  // although the projection is the cube, so that a later change of projection finds them.
  const Scene s = Load(R"js({"format": 1, "nodes": {"a": {"type": "Curve3"}}, "output": "a",
      "render": {"projection": "cube", "layout": "strip", "samples": 3, "window": [-10, 5, 20, 45],
                 "origin": [1, 2, 3], "axes": [0, 0, 1, 1, 0, 0]}})js");
  const qxhost::RenderDefaults& r = s.Render();
  EXPECT_EQ(r.projection, qxhost::Projection::Cube);
  EXPECT_EQ(r.layout, qxhost::CubeLayout::Strip);
  // A face and a layout exclude each other, so with a layout given the face must be unset and not
  // some default face.
  EXPECT_FALSE(r.face.has_value());
  EXPECT_EQ(r.samples, 3);
  EXPECT_EQ(r.window, (std::array<double, 4>{-10, 5, 20, 45}));
  EXPECT_EQ(r.origin, (std::array<double, 3>{1, 2, 3}));
  EXPECT_EQ(r.axes, (std::array<double, 6>{0, 0, 1, 1, 0, 0}));
  // The opposite choice: a single face and no layout.
  const Scene f = Load(R"js({"format": 1, "nodes": {"a": {"type": "Curve3"}}, "output": "a",
      "render": {"face": "-z"}})js");
  EXPECT_EQ(f.Render().face, qxhost::CubeFace::NegZ);
}

}  // namespace

// Axes are judged by their directions, whatever their length: tiny and huge ones that span a
// plane are taken (their cross product underflows or overflows), and a refusal says which fault.
TEST(RenderSettings, AxesSpanAPlaneWhateverTheirLength) {
  const struct {
    // The first three numbers are the x axis, the last three the y axis.
    std::array<double, 6> axes;
    // CheckAxes answers with an empty string when the axes can be used, otherwise with the reason.
    const char* error;  // empty: taken
  } cases[] = {
      {{1e-200, 0, 0, 0, 1e-200, 0}, ""},
      {{1e200, 0, 0, 0, 0, 1e200}, ""},
      {{1e-300, 1e-300, 0, 0, 0, 4.9e-324}, ""},
      {{1, 0, 0, 0, 1e-300, 0}, ""},
      {{0, 0, 0, 0, 1, 0}, "the x axis must not be zero"},
      {{1, 0, 0, 0, 0, 0}, "the y axis must not be zero"},
      {{1e-200, 1e-200, 0, 3e-200, 3e-200, 0},
       "the axes must span a plane: the x and y axes are "
       "parallel"},
      {{1, 2, 3, -2, -4, -6}, "the axes must span a plane: the x and y axes are parallel"},
  };
  // A cross product of the raw axes would fail both ways: 1e-200 * 1e-200 underflows to 0 and
  // looks parallel, and 1e200 * 1e200 overflows to infinity. The last two rows are truly parallel,
  // with factors 3 and -2, and must be refused although their lengths differ.
  for (const auto& c : cases) EXPECT_EQ(qxhost::CheckAxes(c.axes), c.error) << c.axes[0];
}

// ---------------------------------------------------------------------------------------------
// The cost of a sample, judged when the scene loads.

// t1 ... tN, each a Transform position reading the one before both as its "Input" (at the moved
// position) and as `other` (at its own), t1 reading a Sample position; the output is tN. With
// `other` "Rotation" node k-1 is evaluated at twice the positions of node k.
std::string MoveChain(int length, const char* other = "Rotation") {
  // The chain begins with t0, the Sample position, so a length of N makes N + 1 nodes.
  std::string json = R"({"format": 1, "output": "t)" + std::to_string(length) +
                     R"(", "nodes": {"t0": {"type": "Sample position"})";
  // Each node names its predecessor twice, which is what makes the count grow: t3 is evaluated
  // once, t2 at two positions and t1 at four, 7 = 2^3 - 1 evaluations in all.
  for (int k = 1; k <= length; ++k)
    json += ", \"t" + std::to_string(k) +
            "\": {\"type\": \"Transform position\", \"params\": " + "{\"Input\": {\"node\": \"t" +
            std::to_string(k - 1) + "\"}, \"" + other + "\": {\"node\": \"t" +
            std::to_string(k - 1) + "\"}}}";
  return json + "}}";
}

// Distinct positions are what is counted: a node read twice at the sample's costs once (the
// cache keeps it), a node read moved and unmoved once per position, a connected loop count its
// clamp's steps; the sample position itself costs nothing.
TEST(SceneCost, CountsDistinctPositionsAndConnectedLoops) {
  // Forty Cross Products, each reading the next one through both parameters. The paths double at
  // every step, but no node moves the position, so each is evaluated once and the total is 40.
  std::string diamond =
      R"({"format": 1, "output": "n0", "nodes": {"n40": {"type": "Sample position"})";
  for (int k = 0; k < 40; ++k)
    diamond += ", \"n" + std::to_string(k) +
               "\": {\"type\": \"Cross Product\", \"params\": " + "{\"0\": {\"node\": \"n" +
               std::to_string(k + 1) + "\"}, \"1\": {\"node\": \"n" + std::to_string(k + 1) +
               "\"}}}";
  diamond += "}}";
  // The count comes from a Constant, yet it is a connection all the same, so the loop is charged
  // at the clamp and not at the value 5.
  const char* leapfrog =
      R"({"format": 1, "output": "lf", "nodes": {"p": {"type": "Sample position"},
      "c": {"type": "Constant", "params": {"Value": [5, 5, 5, 5]}},
      "lf": {"type": "Leapfrog fractal", "params": {"Iterations": {"node": "c"}}}}})";
  // The same kind of node with a huge count of its own. Without a connection the loop adds nothing
  // to the cost, which stays at 1 for the node.
  const char* own = R"({"format": 1, "output": "lf", "nodes": {
      "lf": {"type": "Leapfrog fractal", "params": {"Iterations": 2000000000}}}})";
  // Hillshade reads its height at four moved positions, so the noise below it counts four times.
  const char* hillshade = R"({"format": 1, "output": "h", "nodes": {"n": {"type": "Fractal noise"},
      "h": {"type": "Hillshade", "params": {"Height": {"node": "n"}}}}})";
  // Puts a Normal map on top of a chain of 12 to show that factors multiply down the graph: 4 *
  // (2^12 - 1) + 1 = 16381.
  std::string relief = MoveChain(12);
  // The 15 is the length of the text searched for, so exactly the output entry is replaced.
  relief.replace(relief.find(R"("output": "t12")"), 15, R"("output": "r")");
  // The last two characters close the nodes and the document; the new node has to go in before
  // them.
  relief.insert(relief.size() - 2,
                R"(, "r": {"type": "Normal map", "params": {"Height": {"node": "t12"}}})");
  const struct {
    std::string json;
    // The three numbers are the bound for a warning, the bound for a refusal and the most steps of
    // a connected loop. Empty braces keep the defaults.
    qxhost::CostLimits limits;
    // A double, because counts can grow far beyond any integer type; values this small are whole
    // and compare exactly.
    double cost;
  } cases[] = {
      {MoveChain(16), {}, 65535},                 // 2^16 - 1: positions double
      {MoveChain(16, "Translation"), {}, 65535},  // any parameter read unmoved
      {diamond, {}, 40},                          // 2^40 paths, one position each
      {leapfrog, {}, 1 + 10001},                  // the constant, the clamp's steps
      {leapfrog, {1e5, 1e7, 7}, 1 + 8},           // --max-loop 7
      {own, {}, 1},                               // its own value: warned of, not cost
      {hillshade, {}, 1 + 4},                     // the height at four neighbours
      {relief, {}, 1 + 4 * 4095},                 // four positions for each of the chain's
  };
  for (const auto& c : cases) {
    try {
      // The cost is known as soon as the scene is parsed, before Prepare and without evaluating
      // anything.
      const Scene s = ParseScene(c.json, "test.json", TestCatalog(), c.limits);
      EXPECT_EQ(s.Cost(), c.cost) << c.json.substr(0, 200);
    } catch (const SceneError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// A scene between the two bounds loads with a warning, one above the second is refused. The chain
// of 999 further down has 1000 nodes with its Sample position, just within kMaxChain, so it is the
// cost that refuses it: 2^999 is about 5e300, which a double still holds.
TEST(SceneCost, WarnsAboveOneBoundAndRefusesAboveTheOther) {
  const std::string why =
      " (a node read both at a moved position and unmoved doubles the positions of all it reads: "
      "read fewer nodes both ways)";
  // 2^17 - 1 evaluations: above the warning's 1e5, below the refusal's 1e7.
  const Scene warned = Load(MoveChain(17));
  // Asserted, since the first warning is read next and an empty list would have none.
  ASSERT_EQ(warned.Warnings().size(), 1u);
  // The warning names the node evaluated most often: t1 at 2^16 = 65536 positions. The route to it
  // shows three names, 11 left out and three more, 17 nodes together.
  EXPECT_EQ(warned.Warnings()[0],
            "test.json: .nodes.t1: a sample costs about 131071 node evaluations, slow above "
            "100000: \"t1\" is evaluated at 65536 positions through \"t17\" -> \"t16\" -> "
            "\"t15\" -> ... (11 more) -> \"t3\" -> \"t2\" -> \"t1\"" +
                why);
  // One node fewer gives 65535, below the bound of 100000, so there is no warning at all.
  EXPECT_TRUE(Load(MoveChain(16)).Warnings().empty());
  try {
    // 2^26 - 1 = 67108863 evaluations, of which t1 takes 2^25 = 33554432. The message rounds both
    // to two digits, as 6.7e+07 and 3.4e+07.
    Load(MoveChain(26));
    ADD_FAILURE() << "loaded";
  } catch (const SceneError& e) {
    // The refusal blames the same node as the warning does, the one with the most positions, not
    // the output.
    EXPECT_EQ(e.Path(), ".nodes.t1");
    EXPECT_EQ(e.Message(),
              "a sample costs about 6.7e+07 node evaluations, more than the 10000000 allowed "
              "(--max-cost): \"t1\" is evaluated at 3.4e+07 positions through \"t26\" -> "
              "\"t25\" -> \"t24\" -> ... (20 more) -> \"t3\" -> \"t2\" -> \"t1\"" +
                  why);
  }
  // A thousand nodes deep the count is astronomical, and still counted at once.
  EXPECT_THROW(Load(MoveChain(999)), SceneError);
  // The bounds move: raised, the same scene loads with a warning; lowered, a small one is refused.
  const Scene raised =
      ParseScene(MoveChain(26), "test.json", TestCatalog(), qxhost::CostLimits::Refusing(1e9));
  // Raising the refusal to 1e9 lets the 6.7e7 pass but leaves the warning in place, so the scene
  // is still reported as slow.
  EXPECT_EQ(raised.Warnings().size(), 1u);
  // Ten nodes cost 1023, just above the lowered bound of 1000; the nine in the next check cost 511
  // and pass.
  EXPECT_THROW(
      ParseScene(MoveChain(10), "test.json", TestCatalog(), qxhost::CostLimits::Refusing(1000)),
      SceneError);
  EXPECT_NO_THROW(
      ParseScene(MoveChain(9), "test.json", TestCatalog(), qxhost::CostLimits::Refusing(1000)));
}

// A loop count connected to the position runs at most the clamp's steps in each sample, and
// exactly its source's below that; a value of the scene's own is not clamped.
TEST(SceneCost, AConnectedLoopCountIsClampedEverySample) {
  // The position feeds one loop count directly, so the test can pick the count through x. The
  // second node holds its own value for comparison.
  const Scene s = Load(R"({"format": 1, "output": "lf", "nodes": {"p": {"type": "Sample position"},
      "lf": {"type": "Leapfrog fractal", "params": {"Iterations": {"node": "p"}}},
      "own": {"type": "Leapfrog fractal", "params": {"Iterations": 2000000000}}}})");
  const vorn::Param& connected = *Node(s, "lf").GetParam(4);
  // The index 4 is fixed in the code here; the name check stops the test if the parameters are
  // ever rearranged.
  ASSERT_EQ(connected.Name(), "Iterations");
  // The pairs go up to the clamp and past it: 10000 passes unchanged and 10001 becomes 10000. The
  // clamp works from above only, so -5 stays -5.
  for (const auto& [x, steps] : {std::pair{37.0, 37},
                                 {9999.0, 9999},
                                 {10000.0, 10000},
                                 {10001.0, 10000},
                                 {1e9, 10000},
                                 {-5.0, -5}})
    EXPECT_EQ(connected.GetInt(vorn::FunContext{x, 0, 0}), steps) << x;
  // A value written in the scene is the user's choice and is returned whole, 200000 times the
  // clamp.
  EXPECT_EQ(Node(s, "own").GetParam(4)->GetInt(vorn::FunContext{}), 2000000000);
  // The third limit replaces the default of 10000 steps by 3.
  const Scene few = ParseScene(R"({"format": 1, "output": "lf", "nodes": {
      "p": {"type": "Sample position"},
      "lf": {"type": "Leapfrog fractal", "params": {"Iterations": {"node": "p"}}}}})",
                               "test.json", TestCatalog(), {1e5, 1e7, 3});
  // The clamp is read through the parameter itself, so whatever asks it for the count gets the
  // bounded value: 1e9 comes back as 3.
  EXPECT_EQ(Node(few, "lf").GetParam(4)->GetInt(vorn::FunContext{1e9, 0, 0}), 3);
}
