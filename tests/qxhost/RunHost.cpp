/*
 * Runs the built program as a child process with its standard streams bound to files in a new
 * folder, waits for it, and returns its exit status and output. Limits are set by a shell that
 * then turns into the program. Since the streams are files, not pipes, large output cannot block
 * the child while the parent waits.
 */
#include "RunHost.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "HostTest.h"

#ifndef QXHOST_PATH
#error "QXHOST_PATH must name the built program"
#endif

extern char** environ;

namespace qxhosttest {

RunResult RunHost(const std::vector<std::string>& args, const std::string& input) {
  RunSetup setup;
  setup.input = input;
  return RunHost(args, setup);
}

RunResult RunHost(const std::vector<std::string>& args, const RunSetup& setup) {
  // Numbering the folders keeps a later run in the same test from truncating an earlier run's
  // files.
  static int runs = 0;
  const std::filesystem::path dir = TempDir() / ("run" + std::to_string(runs++));
  std::filesystem::create_directories(dir);
  const std::string in = (dir / "in").string(), out = (dir / "out").string(),
                    err = (dir / "err").string();
  const std::string& outTarget = setup.outFile.empty() ? out : setup.outFile;
  WriteText(in, setup.input);

  std::vector<std::string> argv;
  std::string limits;
  if (setup.memoryLimitKiB > 0)
    limits += "ulimit -v " + std::to_string(setup.memoryLimitKiB) + " && ";
  if (setup.cpuLimitSeconds > 0)
    limits +=
        "ulimit -c 0 && ulimit -t " + std::to_string(setup.cpuLimitSeconds) + " && ";  // no core
  if (setup.fileLimitBytes > 0)  // POSIX sh counts blocks of 512 bytes
    limits += "ulimit -f " + std::to_string(setup.fileLimitBytes / 512) + " && ";
  // The shell takes the program's path as $0 and the rest as "$@", so arguments need no quoting;
  // exec keeps the process id, so waitpid sees the program's own end.
  if (!limits.empty()) argv = {"/bin/sh", "-c", limits + R"(exec "$0" "$@")"};
  argv.push_back(QXHOST_PATH);
  if (setup.pluginGiven) argv.insert(argv.end(), {"--plugin", QX_MODULE_PATH});
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  // These pointers reach into argv's strings, so argv must stay unchanged until the spawn.
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outTarget.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  RunResult r;
  if (posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), environ) == 0) {
    int ws = 0;
    // A failed spawn or a death by signal leaves status at -1.
    if (waitpid(pid, &ws, 0) == pid && WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
  }
  posix_spawn_file_actions_destroy(&fa);
  if (setup.outFile.empty()) r.out = ReadText(out);
  r.err = ReadText(err);
  return r;
}

}  // namespace qxhosttest
