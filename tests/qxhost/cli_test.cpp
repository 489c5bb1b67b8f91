// The qxhost program as a user runs it: help, one-line errors with exit status 2, the exact eval
// format, rendering and the gallery.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "HostTest.h"
#include "RunHost.h"

namespace {

using qxhosttest::ReadText;
using qxhosttest::RunHost;
using qxhosttest::RunResult;
using qxhosttest::RunSetup;
using qxhosttest::TempDir;
using qxhosttest::WriteText;

namespace fs = std::filesystem;

// The output node is the sample position itself, so what eval prints can be worked out from the
// point given. It sits in this file's namespace and is apart from the scene of the same name in
// qxhosttest, which also sets a planet radius.
const char* kPositionScene =
    R"js({"format": 1, "nodes": {"p": {"type": "Sample position"}}, "output": "p"})js";

// Replaces each occurrence of from, left to right. The search resumes after the inserted text, so
// a replacement that contains from is not expanded again. from must not be empty: it would match
// at each position and the loop would not end.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

// Each command's help is fetched both ways, as "CMD --help" and "help CMD", and the two must agree
// to the byte. Running with no command prints the same usage as --help, but with status 2.
TEST(Cli, HelpForEveryCommand) {
  for (const char* cmd : {"list", "info", "eval", "render", "gallery"}) {
    const RunResult r = RunHost({cmd, "--help"});
    EXPECT_EQ(r.status, 0) << cmd;
    // rfind with position 0 can match only at the start, so this is a starts-with check; it
    // returns npos when the text begins otherwise.
    EXPECT_EQ(r.out.rfind(std::string("usage: qxhost ") + cmd, 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(RunHost({"help", cmd}).out, r.out) << cmd;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)  // fits a terminal of 88 columns or more
      EXPECT_LE(line.size(), 88u) << cmd << ": " << line;
  }
  const RunResult top = RunHost({"--help"});
  EXPECT_EQ(top.status, 0);
  EXPECT_NE(top.out.find("Commands:"), std::string::npos);
  const RunResult none = RunHost({});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, top.out);  // the usage, on standard error
  EXPECT_EQ(none.out, "");
}

// The host's own nodes are listed apart from the module's eleven, each once, after the heading;
// info says where a node comes from.
TEST(Cli, ListShowsHostNodesApart) {
  const RunResult list = RunHost({"list"});
  ASSERT_EQ(list.status, 0);
  const std::string heading = "\nhost nodes (qxhost's own, not in the module):\n";
  const std::size_t split = list.out.find(heading);
  ASSERT_NE(split, std::string::npos) << list.out;
  const std::string module = list.out.substr(0, split), host = list.out.substr(split);
  const std::regex moduleRow("\n[0-9]+ +[^\n]+ 0x925123[0-9A-F]{2} +Nodes-Q ");
  EXPECT_EQ(std::distance(std::sregex_iterator(module.begin(), module.end(), moduleRow),
                          std::sregex_iterator()),
            11);
  EXPECT_FALSE(std::regex_search(host, moduleRow));
  for (const char* name :
       {"Sample position", "Constant", "Add", "Subtract", "Multiply", "Divide", "Min", "Max", "Abs",
        "Clamp", "Mix", "Power", "Transform position", "Normalize", "Length", "Fractal noise",
        "Ridged multifractal", "Billow noise", "Cellular noise", "Component", "Normal map",
        "Hillshade"}) {
    const std::regex row("\n- +" + std::string(name) + " +0x5148[0-9A-F]{4} +Host ");
    EXPECT_TRUE(std::regex_search(host, row)) << name;
    EXPECT_FALSE(std::regex_search(module, row)) << name;
  }
  const RunResult info = RunHost({"info", "Cellular noise"});
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.out.find("registry index: - (a host node: qxhost's own, not in the module)"),
            std::string::npos)
      << info.out;
  EXPECT_TRUE(std::regex_search(info.out, std::regex("\n  1 +\"Seed\" +int +0 +full +1\n")))
      << info.out;
}

TEST(Cli, ListAndInfo) {
  const RunResult list = RunHost({"list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_TRUE(std::regex_search(
      list.out, std::regex("\n0 +Hexagonal lattice 3D\\(1\\) +0x92512342 +Nodes-Q +Vec3d")));
  EXPECT_TRUE(std::regex_search(list.out, std::regex("\n- +Sample position +0x51480001 +Host")));

  // info accepts a type id here, a registry index (7) further down and a factory name last, so
  // three ways of naming a node are covered.
  const RunResult info = RunHost({"info", "0x92512342"});
  EXPECT_EQ(info.status, 0);
  // The heading writes a blank before "(1)" while the factory name has none; a change that prints
  // one name in both places fails here.
  EXPECT_EQ(
      info.out.rfind("Hexagonal lattice 3D (1)\n  factory name:   Hexagonal lattice 3D(1)\n", 0),
      0u)
      << info.out;
  // Runs of blanks are matched by " +", so column widths may change without breaking the patterns;
  // the parentheses and brackets of the name itself are escaped.
  EXPECT_TRUE(std::regex_search(
      info.out, std::regex("\n  3 +\"\\(2=plane, 3=sphere\\)\\(how to make list box\\]\" +int +3 "
                           "+2 to 3 +0\n")))
      << info.out;
  EXPECT_TRUE(
      std::regex_search(info.out, std::regex("\n  0 +\"W1\" +1 +0 to 0.5773502691896258\n")));
  const RunResult blend = RunHost({"info", "7"});
  EXPECT_NE(blend.out.find("layout version: 2 (older: 1 with 17 parameters)"), std::string::npos);
  const RunResult colour = RunHost({"info", "Vector to color"});
  EXPECT_TRUE(std::regex_search(colour.out, std::regex("\n  0 +\"X color\" +\\[0, 0, 0, 0\\] "
                                                       "\\[1, 1, 1, 1\\]\n")))
      << colour.out;
}

// ---------------------------------------------------------------------------------------------
// Bad input: one line on standard error, nothing on standard output, exit status 2.

struct BadRun {
  // Becomes the last part of the gtest case name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::vector<std::string> args;  // {scene}, {points}, {dir} stand for the files below
  const char* scene;              // written to {scene} when not null
  const char* points;             // written to {points} when not null
  // May use the same placeholders as args, filled with the same paths, so an expected message can
  // name a file whose folder is known only at run time.
  const char* error;              // the whole line, without "qxhost: " and the line feed
};

// gtest names a case by its name, not by its bytes.
void PrintTo(const BadRun& c, std::ostream* os) { *os << c.name; }

// Builds a one-line scene with the sample position as p and the node to examine as n, the output.
// Both arguments must be string literals, since they are joined at compile time. members is either
// empty or starts with a comma, because it follows the type inside n's braces.
#define NODE(type, members)                                                                       \
  "{\"format\": 1, \"nodes\": {\"p\": {\"type\": \"Sample position\"}, \"n\": {\"type\": \"" type \
  "\"" members "}}, \"output\": \"n\"}"

