#include "cli/program.h"
#include "playerfile/file_ops.h"

int main(int argc, char** argv) { return cli::RunProgram(argc, argv, playerfile::HostFileOps()); }
