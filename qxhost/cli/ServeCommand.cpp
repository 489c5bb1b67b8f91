// qxhost serve: the editor's server on this machine until SIGINT or SIGTERM.
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "cli/Commands.h"
#include "serve/Serve.h"

extern char** environ;

namespace qxhost {

namespace {

constexpr const char* kServeHelp =
    "usage: qxhost serve [SCENE] [--port N] [--listen ADDR] [--open] [--web DIR]\n"
    "                    [--time-limit SECONDS]\n"
    "\n"
    "Serves the node editor: a web application that edits SCENE (or a new scene) with a live\n"
    "preview rendered by qxhost itself. Prints the address to open, with its token, and serves\n"
    "until Ctrl-C (SIGINT) or SIGTERM. Only the scene file and new files beside it are ever\n"
    "written; requests from other sites and without the token are refused.\n"
    "\n"
    "  --port N          the port (default 8640; 0 picks any free port)\n"
    "  --listen ADDR     the address to listen on (default 127.0.0.1, this machine only);\n"
    "                    another address lets other machines reach the editor\n"
    "  --open            opens the address in the desktop's browser (xdg-open)\n"
    "  --web DIR         the editor's files (default: ../share/qxfunctions/web from qxhost's\n"
    "                    folder, where the build and the install put them)\n"
    "  --time-limit S    seconds a preview, probe or evaluation may take, its wait for a turn\n"
    "                    included (default 60; 0: no limit); then it stops and answers 503\n"
    "\n"
    "The address, the token and the API are described in docs/editor.md.\n"
    "\n"
    "  qxhost serve examples/biomes.json --open\n";

constexpr OptionSpec kServeOptions[] = {
    {"--port"}, {"--listen"}, {"--open", false}, {"--web"}, {"--time-limit"}};

// <folder of the running qxhost>/../share/qxfunctions/web.
std::string DefaultWebDir() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "share/qxfunctions/web";
  return (self.parent_path().parent_path() / "share" / "qxfunctions" / "web").string();
}

// Starts the desktop's browser on the address, if the desktop has xdg-open; never fails.
void OpenBrowser(const std::string& url) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);  // the browser gets Ctrl-C as usual
  sigset_t ours;  // and the default action of the file size limit, which qxhost ignores
  sigemptyset(&ours);
  sigaddset(&ours, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attr, &ours);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
  if (posix_spawnp(&pid, "xdg-open", nullptr, &attr, argv, environ) != 0)
    Warn("cannot run xdg-open: open the address yourself");
  else
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();  // no zombie left behind
  posix_spawnattr_destroy(&attr);
}

int ServeCommand(const CommandContext& host, const Options& o) {
  if (o.Positional().size() > 1)
    throw UsageError("serve takes at most one scene file (see qxhost serve --help)");
  ServeSettings settings;
  if (!o.Positional().empty()) settings.scene = o.Positional()[0];
  if (const auto p = o.One("--port")) {
    long long n = 0;
    if (!ParseInt(*p, n) || n < 0 || n > 65535)
      throw UsageError("--port needs a whole number from 0 to 65535, not \"" + *p + "\"");
    settings.port = static_cast<int>(n);
  }
  if (const auto a = o.One("--listen")) {
    if (a->empty()) throw UsageError("--listen needs an address, such as 127.0.0.1");
    settings.listen = *a;
  }
  settings.webDir = o.One("--web").value_or(DefaultWebDir());
  if (const auto t = o.One("--time-limit")) {
    double seconds = 0;
    if (!ParseNumbers(*t, 1, &seconds) || !(seconds >= 0) || seconds > 86400)
      throw UsageError("--time-limit needs seconds from 0 (no limit) to 86400, not \"" + *t + "\"");
    settings.timeLimit = seconds;
  }

  // SIGINT and SIGTERM go to one thread that stops the server: blocked here, before any thread
  // starts, so that every thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
  struct Restore {
    sigset_t mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{previous};

  // The server serves each connection on a thread of its own and renders on threads of their
  // own: glibc would give the threads up to eight arenas per core, each keeping the memory its
  // requests freed, and the process would grow with every arena touched (hundreds of MiB within
  // a minute of busy editing). A few arenas shared by all, and the large buffers of a request
  // (bodies, images, PNG files) mapped apart and returned when freed, keep it flat
  // (bench/serve_soak.py).
  mallopt(M_ARENA_MAX, 4);
  mallopt(M_MMAP_THRESHOLD, 256 << 10);
  Server server(host.module, host.catalog, settings);
  std::atomic<bool> finished{false};
  std::thread watcher([&] {
    const timespec poll = {0, 200 * 1000 * 1000};
    while (!finished) {
      if (sigtimedwait(&stopSignals, nullptr, &poll) > 0) {
        server.Stop();
        return;
      }
    }
  });
  std::printf("qxhost: editor at %s\n", server.Url().c_str());
  std::fflush(stdout);
  if (o.Has("--open")) OpenBrowser(server.Url());
  server.Run();
  finished = true;
  watcher.join();
  return 0;
}

}  // namespace

const Command kServeCommand = {"serve",     "serve [SCENE] ...", "the node editor in the browser",
                               kServeHelp,  kServeOptions,       true,
                               ServeCommand};

}  // namespace qxhost