const BadRun kBadRuns[] = {
    // The command line.
    {"UnknownCommand",
     {"frobnicate"},
     nullptr,
     nullptr,
     "unknown command 'frobnicate' (see qxhost --help)"},
    {"UnknownOption",
     {"eval", "{scene}", "--typ", "int"},
     kPositionScene,
     nullptr,
     "unknown option --typ for eval"},
    {"OptionWithoutValue",
     {"eval", "{scene}", "--type"},
     kPositionScene,
     nullptr,
     "--type needs a value"},
    {"MissingModule",
     {"--plugin", "/nonexistent/3_0_qxfunctions.so", "list"},
     nullptr,
     nullptr,
     "/nonexistent/3_0_qxfunctions.so: no such file"},
    {"ModuleThroughAFile",
     {"--plugin", "{scene}/3_0_qxfunctions.so", "list"},
     kPositionScene,
     nullptr,
     "{scene}/3_0_qxfunctions.so: cannot examine the module: Not a directory"},
    {"ModuleIsAFolder",
     {"--plugin", "{dir}", "list"},
     nullptr,
     nullptr,
     "{dir}: is a directory, not a module"},
    {"ModuleIsADevice",
     {"--plugin", "/dev/null", "list"},
     nullptr,
     nullptr,
     "/dev/null: is a device or a special file, not a module"},
    {"ModuleIsNoModule",
     {"--plugin", "{scene}", "list"},
     kPositionScene,
     nullptr,
     "{scene}: cannot load the module: invalid ELF header"},
    {"UnknownCommandOnOneLine",
     {"frob\nni\xc2\x9b"
      "cate"},
     nullptr,
     nullptr,
     "unknown command 'frob\\u000ani\\u009bcate' (see qxhost --help)"},
    {"InfoUnknownNode",
     {"info", "Hexagon"},
     nullptr,
     nullptr,
     "unknown node type \"Hexagon\" (qxhost list shows the types)"},
    {"InfoSuggestsType",
     {"info", "multi blnd"},
     nullptr,
     nullptr,
     "unknown node type \"multi blnd\": did you mean \"Multi Blend\"? (qxhost list shows the "
     "types)"},
    {"InfoJsonWithTwoNodes",
     {"info", "--json", "Twister", "Curve3"},
     nullptr,
     nullptr,
     "info --json takes at most one node type"},
    {"InfoMarkdownWithNode",
     {"info", "--markdown", "Twister"},
     nullptr,
     nullptr,
     "info --markdown takes no node type"},
    {"InfoUnknownIndex",
     {"info", "11"},
     nullptr,
     nullptr,
     "no node type has the index 11 (qxhost list shows the types)"},
    {"InfoWithoutNode",
     {"info"},
     nullptr,
     nullptr,
     "info needs one node type (see qxhost info --help)"},
    {"EvalWithoutType",
     {"eval", "{scene}", "--at", "0,0,0"},
     kPositionScene,
     nullptr,
     "eval needs --type T, one of int, double, vec2, vec3, vec4, quat, color, colora, string"},
    {"EvalUnknownType",
     {"eval", "{scene}", "--type", "vec5", "--at", "0,0,0"},
     kPositionScene,
     nullptr,
     "unknown output type \"vec5\" (one of int, double, vec2, vec3, vec4, quat, color, colora, "
     "string)"},
    {"EvalWithoutPoints",
     {"eval", "{scene}", "--type", "int"},
     kPositionScene,
     nullptr,
     "eval needs --at X,Y,Z or --points FILE"},
    {"EvalAtAndPoints",
     {"eval", "{scene}", "--type", "int", "--at", "0,0,0", "--points", "{points}"},
     kPositionScene,
     "0 0 0\n",
     "give either --at or --points, not both"},
    {"EvalBadAt",
     {"eval", "{scene}", "--type", "int", "--at", "1,2"},
     kPositionScene,
     nullptr,
     "--at needs three numbers X,Y,Z, not \"1,2\""},
    {"EvalTwoScenes",
     {"eval", "{scene}", "{scene}", "--type", "int", "--at", "1,2,3"},
     kPositionScene,
     nullptr,
     "eval needs one scene file (see qxhost eval --help)"},
    {"EvalMissingScene",
     {"eval", "{dir}/missing.json", "--type", "int", "--at", "0,0,0"},
     nullptr,
     nullptr,
     "{dir}/missing.json: .: no such file: check the scene's name and folder"},
    {"EvalSceneIsDevice",
     {"eval", "/dev/zero", "--type", "int", "--at", "0,0,0"},
     nullptr,
     nullptr,
     "/dev/zero: .: is a device, not a scene file"},
    {"EvalSceneNameOnOneLine",
     {"eval", "{dir}/new\nline\x1b[2J.json", "--type", "int", "--at", "0,0,0"},
     nullptr,
     nullptr,
     "{dir}/new\\u000aline\\u001b[2J.json: .: no such file: check the scene's name and folder"},
    {"EvalSceneIsFolder",
     {"eval", "{dir}", "--type", "int", "--at", "0,0,0"},
     nullptr,
     nullptr,
     "{dir}: .: is a directory, not a scene file"},
    {"PointsMalformedLine",
     {"eval", "{scene}", "--type", "int", "--points", "{points}"},
     kPositionScene,
     "# x y z\n1 2 3\n\n4, 5, six\n",
     "{points}:4: expected three numbers separated by blanks or commas, got \"4, 5, six\""},
    {"SceneAndPointsOnStdin",
     {"eval", "-", "--type", "int", "--points", "-"},
     nullptr,
     nullptr,
     "the scene and the points cannot both come from standard input"},
    {"PointsMissing",
     {"eval", "{scene}", "--type", "int", "--points", "{dir}/none.txt"},
     kPositionScene,
     nullptr,
     "{dir}/none.txt: cannot open the points file"},

    // Every kind of bad scene, through the program.
    {"SceneSyntax",
     {"eval", "{scene}", "--type", "int", "--at", "0,0,0"},
     "{\"format\": 1,\n}",
     nullptr,
     "{scene}: line 2, column 1: syntax error while parsing object key - unexpected '}'; "
     "expected string literal"},
    {"SceneUnknownFormat",
     {"eval", "{scene}", "--type", "int", "--at", "0,0,0"},
     "{\"format\": 7, \"nodes\": {}}",
     nullptr,
     "{scene}: .format: unknown scene format 7 (this host reads format 1)"},
    {"SceneUnknownType",
     {"eval", "{scene}", "--type", "int", "--at", "0,0,0"},
     NODE("Twist", ""),
     nullptr,
     "{scene}: .nodes.n.type: unknown node type \"Twist\" (qxhost list shows the types)"},
    {"SceneC1ControlInAText",
     {"eval", "{scene}", "--type", "int", "--at", "0,0,0"},
     NODE("Twist\xc2\x9b"
          "2J",
          ""),
     nullptr,
     "{scene}: .nodes.n.type: unknown node type \"Twist\\u009b2J\" (qxhost list shows the "
     "types)"},
    {"SceneUnknownParam",
     {"eval", "{scene}", "--type", "int", "--at", "0,0,0"},
     NODE("Twister", ", \"params\": {\"Axis\": [0, 0, 0]}"),
     nullptr,
     "{scene}: .nodes.n.params.Axis: unknown parameter \"Axis\" of \"Twister\" (qxhost info "
     "\"Twister\" lists them)"},
    {"SceneSuggestsType",
     {"eval", "{scene}", "--type", "int", "--at", "0,0,0"},
     NODE("multi blend", ""),
     nullptr,
     "{scene}: .nodes.n.type: unknown node type \"multi blend\": did you mean \"Multi Blend\"? "
     "(qxhost list shows the types)"},
    {"SceneSuggestsParam",
     {"eval", "{scene}", "--type", "int", "--at", "0,0,0"},
     NODE("Twister", ", \"params\": {\"Inner Radius\": 1}"),
     nullptr,
     "{scene}: .nodes.n.params[\"Inner Radius\"]: unknown parameter \"Inner Radius\" of "
     "\"Twister\": did you mean \"Inner radius\"? (qxhost info \"Twister\" lists them)"},
    {"SceneSuggestsNumberedParam",
     {"eval", "{scene}", "--type", "int", "--at", "0,0,0"},
     NODE("Multi Blend", ", \"params\": {\"Weight 9\": 1}"),
     nullptr,
     "{scene}: .nodes.n.params[\"Weight 9\"]: unknown parameter \"Weight 9\" of \"Multi "
     "Blend\": did you mean \"Weight 1\", \"Weight 2\" or \"Weight 3\"? (qxhost info \"Multi "
     "Blend\" lists them)"},
    {"SceneSuggestsAlias",
     {"eval", "{scene}", "--type", "int", "--at", "0,0,0"},
     NODE("Hexagonal lattice 3D(1)", ", \"params\": {\"mode\": 2}"),
     nullptr,
     "{scene}: .nodes.n.params.mode: unknown parameter \"mode\" of \"Hexagonal lattice 3D (1)\": "
     "did you mean \"Mode\"? (qxhost info \"Hexagonal lattice 3D (1)\" lists them)"},
    {"SceneSuggestsCurve",
     {"eval", "{scene}", "--type", "int", "--at", "0,0,0"},
     NODE("Twister", ", \"curves\": {\"radial\": [[0, 0]]}"),
     nullptr,
     "{scene}: .nodes.n.curves.radial: unknown curve \"radial\" of \"Twister\": did you mean "
     "\"Radial\"? (qxhost info \"Twister\" lists them)"},
    {"SceneAmbiguousParam",
     {"eval", "{scene}", "--type", "int", "--at", "0,0,0"},
     NODE("Multi Blend", ", \"params\": {\"Color\": [1, 0, 0]}"),
     nullptr,
     "{scene}: .nodes.n.params.Color: ambiguous parameter name \"Color\": \"Multi Blend\" has it "
     "at indices 3, 5, 7, 9, 11, 13, 15, 17; use the index or \"Color 1\" to \"Color 8\""},
    {"SceneIndexOutOfRange",
     {"eval", "{scene}", "--type", "int", "--at", "0,0,0"},
     NODE("Twister", ", \"params\": {\"7\": 1}"),
     nullptr,
     "{scene}: .nodes.n.params[\"7\"]: parameter index 7 out of range: \"Twister\" has parameters "
     "0 to 6"},
    {"SceneWrongShape",
     {"eval", "{scene}", "--type", "int", "--at", "0,0,0"},
     NODE("Twister", ", \"params\": {\"Inner radius\": [1, 2, 3]}"),
     nullptr,
     "{scene}: .nodes.n.params[\"Inner radius\"]: wrong value shape: parameter \"Inner radius\" "
     "(3) is double, give a number (or \"nan\", \"inf\", \"-inf\"), not an array"},
    {"SceneMissingNode",
     {"eval", "{scene}", "--type", "int", "--at", "0,0,0"},
     NODE("Twister", ", \"params\": {\"Input point\": {\"node\": \"q\"}}"),
     nullptr,
     "{scene}: .nodes.n.params[\"Input point\"].node: connection to a missing node \"q\""},
    {"SceneCycle",
     {"eval", "{scene}", "--type", "int", "--at", "0,0,0"},
     R"js({"format": 1, "output": "a", "nodes": {
          "a": {"type": "Twister", "params": {"Input point": {"node": "b"}}},
          "b": {"type": "W Distortion", "params": {"Distortion": {"node": "a"}}}}})js",
     nullptr,
     "{scene}: .nodes.b.params.Distortion.node: cycle of connections: \"a\" -> \"b\" -> \"a\" "
     "(each reads the next)"},
    {"SceneUnsortedCurve",
     {"eval", "{scene}", "--type", "int", "--at", "0,0,0"},
     NODE("Hexagonal lattice 3D(1)", ", \"curves\": {\"W2\": [[0.5, 0], [0.5, 1]]}"),
     nullptr,
     "{scene}: .nodes.n.curves.W2[1][0]: curve points must ascend strictly in x: 0.5 follows 0.5"},
    {"SceneNonFiniteCurve",
     {"eval", "{scene}", "--type", "int", "--at", "0,0,0"},
     NODE("Hexagonal lattice 3D(1)", ", \"curves\": {\"W2\": [[\"-inf\", 0]]}"),
     nullptr,
     "{scene}: .nodes.n.curves.W2[0][0]: a curve point's x must be finite, not -inf"},
    {"SceneNonFiniteStop",
     {"eval", "{scene}", "--type", "int", "--at", "0,0,0"},
     NODE("Vector to color", ", \"gradients\": {\"W color\": [[0, \"nan\", 0, 0]]}"),
     nullptr,
     "{scene}: .nodes.n.gradients[\"W color\"][0][1]: a stop's red must be finite, not nan"},
    {"SceneOnStdin",
     {"eval", "-", "--type", "int", "--at", "0,0,0"},
     nullptr,
     nullptr,
     "<stdin>: line 1, column 1: syntax error while parsing value - unexpected end of input; "
     "expected '[', '{', or a literal"},

    // Rendering.
    {"RenderWithoutOutput",
     {"render", "{scene}"},
     kPositionScene,
     nullptr,
     "render needs -o FILE, the image to write (.png, .exr, .r16, .r32, .tif or .tiff)"},
    {"RenderUnknownFormat",
     {"render", "{scene}", "-o", "{dir}/x.jpg"},
     kPositionScene,
     nullptr,
     "cannot tell the image format of \"{dir}/x.jpg\": name it .png, .exr, .r16, .r32, .tif or "
     ".tiff"},
    {"RenderBadSize",
     {"render", "{scene}", "-o", "{dir}/x.png", "--size", "512by256"},
     kPositionScene,
     nullptr,
     "--size is WIDTHxHEIGHT, such as 512x256, not \"512by256\""},
    {"RenderZeroSize",
     {"render", "{scene}", "-o", "{dir}/x.png", "--size", "0x256"},
     kPositionScene,
     nullptr,
     "--size: width and height must be at least 1"},
    {"RenderSizeOverflow",
     {"render", "{scene}", "-o", "{dir}/x.png", "--size", "99999999999999999999x2"},
     kPositionScene,
     nullptr,
     "--size is WIDTHxHEIGHT, such as 512x256, not \"99999999999999999999x2\""},
    {"RenderSideTooLong",
     {"render", "{scene}", "-o", "{dir}/x.png", "--size", "4000000x1"},
     kPositionScene,
     nullptr,
     "--size: width and height must be at most 1000000"},
    {"RenderBadProjection",
     {"render", "{scene}", "-o", "{dir}/x.png", "--projection", "mercator"},
     kPositionScene,
     nullptr,
     "--projection is sphere, plane or cube, not \"mercator\""},
    {"RenderExtentOnSphere",
     {"render", "{scene}", "-o", "{dir}/x.png", "--extent", "0,0,1,1"},
     kPositionScene,
     nullptr,
     "--extent applies to --projection plane"},
    {"RenderBadExtent",
     {"render", "{scene}", "-o", "{dir}/x.png", "--projection", "plane", "--extent", "0,0,1"},
     kPositionScene,
     nullptr,
     "--extent is X0,Y0,X1,Y1, four numbers, not \"0,0,1\""},
    {"RenderWindowOnPlane",
     {"render", "{scene}", "-o", "{dir}/x.png", "--projection", "plane", "--window", "0,0,1,1"},
     kPositionScene,
     nullptr,
     "--window applies to --projection sphere"},
    {"RenderBadWindow",
     {"render", "{scene}", "-o", "{dir}/x.png", "--window", "10,0,5,20"},
     kPositionScene,
     nullptr,
     "--window: the window's longitudes must rise from west to east over at most 360 degrees "
     "(lon0 < lon1 <= lon0 + 360)"},
    {"RenderAxesParallel",
     {"render", "{scene}", "-o", "{dir}/x.png", "--projection", "plane", "--axes", "1,1,0,2,2,0"},
     kPositionScene,
     nullptr,
     "--axes: the axes must span a plane: the x and y axes are parallel"},
    {"RenderFaceAndLayout",
     {"render", "{scene}", "-o", "{dir}/x.png", "--projection", "cube", "--face", "+x", "--layout",
      "cross"},
     kPositionScene,
     nullptr,
     "give either --face or --layout, not both"},
    {"RenderBadFace",
     {"render", "{scene}", "-o", "{dir}/x.png", "--projection", "cube", "--face", "top"},
     kPositionScene,
     nullptr,
     "--face is +x, -x, +y, -y, +z or -z, not \"top\""},
    {"RenderCubeSize",
     {"render", "{scene}", "-o", "{dir}/x.png", "--projection", "cube", "--size", "400x400"},
     kPositionScene,
     nullptr,
     "--size: a cross image holds 4 x 3 square faces (faces of 100 pixels: 400x300), not "
     "400x400"},
    {"RenderTileOutsideGrid",
     {"render", "{scene}", "-o", "{dir}/x.png", "--tile", "4,0,4,4"},
     kPositionScene,
     nullptr,
     "--tile: the tile's column and row count from 0 and must lie inside the grid (0 <= COL < "
     "COLS, 0 <= ROW < ROWS)"},
    {"RenderBadTile",
     {"render", "{scene}", "-o", "{dir}/x.png", "--tile", "1,1"},
     kPositionScene,
     nullptr,
     "--tile is COL,ROW,COLS,ROWS, four whole numbers, not \"1,1\""},
    {"RenderHugeTile",
     {"render", "{scene}", "-o", "{dir}/x.png", "--tile", "0,0,3000000000,1"},
     kPositionScene,
     nullptr,
     "--tile: COL, ROW, COLS and ROWS must be whole numbers from 0 to 1000000"},
    {"RenderNoSamples",
     {"render", "{scene}", "-o", "{dir}/x.png", "--samples", "0"},
     kPositionScene,
     nullptr,
     "--samples: the samples per side must be a whole number from 1 to 16"},
    {"RenderHalfPng",
     {"render", "{scene}", "-o", "{dir}/x.png", "--half"},
     kPositionScene,
     nullptr,
     "--half applies to .exr files"},
    {"RenderUint16Png",
     {"render", "{scene}", "-o", "{dir}/x.png", "--type", "double", "--uint16"},
     kPositionScene,
     nullptr,
     "--uint16 applies to .tif files of --type double"},
    {"RenderCompressionPng",
     {"render", "{scene}", "-o", "{dir}/x.png", "--compression", "zip"},
     kPositionScene,
     nullptr,
     "--compression applies to .exr files (.tif: --co COMPRESS=...)"},
    {"RenderUnknownCompression",
     {"render", "{scene}", "-o", "{dir}/x.exr", "--compression", "dwaa"},
     kPositionScene,
     nullptr,
     "--compression is piz, zip, zips, rle or none, not \"dwaa\""},
    // GeoTIFF's GDAL settings, refused before any rendering.
    {"RenderCrsPng",
     {"render", "{scene}", "-o", "{dir}/x.png", "--crs", "EPSG:4326"},
     kPositionScene,
     nullptr,
     "--crs applies to .tif files"},
    {"RenderCogExr",
     {"render", "{scene}", "-o", "{dir}/x.exr", "--type", "double", "--cog"},
     kPositionScene,
     nullptr,
     "--cog applies to .tif files"},
    {"RenderProjectedCrs",
     {"render", "{scene}", "-o", "{dir}/x.tif", "--crs", "EPSG:3857"},
     kPositionScene,
     nullptr,
     "--crs: \"EPSG:3857\" is not a geographic coordinate system: the map's pixels are "
     "longitude and latitude degrees (e.g. EPSG:4326)"},
    {"RenderUnknownCrs",
     {"render", "{scene}", "-o", "{dir}/x.tif", "--crs", "mars"},
     kPositionScene,
     nullptr,
     "--crs: \"mars\" is no coordinate system GDAL knows (e.g. EPSG:4326)"},
    {"RenderCrsOnPlane",
     {"render", "{scene}", "-o", "{dir}/x.tif", "--projection", "plane", "--crs", "EPSG:4326"},
     kPositionScene,
     nullptr,
     "--crs applies to maps of the sphere projection"},
    {"RenderCreationOptionWithoutValue",
     {"render", "{scene}", "-o", "{dir}/x.tif", "--co", "COMPRESS"},
     kPositionScene,
     nullptr,
     "--co: \"COMPRESS\" is no creation option: give KEY=VALUE (e.g. COMPRESS=ZSTD)"},
    {"RenderUnknownCreationOption",
     {"render", "{scene}", "-o", "{dir}/x.tif", "--co", "TILED=YES", "--co", "COLOUR=RED"},
     kPositionScene,
     nullptr,
     "--co: GDAL's GTiff driver refuses the creation options: driver GTiff does not support "
     "creation option COLOUR"},
    // A size the scene gives is named by its place in the scene, not by an option never given.
    {"RenderSceneCubeSizeThatDoesNotFit",
     {"render", "{scene}", "-o", "{dir}/x.png"},
     R"js({"format": 1, "nodes": {"p": {"type": "Sample position"}}, "output": "p",
           "render": {"projection": "cube", "size": [100, 100]}})js",
     nullptr,
     "{scene}: .render.size: a cross image holds 4 x 3 square faces (faces of 25 pixels: "
     "100x75), not 100x100"},
    {"RenderQuietAndProgress",
     {"render", "{scene}", "-o", "{dir}/x.png", "-q", "--progress"},
     kPositionScene,
     nullptr,
     "give either --quiet or --progress, not both"},
    {"RenderRangeForColour",
     {"render", "{scene}", "-o", "{dir}/x.png", "--range", "0,1"},
     kPositionScene,
     nullptr,
     "--range applies to --type double"},
    {"RenderEmptyRange",
     {"render", "{scene}", "-o", "{dir}/x.png", "--type", "double", "--range", "2,2"},
     kPositionScene,
     nullptr,
     "--range: the range must not be empty (low != high)"},
    {"GalleryBadSize",
     {"gallery", "-o", "{dir}/out", "--size", "3x"},
     nullptr,
     nullptr,
     "--size is WIDTHxHEIGHT, such as 512x256, not \"3x\""},
    {"GalleryNoScenes",
     {"gallery", "--examples", "{dir}", "-o", "{dir}/out"},
     nullptr,
     nullptr,
     "{dir}: no example scenes (*.json) there"},
    {"EvalBadMaxCost",
     {"eval", "{scene}", "--type", "int", "--at", "0,0,0", "--max-cost", "0.5"},
     kPositionScene,
     nullptr,
     "--max-cost needs a number of evaluations per sample, at least 1, not \"0.5\""},
    {"RenderBadMaxLoop",
     {"render", "{scene}", "-o", "{dir}/x.png", "--max-loop", "0"},
     kPositionScene,
     nullptr,
     "--max-loop needs a whole number of steps from 1 to 2147483647, not \"0\""},
    {"RenderBadThreads",
     {"render", "{scene}", "-o", "{dir}/x.png", "--threads", "0"},
     kPositionScene,
     nullptr,
     "--threads needs a whole number from 1 to 4096, not \"0\""},
};

