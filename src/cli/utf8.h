#pragma once

// The command line reads and quotes its text by the console's UTF-8 rules,
// the same ones that turn text into a terminal's characters.
#include "console/utf8.h"

namespace cli {

using console::IsControl;
using console::NextCharacter;

}  // namespace cli
