#pragma once

#include <string>

#include "playerfile/file_ops.h"

namespace cli {

// The whole of a file, or of standard input for "-", read front to back in
// large reads (a pipe or a FIFO will do), or the host's error number of the
// open or read that failed.
struct InputText {
  std::string Text;
  int Error = 0;
};
InputText ReadInputText(playerfile::FileOps& files, const std::string& name);

}  // namespace cli