#undef NODE

class BadInput : public ::testing::TestWithParam<BadRun> {};

// Writes the files a case asks for, fills in the placeholders and runs the program once. Comparing
// the whole of standard error with one line shows that nothing else was printed there.
TEST_P(BadInput, OneLineErrorAndStatus2) {
  const BadRun& c = GetParam();
  // The folder's name comes from the full test name, case included, so cases do not see one
  // another's files.
  const fs::path dir = TempDir();
  const std::string scene = (dir / "scene.json").string(), points = (dir / "points.txt").string();
  // A null pointer leaves the file unwritten, while {scene} still expands to a path, which then
  // does not exist.
  if (c.scene) WriteText(scene, c.scene);
  if (c.points) WriteText(points, c.points);
  // Serves both the arguments and the expected error, so the two agree on the paths. Text without
  // placeholders passes unchanged.
  auto fill = [&](std::string s) {
    s = Replace(s, "{scene}", scene);
    s = Replace(s, "{points}", points);
    return Replace(s, "{dir}", dir.string());
  };
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(fill(a));
  const RunResult r = RunHost(args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "qxhost: " + fill(c.error) + "\n");
  EXPECT_EQ(r.out, "");
  // The render cases that write to {dir}/x.png must be refused before the image appears; for other
  // cases the check holds trivially.
  EXPECT_FALSE(fs::exists(dir / "x.png"));
}

