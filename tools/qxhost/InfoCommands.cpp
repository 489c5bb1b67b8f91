// qxhost list and qxhost info: the module and its node types.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "Commands.h"
#include "NodeInfo.h"
#include "vorn/Function.h"

namespace qxhost {

namespace {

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

// Creates a throw-away node of each type, because the category is read from a live node while the
// other columns come from the catalogue entry. The rows are collected first, with the header as
// row 0, and PrintTable then gets the whole table in one call.
int ListCommand(const CommandContext& host, const Options&) {
  const PluginModule& mod = host.module;
  const Catalog& catalog = host.catalog;
  // The version keeps one decimal: 2 prints as 2.0.
  std::printf("module:  %s\nversion: %.1f\n%s\n\n", mod.Path().c_str(), mod.Version(),
              mod.About().c_str());
  std::vector<std::vector<std::string>> rows = {
      {"index", "name", "type id", "category", "natural output"}};
  for (const NodeType& t : catalog.Types()) {
    const std::unique_ptr<vorn::Function> node = catalog.Create(t);
    // A negative index marks a type without a place in the registry and prints as "-"; index 0 is
    // a normal entry and prints as 0.
    rows.push_back({t.index < 0 ? "-" : std::to_string(t.index), t.factoryName, FormatTypeId(t.id),
                    node->Category(), t.naturalOutput});
  }
  // The first column starts at the line's beginning, as scripts expect.
  PrintTable(rows, "");
  return 0;
}

// Takes exactly one positional argument; none or two raise UsageError before the catalogue is
// searched. FindType returns a reference, so there is no null result to test here: a name that
// matches nothing has to be dealt with inside FindType.
int InfoCommand(const CommandContext& host, const Options& o) {
  if (o.Positional().size() != 1)
    throw UsageError("info needs one node type (see qxhost info --help)");
  const NodeType& t = FindType(host.catalog, o.Positional()[0]);
  PrintNodeInfo(host.catalog, t);
  return 0;
}

}  // namespace

// The empty braces are the option list: this command has none, which is why ListCommand leaves its
// Options parameter unnamed.
const Command kListCommand = {"list",     "list", "the module's version, about text and node types",
                              kListHelp,  {},     false,
                              ListCommand};
const Command kInfoCommand = {
    "info", "info NODE", "one node type's parameters, curves and gradients", kInfoHelp, {},
    true,   InfoCommand};

}  // namespace qxhost
