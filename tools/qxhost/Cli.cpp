// The commands of qxhost and their options.
#include "Cli.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Catalog.h"
#include "Evaluate.h"
#include "ImageIO.h"
#include "PluginModule.h"
#include "Points.h"
#include "ProgressBar.h"
#include "Render.h"
#include "Scene.h"
#include "vorn/Converter.h"
#include "vorn/CurveHolder.h"
#include "vorn/Extremes.h"
#include "vorn/Gradient.h"
#include "vorn/Param.h"
#include "vorn/Plugin.h"

#ifndef QXHOST_EXAMPLES_DIR
// Stands in when the build does not define the folder. Being relative, it names the same examples/
// that ExamplesDir has just looked for in the current folder, so with this value Gallery goes on
// to report that the folder cannot be read.
#define QXHOST_EXAMPLES_DIR "examples"
#endif

namespace qxhost {

namespace {

// Must stay larger than kFailed: Gallery merges the results of its scenes with std::max, so bad
// input in one scene outranks a failed write in another.
constexpr int kBadInput = 2;  // usage, scene, points, module: the user's input is wrong
constexpr int kFailed = 1;    // the work could not be done (a file cannot be written)

// The help texts are plain strings that nothing checks against the code. A new option has to be
// added both here and to the list of names RunCli passes to Options, and a new exit status has to
// match kBadInput and kFailed.
constexpr const char* kUsage =
    "usage: qxhost [--plugin PATH] COMMAND [ARGS]\n"
    "\n"
    "The reference host of the qxfunctions node library: loads the plug-in module, builds\n"
    "graphs of nodes from scene files and evaluates or renders them.\n"
    "\n"
    "Commands:\n"
    "  list                       the module's version, about text and node types\n"
    "  info NODE                  one node type's parameters, curves and gradients\n"
    "  eval SCENE --type T ...    the scene's output at given points, one line each\n"
    "  render SCENE -o FILE ...   an image of the scene's output (PNG or OpenEXR)\n"
    "  gallery [-o DIR]           renders every example scene\n"
    "  help [COMMAND]             this text, or a command's\n"
    "\n"
    "Options:\n"
    "  --plugin PATH     the plug-in module to load (default: $QX_PLUGIN, else\n"
    "                    3_0_qxfunctions.so next to qxhost or in ../lib)\n"
    "  -h, --help        this text; after a command, that command's help\n"
    "\n"
    "Exit status: 0 on success, 2 on bad input (usage, scene, points, a module that\n"
    "cannot be loaded), 1 when the work cannot be done (an output file cannot be written).\n"
    "Scenes are described in docs/qxhost.md.\n";

constexpr const char* kListHelp =
    "usage: qxhost list\n"
    "\n"
    "Prints the module's file, version and about text, then one line per node type: its\n"
    "registry index, factory name, type identifier, category and natural output type. The\n"
    "host's own node \"Sample position\" closes the list.\n";

constexpr const char* kInfoHelp =
    "usage: qxhost info NODE\n"
    "\n"
    "Describes one node type: its names, identifier, category, natural output type and\n"
    "parameter-layout version; each parameter (index, name, type, default, range,\n"
    "pluggable), each curve (index, caption, channels, input range) and each gradient\n"
    "(index, caption, stops). NODE is a factory name, a node name, a type identifier such as\n"
    "0x92512342, or a registry index.\n"
    "\n"
    "  qxhost info \"Multi Blend\"\n"
    "  qxhost info 0x92512342\n";

// The type names listed here are written out by hand, while Eval's error messages take theirs from
// kOutputTypeNames; a new output type needs both.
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
    "\n"
    "Output: components separated by one blank (vec2 x y, vec3 x y z, vec4 x y z w, quat its\n"
    "four components in storage order, color r g b, colora r g b a), each double as the\n"
    "shortest text that reads back to the same value, not-a-number as nan, infinities as\n"
    "inf and -inf; an int as an integer; a string as it is.\n"
    "\n"
    "  qxhost eval examples/hex_planet.json --type color --at 0,0,1000 --at 1000,0,0\n";

// The default sizes quoted here come from RenderSpec and from Spec, which makes a plane as high as
// it is wide.
constexpr const char* kRenderHelp =
    "usage: qxhost render SCENE -o FILE [--size WxH] [--projection sphere|plane]\n"
    "                     [--extent X0,Y0,X1,Y1] [--type color|double] [--range LO,HI]\n"
    "                     [--threads N]\n"
    "\n"
    "Renders the scene's output node, one evaluation per pixel centre.\n"
    "\n"
    "  -o FILE           the image: FILE.png (8-bit RGB for color, 16-bit grey for double)\n"
    "                    or FILE.exr (32-bit float: R, G, B for color, Y for double)\n"
    "  --size WxH        pixels (default 512x256 for sphere, 512x512 for plane)\n"
    "  --projection P    sphere: an equirectangular map of the whole planet, each pixel's\n"
    "                    longitude and latitude a point on the sphere of the planet radius;\n"
    "                    plane: the extent at z = 0 (default sphere)\n"
    "  --extent ...      the plane's x0,y0 (lower left) and x1,y1 (upper right)\n"
    "                    (default -10,-10,10,10)\n"
    "  --type T          color (default) or double\n"
    "  --range LO,HI     double to PNG: the values shown black and white (default: the\n"
    "                    rendered minimum and maximum); EXR files hold the values as they are\n"
    "  --threads N       render threads (default: every core); the image is the same for\n"
    "                    every N\n"
    "\n"
    "A scene's \"render\" object may give its own size, projection, extent, type and range;\n"
    "the options above take precedence. A progress bar is drawn on standard error while it\n"
    "is a terminal.\n"
    "\n"
    "  qxhost render examples/hex_planet.json -o planet.png --size 1024x512\n"
    "  qxhost render heights.json -o heights.exr --type double\n";

constexpr const char* kGalleryHelp =
    "usage: qxhost gallery [-o DIR] [--examples DIR] [--size WxH] [--threads N]\n"
    "\n"
    "Renders every scene of the examples folder (each NAME.json to DIR/NAME.png, with the\n"
    "scene's own \"render\" settings) and prints one line per image.\n"
    "\n"
    "  -o DIR            where the images go (default gallery/)\n"
    "  --examples DIR    the scenes (default: examples/ in the current folder if there is\n"
    "                    one, else the source tree's examples/)\n"
    "  --size WxH        every image at this size instead of the scene's own\n"
    "  --threads N       render threads (default: every core)\n";

// A mistake in the command line itself. The commands throw it from any depth and RunCli turns it
// into one line on standard error and status 2; Gallery's loop does not catch it, so there it ends
// the whole run.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Command-line options of one command: positional arguments and "--name VALUE" or
// "--name=VALUE" options, repeatable where the command allows.
class Options {
 public:
  // Sorts the arguments into positional ones and options, keyed by name with the dashes kept.
  // Every option in withValue takes a value; there are no bare flags. -h, --help and --plugin do
  // not arrive here, since RunCli has already taken them out.
  Options(const std::vector<std::string>& args, const std::string& command,
          std::initializer_list<const char*> withValue)
      : command(command) {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      // A lone "-" is a positional argument, because it names standard input as the scene.
      // Anything else that starts with a dash is read as an option, a negative number included.
      if (a.size() > 1 && a[0] == '-' && a != "-") {
        std::string name = a, value;
        const auto eq = a.find('=');
        // Only the double-dash form is split, and at the first "=": "--points=a=b" gives the name
        // "--points" and the value "a=b". "-o=x.png" stays whole and is then refused as an unknown
        // option.
        if (eq != std::string::npos && a.rfind("--", 0) == 0) {
          name = a.substr(0, eq);
          value = a.substr(eq + 1);
        }
        bool known = false;
        for (const char* w : withValue) known = known || name == w;
        if (!known) throw UsageError("unknown option " + name + " for " + command);
        // Without a "=" part the next argument is the value, whatever it starts with, so "--at
        // -1,0,5" reads a negative coordinate and "--points -" reads standard input.
        if (eq == std::string::npos || a.rfind("--", 0) != 0) {
          if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
          value = args[++i];
        }
        values[name].push_back(value);
      } else {
        positional.push_back(a);
      }
    }
  }

