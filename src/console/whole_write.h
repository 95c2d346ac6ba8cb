#pragma once

#include <string_view>

namespace console {

// Writes all of `bytes` to `fd`, in as many pieces as it takes them. A
// descriptor made non-blocking by whoever shares it (a shell, the program
// on the other end of a pipe) says EAGAIN when full: it is waited for, as
// it drains in time. 0 when everything is written, else the error number
// of the write that failed (EIO for a descriptor that takes nothing).
int WriteWhole(int fd, std::string_view bytes);

}  // namespace console