// Without the name generator gtest would number the cases. With it the first one is
// Cli/BadInput.OneLineErrorAndStatus2/UnknownCommand, which can be picked by a filter.
INSTANTIATE_TEST_SUITE_P(Cli, BadInput, ::testing::ValuesIn(kBadRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// Rows are streamed, so the image's height takes no memory; the rows in flight for every thread
// still do, and too many of them are refused before anything is rendered or written.
TEST(Cli, RenderRefusesRowsLargerThanMemory) {
  const fs::path dir = TempDir();
  WriteText(dir / "s.json", kPositionScene);
  // Both numbers are the largest the options accept, as the RenderSideTooLong and RenderBadThreads
  // cases show, so the request passes the option checks and is refused by the memory check itself.
  const RunResult r = RunHost({"render", (dir / "s.json").string(), "-o", (dir / "x.png").string(),
                               "--size", "1000000x1000000", "--threads", "4096"});
  EXPECT_EQ(r.status, 2);
  // The two amounts are left open, as they depend on the machine; digits with a point or exponent
  // match.
  EXPECT_TRUE(std::regex_match(
      r.err, std::regex("qxhost: rendering rows 1000000 pixels wide needs [0-9.e+]+ GB, more than "
                        "the [0-9.e+]+ GB of memory available\n")))
      << r.err;
  EXPECT_FALSE(fs::exists(dir / "x.png"));
  // Looking for x.png anywhere in a name also finds a temporary file that adds something before or
  // after it.
  for (const auto& e : fs::directory_iterator(dir))  // nor its temporary file
    EXPECT_EQ(e.path().filename().string().find("x.png"), std::string::npos) << e.path();
}

TEST(Cli, UnwritableImageIsAFailureOfTheWork) {
  const fs::path dir = TempDir();
  WriteText(dir / "s.json", kPositionScene);
  // The folder "no" is not created, so opening the image fails with the system's own message.
  const RunResult r = RunHost({"render", (dir / "s.json").string(), "-o",
                               (dir / "no" / "x.png").string(), "--size", "4x2"});
  // Status 1, not 2: the command line and scene are in order, and it is the work that failed. The
  // cases in kBadRuns, where the input is wrong, end with 2.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qxhost: " + (dir / "no" / "x.png").string() +
                       ": cannot write: No such file or directory\n");
}

// A scene that cannot be read for its permissions says so, apart from one that is not there.
TEST(Cli, ASceneDeniedIsNotASceneMissing) {
  const fs::path dir = TempDir();
  std::string denied = (dir / "denied.json").string();
  if (geteuid() != 0) {
    WriteText(denied, kPositionScene);
    fs::permissions(denied, fs::perms::none);
  } else {
    denied = "/proc/1/mem";  // refused even to root unless it may trace process 1
    const int fd = open(denied.c_str(), O_RDONLY);
    if (fd >= 0) close(fd);
    if (fd >= 0 || errno != EACCES) GTEST_SKIP() << "no file here that root cannot read";
  }
  const RunResult r = RunHost({"eval", denied, "--type", "int", "--at", "0,0,0"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "qxhost: " + denied +
                       ": .: permission denied: the scene cannot be read (check the file's "
                       "permissions and its folders')\n");
}

// A file that may not fit its folder's free space is refused before any rendering, with the
// sizes and the way on; --no-space-check renders anyway (here stopped by a limit of processor
// time, rendering a million by a million pixels).
TEST(Cli, AnImageLargerThanTheFreeSpaceIsRefusedUnlessAsked) {
  const fs::path dir = TempDir();
  WriteText(dir / "s.json", kPositionScene);
  fs::create_directories(dir / "out");
  const std::string raw = (dir / "out" / "x.r32").string();  // 12 bytes a pixel: 12 TB
  const std::vector<std::string> args = {"render", (dir / "s.json").string(), "-o", raw,
                                         "--size", "1000000x1000000",         "-q"};
  const RunResult r = RunHost(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(std::regex_match(
      r.err, std::regex("qxhost: " + raw +
                        ": the image may need up to 12000 GB [(]uncompressed[)], and its folder "
                        "has [0-9.]+ GB free: free some space, write it elsewhere, or give "
                        "--no-space-check to try anyway\n")))
      << r.err;
  EXPECT_TRUE(fs::is_empty(dir / "out"));  // nothing written, not even a temporary file

  std::vector<std::string> anyway = args;
  anyway.push_back("--no-space-check");
  RunSetup limited;
  limited.cpuLimitSeconds = 1;
  const RunResult a = RunHost(anyway, limited);
  EXPECT_EQ(a.status, -1) << a.err;  // rendering, until the limit stopped it
  EXPECT_EQ(a.err.find("may need"), std::string::npos) << a.err;
}

TEST(Cli, SceneTextAfterANulByteIsAnError) {
  const fs::path dir = TempDir();
  // The explicit length 3 keeps the NUL and the two braces; built from the bare literal, the
  // string would end at the NUL and be empty.
  WriteText(dir / "s.json", std::string(kPositionScene) + std::string("\0{}", 3));
  const RunResult r =
      RunHost({"eval", (dir / "s.json").string(), "--type", "int", "--at", "0,0,0"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "qxhost: " + (dir / "s.json").string() + ": line 1, column " +
                       std::to_string(std::string(kPositionScene).size() + 1) +
                       ": syntax error while parsing value - unexpected NUL byte; expected end of "
                       "input\n");
  EXPECT_EQ(r.out, "");
}

TEST(Cli, SceneLargerThanTheLimitIsRefusedUnread) {
  const fs::path dir = TempDir();
  const fs::path big = dir / "big.json";
  WriteText(big, kPositionScene);
  // 256 << 20 is 268,435,456 bytes, so the file is one byte over the limit. The added bytes read
  // as zeros.
  fs::resize_file(big, (std::uintmax_t{256} << 20) + 1);  // sparse: nothing is written
  const RunResult r = RunHost({"eval", big.string(), "--type", "int", "--at", "0,0,0"});
  EXPECT_EQ(r.status, 2);
  // The padding would be a syntax error if it were parsed; the size message shows that the length
  // was looked at first.
  EXPECT_EQ(r.err,
            "qxhost: " + big.string() + ": .: larger than 256 MB, the most a scene may hold\n");
}

// Memory that runs out is one failure, exit status 1, wherever it happens. (Sanitizers reserve
// more address space than the limit leaves.)
TEST(Cli, MemoryRunningOutIsOneFailure) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a limited address space and a sanitizer do not go together";
#endif
  const fs::path dir = TempDir();
  const std::string scene = (dir / "p.json").string(), big = (dir / "big.json").string(),
                    points = (dir / "pts.txt").string();
  WriteText(scene, kPositionScene);
  // Each costs well beyond the limit once read: the scene's text three times over, a point four.
  WriteText(big, R"({"format": 1, "description": ")" + std::string(60 << 20, 'x') + "\"}");
  std::string lines;
  // Eight million lines of six bytes make 48,000,000 bytes of text, under the limit by themselves;
  // what goes beyond it is the memory taken while they are read.
  for (int i = 0; i < 8'000'000; ++i) lines += "0 0 0\n";
  WriteText(points, lines);
  const std::vector<std::vector<std::string>> runs = {
      {"eval", big, "--type", "int", "--at", "0,0,0"},
      {"eval", scene, "--type", "int", "--points", points},
  };
  RunSetup limited;
  // 200,000 KiB is 204,800,000 bytes, and it bounds address space, so the program, its libraries
  // and the module count towards it as well.
  limited.memoryLimitKiB = 200'000;
  // A control run: a tiny job must succeed under the same limit, otherwise the failures below
  // could come from a program that cannot even start.
  const RunResult small = RunHost({"eval", scene, "--type", "int", "--at", "0,0,0"}, limited);
  ASSERT_EQ(small.status, 0) << "the limit leaves too little to start: " << small.err;
  for (const auto& args : runs) {
    const RunResult r = RunHost(args, limited);
    EXPECT_EQ(r.status, 1) << args[1];
    EXPECT_EQ(r.err, "qxhost: out of memory\n") << args[1];
    EXPECT_EQ(r.out, "");
  }
}

// The image formats' endings and the --type they take here: every writer under each limit.
const std::vector<std::pair<std::string, std::string>> kEveryFormat = {
    {"png", "color"}, {"exr", "double"}, {"tif", "double"}, {"r16", "double"}, {"r32", "double"}};

// What a folder holds, by name.
std::vector<std::string> Files(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Memory running out while rendering, in any writer and library, is one line and status 1, and
// leaves no file, temporary or not: at every limit from too small to enough, a render either
// succeeds, is refused before it starts (its rows do not fit, status 2) or says it ran out of
// memory (or, with no room for one render thread, that none could be started); never a crash,
// another message or a signal. (The streaming writers need so little that some formats never
// run out before the rows are refused.)
TEST(Cli, MemoryRunningOutWhileRenderingIsOneLineForEveryFormat) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a limited address space and a sanitizer do not go together";
#endif
  const fs::path dir = TempDir();
  WriteText(dir / "s.json", kPositionScene);
  fs::create_directories(dir / "out");
  const std::regex oneLine(
      "qxhost: (out of memory|cannot start a render thread \\(out of memory or of threads\\): "
      "Resource temporarily unavailable)\n");
  const std::regex refused(
      "qxhost: (rendering rows 2048 pixels wide|an image of 2048x1024) needs [0-9.]+ GB, more "
      "than the [0-9.]+ GB of memory available\n");
  // The least address space in which qxhost starts at all: below it the dynamic loader fails to
  // map its libraries, before qxhost runs (GDAL's many are mapped only for a .tif, with the
  // GeoTIFF module: where they do not fit, that is memory running out too).
  long base = 0;
  for (long mb = 40; mb <= 1000 && base == 0; mb += 10) {
    RunSetup limited;
    limited.memoryLimitKiB = mb * 1024;
    if (RunHost({"--version"}, limited).status == 0) base = mb;
  }
  ASSERT_GT(base, 0) << "qxhost starts in no address space up to 1000 MB";
  int outOfMemory = 0;
  for (const auto& [ending, type] : kEveryFormat) {
    for (const long extra : {0, 10, 25, 40, 70, 110, 170, 250}) {
      const long mb = base + extra;
      RunSetup limited;
      limited.memoryLimitKiB = mb * 1024;
      const fs::path file = dir / "out" / ("x." + ending);
      const RunResult r = RunHost({"render", (dir / "s.json").string(), "-o", file.string(),
                                   "--type", type, "--size", "2048x1024", "-q"},
                                  limited);
      if (r.status == 0) {
        EXPECT_TRUE(fs::exists(file)) << ending << " " << mb;
      } else if (r.status == 2) {
        EXPECT_TRUE(std::regex_match(r.err, refused)) << ending << " " << mb << " MB: " << r.err;
      } else {
        EXPECT_EQ(r.status, 1) << ending << " " << mb << " MB: " << r.err;
        EXPECT_TRUE(std::regex_match(r.err, oneLine)) << ending << " " << mb << " MB: " << r.err;
        EXPECT_EQ(Files(dir / "out"), std::vector<std::string>{}) << ending << " " << mb;
        outOfMemory += r.err == "qxhost: out of memory\n" ? 1 : 0;
      }
      fs::remove_all(dir / "out");
      fs::create_directories(dir / "out");
    }
  }
  EXPECT_GT(outOfMemory, 0) << "no render ran out of memory: the limits miss what they test";

  // A scene whose math takes the exact fallback (MPFR, over GMP, which aborts when memory runs
  // out) and whose threads keep per-thread state: the same one line. The limits where memory
  // runs out inside GMP are few, hence the fine steps.
  const std::string biomes = (fs::path(QX_EXAMPLES_DIR) / "biomes.json").string();
  for (long kib = base * 1024; kib <= base * 1024 + 18000; kib += 1000) {
    RunSetup limited;
    limited.memoryLimitKiB = kib;
    const RunResult r = RunHost(
        {"render", biomes, "-o", (dir / "out" / "b.png").string(), "--size", "1024x512", "-q"},
        limited);
    if (r.status == 2) {  // refused before rendering: the rows do not fit
      EXPECT_NE(r.err.find("more than the"), std::string::npos) << kib << " KiB: " << r.err;
    } else if (r.status != 0) {
      EXPECT_EQ(r.status, 1) << kib << " KiB: " << r.err;
      EXPECT_TRUE(std::regex_match(r.err, oneLine)) << kib << " KiB: " << r.err;
      EXPECT_EQ(Files(dir / "out"), std::vector<std::string>{}) << kib;
    }
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
  }
}

// A file that grows past the file size limit (ulimit -f) is a failure of the work that names the
// file and the limit, leaves nothing behind and ends qxhost with status 1, not by SIGXFSZ.
TEST(Cli, TheFileSizeLimitIsOneLineAndLeavesNothing) {
  const fs::path dir = TempDir();
  WriteText(dir / "s.json", kPositionScene);
  fs::create_directories(dir / "out");
  RunSetup limited;
  limited.fileLimitBytes = 512;
  for (const auto& [ending, type] : kEveryFormat) {
    const std::string file = (dir / "out" / ("x." + ending)).string();
    const RunResult r = RunHost(
        {"render", (dir / "s.json").string(), "-o", file, "--type", type, "--size", "512x256"},
        limited);
    EXPECT_EQ(r.status, 1) << ending;
    EXPECT_EQ(r.err, "qxhost: " + file +
                         ": cannot write: File too large (the file size limit, ulimit -f, is "
                         "512 bytes)\n");
    EXPECT_EQ(Files(dir / "out"), std::vector<std::string>{}) << ending;
  }
}

// A loop count that makes every sample run for seconds is named when the scene loads.
TEST(Cli, LoopCountsThatMakeSamplesLongAreWarnedOf) {
  const fs::path dir = TempDir();
  const std::string scene = (dir / "lf.json").string(), points = (dir / "none.txt").string();
  // A points file with nothing but a comment is valid and yields no samples, so eval ends at once
  // however large the loop count.
  WriteText(points, "# no points: only the loading is of interest\n");
  struct Case {
    // Pasted into the scene as raw JSON, so it can be a number or a connection object.
    const char* iterations;  // the parameter's value in the scene
    bool warned;
  };
  // 10,000,000 steps pass in silence and 20,000,000 are warned of, so the threshold may move
  // between the two without a change here; the largest int checks the far end.
  const Case cases[] = {{"20000000", true},
                        {"2147483647", true},
                        {"10000000", false},
                        {"{\"node\": \"p\"}", false}};  // connected: its value is not known here
  for (const Case& c : cases) {
    // The four braces after the value close params, the node lf, nodes and the scene, in that
    // order.
    WriteText(
        scene,
        std::string(R"({"format": 1, "output": "lf", "nodes": {"p": {"type": "Sample position"},
        "lf": {"type": "Leapfrog fractal", "params": {"Iterations": )") +
            c.iterations + "}}}}");
    const RunResult r = RunHost({"eval", scene, "--type", "double", "--points", points});
    // A warning does not change the status: the scene is valid and the run succeeds.
    EXPECT_EQ(r.status, 0) << c.iterations;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.warned ? "qxhost: warning: " + scene + ": .nodes.lf: \"Iterations\" is " +
                                    c.iterations +
                                    ": each sample of \"Leapfrog fractal\" runs that many steps "
                                    "(Ctrl-C stops qxhost)\n"
                              : "")
        << c.iterations;
  }
}

// What a sample costs is judged when the scene loads, before any work: a 2.6 KB chain of
// Transform position nodes that would take seconds a sample is refused at once (or rendered when
// the bound is raised), and a loop count connected to the position runs a bounded number of steps
// (the limit of processor time stops the run that does not).
TEST(Cli, CostlyScenesAreJudgedWhenTheyLoad) {
  const fs::path dir = TempDir();
  std::string chain =
      R"({"format": 1, "output": "t26", "nodes": {"t0": {"type": "Sample position"})";
  for (int k = 1; k <= 26; ++k)
    chain += ", \"t" + std::to_string(k) +
             "\": {\"type\": \"Transform position\", \"params\": " + "{\"Input\": {\"node\": \"t" +
             std::to_string(k - 1) + "\"}, \"Rotation\": {\"node\": \"t" + std::to_string(k - 1) +
             "\"}}}";
  WriteText(dir / "chain.json", chain + "}}");
  const std::string scene = (dir / "chain.json").string();
  RunSetup bounded;
  bounded.cpuLimitSeconds = 20;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"eval", scene, "--type", "double", "--at", "1,2,3"},
        {"render", scene, "-o", (dir / "x.png").string(), "--size", "4x2"}}) {
    const RunResult r = RunHost(args, bounded);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.err.rfind("qxhost: " + scene +
                              ": .nodes.t1: a sample costs about 6.7e+07 node evaluations, more "
                              "than the 10000000 allowed (--max-cost): ",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(dir / "x.png"));
  // A smaller chain under a lowered bound: refused too; raised, a warning.
  const RunResult lowered =
      RunHost({"eval", scene, "--type", "double", "--at", "1,2,3", "--max-cost", "1000"}, bounded);
  EXPECT_EQ(lowered.status, 2);

  // The 143-byte scene: 4x2 pixels whose "Iterations" is the position's x, up to 10^9.
  WriteText(dir / "lf.json",
            R"({"format":1,"output":"f","nodes":{"p":{"type":"Sample position"},)"
            R"("f":{"type":"Leapfrog fractal","params":{"Iterations":{"node":"p"}}}}})");
  const RunResult lf = RunHost(
      {"render", (dir / "lf.json").string(), "-o", (dir / "lf.exr").string(), "--type", "double",
       "--projection", "plane", "--extent", "0,0,1e9,1e9", "--size", "4x2", "--threads", "1"},
      bounded);
  EXPECT_EQ(lf.status, 0) << lf.err;
  EXPECT_TRUE(fs::exists(dir / "lf.exr"));
}

// Without --plugin, a module that cannot be found says how to name one.
TEST(Cli, ModuleFromTheEnvironment) {
  // Set in the test's own process; RunHost hands environ to the child, which therefore sees it.
  // The final 1 overwrites a value that may already be there.
  ASSERT_EQ(setenv("QX_PLUGIN", "/nonexistent/3_0_qxfunctions.so", 1), 0);
  RunSetup unnamed;
  // Leaves --plugin out, so that qxhost has to find the module itself.
  unnamed.pluginGiven = false;
  const RunResult missing = RunHost({"list"}, unnamed);
  ASSERT_EQ(setenv("QX_PLUGIN", QX_MODULE_PATH, 1), 0);
  const RunResult found = RunHost({"list"}, unnamed);
  // Removed before the checks, so that tests run later in this process start without it.
  unsetenv("QX_PLUGIN");
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err,
            "qxhost: /nonexistent/3_0_qxfunctions.so: no such file (the module QX_PLUGIN names; "
            "name another with --plugin PATH or QX_PLUGIN)\n");
  EXPECT_EQ(found.status, 0) << found.err;
  // list names the module it loaded on its first line, which shows that the variable's path was
  // used.
  EXPECT_EQ(found.out.rfind(std::string("module:  ") + QX_MODULE_PATH + "\n", 0), 0u) << found.out;
}

