// recio/arguments.h: a program's command-line arguments as the names they
// are: on Windows the arguments as typed, in UTF-8 (from the wide-character
// command line, so that a name outside the ANSI code page arrives whole);
// elsewhere the bytes of argv. recio's OPEN and the file calls behind it take
// such names as they are.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace recio {

// The arguments after the program's name.
std::vector<std::string> program_arguments(int argc, char** argv);

// The file-system path of the name `name`, naming the file that recio's OPEN
// and the record walk open for the same name, for the standard library's
// file-system calls.
std::filesystem::path file_path(const std::string& name);
// Whether the command lines a user types here are cmd.exe's (Windows), not
// a POSIX shell's.
bool command_lines_are_cmd();

// The name of the file-system path `path`, as file_path() takes it.
std::string name_of(const std::filesystem::path& path);

}  // namespace recio
