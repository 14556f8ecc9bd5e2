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

// Writes all of `text` on standard output, as a program's --help and
// --version do: 0; on a failure, "`program`: standard output: " and the
// system's text of the failure on standard error, and 2.
int print_text(std::string_view program, std::string_view text);

}  // namespace recio