  const std::vector<std::string>& Positional() const { return positional; }
  // Every value of a repeatable option, in the order given; empty when the option is absent.
  std::vector<std::string> All(const std::string& name) const {
    const auto it = values.find(name);
    return it == values.end() ? std::vector<std::string>{} : it->second;
  }
  // For options that may be given once. An entry in the map is created together with its first
  // value, so front() always has something to return. Asking for a name the command does not
  // accept gives nullopt, which lets Spec serve both render and gallery.
  std::optional<std::string> One(const std::string& name) const {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    if (it->second.size() > 1) throw UsageError(name + " given more than once");
    return it->second.front();
  }

 private:
  std::string command;
  std::vector<std::string> positional;
  std::map<std::string, std::vector<std::string>> values;
};

// The whole text must be the number: "12a" stops before the "a" and is refused, as are an empty
// text, a leading "+" or blank, and a value too large for long long.
bool ParseInt(std::string_view s, long long& v) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Numbers separated by commas, exactly n of them.
bool ParseNumbers(std::string_view s, std::size_t n, double* out) {
  // i is the position of the next unread character. For "0,10" with n = 2 the first number ends at
  // 1, the comma is stepped over to 2 and the second number ends at 4, the length of the text. A
  // blank after the comma is refused, since from_chars skips none.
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
  // Text left over, such as a third number where two are wanted, is refused. On any refusal out
  // may already hold the first numbers, so callers must not use it then.
  return i == s.size();
}

// Returns 0 when the option is absent, which the accepted range of 1 to 4096 leaves free to mean
// "not given".
int Threads(const Options& o) {
  const auto t = o.One("--threads");
  if (!t) return 0;
  long long n = 0;
  if (!ParseInt(*t, n) || n < 1 || n > 4096)
    throw UsageError("--threads needs a whole number from 1 to 4096, not \"" + *t + "\"");
  return static_cast<int>(n);
}

// The parameter's present value as text. Info calls it on a node it has just created and not
// changed, which is why it can print the result as the default.
std::string ValueText(const vorn::Param& p) {
  std::string s;
  // Appends to the s declared above by reference, giving for instance "(0, 0, 1)".
  auto tuple = [&s](std::initializer_list<double> v) {
    s += '(';
    bool first = true;
    for (const double d : v) {
      if (!first) s += ", ";
      first = false;
      AppendDouble(d, s);
    }
    s += ')';
  };
  // Type() decides which SParam the parameter is cast to. The casts are unchecked, so each case
  // must name the value type that belongs to its tag.
  switch (p.Type()) {
    case vorn::ParamType::Int:
      s = std::to_string(static_cast<const vorn::SParam<int>&>(p).Value());
      break;
    case vorn::ParamType::Double:
      AppendDouble(static_cast<const vorn::SParam<double>&>(p).Value(), s);
      break;
    case vorn::ParamType::Vec3d: {
      const auto& v = static_cast<const vorn::SParam<vorn::Vec3d>&>(p).Value();
      tuple({v.x, v.y, v.z});
      break;
    }
    case vorn::ParamType::Vec4d: {
      const auto& v = static_cast<const vorn::SParam<vorn::Vec4d>&>(p).Value();
      tuple({v.x, v.y, v.z, v.w});
      break;
    }
    case vorn::ParamType::Color: {
      const auto& v = static_cast<const vorn::SParam<vorn::Color>&>(p).Value();
      tuple({v.red, v.green, v.blue});
      break;
    }
  }
  return s;
}

// "full" for the type's widest range, else "low to high".
template <class T>
std::string RangeOf(const vorn::Param& p, std::string (*text)(const T&)) {
  T lo, hi, wlo, whi;
  static_cast<const vorn::SParam<T>&>(p).GetRange(lo, hi);
  vorn::ExtremeHelper::GetExtremes(wlo, whi);
  // The range is "full" only when both ends are the type's extremes; with one end limited, both
  // are printed.
  if (lo == wlo && hi == whi) return "full";
  return text(lo) + " to " + text(hi);
}

// Picks the value type from the parameter's tag and hands RangeOf a function that writes one end
// of the range. The lambdas capture nothing, so the unary plus can turn them into the plain
// function pointers RangeOf takes.
std::string RangeText(const vorn::Param& p) {
  switch (p.Type()) {
    case vorn::ParamType::Int:
      return RangeOf<int>(
          p, +[](const int& v) { return std::to_string(v); });
    case vorn::ParamType::Double:
      return RangeOf<double>(
          p, +[](const double& v) {
            std::string s;
            AppendDouble(v, s);
            return s;
          });
    case vorn::ParamType::Vec3d:
      return RangeOf<vorn::Vec3d>(
          p, +[](const vorn::Vec3d& v) {
            std::string s;
            vorn::Converter::convert(v, s);
            return s;
          });
    case vorn::ParamType::Vec4d:
      return RangeOf<vorn::Vec4d>(
          p, +[](const vorn::Vec4d& v) {
            std::string s = "(";
            for (const double d : {v.x, v.y, v.z, v.w}) {
              // The opening bracket is already one character, so a longer text means that a
              // component has been written and a comma is due.
              if (s.size() > 1) s += ", ";
              AppendDouble(d, s);
            }
            return s + ")";
          });
    case vorn::ParamType::Color:
      return RangeOf<vorn::Color>(
          p, +[](const vorn::Color& v) {
            std::string s;
            vorn::Converter::convert(v, s);
            return s;
          });
  }
  return "?";
}

// Prints rows as columns two blanks apart, the last column unpadded.
void PrintTable(const std::vector<std::vector<std::string>>& rows) {
  // The first pass finds the widest cell of each column, adding columns as longer rows turn up, so
  // rows need not have the same length. Widths count bytes, not characters.
  std::vector<std::size_t> width;
  for (const auto& r : rows)
    for (std::size_t c = 0; c < r.size(); ++c) {
      if (width.size() <= c) width.push_back(0);
      width[c] = std::max(width[c], r[c].size());
    }
  for (const auto& r : rows) {
    std::string line = "  ";
    for (std::size_t c = 0; c < r.size(); ++c) {
      line += r[c];
      // Pads to the column's width plus two: under a header "index" of 5 characters, the cell "0"
      // is followed by 5 - 1 + 2 = 6 blanks. Leaving out the last cell avoids blanks at the end of
      // the line.
      if (c + 1 < r.size()) line += std::string(width[c] - r[c].size() + 2, ' ');
    }
    std::printf("%s\n", line.c_str());
  }
}

// Prints the module's heading and then one row per type of the catalog. It lays the table out
// itself because PrintTable indents each line by two blanks.
int List(const PluginModule& mod, const Catalog& catalog) {
  std::printf("module:  %s\nversion: %.1f\n%s\n\n", mod.Path().c_str(), mod.Version(),
              mod.About().c_str());
  std::vector<std::vector<std::string>> rows = {
      {"index", "name", "type id", "category", "natural output"}};
  for (const NodeType& t : catalog.Types()) {
    // The category is asked of a node, not of the NodeType, so one node of each type is made for
    // its row and destroyed again.
    const std::unique_ptr<vorn::Function> node = catalog.Create(t);
    // A negative index marks a type outside the module's registry, shown as "-". Each row must
    // have as many cells as the header, because the widths below are sized from the header alone.
    rows.push_back({t.index < 0 ? "-" : std::to_string(t.index), t.factoryName, FormatTypeId(t.id),
                    node->Category(), t.naturalOutput});
  }
  // The first column starts at the line's beginning, as scripts expect.
  std::vector<std::size_t> width(rows[0].size(), 0);
  for (const auto& r : rows)
    for (std::size_t c = 0; c < r.size(); ++c) width[c] = std::max(width[c], r[c].size());
  for (const auto& r : rows) {
    std::string line;
    for (std::size_t c = 0; c < r.size(); ++c) {
      line += r[c];
      if (c + 1 < r.size()) line += std::string(width[c] - r[c].size() + 2, ' ');
    }
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

// Finds the type for a registry index, a name or a type identifier. The reference points into the
// catalog's list, so it is good for as long as the catalog.
const NodeType& FindType(const Catalog& catalog, const std::string& key) {
  long long index = 0;
  // A key made up of a whole decimal number is an index and is not tried as a name. "0x92512342"
  // is no such number, as parsing stops at the "x", so it goes on to Find. Types with a negative
  // index cannot be reached by number.
  if (ParseInt(key, index)) {
    for (const NodeType& t : catalog.Types())
      if (t.index >= 0 && t.index == index) return t;
    throw UsageError("no node type has the index " + key + " (qxhost list shows the types)");
  }
  const NodeType* t = catalog.Find(key);
  if (!t) throw UsageError("unknown node type \"" + key + "\" (qxhost list shows the types)");
  return *t;
}

// Creates one node of the type and reads everything but the names, identifier, index and natural
// output from it, so what is printed is the state of a new node.
int Info(const Catalog& catalog, const Options& o) {
  if (o.Positional().size() != 1)
    throw UsageError("info needs one node type (see qxhost info --help)");
  const NodeType& t = FindType(catalog, o.Positional()[0]);
  const std::unique_ptr<vorn::Function> node = catalog.Create(t);
  std::printf("%s\n", t.nodeName.c_str());
  if (t.factoryName != t.nodeName) std::printf("  factory name:   %s\n", t.factoryName.c_str());
  std::printf("  type id:        %s\n", FormatTypeId(t.id).c_str());
  if (t.index >= 0)
    std::printf("  registry index: %d\n", t.index);
  else
    std::printf("  registry index: - (the host's own node)\n");
  std::printf("  category:       %s\n", node->Category().c_str());
  std::printf("  natural output: %s\n", t.naturalOutput.c_str());
  std::string older;
  // Lists the earlier parameter layouts, leaving out versions for which the node gives a negative
  // count. At version 3, with 5 and 7 parameters before, the text is " (older: 1 with 5
  // parameters, 2 with 7 parameters)".
  for (int v = 1; v < node->ParamVersion(); ++v) {
    const int n = node->OldVersionNumParams(v);
    if (n >= 0)
      older += (older.empty() ? " (older: " : ", ") + std::to_string(v) + " with " +
               std::to_string(n) + " parameters";
  }
  // The bracket was opened by the first version listed, so it is closed only if there was one.
  if (!older.empty()) older += ")";
  std::printf("  layout version: %d%s\n", node->ParamVersion(), older.c_str());

  std::printf("\nparameters:%s\n", node->NumParams() == 0 ? " none" : "");
  if (node->NumParams() > 0) {
    std::vector<std::vector<std::string>> rows = {
        {"index", "name", "type", "default", "range", "pluggable"}};
    for (int i = 0; i < node->NumParams(); ++i) {
      const vorn::Param& p = *node->GetParam(i);
      rows.push_back({std::to_string(i), "\"" + p.Name() + "\"", ParamTypeText(p.Type()),
                      ValueText(p), RangeText(p), std::to_string(p.pluggable)});
    }
    PrintTable(rows);
  }
  std::printf("\ncurves:%s\n", node->NumCurves() == 0 ? " none" : "");
  if (node->NumCurves() > 0) {
    std::vector<std::vector<std::string>> rows = {{"index", "caption", "channels", "input range"}};
    for (int i = 0; i < node->NumCurves(); ++i) {
      // The input range belongs to the curve as a whole, so a curve with several channels still
      // takes one row.
      const vorn::CurveHolder& c = *node->GetCurve(i);
      std::string range;
      AppendDouble(c.InputLow(), range);
      range += " to ";
      AppendDouble(c.InputHigh(), range);
      rows.push_back(
          {std::to_string(i), "\"" + c.Caption() + "\"", std::to_string(c.Channels()), range});
    }
    PrintTable(rows);
  }
  std::printf("\ngradients:%s\n", node->NumGradients() == 0 ? " none" : "");
  if (node->NumGradients() > 0) {
    std::vector<std::vector<std::string>> rows = {{"index", "caption", "stops [t, r, g, b]"}};
    for (int i = 0; i < node->NumGradients(); ++i) {
      const vorn::Gradient& g = *node->GetGradient(i);
      std::string stops;
      for (const vorn::GradientStop& s : g.Stops()) {
        // Builds one cell such as "[0, 1, 0, 0] [1, 0, 0, 1]". Stops are set apart by a blank, and
        // within a stop a comma is written unless the bracket has just been opened.
        stops += stops.empty() ? "[" : " [";
        for (const double d : {s.t, s.red, s.green, s.blue}) {
          if (stops.back() != '[') stops += ", ";
          AppendDouble(d, stops);
        }
        stops += "]";
      }
      rows.push_back({std::to_string(i), "\"" + g.Caption() + "\"", stops});
    }
    PrintTable(rows);
  }
  return 0;
}

// Buffered standard output: one write per 64 KiB, not per line.
class Out {
 public:
  // Writes what is left when the command ends. It also runs when an exception leaves Eval, so
  // lines finished before the error reach standard output before RunCli prints the message.
  ~Out() { Flush(); }
  std::string& Buf() { return buf; }
  // Ends a line and writes the buffer once it holds 65536 bytes or more. The test comes after the
  // newline, so such a write ends with a complete line.
  void Line() {
    buf += '\n';
    if (buf.size() >= (1 << 16)) Flush();
  }
  void Flush() {
    if (!buf.empty()) std::fwrite(buf.data(), 1, buf.size(), stdout);
    buf.clear();
  }

 private:
  std::string buf;
};

// Checks the options and the --at points first, then loads the scene, reads the points file,
// prepares the scene and evaluates. A mistake in the command line is thus reported before any
// scene or points file is opened.
int Eval(const Catalog& catalog, const Options& o) {
  if (o.Positional().size() != 1)
    throw UsageError("eval needs one scene file (see qxhost eval --help)");
  const auto typeName = o.One("--type");
  if (!typeName) throw UsageError(std::string("eval needs --type T, one of ") + kOutputTypeNames);
  OutputType type;
  if (!ParseOutputType(*typeName, type))
    throw UsageError("unknown output type \"" + *typeName + "\" (one of " + kOutputTypeNames + ")");
  const std::vector<std::string> at = o.All("--at");
  const auto pointsFile = o.One("--points");
  if (at.empty() && !pointsFile) throw UsageError("eval needs --at X,Y,Z or --points FILE");
  if (!at.empty() && pointsFile) throw UsageError("give either --at or --points, not both");
  const std::string& scenePath = o.Positional()[0];
  // Standard input can be read through just once, so it can supply the scene or the points but not
  // both.
  if (pointsFile && *pointsFile == "-" && scenePath == "-")
    throw UsageError("the scene and the points cannot both come from standard input");

  std::vector<vorn::Vec3d> points;
  for (const std::string& a : at) {
    vorn::Vec3d p;
    if (!ParsePoint(a, p)) throw UsageError("--at needs three numbers X,Y,Z, not \"" + a + "\"");
    points.push_back(p);
  }
  const Scene scene = LoadSceneFile(scenePath, catalog);
  if (pointsFile) {
    if (*pointsFile == "-") {
      points = ReadPoints(std::cin, "<stdin>");
    } else {
      std::ifstream in(*pointsFile);
      std::error_code ec;
      // On Linux a directory can be opened as a stream and fails only when read, so it is tested
      // for by itself. The form with an error code returns false for a path that cannot be
      // examined, where the other would throw.
      if (!in || std::filesystem::is_directory(*pointsFile, ec))
        throw PointError(*pointsFile + ": cannot open the points file");
      points = ReadPoints(in, *pointsFile);
    }
  }
  // Has to come before the first evaluation, and once is enough for all the points.
  scene.Prepare();
  const vorn::Function& node = scene.Output();
  Out out;
  // One context serves every point: the three coordinates are overwritten each time and its other
  // members keep their initial values.
  vorn::FunContext ctx;
  for (const vorn::Vec3d& p : points) {
    ctx.x = p.x;
    ctx.y = p.y;
    ctx.z = p.z;
    AppendResult(node, type, ctx, out.Buf());
    out.Line();
  }
  return 0;
}

// --size WIDTHxHEIGHT, checked.
std::optional<std::pair<int, int>> SizeOption(const Options& o) {
  const auto z = o.One("--size");
  if (!z) return std::nullopt;
  // Splits at the first "x": "512x256" gives "512" and "256". "512x" leaves an empty height and
  // "1x2x3" the height "2x3", and ParseInt refuses both.
  const auto x = z->find('x');
  long long w = 0, h = 0;
  if (x == std::string::npos || !ParseInt(z->substr(0, x), w) || !ParseInt(z->substr(x + 1), h))
    throw UsageError("--size is WIDTHxHEIGHT, such as 512x256, not \"" + *z + "\"");
  // CheckSize sees the values as long long, so a size beyond int is judged before the casts below
  // could cut it down.
  if (const std::string e = CheckSize(w, h); !e.empty()) throw UsageError("--size: " + e);
  return std::pair<int, int>(static_cast<int>(w), static_cast<int>(h));
}

// The render settings: the options, else the scene's own, else the defaults.
RenderSpec Spec(const Scene& scene, const Options& o) {
  // The order of the steps matters: the projection comes first because the default height and the
  // --extent check depend on it, and the pixel kind comes before the range for the same reason.
  const RenderDefaults& d = scene.Render();
  RenderSpec s;
  if (const auto p = o.One("--projection")) {
    if (!ParseProjection(*p, s.projection))
      throw UsageError("--projection is sphere or plane, not \"" + *p + "\"");
  } else if (d.projection) {
    s.projection = *d.projection;
  }
  // Done before the size is looked up, so that a size from the options or the scene replaces it.
  if (s.projection == Projection::Plane) s.height = s.width;  // square by default
  if (const auto size = SizeOption(o)) {
    s.width = size->first;
    s.height = size->second;
  } else if (d.width) {
    s.width = *d.width;
    // Only the width is tested, so a scene's render settings must hold width and height together
    // or neither.
    s.height = *d.height;
  }
  if (const auto e = o.One("--extent")) {
    // An extent given as an option for a sphere is a mistake and refused, but the scene's own
    // extent is copied whatever the projection. That way "--projection sphere" works on a scene
    // written for a plane.
    if (s.projection != Projection::Plane)
      throw UsageError("--extent applies to --projection plane");
    if (!ParseNumbers(*e, 4, s.extent.data()))
      throw UsageError("--extent is X0,Y0,X1,Y1, four numbers, not \"" + *e + "\"");
    if (const std::string m = CheckExtent(s.extent); !m.empty()) throw UsageError("--extent: " + m);
  } else if (d.extent) {
    s.extent = *d.extent;
  }
  if (const auto t = o.One("--type")) {
    if (!ParsePixelKind(*t, s.kind))
      throw UsageError("--type is color or double, not \"" + *t + "\"");
  } else if (d.kind) {
    s.kind = *d.kind;
  }
  if (const auto r = o.One("--range")) {
    if (s.kind != PixelKind::Double) throw UsageError("--range applies to --type double");
    std::array<double, 2> range;
    if (!ParseNumbers(*r, 2, range.data()))
      throw UsageError("--range is LO,HI, two numbers, not \"" + *r + "\"");
    if (const std::string m = CheckRange(range); !m.empty()) throw UsageError("--range: " + m);
    s.range = range;
  } else if (d.range && s.kind == PixelKind::Double) {
    // A range in the scene is passed over when the image is in color, so "--type color" can
    // override a scene set up for double; the same range given as an option would be an error.
    s.range = d.range;
  }
  s.threads = Threads(o);
  return s;
}

// Renders and writes one image; returns the summary line.
std::string RenderTo(const Scene& scene, const RenderSpec& spec, const std::string& file,
                     const std::string& label) {
  // Checked again here, although render has done so already, because the format also decides how
  // the image is written below.
  FileFormat format;
  if (!FormatOf(file, format))
    throw UsageError("cannot tell the image format of \"" + file + "\": name it .png or .exr");
  // The time reported covers preparing, rendering, encoding and writing, but not loading the
  // scene, which the caller has done.
  const auto t0 = std::chrono::steady_clock::now();
  scene.Prepare();
  Image img;
  {
    // The bar lives in a block of its own, so it is gone before the file is written and before the
    // caller prints the summary line. The callback holds a reference to it and must not be used
    // after Render returns.
    ProgressBar bar(label, static_cast<std::size_t>(spec.width));
    img = Render(scene, spec, [&bar](std::size_t d, std::size_t n) { bar(d, n); });
  }
  std::string what;
  if (format == FileFormat::Exr) {
    WriteExr(file, img);
    what = spec.kind == PixelKind::Color ? "float RGB OpenEXR" : "float OpenEXR";
  } else {
    // A double image is mapped over the range asked for, or else over the one FiniteRange finds in
    // the image; color uses a fixed 0 to 1. value_or evaluates its argument first, so the image is
    // scanned even when a range was given. The EXR branch uses no range.
    const std::array<double, 2> range = spec.kind == PixelKind::Double
                                            ? spec.range.value_or(FiniteRange(img))
                                            : std::array<double, 2>{0, 1};
    WriteFile(file, EncodePng(img, range));
    if (spec.kind == PixelKind::Color) {
      what = "8-bit RGB PNG";
    } else {
      what = "16-bit grey PNG over ";
      AppendDouble(range[0], what);
      what += " to ";
      AppendDouble(range[1], what);
    }
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  char buf[64];
  std::snprintf(buf, sizeof buf, ", %.2f s", secs);
  return file + ": " + std::to_string(spec.width) + "x" + std::to_string(spec.height) + " " +
         ProjectionName(spec.projection) + ", " + PixelKindName(spec.kind) + ", " + what + buf;
}

int RenderCommand(const Catalog& catalog, const Options& o) {
  if (o.Positional().size() != 1)
    throw UsageError("render needs one scene file (see qxhost render --help)");
  const auto file = o.One("-o");
  if (!file) throw UsageError("render needs -o FILE, the image to write (.png or .exr)");
  // The name is checked before the scene is loaded, so a wrong extension costs no work. RenderTo
  // determines the format for itself, and the value found here is not used further.
  FileFormat format;
  if (!FormatOf(*file, format))
    throw UsageError("cannot tell the image format of \"" + *file + "\": name it .png or .exr");
  const Scene scene = LoadSceneFile(o.Positional()[0], catalog);
  const RenderSpec spec = Spec(scene, o);
  const std::string line = RenderTo(scene, spec, *file, o.Positional()[0]);
  std::printf("%s\n", line.c_str());
  return 0;
}

// A folder given as an option is returned untested; Gallery reports it if it cannot be read.
std::string ExamplesDir(const Options& o) {
  if (const auto e = o.One("--examples")) return *e;
  std::error_code ec;
  if (std::filesystem::is_directory("examples", ec)) return "examples";
  return QXHOST_EXAMPLES_DIR;
}

int Gallery(const Catalog& catalog, const Options& o) {
  if (!o.Positional().empty()) throw UsageError("gallery takes no arguments but options");
  const std::string dir = o.One("-o").value_or("gallery");
  const std::string examples = ExamplesDir(o);
  // Both results are dropped: the calls are there to throw on a bad value before the output folder
  // is created. Spec reads the options again for each scene.
  Threads(o);  // the options are checked before any work
  SizeOption(o);
  std::error_code ec;
  std::vector<std::filesystem::path> scenes;
  // If the folder cannot be opened, the iterator equals the end and the loop does not run, so ec
  // is tested after the loop and before the "no example scenes" message, which would otherwise
  // hide the cause.
  for (const auto& e : std::filesystem::directory_iterator(examples, ec))
    if (e.path().extension() == ".json") scenes.push_back(e.path());
  if (ec) throw UsageError(examples + ": cannot read the examples folder: " + ec.message());
  if (scenes.empty()) throw UsageError(examples + ": no example scenes (*.json) there");
  // A directory is listed in no particular order; sorting makes the order of the images and of the
  // printed lines the same on every run.
  std::sort(scenes.begin(), scenes.end());
  // Creates missing parents too, and a folder that already exists is no error.
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "qxhost: %s: cannot create the folder: %s\n", dir.c_str(),
                 ec.message().c_str());
    return kFailed;
  }
  int status = 0;
  for (const auto& path : scenes) {
    // An error in one scene, its rendering or its file is printed and noted in status, and the
    // next scene follows. Other exceptions, such as running out of memory, leave the loop and end
    // the command in RunCli.
    try {
      const Scene scene = LoadSceneFile(path.string(), catalog);
      // The scene's own settings, but for --size and --threads.
      const RenderSpec spec = Spec(scene, o);
      // The image takes the scene's name without its extension: hex_planet.json becomes
      // gallery/hex_planet.png with the default folder.
      const std::string file = (std::filesystem::path(dir) / path.stem()).string() + ".png";
      std::printf("%s\n", RenderTo(scene, spec, file, path.filename().string()).c_str());
      // When standard output is a pipe or a file it is buffered, so without the flush these lines
      // would appear later than the errors written to standard error in between.
      std::fflush(stdout);
    } catch (const SceneError& e) {
      std::fprintf(stderr, "qxhost: %s\n", e.what());
      // Keeps the highest status so far, so a later scene that succeeds or fails less badly does
      // not lower it.
      status = std::max(status, kBadInput);
    } catch (const RenderError& e) {
      std::fprintf(stderr, "qxhost: %s: %s\n", path.string().c_str(), e.what());
      status = std::max(status, kBadInput);
    } catch (const ImageFileError& e) {
      std::fprintf(stderr, "qxhost: %s\n", e.what());
      status = std::max(status, kFailed);
    }
  }
  return status;
}

struct Command {
  const char* name;
  const char* help;
};
// The commands RunCli recognises. An entry here also needs its own branch in RunCli, where
// whatever matches no branch runs Gallery.
constexpr Command kCommands[] = {{"list", kListHelp},
                                 {"info", kInfoHelp},
                                 {"eval", kEvalHelp},
                                 {"render", kRenderHelp},
                                 {"gallery", kGalleryHelp}};

// Returns null for a name not in the table, which RunCli also uses as its test for an unknown
// command.
const char* HelpOf(const std::string& command) {
  for (const Command& c : kCommands)
    if (command == c.name) return c.help;
  return nullptr;
}

}  // namespace

// Takes out the options common to all commands, answers requests for help, then loads the module
// and runs the command. Every outcome becomes an exit status: the errors thrown by the commands
// are caught here and printed as one line each.
int RunCli(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string pluginPath;
  std::vector<std::string> rest;
  bool help = false;
  // -h, --help and --plugin are recognised anywhere on the line, before or after the command, and
  // the rest keeps its order. If --plugin is repeated, the last path counts.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      help = true;
    } else if (a == "--plugin") {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "qxhost: --plugin needs a path\n");
        return kBadInput;
      }
      pluginPath = args[++i];
    } else if (a.rfind("--plugin=", 0) == 0) {
      // 9 is the length of "--plugin=". An empty path after it is treated further down as if the
      // option had not been given.
      pluginPath = a.substr(9);
    } else {
      rest.push_back(a);
    }
  }
  if (rest.empty()) {
    // Help that was asked for is a result, on standard output with status 0; a missing command is
    // a mistake, so the same text goes to standard error with status 2.
    std::fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : kBadInput;
  }
  const std::string command = rest[0];
  // Handled apart from the table because it needs neither the module nor options.
  if (command == "help") {
    if (rest.size() == 1) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (const char* h = HelpOf(rest[1])) {
      std::fputs(h, stdout);
      return 0;
    }
    std::fprintf(stderr, "qxhost: unknown command '%s' (see qxhost --help)\n", rest[1].c_str());
    return kBadInput;
  }
  // Unknown commands and requests for help are settled before the module is loaded, so both work
  // where there is no module to load.
  const char* commandHelp = HelpOf(command);
  if (!commandHelp) {
    std::fprintf(stderr, "qxhost: unknown command '%s' (see qxhost --help)\n", command.c_str());
    return kBadInput;
  }
  if (help) {
    std::fputs(commandHelp, stdout);
    return 0;
  }
  const std::vector<std::string> commandArgs(rest.begin() + 1, rest.end());
  if (pluginPath.empty()) pluginPath = PluginModule::DefaultPath(argv[0]);
  try {
    // Declared before the catalog and so destroyed after it. The catalog is built from the
    // module's factories, and the scenes and nodes made inside a command are gone by the time that
    // command returns.
    const PluginModule mod(pluginPath);
    const Catalog catalog(mod.Factories());
    if (command == "list") {
      if (!commandArgs.empty()) throw UsageError("list takes no arguments");
      return List(mod, catalog);
    }
    // The options are parsed only now, so if the module cannot be loaded, that is reported rather
    // than a mistake in the command's options.
    if (command == "info") return Info(catalog, Options(commandArgs, command, {}));
    if (command == "eval")
      return Eval(catalog, Options(commandArgs, command, {"--type", "--at", "--points"}));
    if (command == "render")
      return RenderCommand(catalog, Options(commandArgs, command,
                                            {"-o", "--size", "--projection", "--extent", "--type",
                                             "--range", "--threads"}));
    // Reached for "gallery", the one name in the table without a test above.
    return Gallery(catalog,
                   Options(commandArgs, command, {"-o", "--examples", "--size", "--threads"}));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "qxhost: %s\n", e.what());
    return kBadInput;
  } catch (const LoadError& e) {
    std::fprintf(stderr, "qxhost: %s\n", e.what());
    return kBadInput;
  } catch (const SceneError& e) {
    std::fprintf(stderr, "qxhost: %s\n", e.what());
    return kBadInput;
  } catch (const PointError& e) {
    std::fprintf(stderr, "qxhost: %s\n", e.what());
    return kBadInput;
  } catch (const RenderError& e) {
    std::fprintf(stderr, "qxhost: %s\n", e.what());
    return kBadInput;
  } catch (const ImageFileError& e) {
    std::fprintf(stderr, "qxhost: %s\n", e.what());
    // Lack of memory is no fault in the input, so it counts as work that could not be done.
    return kFailed;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "qxhost: out of memory\n");
    return kFailed;
  } catch (const std::exception& e) {
    // Has to stay last: handlers are tried in order, and UsageError is itself a std::exception, so
    // placed earlier this one would turn its status 2 into 1.
    std::fprintf(stderr, "qxhost: %s\n", e.what());
    return kFailed;
  }
}

}  // namespace qxhost
