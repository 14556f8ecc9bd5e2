// recio/sys/names.h: how this system takes the names a program is given, as
// answers or as arguments. On Windows a name may stand in double quotes, a
// name may be a device's, and the bytes of a name are UTF-8 or the ANSI code
// page's; elsewhere a name is its bytes. Each platform defines these in its
// own folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace recio {

// The path that the name `name` (its trailing blanks removed) stands for:
// on Windows, where no file name holds a double quote, the name inside one
// pair of surrounding double quotes (as "Copy as path" gives it); elsewhere
// the name as it is.
std::string_view path_of_name(std::string_view name);

// The device that `path` names in place of a file (on Windows: CON, PRN,
// AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$, in any case and
// with any extension, or a name in the device namespace \\.\); empty when
// it names a file, and always elsewhere.
std::string device_of_path(std::string_view path);

// Whether the report of a failed open names the path whatever the failure
// (Windows, whose descriptions of a failure never name it); elsewhere only
// the failures of their own wording do.
bool open_failure_names_path();

// The file-system path of the name `name`, naming the file OPEN opens for
// it: on Windows its bytes as UTF-8 where they are valid UTF-8, else as
// text of the ANSI code page; elsewhere its bytes.
std::filesystem::path file_system_path(std::string_view name);
// The name, as a program holds it, of the file-system path `path`: the
// inverse of file_system_path() (UTF-8 on Windows).
std::string name_of_system_path(const std::filesystem::path& path);

// Whether the command lines a user types here are cmd.exe's (Windows)
// rather than a POSIX shell's.
bool shell_is_cmd();

// The program's arguments after its name: on Windows from the wide-character
// command line, as UTF-8; elsewhere `argv` as it is.
std::vector<std::string> arguments_of_program(int argc, char** argv);

}  // namespace recio