// GDAL lives in a module loaded for GeoTIFF files only: without it a .tif fails in one line
// before any rendering, and every other format is written as before.
TEST(Cli, GeoTiffModuleMissing) {
  const fs::path dir = TempDir();
  WriteText(dir / "p.json", kPositionScene);
  ASSERT_EQ(setenv("QX_GEOTIFF_MODULE", "/nonexistent/qxhost_geotiff.so", 1), 0);
  const RunResult tif = RunHost({"render", (dir / "p.json").string(), "-o",
                                 (dir / "x.tif").string(), "--size", "8x4", "--co", "TILED=YES"});
  const RunResult png = RunHost(
      {"render", (dir / "p.json").string(), "-o", (dir / "x.png").string(), "--size", "8x4"});
  unsetenv("QX_GEOTIFF_MODULE");
  EXPECT_EQ(tif.status, 1);
  EXPECT_EQ(tif.err,
            "qxhost: GeoTIFF files need the module qxhost_geotiff.so, not found "
            "(/nonexistent/qxhost_geotiff.so): reinstall qxhost, or name it with "
            "QX_GEOTIFF_MODULE\n");
  EXPECT_FALSE(fs::exists(dir / "x.tif"));
  EXPECT_EQ(png.status, 0) << png.err;
  EXPECT_TRUE(fs::exists(dir / "x.png"));
}

