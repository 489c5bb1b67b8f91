// The command line of qxhost: global options, the command table, help and error reporting.
#include "cli/Cli.h"

#include <gmp.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "base/Options.h"
#include "cli/Commands.h"
#include "cli/StdOut.h"
#include "eval/Catalog.h"
#include "eval/PluginModule.h"
#include "formats/AtomicFile.h"

#ifndef QXHOST_VERSION
#define QXHOST_VERSION "unknown"
#endif

namespace qxhost {

void Report(const std::string& message) {
  std::fprintf(stderr, "qxhost: %s\n", OneLine(message).c_str());
}
void Warn(const std::string& message) { Report("warning: " + message); }

namespace {

// GMP, beneath MPFR (the framework's exact fallback of its math, on any render thread), aborts
// when an allocation fails, and nothing can unwind through it: in qxhost that is memory running
// out like anywhere else, one line, no temporary file, status 1, at once.
[[noreturn]] void OutOfMemoryInGmp() {
  RemoveTemporaryFiles();
  constexpr char kLine[] = "qxhost: out of memory\n";
  (void)!write(2, kLine, sizeof kLine - 1);
  _exit(kFailed);
}
void* GmpAllocate(std::size_t n) {
  if (void* p = std::malloc(n)) return p;
  OutOfMemoryInGmp();
}
void* GmpReallocate(void* p, std::size_t, std::size_t n) {
  if (void* q = std::realloc(p, n)) return q;
  OutOfMemoryInGmp();
}
void GmpFree(void* p, std::size_t) { std::free(p); }

// The table of commands, in the usage text's order.
constexpr const Command* kCommands[] = {&kListCommand,   &kInfoCommand, &kEvalCommand,
                                        &kRenderCommand, &kMeshCommand, &kGalleryCommand,
                                        &kServeCommand};

constexpr const char* kUsageHead =
    "usage: qxhost [--plugin PATH] COMMAND [ARGS]\n"
    "\n"
    "The reference host of the qxfunctions node library: loads the plug-in module, builds\n"
    "graphs of nodes from scene files and evaluates or renders them.\n"
    "\n"
    "Commands:\n";

constexpr const char* kUsageTail =
    "\n"
    "Options:\n"
    "  --plugin PATH     the plug-in module to load (default: $QX_PLUGIN, else\n"
    "                    3_0_qxfunctions.so next to qxhost or in ../lib)\n"
    "  -h, --help        this text; after a command, that command's help\n"
    "  --version         qxhost's version\n"
    "\n"
    "Exit status: 0 on success, 2 on bad input (usage, scene, points, a module that\n"
    "cannot be loaded), 1 when the work cannot be done (an output file or standard output\n"
    "cannot be written, memory runs out).\n"
    "Scenes are described in docs/qxhost.md.\n";

// One line of the usage text's command list.
void AddCommandLine(std::string& text, const char* synopsis, const char* summary) {
  constexpr std::size_t kColumn = 27;
  std::string left = synopsis;
  if (left.size() < kColumn) left.resize(kColumn, ' ');
  text += "  " + left + summary + "\n";
}

std::string Usage() {
  std::string text = kUsageHead;
  for (const Command* c : kCommands) AddCommandLine(text, c->synopsis, c->summary);
  AddCommandLine(text, "help [COMMAND]", "this text, or a command's");
  return text + kUsageTail;
}

const Command* FindCommand(const std::string& name) {
  for (const Command* c : kCommands)
    if (name == c->name) return c;
  return nullptr;
}

int RunCommandLine(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string pluginPath;
  std::vector<std::string> rest;
  bool help = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      help = true;
    } else if (a == "--version" && rest.empty()) {
      std::printf("qxhost %s\n", QXHOST_VERSION);
      return 0;
    } else if (a == "--plugin") {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "qxhost: --plugin needs a path\n");
        return kBadInput;
      }
      pluginPath = args[++i];
    } else if (a.rfind("--plugin=", 0) == 0) {
      pluginPath = a.substr(9);
    } else {
      rest.push_back(a);
    }
  }
  if (rest.empty()) {
    std::fputs(Usage().c_str(), help ? stdout : stderr);
    return help ? 0 : kBadInput;
  }
  const std::string name = rest[0];
  if (name == "help") {
    if (rest.size() == 1) {
      std::fputs(Usage().c_str(), stdout);
      return 0;
    }
    if (const Command* c = FindCommand(rest[1])) {
      std::fputs(c->help, stdout);
      return 0;
    }
    Report("unknown command '" + rest[1] + "' (see qxhost --help)");
    return kBadInput;
  }
  const Command* command = FindCommand(name);
  if (!command) {
    Report("unknown command '" + name + "' (see qxhost --help)");
    return kBadInput;
  }
  if (help) {
    std::fputs(command->help, stdout);
    return 0;
  }
  const std::vector<std::string> commandArgs(rest.begin() + 1, rest.end());
  const bool pluginGiven = !pluginPath.empty();
  if (!pluginGiven) pluginPath = PluginModule::DefaultPath(argv[0]);
  try {
    std::unique_ptr<PluginModule> loaded;
    try {
      loaded = std::make_unique<PluginModule>(pluginPath);
    } catch (const LoadError& e) {
      if (pluginGiven) throw;
      const char* env = std::getenv("QX_PLUGIN");
      throw LoadError(std::string(e.what()) +
                      (env && *env
                           ? " (the module QX_PLUGIN names; name another "
                             "with --plugin PATH or QX_PLUGIN)"
                           : " (qxhost looks next to itself, in ../lib and ../lib/qxfunctions; "
                             "name the module with --plugin PATH or "
                             "QX_PLUGIN)"));
    }
    const PluginModule& mod = *loaded;
    const Catalog catalog(mod.Factories());
    if (!command->takesArguments && !commandArgs.empty())
      throw UsageError(name + " takes no arguments");
    const Options options(commandArgs, name, command->options);
    return command->run(CommandContext{mod, catalog}, options);
  } catch (const Error& e) {
    Report(e.what());
    return e.Status();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "qxhost: out of memory\n");
    return kFailed;
  } catch (const std::exception& e) {
    // What the standard library raises beyond our errors (a thread or a file system call that
    // fails): the work could not be done.
    Report(e.what());
    return kFailed;
  }
}

}  // namespace

// Every command's output is checked here, once, so that no command reports lost output as done.
int RunCli(int argc, char** argv) {
  // A write beyond the file size limit (ulimit -f) fails with EFBIG, reported with the file's
  // name and the limit and its temporary file removed, instead of killing qxhost mid-write.
  std::signal(SIGXFSZ, SIG_IGN);
  mp_set_memory_functions(GmpAllocate, GmpReallocate, GmpFree);
  // Under a limit of the address space (ulimit -v), malloc's arena per thread (64 MiB of address
  // space each, mostly never touched) would spend the limit on reservations: a few arenas serve
  // every thread (qxhost allocates nothing per sample, so they are not contended).
  if (rlimit r{}; getrlimit(RLIMIT_AS, &r) == 0 && r.rlim_cur != RLIM_INFINITY)
    mallopt(M_ARENA_MAX, 2);
  PrepareStdout();
  return FinishStdout(RunCommandLine(argc, argv));
}

}  // namespace qxhost
