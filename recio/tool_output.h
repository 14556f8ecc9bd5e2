// recio/tool_output.h: what a program that prints text of its own rather
// than through statements (varnel-info's verdict and listing) needs of a
// descriptor: its bytes written whole, through the system-call table, an
// interrupted or short write continued.
#pragma once

#include <string_view>

namespace recio {

// Writes all of `bytes` to `fd`; the error number of the write that failed,
// or 0.
int write_whole(int fd, std::string_view bytes);

}  // namespace recio
