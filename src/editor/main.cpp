#include "editor/program.h"
#include "playerfile/file_ops.h"

int main(int argc, char** argv) {
  return editor::RunProgram(argc, argv, playerfile::HostFileOps());
}
