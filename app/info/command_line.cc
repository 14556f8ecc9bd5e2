// app/info/command_line.cc: command lines for a POSIX shell and for cmd.exe.
#include "app/info/command_line.h"

#include <algorithm>
#include <cctype>

#include "recio/arguments.h"

namespace varnel::info {
namespace {

bool plain(std::string_view name, std::string_view also) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || also.find(c) != std::string_view::npos;
  });
}

// In single quotes every byte stands for itself; a single quote ends the
// quotes, comes escaped, and opens them again.
std::string posix_word(std::string_view name) {
  std::string word = "'";
  for (const char c : name) word += c == '\'' ? std::string_view("'\\''") : std::string_view(&c, 1);
  return word + "'";
}

// cmd.exe hands the program the line as typed, once it has expanded %NAME%
// (in double quotes too) and taken away a caret outside double quotes; the
// program then splits it into words. So a word is double-quoted, and " is
// written outside the quotes as \^", which neither cmd.exe nor the program
// takes for a quote. A lone % expands nothing and stays in the quotes, as
// PowerShell takes it too; where two could enclose a variable's name, each
// is written outside the quotes as ^%, which starts no name. Backslashes
// count only before a double quote: there, doubled.
std::string cmd_word(std::string_view name) {
  const bool may_expand = std::count(name.begin(), name.end(), '%') >= 2;
  std::string word;
  bool quoted = false;
  std::size_t backslashes = 0;  // held back until the next byte tells how to write them
  const auto close = [&] {
    if (quoted) {
      word.append(2 * backslashes, '\\').append(1, '"');
    } else {
      word.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted = false;
  };
  for (const char c : name) {
    if (c == '\\') {
      ++backslashes;
    } else if (c == '%' && may_expand) {
      close();
      word += "^%";
    } else if (c == '"') {
      const std::size_t before = backslashes;
      backslashes = 0;
      close();
      word.append(2 * before + 1, '\\').append("^\"");
    } else {
      if (!quoted) word += '"';
      quoted = true;
      word.append(backslashes, '\\');
      backslashes = 0;
      word += c;
    }
  }
  close();
  return word.empty() ? "\"\"" : word;
}

}  // namespace

Shell platform_shell() { return recio::command_lines_are_cmd() ? Shell::kCmd : Shell::kPosix; }

std::string shell_word(std::string_view name, Shell shell) {
  std::string dashed;
  if (name.starts_with('-')) {
    dashed = std::string(shell == Shell::kCmd ? ".\\" : "./").append(name);
    name = dashed;
  }
  if (shell == Shell::kCmd) return plain(name, "._/-+\\:") ? std::string(name) : cmd_word(name);
  return plain(name, "._/-+") ? std::string(name) : posix_word(name);
}

std::string extract_command(std::string_view heads, std::optional<std::string_view> dis,
                            std::string_view options, Shell shell) {
  std::string line = shell == Shell::kCmd ? "varnel-extract.exe " : "varnel-extract ";
  line += shell_word(heads, shell);
  line += ' ';
  line += dis ? shell_word(*dis, shell) : std::string("DIS");
  if (!options.empty()) line.append(" ").append(options);
  return line;
}

}  // namespace varnel::info
