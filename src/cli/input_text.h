#pragma once

#include <cstddef>
#include <string>

#include "playerfile/file_ops.h"

namespace cli {

// The whole of a file, or of standard input for "-", read front to back in
// large reads (a pipe or a FIFO will do), or the host's error number of the
// open or read that failed; or, for more than `most` bytes, nothing but
// that it is too large: a file that says its length is not read at all,
// and anything else (a pipe, /dev/zero) no further than one byte past
// `most`.
struct InputText {
  std::string Text;
  int Error = 0;
  bool TooLarge = false;
};
InputText ReadInputText(playerfile::FileOps& files, const std::string& name, std::size_t most);

}  // namespace cli
