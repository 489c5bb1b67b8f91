// qxhost list and qxhost info: the module and its node types.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "base/Errors.h"
#include "cli/Commands.h"
#include "cli/StdOut.h"
#include "reference/CatalogJson.h"
#include "reference/NodeInfo.h"
#include "reference/NodeReference.h"
#include "reference/ReferenceMarkdown.h"
#include "vorn/Function.h"

namespace qxhost {

namespace {

// Describes the two tables that ListCommand prints; a change to their columns or order has to be
// made here too.
constexpr const char* kListHelp =
    "usage: qxhost list\n"
    "\n"
    "Prints the module's file, version and about text, then one line per node type: its\n"
    "registry index, factory name, type identifier, category and natural output type. A\n"
    "second table lists the host nodes: qxhost's own (\"Sample position\", constants,\n"
    "arithmetic, Transform position, noise), which scenes name like the module's but which\n"
    "are not part of the module.\n";

// Fixed text broken by hand: the wrapping to the terminal's width that it mentions concerns the
// node descriptions, not this help.
constexpr const char* kInfoHelp =
    "usage: qxhost info NODE\n"
    "       qxhost info --json [NODE]\n"
    "       qxhost info --markdown\n"
    "\n"
    "Describes one node type: what it computes, its names, identifier, category, natural\n"
    "output type and parameter-layout version; what each of its nine outputs means and\n"
    "whether it is computed or converted from another; each parameter (index, name, type,\n"
    "default, range, pluggable, and what it does, under the name a scene uses), each curve\n"
    "(caption, channels, input range, what it receives and does), each gradient (caption,\n"
    "stops, what selects the colour) and the special cases. Text is wrapped to the\n"
    "terminal's width (80 columns when standard output is no terminal). NODE is a factory\n"
    "name, a node name, a type identifier such as 0x92512342, or a registry index.\n"
    "\n"
    "  --json            the catalogue of every node type (or NODE alone) as JSON, for\n"
    "                    editors and scripts; its format is in docs/catalogue.md\n"
    "  --markdown        the node reference page docs/nodes.md\n"
    "\n"
    "  qxhost info \"Multi Blend\"\n"
    "  qxhost info 0x92512342\n"
    "  qxhost info --json > catalogue.json\n";

// The false makes both of them flags. In "info --json NODE" the name therefore stays a positional
// argument instead of becoming the value of --json, and "--json=NODE" is refused with a usage
// error.
constexpr OptionSpec kInfoOptions[] = {{"--json", false}, {"--markdown", false}};

// The options are unnamed because there is nothing to read: the command's row has takesArguments
// false, so RunCommandLine refuses any argument first. Both tables are collected in full before
// either is printed, so a node that cannot be created leaves no half-printed table behind.
int ListCommand(const CommandContext& host, const Options&) {
  const PluginModule& mod = host.module;
  const Catalog& catalog = host.catalog;
  // The path goes through OneLine so that an odd file name cannot break the "module:" line, while
  // the about text may span several. The version is shown with one decimal: 3 prints as 3.0.
  std::printf("module:  %s\nversion: %.1f\n%s\n\n", OneLine(mod.Path()).c_str(), mod.Version(),
              mod.About().c_str());
  // The module's types first, then the host's own in a table of their own; the first column
  // starts at the line's beginning, as scripts expect.
  const std::vector<std::string> head = {"index", "name", "type id", "category", "natural output"};
  // Each table starts with its own copy of the header row.
  std::vector<std::vector<std::string>> fromModule = {head}, own = {head};
  for (const NodeType& t : catalog.Types()) {
    // The category is asked of a live node, so one is created for each type and freed at the end
    // of its turn. A negative index is shown as "-".
    const std::unique_ptr<vorn::Function> node = catalog.Create(t);
    (t.host ? own : fromModule)
        .push_back({t.index < 0 ? "-" : std::to_string(t.index), t.factoryName, FormatTypeId(t.id),
                    node->Category(), NaturalOutputText(NodeReference::Builtin().Find(t.id))});
  }
  PrintTable(fromModule, "");
  std::printf("\nhost nodes (qxhost's own, not in the module):\n");
  PrintTable(own, "");
  return 0;
}

// Three forms share this handler: the Markdown page, the JSON catalogue and the text for one node.
// The first two return early, so the checks further down can rely on the flags already handled.
int InfoCommand(const CommandContext& host, const Options& o) {
  const bool json = o.Has("--json"), markdown = o.Has("--markdown");
  if (json && markdown) throw UsageError("give either --json or --markdown, not both");
  if (markdown) {
    if (!o.Positional().empty()) throw UsageError("info --markdown takes no node type");
    // The page is made from the catalogue's JSON rather than from the nodes directly, so it draws
    // on the same data that --json prints. Without a fourth argument no single type is chosen.
    const std::string doc = CatalogJson(host.module, host.catalog, NodeReference::Builtin());
    WriteStdout(NodesMarkdown(doc));
    return 0;
  }
  // With --json none or one name is allowed, without it exactly one; the message follows the form
  // that was asked for.
  if (o.Positional().size() > 1 || (!json && o.Positional().empty()))
    throw UsageError(json ? "info --json takes at most one node type"
                          : "info needs one node type (see qxhost info --help)");
  // Null means that no type was named, which the check above lets through only with --json; there
  // it stands for the whole catalogue. The text form below can therefore dereference t without a
  // test.
  const NodeType* t = o.Positional().empty() ? nullptr : &FindType(host.catalog, o.Positional()[0]);
  if (json) {
    // Larger than the buffer: stdio writes it at once, and the reason of a failure is known only
    // here.
    WriteStdout(CatalogJson(host.module, host.catalog, NodeReference::Builtin(), t));
    return 0;
  }
  PrintNodeInfo(host.catalog, *t);
  return 0;
}

}  // namespace

// The empty braces are the options and the false is takesArguments, which together let ListCommand
// ignore its second parameter.
const Command kListCommand = {"list",     "list", "the module's version, about text and node types",
                              kListHelp,  {},     false,
                              ListCommand};
// Here takesArguments is true, since both the node's name and the flags count as arguments.
const Command kInfoCommand = {
    "info",     "info NODE",  "a node type: what it computes, its outputs and parameters",
    kInfoHelp,  kInfoOptions, true,
    InfoCommand};

}  // namespace qxhost
