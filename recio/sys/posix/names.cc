// recio/sys/posix/names.cc: a name is its bytes.
#include "recio/sys/names.h"

namespace recio {

std::string_view path_of_name(std::string_view name) { return name; }

// No path counts as a device here, so callers always take it as a file.
std::string device_of_path(std::string_view) { return {}; }

bool open_failure_names_path() { return false; }

// Starting at 1 skips the program's own name; an argc of 0 or 1 gives an empty list.
std::vector<std::string> arguments_of_program(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

// The bytes go in unconverted, and path.string() gives them back unchanged.
std::filesystem::path file_system_path(std::string_view name) { return std::filesystem::path(name); }

std::string name_of_system_path(const std::filesystem::path& path) { return path.string(); }

bool shell_is_cmd() { return false; }

}  // namespace recio
