// The nodes end to end: scenes run through `qxhost eval`, reproducing the nodes' documented
// examples. A result is compared as text where the arithmetic fixes every digit, and number by
// number within a stated tolerance where the example itself is "up to floating-point error".
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "HostTest.h"
#include "RunHost.h"

namespace {

using qxhosttest::RunHost;
using qxhosttest::TempDir;
using qxhosttest::WriteText;

// One row of the table: a scene, the type to read its output as, the points to evaluate and the
// lines expected back. The test writes the scene to a file, runs the host once for all the points,
// and compares line k of the output with the expected line k. Rows are filled by position, so a
// new field belongs at the end with a default, or the existing rows change meaning.
struct E2eCase {
  // Becomes the last part of the gtest name, so it must be unique in the table and made of
  // letters, digits and underscores.
  const char* name;
  std::string scene;
  // Passed on as --type. The same node can answer differently for each type, so the type is part
  // of the example: Compass heading with its defaults gives 90 as a double, "1 0" as a vec2 and "0
  // 0 0 1" as a quat.
  const char* type;
  // Points as "x,y,z" text, handed over unparsed. That keeps the sign of a zero: Global UVpos as a
  // double gives 1 at "0,-1,0" but 0 at "-0,-1,0", the two sides of its seam.
  std::vector<std::string> at;
  // One output line for each entry of `at`, in the same order. The two lists must have equal
  // length, since the failure messages index `at` with the line's number.
  std::vector<std::string> lines;
  // The allowed difference is absolute and applies to each number of a line, so it has to suit the
  // largest one. Near 6000000 neighbouring doubles are about 9.3e-10 apart, so the 1e-9 of
  // TwisterDefaultAxis lets that component be off by a single step.
  double tolerance = 0;  // 0: the exact text
};

// gtest names a case by its name, not by its bytes.
void PrintTo(const E2eCase& c, std::ostream* os) { *os << c.name; }

// A scene of one node "n" with the given JSON members, a "p" Sample position node to connect
// to, and a planet radius of 1000.
std::string One(const std::string& type, const std::string& members = "") {
  // The first literal stops inside the open quote of the type, which is why the tail begins by
  // closing it. The three braces at the end close the node, "nodes" and the scene. `members` is
  // pasted in as it stands: comma-separated JSON members without outer braces, and with no comma
  // in front, as that is added here when it is not empty. One("Curve3") ends in "n": {"type":
  // "Curve3"}}}. A parameter is connected to the sample position by writing {"node": "p"}.
  return R"js({"format": 1, "planet_radius": 1000, "output": "n", "nodes": {
      "p": {"type": "Sample position"}, "n": {"type": ")js" +
         type + "\"" + (members.empty() ? "" : ", " + members) + "}}}";
}

// A member fragment to append after "params", so the text before it must end in a comma. It must
// stay above kCases, which reads it while being initialised. With these curves a weight equals the
// distance to a corner, and the expected numbers can be worked by hand. At the origin the corners
// (0,0), (1,0) and (0.5,0.866) weigh 0, 1 and 1: the double is 2, the weighted sum is (1.5,0.866),
// and rescaling by 2 gives (0.75,0.433).
const std::string kIdentityLattice =
    R"js("curves": {"W1": [[0, 0], [1, 1]], "W2": [[0, 0], [1, 1]], "W3": [[0, 0], [1, 1]]})js";

// Rows are grouped by node. Leave the tolerance out where the digits are fixed, and also where a
// result is nan, as a nan is within no tolerance. Many expected values can be checked by hand.
// BlendLinear has 0.5 as parameter 0 and the values 1 and 0.875: they lie 0.5 and 0.375 above the
// highest value less 0.5, so the shares are 0.5 / 0.875 = 0.5714 and 0.375 / 0.875 = 0.4286.
// VfsHalf halves the height of 1100 over the radius 1000, giving 1050.
const E2eCase kCases[] = {
    // Cross Product.
    {"CrossDefaults", One("Cross Product"), "vec3", {"0,0,0"}, {"0 0 1"}},
    {"CrossDefaultsInt", One("Cross Product"), "int", {"0,0,0"}, {"0"}},
    {"CrossDefaultsDouble", One("Cross Product"), "double", {"0,0,0"}, {"0"}},
    {"CrossDefaultsColorA", One("Cross Product"), "colora", {"0,0,0"}, {"0 0 1 1"}},
    {"CrossSwapped",
     One("Cross Product", R"js("params": {"0": [0, 1, 0], "1": [1, 0, 0]})js"),
     "vec3",
     {"0,0,0"},
     {"0 0 -1"}},
    {"CrossScaled",
     One("Cross Product", R"js("params": {"0": [2, 0, 0], "1": [0, 3, 0]})js"),
     "vec3",
     {"0,0,0"},
     {"0 0 6"}},
    // Parallel operands: the middle component is 0·(-4) - 2·0 = -0 - 0, a negative zero.
    {"CrossParallel",
     One("Cross Product", R"js("params": {"0": [2, 0, 0], "1": [-4, 0, 0]})js"),
     "vec3",
     {"0,0,0"},
     {"0 -0 0"}},
    {"CrossConnected",
     One("Cross Product", R"js("params": {"CrossProd 1": {"node": "p"}})js"),
     "vec3",
     {"1,0,0", "0,0,1", "0,0,0"},
     {"0 0 1", "-1 0 0", "0 0 0"}},

    // Compass heading.
    {"CompassDefaults", One("Compass heading"), "double", {"0,0,0"}, {"90"}},
    {"CompassDefaultsPair", One("Compass heading"), "vec2", {"0,0,0"}, {"1 0"}},
    {"CompassDefaultsInt", One("Compass heading"), "int", {"0,0,0"}, {"90"}},
    {"CompassDefaultsColor", One("Compass heading"), "color", {"0,0,0"}, {"90 90 90"}},
    {"CompassDefaultsVec3", One("Compass heading"), "vec3", {"0,0,0"}, {"1 0 0"}},
    {"CompassDefaultsColorA", One("Compass heading"), "colora", {"0,0,0"}, {"1 1 1 0"}},
    {"CompassDefaultsQuat", One("Compass heading"), "quat", {"0,0,0"}, {"0 0 0 1"}},
    {"CompassNorth",
     One("Compass heading", R"js("params": {"Direction": [0, 0, 1]})js"),
     "double",
     {"0,0,0"},
     {"0"}},
    {"CompassNorthPair",
     One("Compass heading", R"js("params": {"Direction": [0, 0, 1]})js"),
     "vec2",
     {"0,0,0"},
     {"0 1"}},
    {"CompassSouth",
     One("Compass heading", R"js("params": {"Direction": [0, 0, -1]})js"),
     "double",
     {"0,0,0"},
     {"180"}},
    {"CompassWest",
     One("Compass heading", R"js("params": {"Direction": [0, -1, 0]})js"),
     "double",
     {"0,0,0"},
     {"270"}},
    {"CompassHorizontalPart",
     One("Compass heading", R"js("params": {"Direction": [5, 1, 1]})js"),
     "vec2",
     {"0,0,0"},
     {"0.19245008972987526 0.19245008972987526"},
     1e-15},
    {"CompassHorizontalPartHeading",
     One("Compass heading", R"js("params": {"Direction": [5, 1, 1]})js"),
     "double",
     {"0,0,0"},
     {"45"},
     1e-12},
    {"CompassOnTheAxis",
     One("Compass heading", R"js("params": {"Position": {"node": "p"}})js"),
     "double",
     {"0,0,5", "0,0,0"},
     {"nan", "nan"}},
    // Seen from the sample position on the equator at +y, a direction along +x points west.
    {"CompassConnected",
     One("Compass heading", R"js("params": {"Position": {"node": "p"}, "Direction": [1, 0, 0]})js"),
     "double",
     {"0,1000,0"},
     {"270"}},

    // Global UVpos: the sample position's spherical coordinates.
    {"UvAxes",
     One("Global UVpos"),
     "vec3",
     {"0,1,0", "1,0,0", "-1,0,0", "0,0,1", "0,0,-1", "0,0,0"},
     {"0.5 0.5 1", "0.75 0.5 1", "0.25 0.5 1", "0.5 0 1", "0.5 1 1", "0.5 0.5 0"}},
    {"UvDiagonals",
     One("Global UVpos"),
     "vec3",
     {"1,1,0", "1,1,1.4142135623730951"},
     {"0.625 0.5 1.4142135623730951", "0.625 0.25 2"},
     1e-15},
    {"UvSeam", One("Global UVpos"), "double", {"0,-1,0", "-0,-1,0"}, {"1", "0"}},
    {"UvSeamInt", One("Global UVpos"), "int", {"0,-1,0", "-0,-1,0", "1,0,0"}, {"1", "0", "0"}},
    {"UvPair", One("Global UVpos"), "vec2", {"0,0,-1"}, {"0.5 1"}},

    // Scale vertical feature size, with the scene's planet radius 1000.
    {"VfsHalf",
     One("Scale vertical feature size",
         R"js("params": {"Point": [0, 0, 1100], "VFSscale": 0.5})js"),
     "vec3",
     {"0,0,0"},
     {"0 0 1050"}},
    {"VfsFlat",
     One("Scale vertical feature size", R"js("params": {"Point": [0, 0, 1100], "VFSscale": 0})js"),
     "vec3",
     {"0,0,0"},
     {"0 0 1000"}},
    {"VfsOne",
     One("Scale vertical feature size", R"js("params": {"Point": [0, 0, 1100], "VFSscale": 1})js"),
     "vec3",
     {"0,0,0"},
     {"0 0 1100"}},
    {"VfsDoubleAndMirror",
     R"js({"format": 1, "planet_radius": 1000, "output": "n", "nodes": {"p": {"type": "Sample position"},
        "n": {"type": "Scale vertical feature size", "params": {"Point": {"node": "p"}, "VFSscale": 2}}}})js",
     "vec3",
     {"0,0,1100", "0,0,0.0005"},
     {"0 0 1200", "0 0 0"},
     1e-9},
    {"VfsMirror",
     One("Scale vertical feature size", R"js("params": {"Point": [0, 0, 1100], "VFSscale": -1})js"),
     "vec3",
     {"0,0,0"},
     {"0 0 900"},
     1e-9},
    {"VfsInside",
     One("Scale vertical feature size", R"js("params": {"Point": [2, 2, 2], "VFSscale": 0})js"),
     "vec3",
     {"0,0,0"},
     {"577.3502691896258 577.3502691896258 577.3502691896258"},
     1e-12},
    {"VfsDefaults", One("Scale vertical feature size"), "vec3", {"0,0,0"}, {"0 0 0"}},
    {"VfsNan",
     One("Scale vertical feature size", R"js("params": {"Point": ["nan", 0, 0]})js"),
     "vec3",
     {"0,0,0"},
     {"nan nan nan"}},

    // W Distortion.
    {"WDefaults", One("W Distortion"), "vec4", {"0,0,0"}, {"0 0 0 0"}},
    {"WDefaultsQuat", One("W Distortion"), "quat", {"0,0,0"}, {"0 0 0 0"}},
    {"WVec4",
     One("W Distortion", R"js("params": {"Position": [1, 2, 3], "Distortion": 5})js"),
     "vec4",
     {"0,0,0"},
     {"1 2 3 5"}},
    {"WVec3",
     One("W Distortion", R"js("params": {"Position": [1, 2, 3], "Distortion": 5})js"),
     "vec3",
     {"0,0,0"},
     {"1 2 5"}},
    {"WColor",
     One("W Distortion", R"js("params": {"Position": [1, 2, 3], "Distortion": 5})js"),
     "color",
     {"0,0,0"},
     {"1 2 5"}},
    {"WVec2",
     One("W Distortion", R"js("params": {"Position": [1, 2, 3], "Distortion": 5})js"),
     "vec2",
     {"0,0,0"},
     {"1 5"}},
    {"WColorA",
     One("W Distortion", R"js("params": {"Position": [1, 2, 3], "Distortion": 5})js"),
     "colora",
     {"0,0,0"},
     {"1 2 3 5"}},
    {"WInt", One("W Distortion", R"js("params": {"Distortion": 2.7})js"), "int", {"0,0,0"}, {"2"}},
    {"WIntNegative",
     One("W Distortion", R"js("params": {"Distortion": -2.7})js"),
     "int",
     {"0,0,0"},
     {"-2"}},
    {"WDoubleIgnoresPosition",
     One("W Distortion", R"js("params": {"Position": {"node": "p"}, "Distortion": 0.25})js"),
     "double",
     {"1,2,3", "-7,8,9"},
     {"0.25", "0.25"}},
    {"WConnectedQuat",
     One("W Distortion", R"js("params": {"Position": {"node": "p"}, "Distortion": -1})js"),
     "quat",
     {"1,2,3"},
     {"1 2 3 -1"}},

    // Twister.
    {"TwisterQuarterTurn",
     One("Twister",
         R"js("params": {"Input point": [1, 0, 0], "Axis start": [0, 0, 0], "Axis end": [0, 0, 1], "Axial twist scale": 0, "Radial twist scale": 0})js"),
     "vec3",
     {"0,0,0"},
     {"0 1 0"},
     1e-15},
    {"TwisterDefaultAxis",
     One("Twister",
         R"js("params": {"Input point": [6000000, 1, 0], "Axial twist scale": 0, "Radial twist scale": 0})js"),
     "vec3",
     {"0,0,0"},
     {"6000000 0 -1"},
     1e-9},
    {"TwisterStandsStill",
     One("Twister",
         R"js("params": {"Input point": {"node": "p"}, "Axis start": [0, 0, 0], "Axis end": [0, 0, 1], "Axial twist scale": 0.25, "Radial twist scale": 0}, "curves": {"Axial": [[0, 1]]})js"),
     "vec3",
     {"3,4,0.5", "-2,7,-3"},
     {"3 4 0.5", "-2 7 -3"},
     1e-14},
    {"TwisterOnTheAxis",
     One("Twister",
         R"js("params": {"Input point": [0, 0, 5], "Axis start": [0, 0, 0], "Axis end": [0, 0, 1]})js"),
     "vec3",
     {"0,0,0"},
     {"0 0 5"},
     1e-14},
    {"TwisterAtTheAxisStart",
     One("Twister", R"js("params": {"Input point": [6000000, 0, 0]})js"),
     "vec3",
     {"0,0,0"},
     {"6e+06 0 0"}},  // the shortest text of 6000000
    {"TwisterNoAxis",
     One("Twister", R"js("params": {"Input point": [1, 2, 3], "Axis end": [6000000, 0, 0]})js"),
     "vec3",
     {"0,0,0"},
     {"nan nan nan"}},

    // Hexagonal lattice 3D, plane mode, curves that answer their input.
    {"HexPlaneOrigin",
     One("Hexagonal lattice 3D(1)",
         R"js("params": {"Position": {"node": "p"}, "3": 2}, )js" + kIdentityLattice),
     "double",
     {"0,0,0", "1,0,0"},
     {"2", "2"}},
    {"HexPlaneOriginVector",
     One("Hexagonal lattice 3D(1)",
         R"js("params": {"Position": {"node": "p"}, "3": 2}, )js" + kIdentityLattice),
     "vec2",
     {"0,0,0", "1,0,0"},
     {"0.75 0.4330127018922193", "1.75 0.4330127018922193"},
     1e-15},
    {"HexPlaneNoRescale",
     One("Hexagonal lattice 3D(1)",
         R"js("params": {"Position": {"node": "p"}, "3": 2, "Rescale result?": 0}, )js" +
             kIdentityLattice),
     "vec2",
     {"0,0,0"},
     {"1.5 0.8660254037844386"},
     1e-15},
    {"HexPlaneEdgeMidpoint",
     One("Hexagonal lattice 3D(1)",
         R"js("params": {"Position": {"node": "p"}, "3": 2}, )js" + kIdentityLattice),
     "double",
     {"0.5,0,0"},
     {"1.8660254037844386"},
     1e-15},
    {"HexPlaneCentroid",
     One("Hexagonal lattice 3D(1)",
         R"js("params": {"Position": {"node": "p"}, "3": 2}, )js" + kIdentityLattice),
     "vec3",
     {"0.5,0.28867513459481287,7"},
     {"0.5 0.28867513459481287 0"},
     1e-15},
    {"HexPlaneZeroWeights",
     One("Hexagonal lattice 3D(1)",
         R"js("params": {"Position": [0.3, 0.2, 0], "3": 2}, "curves": {"W1": [[0, 0]], "W2": [[0, 0]], "W3": [[0, 0]]})js"),
     "vec2",
     {"0,0,0"},
     {"0 0"}},
    {"HexSphereDefaults", One("Hexagonal lattice 3D(1)"), "double", {"0,0,0"}, {"0"}},
    {"HexSphereDefaultsVector", One("Hexagonal lattice 3D(1)"), "vec3", {"0,0,0"}, {"0 0 0"}},
    // Face 0's outward normal direction: the face's centre, all three distances 1/sqrt(3).
    {"HexSphereFaceCentre",
     One("Hexagonal lattice 3D(1)",
         R"js("params": {"Position": {"node": "p"}, "Subdivision": 1}, )js" + kIdentityLattice),
     "double",
     {"1.2996787849,0,0.2482165607", "2.5993575698,0,0.4964331214"},
     {"1.7320508075688772", "1.7320508075688772"},
     1e-9},
    {"HexSphereFaceCentreS3",
     One("Hexagonal lattice 3D(1)",
         R"js("params": {"Position": {"node": "p"}, "Subdivision": 3}, )js" + kIdentityLattice),
     "double",
     {"1.2996787849,0,0.2482165607"},
     {"2"},
     1e-8},

    // Leapfrog fractal.
    {"LeapfrogDefaults", One("Leapfrog fractal"), "double", {"0,0,0"}, {"99.99999999999999"}},
    {"LeapfrogDefaultsInt", One("Leapfrog fractal"), "int", {"0,0,0"}, {"99"}},
    {"LeapfrogDefaultsQuat",
     One("Leapfrog fractal"),
     "quat",
     {"0,0,0"},
     {"0 0 0 99.99999999999999"}},
    {"LeapfrogDefaultsColorA",
     One("Leapfrog fractal"),
     "colora",
     {"0,0,0"},
     {"99.99999999999999 99.99999999999999 99.99999999999999 1"}},
    {"LeapfrogDefaultsVec2",
     One("Leapfrog fractal"),
     "vec2",
     {"0,0,0"},
     {"99.99999999999999 99.99999999999999"}},
    {"LeapfrogCancelling",
     One("Leapfrog fractal", R"js("params": {"B": [0, 1, 0], "C": [0, -1, 0]})js"),
     "double",
     {"0,0,0"},
     {"0"}},
    {"LeapfrogRadius",
     One("Leapfrog fractal", R"js("params": {"Radius": 1.5})js"),
     "double",
     {"0,0,0"},
     {"0.8888888888888888"}},
    {"LeapfrogNegativeRadius",
     One("Leapfrog fractal", R"js("params": {"Radius": -1.5})js"),
     "double",
     {"0,0,0"},
     {"0.8888888888888888"}},
    {"LeapfrogRadiusZero",
     One("Leapfrog fractal", R"js("params": {"Radius": 0})js"),
     "double",
     {"0,0,0"},
     {"inf"}},
    {"LeapfrogRadiusNan",
     One("Leapfrog fractal", R"js("params": {"Radius": "nan"})js"),
     "double",
     {"0,0,0"},
     {"nan"}},
    {"LeapfrogOneIteration",
     One("Leapfrog fractal", R"js("params": {"Iterations": 1})js"),
     "double",
     {"0,0,0"},
     {"100"},
     1e-12},

    // Multi Blend.
    {"BlendDefaults", One("Multi Blend"), "color", {"0,0,0"}, {"0 0 0"}},
    {"BlendLinear",
     One("Multi Blend",
         R"js("params": {"0": 0.5, "2": 1, "3": [1, 0, 0], "4": 0.875, "5": [0, 0, 1]})js"),
     "color",
     {"0,0,0"},
     {"0.5714285714285714 0 0.42857142857142855"},
     1e-15},
    {"BlendSmoothstep",
     One("Multi Blend",
         R"js("params": {"0": 0.5, "Linear": 0, "2": 1, "3": [1, 0, 0], "4": 0.875, "5": [0, 0, 1]})js"),
     "color",
     {"0,0,0"},
     {"0.5423728813559322 0 0.4576271186440678"},
     1e-15},
    {"BlendLeftOut",
     One("Multi Blend",
         R"js("params": {"0": 0.125, "2": 1, "3": [1, 0, 0], "4": 0.875, "5": [0, 0, 1]})js"),
     "color",
     {"0,0,0"},
     {"1 0 0"}},
    {"BlendTieHard",
     One("Multi Blend",
         R"js("params": {"0": 0, "4": 3, "5": [0, 1, 0], "6": 3, "7": [0, 0, 1]})js"),
     "color",
     {"0,0,0"},
     {"0 1 0"}},
    {"BlendAllVeryLow",
     One("Multi Blend",
         R"js("params": {"2": -1e60, "3": [0.25, 0.5, 1], "4": -1e60, "5": [1, 1, 1], "6": -1e60, "8": -1e60, "10": -1e60, "12": -1e60, "14": -1e60, "16": -1e60})js"),
     "color",
     {"0,0,0"},
     {"0.25 0.5 1"}},
    {"BlendDoubleOfConnectedValues",
     One("Multi Blend", R"js("params": {"0": 0, "2": 1, "3": {"node": "p"}})js"),
     "double",
     {"2.7,0,0"},
     {"2.7"}},
    {"BlendIntTruncates",
     One("Multi Blend", R"js("params": {"0": 0, "2": 1, "3": {"node": "p"}})js"),
     "int",
     {"2.7,0,0", "-2.7,0,0"},
     {"2", "-2"}},
    {"BlendStringIsTheDoubleBlend",
     One("Multi Blend", R"js("params": {"0": 0, "2": 1, "3": {"node": "p"}})js"),
     "string",
     {"0.5,9,9"},
     {"0.5"}},
    {"BlendOldLayout",
     One("Multi Blend",
         R"js("version": 1, "stored": [0.5, 1, [1, 0, 0], 0.875, [0, 0, 1], -10000, [0, 0, 0], -10000, [0, 0, 0], -10000, [0, 0, 0], -10000, [0, 0, 0], -10000, [0, 0, 0], -10000, [0, 0, 0]])js"),
     "color",
     {"0,0,0"},
     {"0.5714285714285714 0 0.42857142857142855"},
     1e-15},

    // Vector to color, through the default black-to-white gradients unless given.
    {"V2cMean",
     One("Vector to color", R"js("params": {"In": [0.5, 0.25, 0, 1]})js"),
     "color",
     {"0,0,0"},
     {"0.4375 0.4375 0.4375"}},
    {"V2cOnlyX",
     One("Vector to color", R"js("params": {"In": [0.5, 0.25, 0, 1], "Weights": [2, 0, 0, 0]})js"),
     "color",
     {"0,0,0"},
     {"0.5 0.5 0.5"}},
    {"V2cNegativeWeight",
     One("Vector to color",
         R"js("params": {"Weights": [3, -1, 0, 0]}, "gradients": {"X color": [[0, 1, 0, 0]], "Y color": [[0, 0, 0, 1]]})js"),
     "color",
     {"0,0,0"},
     {"1.5 0 -0.5"}},
    {"V2cNegativeWeightInt",
     One("Vector to color",
         R"js("params": {"Weights": [3, -1, 0, 0]}, "gradients": {"X color": [[0, 1, 0, 0]], "Y color": [[0, 0, 0, 1]]})js"),
     "int",
     {"0,0,0"},
     {"84"}},
    {"V2cZeroWeights",
     One("Vector to color", R"js("params": {"Weights": [1, -1, 0, 0]})js"),
     "color",
     {"0,0,0"},
     {"nan nan nan"}},
    {"V2cWhiteToInt",
     One("Vector to color", R"js("params": {"In": [1, 1, 1, 1]})js"),
     "int",
     {"0,0,0"},
     {"254"}},
    {"V2cWhiteToDouble",
     One("Vector to color", R"js("params": {"In": [1, 1, 1, 1]})js"),
     "double",
     {"0,0,0"},
     {"0.9999999999999001"}},  // 3 · 0.3333333333333, rounded

    // Curve3.
    {"Curve3Default", One("Curve3"), "color", {"0,0,0"}, {"0.5 0.5 0.5"}},
    {"Curve3Channels",
     One("Curve3",
         R"js("params": {"In": [0.25, 0.75, 0.9]}, "curves": {"Curve": {"red": [[0, 1], [1, 0]], "blue": [[0, 0.2]]}})js"),
     "color",
     {"0,0,0"},
     {"0.75 0.75 0.2"}},
    {"Curve3Unclamped",
     One("Curve3", R"js("params": {"In": [2, -1, 0.5]})js"),
     "color",
     {"0,0,0"},
     {"2 -1 0.5"}},
    {"Curve3Vec4",
     One("Curve3", R"js("params": {"In": [0.2, 0.4, 0.6]})js"),
     "vec4",
     {"0,0,0"},
     {"0.2 0.4 0.6 0"}},
    {"Curve3BlackToInt",
     One("Curve3", R"js("params": {"In": [0, 0, 0]})js"),
     "int",
     {"0,0,0"},
     {"0"}},
};

