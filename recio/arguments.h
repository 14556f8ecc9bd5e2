// recio/arguments.h: a program's command-line arguments as the names they
// are: on Windows the arguments as typed, in UTF-8 (from the wide-character
// command line, so that a name outside the ANSI code page arrives whole);
// elsewhere the bytes of argv. recio's OPEN and the file calls behind it take
// such names as they are.
#pragma once

#include <string>
#include <vector>

namespace recio {

// The arguments after the program's name.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace recio
