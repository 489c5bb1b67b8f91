// The commands of qxhost: one table row per command (name, summary, help, options, handler).
// Handlers run on the main thread with the module loaded; they return the exit status or throw
// an Error, which RunCli reports.
#pragma once

#include <span>
#include <string>

#include "base/Options.h"
#include "eval/Catalog.h"
#include "eval/PluginModule.h"

namespace qxhost {

struct CommandContext {
  const PluginModule& module;
  const Catalog& catalog;
};

using CommandHandler = int (*)(const CommandContext& host, const Options& options);

struct Command {
  const char* name;
  const char* synopsis;  // the usage text's left column: "info NODE"
  const char* summary;   // its right column
  const char* help;      // qxhost help NAME
  std::span<const OptionSpec> options;
  bool takesArguments;  // false: any argument is refused ("list takes no arguments")
  CommandHandler run;
};

// The rows, each defined beside its handler (InfoCommands.cpp, EvalCommand.cpp,
// RenderCommands.cpp, ServeCommand.cpp, MeshCommand.cpp); the table in Cli.cpp lists them in the usage text's order.
extern const Command kListCommand, kInfoCommand, kEvalCommand, kRenderCommand, kGalleryCommand,
    kServeCommand, kMeshCommand;

// One line on standard error, "qxhost: MESSAGE" or "qxhost: warning: MESSAGE", whatever file
// names or arguments the message holds.
void Report(const std::string& message);
void Warn(const std::string& message);

}  // namespace qxhost
