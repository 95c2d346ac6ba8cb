/*
 * Prepares the process first, then exits with what RunProgram returns.
 */
#include "cli/program.h"
#include "console/process_start.h"
#include "playerfile/file_ops.h"

int main(int argc, char** argv) {
  console::PrepareProcess();
  return cli::RunProgram(argc, argv, playerfile::HostFileOps());
}
