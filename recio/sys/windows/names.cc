// recio/sys/windows/names.cc: names as Windows takes them: in double quotes,
// the names of devices, arguments from the wide-character command line.
#include "recio/sys/names.h"

// windows.h goes first: shellapi.h builds on it.
#include <windows.h>

#include <shellapi.h>

#include "recio/sys/windows/wide.h"

namespace recio {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

// Whether `stem`, in upper case, is a name Windows gives a device in every
// folder. COM and LPT take a digit from 1 to 9, or a superscript one, two or
// three (typed in UTF-8 or in the ANSI code page).
bool is_device_stem(std::string_view stem) {
  for (std::string_view name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (stem == name) return true;
  }
  if (stem.size() < 4 || (stem.substr(0, 3) != "COM" && stem.substr(0, 3) != "LPT")) return false;
  const std::string_view number = stem.substr(3);
  if (number.size() == 1 && number[0] >= '1' && number[0] <= '9') return true;
  for (std::string_view superscript : {"\xB9", "\xB2", "\xB3", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"}) {
    if (number == superscript) return true;
  }
  return false;
}

}  // namespace

std::string_view path_of_name(std::string_view name) {
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    return name.substr(1, name.size() - 2);
  }
  return name;
}

std::string device_of_path(std::string_view path) {
  // \\.\NAME and \\?\NAME name an object of the system's own namespace; only
  // a drive (\\.\C:\...) or, after \\?\, a network share (\\?\UNC\...) leads
  // to a file. Below \\?\ a file's name is taken as it is, devices' names
  // included.
  if (path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) &&
      (path[2] == '.' || path[2] == '?') && is_separator(path[3])) {
    const std::string_view rest = path.substr(4);
    const std::string_view first = rest.substr(0, rest.find_first_of("\\/"));
    const bool to_a_file = (first.size() == 2 && first[1] == ':') || upper(first) == "UNC";
    if (!to_a_file) return first.empty() ? std::string(path) : std::string(first);
    if (path[2] == '?') return {};
    path = rest;
  }
  // A device's name counts in the last part of a path, before any extension
  // or colon, with the blanks after it dropped: "aux.txt", "C:nul", "com1:".
  std::string_view last = path;
  if (const std::size_t cut = path.find_last_of("\\/"); cut != std::string_view::npos) {
    last = path.substr(cut + 1);
  } else if (path.size() >= 2 && path[1] == ':') {
    last = path.substr(2);
  }
  std::string_view stem = last.substr(0, last.find_first_of(".:"));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string name = upper(stem);
  return is_device_stem(name) ? name : std::string();
}

bool open_failure_names_path() { return true; }

std::vector<std::string> arguments_of_program(int argc, char** argv) {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) {
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
  }
  for (int i = 1; i < count; ++i) arguments.push_back(utf8_of(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

std::filesystem::path file_system_path(std::string_view name) { return std::filesystem::path(wide_name(name)); }

std::string name_of_system_path(const std::filesystem::path& path) { return utf8_of(path.wstring()); }

bool shell_is_cmd() { return true; }

}  // namespace recio
