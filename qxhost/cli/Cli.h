// The qxhost command line: list, info, eval, render, gallery, serve, help.
#pragma once

namespace qxhost {

// Runs the command that argv names; returns the exit status (0 success, 2 bad input, 1 the work
// could not be done).
int RunCli(int argc, char** argv);

}  // namespace qxhost