// Output that cannot be written is lost work: exit status 1 and one line, never success. A few
// results fail at the final flush, many while the command still runs.
TEST(Cli, OutputThatCannotBeWrittenIsAFailure) {
  const fs::path dir = TempDir();
  const std::string scene = (dir / "p.json").string(), points = (dir / "pts.txt").string();
  WriteText(scene, kPositionScene);
  std::string many;
  for (int i = 0; i < 20000; ++i) many += std::to_string(i) + " 1 2\n";
  WriteText(points, many);
  const std::vector<std::vector<std::string>> runs = {
      {"eval", scene, "--type", "vec3", "--at", "1,2,3"},
      {"eval", scene, "--type", "vec3", "--points", points},
      {"list"},
      {"info", "Twister"},
      {"info", "--json"},  // larger than the buffer: written at once, not at the final flush
      {"info", "--markdown"},
      {"help", "eval"},
  };
  for (const auto& args : runs) {
    RunSetup full;
    full.outFile = "/dev/full";
    const RunResult r = RunHost(args, full);
    EXPECT_EQ(r.status, 1) << args[0] << " " << args.back();
    EXPECT_EQ(r.err, "qxhost: cannot write to standard output: No space left on device\n")
        << args[0] << " " << args.back();
  }
}

// The output path is checked before any row: a map that would take hours fails at once.
TEST(Cli, ARenderIntoAMissingFolderFailsBeforeRendering) {
  const fs::path dir = TempDir();
  WriteText(dir / "s.json", kPositionScene);
  for (const char* name : {"x.png", "x.exr"}) {
    const std::string target = (dir / "no" / name).string();
    // 200000 x 100000 is 20 billion pixels. If the path were first opened after rendering, this
    // run would not end in any reasonable time.
    const RunResult r = RunHost(
        {"render", (dir / "s.json").string(), "-o", target, "--size", "200000x100000", "-q"});
    EXPECT_EQ(r.status, 1);
    // Compared up to the path and colon; the reason after it is left open.
    EXPECT_EQ(r.err.rfind("qxhost: " + target + ": ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(Cli, VersionIsPrintedWithoutAModule) {
  const RunResult r = RunHost({"--version"});
  EXPECT_EQ(r.status, 0);
  // The third number is optional: 3.0 and 3.0.1 both match, a suffix does not.
  EXPECT_TRUE(std::regex_match(r.out, std::regex("qxhost [0-9]+[.][0-9]+(?:[.][0-9]+)?\n")))
      << r.out;
  EXPECT_EQ(r.err, "");
}

// The libraries only some work needs are loaded when it first does, not at start (they took 30
// ms of every start to map and initialise): GDAL's (some seventy) for a GeoTIFF, Highway's for the
// batched evaluator's dispatch. Renders to other formats, and through the per-sample path, never
// map them.
TEST(Cli, GdalAndHighwayAreLoadedOnlyWhenNeeded) {
  const fs::path dir = TempDir();
  // Noise: a node whose block kernel the dispatch chooses.
  WriteText(dir / "s.json", R"({"format": 1, "nodes": {"p": {"type": "Sample position"},
      "n": {"type": "Fractal noise", "params": {"Position": {"node": "p"}}}}, "output": "n"})");
  struct Case {
    std::string file, type, evaluator;
    bool gdal, hwy;
  };
  const Case cases[] = {{"p.png", "color", "batched", false, true},
                        {"e.exr", "double", "per-sample", false, false},
                        {"t.tif", "double", "per-sample", true, false},
                        {"b.tif", "double", "batched", true, true}};
  ASSERT_EQ(setenv("LD_DEBUG", "libs", 1), 0);  // the dynamic loader lists what it loads
  std::vector<RunResult> runs;
  for (const Case& c : cases)
    runs.push_back(RunHost({"render", (dir / "s.json").string(), "-o", (dir / c.file).string(),
                            "--type", c.type, "--evaluator", c.evaluator, "--size", "16x8", "-q"}));
  unsetenv("LD_DEBUG");
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const Case& c = cases[k];
    EXPECT_EQ(runs[k].status, 0) << c.file << ": " << runs[k].err;
    EXPECT_TRUE(fs::exists(dir / c.file)) << c.file;
    EXPECT_EQ(runs[k].err.find("libgdal.so") != std::string::npos, c.gdal) << c.file;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A sanitizer's link (GCC passes --no-as-needed for its runtime) names every library given,
    // Highway's too, so there the loader maps it at start.
    EXPECT_EQ(runs[k].err.find("libhwy.so") != std::string::npos, c.hwy) << c.file;
#endif
  }
}

