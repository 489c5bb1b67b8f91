// qxhost: the reference host. Loads the plug-in module through its exports and lists, evaluates
// and renders its nodes (qxhost --help).
#include "cli/Cli.h"

int main(int argc, char** argv) { return qxhost::RunCli(argc, argv); }