// Turns one output line into its numbers for the comparison with a tolerance. The expected line
// goes through here too, so both sides are read by the same rules and "6e+06" equals "6000000". A
// blank line gives an empty vector.
std::vector<double> Numbers(const std::string& line) {
  std::vector<double> v;
  std::istringstream in(line);
  std::string word;
  while (in >> word) {
    // Set before the call because from_chars leaves its target unchanged when it reads no number.
    double d = 0;
    // from_chars does not depend on the locale and reads "nan" and "inf" as well, which extracting
    // a double from the stream would not do portably. It takes a pointer range, hence data() and
    // size().
    std::from_chars(word.data(), word.data() + word.size(), d);
    v.push_back(d);
  }
  return v;
}

// Holds no state of its own; it ties the test body to E2eCase so that each row of the table runs
// as a separate test.
class NodesE2e : public ::testing::TestWithParam<E2eCase> {};

// The run has two stages. Status and line count are asserted first, since the comparisons mean
// nothing without them. The points are then compared with EXPECT, so one wrong point does not hide
// the others of the same case.
TEST_P(NodesE2e, EvalReproducesTheExample) {
  const E2eCase& c = GetParam();
  const std::string scene = (TempDir() / "scene.json").string();
  // The host takes its scene as a file path, so the file has to be written before the run.
  WriteText(scene, c.scene);
  // For UvSeam the arguments become: eval, the scene's path, --type, double, --at, 0,-1,0, --at,
  // -0,-1,0.
  std::vector<std::string> args = {"eval", scene, "--type", c.type};
  // The points keep the table's order, because the output lines are matched to them by position
  // alone.
  for (const std::string& p : c.at) {
    args.push_back("--at");
    // The point is an argument of its own after --at, even where it starts with a minus sign as
    // "-0,-1,0" does.
    args.push_back(p);
  }
  const qxhosttest::RunResult r = RunHost(args);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream out(r.out);
  // getline drops the line ends, and a final newline adds no empty line: "2\n-2\n" gives two
  // entries. A blank line inside the output does count and would upset the count below.
  for (std::string l; std::getline(out, l);) lines.push_back(l);
  // Must stop the test: the loop indexes c.lines by the number of lines the host printed.
  ASSERT_EQ(lines.size(), c.lines.size()) << r.out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // Comparing with 0 exactly is sound here, as the field is either left at its default or set
    // from a literal. Text tells apart what numbers do not: CrossParallel expects "0 -0 0", and -0
    // equals 0 as a double. It also lets "nan" match "nan", which no numeric comparison does.
    if (c.tolerance == 0) {
      EXPECT_EQ(lines[k], c.lines[k]) << "point " << c.at[k];
      continue;
    }
    const std::vector<double> got = Numbers(lines[k]), want = Numbers(c.lines[k]);
    // A type with the wrong number of components stops here, before the loop could read past the
    // end of `want`.
    ASSERT_EQ(got.size(), want.size()) << lines[k];
    // Each component is held to the tolerance separately. CompassHorizontalPart, for example, has
    // direction (5, 1, 1) of length sqrt(27), so both of its numbers must be within 1e-15 of 1 /
    // sqrt(27) = 0.19245008972987526.
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], want[i], c.tolerance) << "point " << c.at[k] << ": " << lines[k];
  }
}

// The last argument names each test after its row, as in
// Eval/NodesE2e.EvalReproducesTheExample/CrossDefaults, which a gtest filter can pick out. Without
// it the tests would be numbered, and inserting a row would shift the names of those after it.
INSTANTIATE_TEST_SUITE_P(Eval, NodesE2e, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