// A section through x = 5 of the position's x: every value is 5. Its grey PNG is mid-grey, with a
// warning, not silently black; a range given for a file that holds values is warned about.
TEST(Cli, AFlatImageIsMidGreyWithAWarningAndAnIgnoredRangeIsWarned) {
  const fs::path dir = TempDir();
  WriteText(dir / "s.json", kPositionScene);
  const std::string png = (dir / "flat.png").string();
  // The plane starts at x = 5 and its axes run along y and z, so x does not change from pixel to
  // pixel. A double taken from the position is its x, as EvalPrintsEveryTypeExactly shows.
  const RunResult r =
      RunHost({"render", (dir / "s.json").string(), "-o", png, "--size", "6x4", "--projection",
               "plane", "--origin", "5,0,0", "--axes", "0,1,0,0,0,1", "--type", "double"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "qxhost: warning: " + png +
                       ": the image is flat (every finite value is 5): written as mid-grey\n");
  // A flat image has no range of its own to scale by, so one is made around the value: 5 - 1 to 5
  // + 1. There 5 maps to (5 - 4) / (6 - 4) = 0.5, mid-grey.
  EXPECT_NE(r.out.find("16-bit grey PNG over 4 to 6"), std::string::npos) << r.out;

  const std::string exr = (dir / "v.exr").string();
  const RunResult e = RunHost({"render", (dir / "s.json").string(), "-o", exr, "--size", "6x4",
                               "--type", "double", "--range", "0,1"});
  EXPECT_EQ(e.status, 0) << e.err;
  // The run still succeeds: the option has no bearing on a file that stores the values, and is
  // reported rather than refused.
  EXPECT_EQ(e.err, "qxhost: warning: --range is ignored: exr files hold the values themselves\n");
}

// Forced on, the bar is drawn though standard error is no terminal, each update on one line of at
// most 79 columns; -q draws nothing.
TEST(Cli, TheProgressBarCanBeForcedOnOrOff) {
  const fs::path dir = TempDir();
  WriteText(dir / "s.json", kPositionScene);
  const std::string label((dir / "s.json").string());
  const RunResult on =
      RunHost({"render", label, "-o", (dir / "a.png").string(), "--size", "64x32", "--progress"});
  EXPECT_EQ(on.status, 0) << on.err;
  // The bar must reach its last update; one that stops short would also pass the width checks
  // below.
  EXPECT_NE(on.err.find("100%"), std::string::npos) << on.err;
  // Updates redraw one terminal line, so a line feed anywhere would leave remains of the bar
  // behind.
  EXPECT_EQ(on.err.find('\n'), std::string::npos);
  std::size_t from = 0;
  // Each update starts with a carriage return and the escape sequence that erases to the end of
  // the line, four bytes in all. from steps past them, so that what is measured is the update's
  // text.
  while ((from = on.err.find("\r\033[K", from)) != std::string::npos) {
    from += 4;
    const std::size_t next = on.err.find('\r', from);
    // The text ends at the next carriage return or, for the last update, at the end of the output.
    // Staying below 80 keeps an 80-column terminal from wrapping, after which a carriage return
    // would no longer reach the bar's first line.
    EXPECT_LE((next == std::string::npos ? on.err.size() : next) - from, 79u);
  }
  const RunResult off =
      RunHost({"render", label, "-o", (dir / "b.png").string(), "--size", "64x32", "--quiet"});
  EXPECT_EQ(off.status, 0);
  EXPECT_EQ(off.err, "");
}

// The summary line names what was rendered beyond the defaults.
TEST(Cli, TheSummaryNamesTheWindowTileFaceAndSamples) {
  const fs::path dir = TempDir();
  WriteText(dir / "s.json", kPositionScene);
  const std::string scene = (dir / "s.json").string();
  struct Case {
    std::vector<std::string> args;
    const char* summary;
    const char* file = "x.png";
  };
  const Case cases[] = {
      {{"--window", "-10,20,30,60", "--size", "40x40"},
       ": 40x40 sphere window -10,20,30,60, color, 8-bit RGB PNG, "},
      {{"--tile", "1,0,2,2", "--size", "10x6", "--samples", "2"},
       ": 5x3 sphere tile 1,0 of 2x2 of 10x6, 2x2 samples, color, 8-bit RGB PNG, "},
      {{"--projection", "cube", "--face", "-z", "--size", "8x8"},
       ": 8x8 cube face -z, color, 8-bit RGB PNG, "},
      {{"--projection", "cube", "--layout", "strip", "--size", "48x8"},
       ": 48x8 cube strip, color, 8-bit RGB PNG, "},
      {{"--type", "double", "--uint16", "--range", "-1000,1000"},
       ": 512x256 sphere, double, 16-bit GeoTIFF over -1000 to 1000, longitude -180 to 180, "
       "latitude -90 to 90, sphere of 6000000 m, ",
       "x.tif"},
      // A range of many digits in short: the line stays short.
      {{"--type", "double", "--range", "-0.73291828374651,0.98765432198765"},
       ": 512x256 sphere, double, 16-bit grey PNG over -0.732918 to 0.987654, "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render", scene, "-o", (dir / c.file).string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = RunHost(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
  }
}

// A scene's size is for its own projection and layout: changing them on the command line without
// --size takes the new ones' default size (README's cube command), and keeps --size when given.
TEST(Cli, AProjectionChangedWithoutSizeTakesTheNewProjectionsSize) {
  const fs::path dir = TempDir();
  const std::string scene = (dir / "s.json").string();
  WriteText(scene, R"js({"format": 1, "nodes": {"p": {"type": "Sample position"}}, "output": "p",
                        "render": {"size": [64, 32]}})js");
  const std::string cube = (dir / "c.json").string();
  WriteText(cube, R"js({"format": 1, "nodes": {"p": {"type": "Sample position"}}, "output": "p",
                       "render": {"projection": "cube", "face": "+x", "size": [16, 16]}})js");
  struct Case {
    const std::string& scene;
    std::vector<std::string> args;
    const char* summary;
  };
  const Case cases[] = {
      {scene, {}, ": 64x32 sphere, "},
      {scene, {"--projection", "cube"}, ": 2048x1536 cube cross, "},
      {scene, {"--projection", "plane"}, ": 512x512 plane, "},
      {scene,
       {"--projection", "cube", "--layout", "strip", "--size", "60x10"},
       ": 60x10 cube strip, "},
      {cube, {}, ": 16x16 cube face +x, "},
      {cube, {"--face", "-y"}, ": 16x16 cube face -y, "},
      {cube, {"--layout", "strip"}, ": 3072x512 cube strip, "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render", c.scene, "-o", (dir / "x.png").string(), "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = RunHost(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
  }
}

// A "render" key of another projection than the scene's own is warned of with its place in the
// scene (the command line refuses the same option); the scene still renders, as it did.
TEST(Cli, RenderKeysOfAnotherProjectionAreWarnedOf) {
  const fs::path dir = TempDir();
  const std::string scene = (dir / "s.json").string();
  WriteText(scene, R"js({"format": 1, "nodes": {"p": {"type": "Sample position"}}, "output": "p",
                        "render": {"projection": "plane", "size": [8, 8], "window": [0, 0, 9, 9],
                                   "layout": "strip", "origin": [1, 2, 3]}})js");
  const RunResult r = RunHost({"render", scene, "-o", (dir / "x.png").string(), "-q"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "qxhost: warning: " + scene +
                       ": .render.window: ignored: \"window\" applies to the sphere projection, "
                       "and the scene's is plane\n"
                       "qxhost: warning: " +
                       scene +
                       ": .render.layout: ignored: \"layout\" applies to the cube projection, "
                       "and the scene's is plane\n");
  EXPECT_NE(r.out.find(": 8x8 plane origin 1,2,3, "), std::string::npos) << r.out;
}

// The JSON file beside a raw tile says where the tile sits: put where it says, the tiles are the
// whole image byte for byte; a sphere tile also gives its edges in degrees.
TEST(Cli, ARawTilesJsonSaysWhereItSits) {
  const fs::path dir = TempDir();
  const std::string scene = (dir / "s.json").string();
  WriteText(scene, kPositionScene);
  const std::string whole = (dir / "whole.r32").string();
  const std::vector<std::string> common = {"--type", "double", "--size", "12x6", "-q"};
  std::vector<std::string> args = {"render", scene, "-o", whole};
  args.insert(args.end(), common.begin(), common.end());
  ASSERT_EQ(RunHost(args).status, 0);
  EXPECT_FALSE(nlohmann::json::parse(ReadText(whole + ".json")).contains("tile"));
  const std::string wholeBytes = ReadText(whole);
  std::string assembled(wholeBytes.size(), '\0');
  for (int k = 0; k < 6; ++k) {
    const int col = k % 3, row = k / 3;
    const std::string tile = (dir / ("t" + std::to_string(k) + ".r32")).string();
    args = {"render", scene,    "-o",
            tile,     "--tile", std::to_string(col) + "," + std::to_string(row) + ",3,2"};
    args.insert(args.end(), common.begin(), common.end());
    ASSERT_EQ(RunHost(args).status, 0);
    const auto j = nlohmann::json::parse(ReadText(tile + ".json"));
    const nlohmann::json want = {{"column", col},    {"row", row},      {"columns", 3},
                                 {"rows", 2},        {"x", 4 * col},    {"y", 3 * row},
                                 {"imageWidth", 12}, {"imageHeight", 6}};
    EXPECT_EQ(j.at("tile"), want) << j.dump();
    EXPECT_EQ(j.at("lonLatBounds"), nlohmann::json::array({-180 + 120 * col, 90 - 90 * (row + 1),
                                                           -60 + 120 * col, 90 - 90 * row}));
    const std::string bytes = ReadText(tile);
    ASSERT_EQ(bytes.size(), 4u * 4 * 3);
    for (int y = 0; y < 3; ++y)
      assembled.replace(4 * (12 * (j["tile"]["y"].get<int>() + y) + j["tile"]["x"].get<int>()), 16,
                        bytes.substr(16 * y, 16));
  }
  EXPECT_EQ(assembled, wholeBytes);
}

// The summary lines of render and gallery show a file's name as error messages do: control
// characters (C0, DEL, C1) escaped, one line per image whatever the name holds.
TEST(Cli, SummaryLinesEscapeFileNames) {
  const fs::path dir = TempDir();
  WriteText(dir / "s.json", kPositionScene);
  const std::string raw = "a\x1b[2J\nb\x7f\xc2\x85", shown = "a\\u001b[2J\\u000ab\\u007f\\u0085";
  const RunResult r = RunHost({"render", (dir / "s.json").string(), "-o",
                               (dir / (raw + ".png")).string(), "--size", "4x2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / (raw + ".png")));
  EXPECT_EQ(r.out.rfind((dir / shown).string() + ".png: 4x2 sphere, color, 8-bit RGB PNG, ", 0), 0u)
      << r.out;
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;

  fs::create_directories(dir / "ex");
  WriteText(dir / "ex" / (raw + ".json"), kPositionScene);
  const RunResult g = RunHost({"gallery", "--examples", (dir / "ex").string(), "-o",
                               (dir / "out").string(), "--size", "4x2"});
  EXPECT_EQ(g.status, 0) << g.err;
  EXPECT_TRUE(fs::exists(dir / "out" / (raw + ".png")));
  EXPECT_EQ(g.out.rfind((dir / "out" / shown).string() + ".png: 4x2 sphere, ", 0), 0u) << g.out;
  EXPECT_EQ(g.out.find('\n'), g.out.size() - 1) << g.out;
}

// Axes of any length that span a plane render: 1e-200 is a valid (if tiny) direction.
TEST(Cli, TinyAxesThatSpanAPlaneRender) {
  const fs::path dir = TempDir();
  WriteText(dir / "s.json", kPositionScene);
  const RunResult tiny = RunHost({"render", (dir / "s.json").string(), "-o",
                                  (dir / "x.exr").string(), "--type", "double", "--projection",
                                  "plane", "--axes", "1e-200,0,0,0,1e-200,0", "--size", "4x2"});
  EXPECT_EQ(tiny.status, 0) << tiny.err;
  EXPECT_TRUE(fs::exists(dir / "x.exr"));
}

// ---------------------------------------------------------------------------------------------
// The eval format, through the host's own node, whose outputs are the sample position.

TEST(Cli, EvalPrintsEveryTypeExactly) {
  const fs::path dir = TempDir();
  const std::string scene = (dir / "p.json").string();
  WriteText(scene, kPositionScene);
  // One conversion: the output type asked for, the point, and the line expected, which is compared
  // with its line feed added.
  struct Case {
    const char* type;
    const char* at;
    const char* line;
  };
  // An int is cut towards zero (2.9 gives 2, -2.9 gives -2), NaN becomes 0 and 1e300 is held at
  // the largest int. A double is printed with just enough digits to read back as the same value,
  // keeps the sign of -0 and drops that of NaN. Types wider than the position are filled up: 0 for
  // the fourth part of vec4 and quat, 1 for the alpha of colora. The last case shows that a plus
  // sign, an exponent and plain blanks are accepted in a point.
  const Case cases[] = {
      {"int", "2.9,0,0", "2"},
      {"int", "-2.9,0,0", "-2"},
      {"int", "nan,0,0", "0"},
      {"int", "1e300,0,0", "2147483647"},
      {"double", "0.30000000000000004,0,0", "0.30000000000000004"},
      {"double", "-0,0,0", "-0"},
      {"double", "5e-324,0,0", "5e-324"},
      {"double", "1e22,0,0", "1e+22"},
      {"double", "nan,0,0", "nan"},
      {"double", "-nan,0,0", "nan"},
      {"double", "inf,0,0", "inf"},
      {"double", "-inf,0,0", "-inf"},
      {"vec2", "1,2,3", "1 2"},
      {"vec3", "0.1, -0.25 ,100", "0.1 -0.25 100"},
      {"vec4", "1,2,3", "1 2 3 0"},
      {"quat", "1,2,3", "1 2 3 0"},
      {"color", "1,2,3", "1 2 3"},
      {"colora", "1,2,3", "1 2 3 1"},
      {"string", "0.1,-0,inf", "(0.1, -0, inf)"},
      {"vec3", "+1.5e2 -2 3", "150 -2 3"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunHost({"eval", scene, "--type", c.type, "--at", c.at});
    EXPECT_EQ(r.status, 0) << c.type << " " << c.at << ": " << r.err;
    EXPECT_EQ(r.out, std::string(c.line) + "\n") << c.type << " " << c.at;
    EXPECT_EQ(r.err, "");
  }
  // --at repeats, in order; --at=VALUE is the same.
  const RunResult many =
      RunHost({"eval", scene, "--type", "vec3", "--at", "1,2,3", "--at=4,5,6", "--at", "-1,-2,-3"});
  // The third point begins with a minus and is still taken as the value of --at, not as an option.
  EXPECT_EQ(many.out, "1 2 3\n4 5 6\n-1 -2 -3\n");
}

TEST(Cli, EvalReadsPointsFromAFileOrStandardInput) {
  const fs::path dir = TempDir();
  const std::string scene = (dir / "p.json").string(), points = (dir / "pts.txt").string();
  WriteText(scene, kPositionScene);
  std::string text = "# x, y, z\n", expected;
  for (int i = 0; i < 3000; ++i) {
    // Mixes the separators within a line: a comma with a blank, then a blank alone.
    text += std::to_string(i) + ", " + std::to_string(-i) + " 0.5\n";
    // Six times, after points 0, 500 and so on to 2500, a blank line and an indented comment come
    // in between; they must add no output and shift nothing.
    if (i % 500 == 0) text += "\n   # a comment\n";
    // For i = 0 the text holds 0, not -0, because an int has no negative zero; so no minus is
    // expected there.
    expected += std::to_string(i) + " " + (i ? "-" : "") + std::to_string(i) + " 0.5\n";
  }
  WriteText(points, text);
  const RunResult file = RunHost({"eval", scene, "--type", "vec3", "--points", points});
  EXPECT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(file.out, expected);
  const RunResult in = RunHost({"eval", scene, "--type", "vec3", "--points", "-"}, text);
  EXPECT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(in.out, expected);
  // The scene itself may come from standard input.
  const RunResult sceneIn =
      RunHost({"eval", "-", "--type", "double", "--at", "7,8,9"}, kPositionScene);
  // A double is the position's x, here the 7 of 7,8,9.
  EXPECT_EQ(sceneIn.out, "7\n");
}

// ---------------------------------------------------------------------------------------------
// Rendering and the gallery through the program.

TEST(Cli, RenderWritesTheImageQuietlyAndTheSameForEveryThreadCount) {
  const fs::path dir = TempDir();
  const std::string scene = (dir / "s.json").string();
  WriteText(scene, R"js({"format": 1, "planet_radius": 1000, "output": "c", "nodes": {
      "p": {"type": "Sample position"},
      "c": {"type": "Cross Product", "params": {"0": {"node": "p"}, "1": [0, 0.001, 0.0005]}}},
      "render": {"size": [40, 20]}})js");
  std::string bytes[2];
  int k = 0;
  for (const char* threads : {"1", "8"}) {
    const std::string out = (dir / (std::string("t") + threads + ".png")).string();
    const RunResult r = RunHost({"render", scene, "-o", out, "--threads", threads});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no progress bar when standard error is not a terminal
    EXPECT_TRUE(
        std::regex_match(r.out, std::regex(std::regex_replace(out, std::regex("[.]"), "[.]") +
                                           ": 40x20 sphere, color, 8-bit RGB PNG, [0-9.]+ s\n")))
        << r.out;
    bytes[k++] = ReadText(out);
  }
  EXPECT_EQ(bytes[0], bytes[1]);
  EXPECT_EQ(bytes[0].substr(1, 3), "PNG");

  // The options override the scene's "render" object; a double image reports its range.
  const std::string grey = (dir / "g.png").string();
  const RunResult g =
      RunHost({"render", scene, "-o", grey, "--size", "8x4", "--projection", "plane", "--extent",
               "-1000,-1000,1000,1000", "--type", "double", "--range", "-1,1"});
  EXPECT_EQ(g.status, 0) << g.err;
  EXPECT_NE(g.out.find(": 8x4 plane, double, 16-bit grey PNG over -1 to 1, "), std::string::npos)
      << g.out;
  const std::string exr = (dir / "h.EXR").string();
  const RunResult e = RunHost({"render", scene, "-o", exr, "--type", "double"});
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_NE(e.out.find(": 40x20 sphere, double, float OpenEXR (piz), "), std::string::npos)
      << e.out;
  EXPECT_EQ(ReadText(exr).substr(0, 4), "\x76\x2f\x31\x01");  // the OpenEXR magic number
}

// A folder that takes no files (/proc/self refuses even root) is reported once, not per scene.
TEST(Cli, GalleryIntoAnUnwritableFolderSaysSoOnce) {
  const fs::path dir = TempDir();
  fs::create_directories(dir / "ex");
  for (const char* name : {"a.json", "b.json", "c.json"})
    WriteText(dir / "ex" / name, kPositionScene);
  const RunResult r =
      RunHost({"gallery", "--examples", (dir / "ex").string(), "-o", "/proc/self", "-q"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "qxhost: /proc/self/a.png: cannot write: the folder /proc/self: Operation not "
            "permitted\n");
  EXPECT_EQ(r.out, "");
}

TEST(Cli, GalleryRendersEveryScene) {
  const fs::path dir = TempDir();
  fs::create_directories(dir / "ex");
  // b is written before a, while the output below is expected in the order of the names.
  WriteText(dir / "ex" / "b.json",
            R"js({"format": 1, "nodes": {"p": {"type": "Sample position"}}, "output": "p",
                "render": {"size": [6, 3], "type": "double"}})js");
  WriteText(dir / "ex" / "a.json",
            R"js({"format": 1, "nodes": {"p": {"type": "Sample position"}}, "output": "p",
                "render": {"size": [4, 4], "projection": "plane", "extent": [0, 0, 1, 1]}})js");
  WriteText(dir / "ex" / "notes.txt", "not a scene");
  const RunResult r = RunHost({"gallery", "--examples", (dir / "ex").string(), "-o",
                               (dir / "out").string(), "--threads", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  // In this grammar a dot does not match a line feed, so each .* stays within its line and the
  // pattern also fixes the number and order of the lines.
  EXPECT_TRUE(std::regex_match(
      r.out, std::regex(".*/out/a[.]png: 4x4 plane, color, 8-bit RGB PNG, [0-9.]+ s\n"
                        ".*/out/b[.]png: 6x3 sphere, double, 16-bit grey PNG over [-+0-9.e]+ to "
                        "[-+0-9.e]+, [0-9.]+ s\n")))
      << r.out;
  EXPECT_TRUE(fs::exists(dir / "out" / "a.png"));
  EXPECT_TRUE(fs::exists(dir / "out" / "b.png"));
  EXPECT_FALSE(fs::exists(dir / "out" / "notes.png"));

  // A bad scene is reported and the others are still rendered; the status says so.
  WriteText(dir / "ex" / "c.json", R"js({"format": 1, "nodes": {"p": {"type": "Nothing"}}})js");
  // Clears the images of the first run; those found afterwards must come from the run with the bad
  // scene in it.
  fs::remove_all(dir / "out");
  const RunResult bad =
      RunHost({"gallery", "--examples", (dir / "ex").string(), "-o", (dir / "out").string()});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "qxhost: " + (dir / "ex" / "c.json").string() +
                         ": .nodes.p.type: unknown node type \"Nothing\" (qxhost list shows the "
                         "types)\n");
  EXPECT_TRUE(fs::exists(dir / "out" / "a.png"));
  EXPECT_TRUE(fs::exists(dir / "out" / "b.png"));

  // Its report stays one line whatever the file's name holds.
  fs::rename(dir / "ex" / "c.json", dir / "ex" / "c\nd.json");
  // The file now has a line feed in its name, so a report that printed the name raw would break
  // into two lines.
  const RunResult named =
      RunHost({"gallery", "--examples", (dir / "ex").string(), "-o", (dir / "out").string()});
  EXPECT_EQ(named.status, 2);
  EXPECT_EQ(named.err, "qxhost: " + (dir / "ex").string() +
                           "/c\\u000ad.json: .nodes.p.type: unknown node type \"Nothing\" (qxhost "
                           "list shows the types)\n");
}

// A seeded example renders to the same bytes on every run and thread count; another seed gives
// another image.
TEST(Cli, SeededSceneSameBytesEveryRunAndThreadCount) {
  const fs::path dir = TempDir();
  // The example's seed is changed in memory, on a copy, so the example file itself stays as it is.
  const std::string example = ReadText(fs::path(QX_EXAMPLES_DIR) / "continents.json");
  // The comma is part of the search, so a seed such as 70 is not taken for 7. If the example no
  // longer holds this text, the assertion below stops the test before the replacement.
  const std::string seed = "\"Seed\": 7,";
  const std::size_t at = example.find(seed);
  ASSERT_NE(at, std::string::npos);
  std::string reseeded = example;
  reseeded.replace(at, seed.size(), "\"Seed\": 8,");
  WriteText(dir / "a.json", example);
  WriteText(dir / "b.json", reseeded);
  // Renders one scene with a given thread count and returns the image's bytes. Each call below
  // names its own output file, so a comparison cannot pick up an image left by an earlier call.
  auto render = [&](const char* scene, const char* threads, const char* out) {
    const RunResult r = RunHost({"render", (dir / scene).string(), "-o", (dir / out).string(),
                                 "--size", "96x48", "--threads", threads});
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadText(dir / out);
  };
  const std::string one = render("a.json", "1", "a1.png");
  // ReadText gives an empty string for a missing file, and the equality checks below would hold
  // between empty strings.
  EXPECT_FALSE(one.empty());
  EXPECT_EQ(render("a.json", "1", "a1again.png"), one);
  EXPECT_EQ(render("a.json", "8", "a8.png"), one);
  EXPECT_EQ(render("a.json", "16", "a16.png"), one);
  // Without this, an image that ignored the seed would pass the checks above.
  EXPECT_NE(render("b.json", "8", "b8.png"), one);
}

TEST(Cli, TheExampleGalleryRenders) {
  const fs::path dir = TempDir();
  const RunResult r = RunHost({"gallery", "--examples", QX_EXAMPLES_DIR, "-o", dir.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // No warnings either: the examples must load and render without one.
  EXPECT_EQ(r.err, "");
  std::size_t scenes = 0;
  for (const auto& e : fs::directory_iterator(QX_EXAMPLES_DIR)) {
    // The folder may hold other files; they are not scenes and are not counted.
    if (e.path().extension() != ".json") continue;
    ++scenes;
    EXPECT_TRUE(fs::exists(dir / (e.path().stem().string() + ".png"))) << e.path();
  }
  // With an empty folder the loop would check nothing, so a least number of scenes is required.
  EXPECT_GE(scenes, 6u);
}

}  // namespace
