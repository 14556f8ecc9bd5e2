// recio/arguments.cc: the program's arguments, as the system gives them.
#include "recio/arguments.h"

#include "recio/sys/names.h"

namespace recio {

std::vector<std::string> program_arguments(int argc, char** argv) {
  return arguments_of_program(argc, argv);
}

std::filesystem::path file_path(const std::string& name) { return file_system_path(name); }

std::string name_of(const std::filesystem::path& path) { return name_of_system_path(path); }

bool command_lines_are_cmd() { return shell_is_cmd(); }

}  // namespace recio
