// app/info/command_line.h: the varnel-extract command line that varnel-info
// prints for the user to run, written for the shell of the platform: the
// program named as that platform's README runs it, and every file name one
// word that the shell hands to the program unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::info {

enum class Shell : std::uint8_t {
  kPosix,  // sh and its kin: "varnel-extract", single quotes
  kCmd,    // cmd.exe: "varnel-extract.exe", double quotes
};

// The shell of the platform this program is built for.
Shell platform_shell();

// `name` as one word of a command line of `shell`, which gives the program
// `name` byte for byte: as it is when it holds only letters, digits and
// . _ / - + (and \ : for cmd.exe); quoted otherwise. A name that begins
// with - is written as ./name, so that it is not taken for an option.
std::string shell_word(std::string_view name, Shell shell);

// "varnel-extract HEADS DIS" and then `options` (plain words, as they
// are), for `shell`; without `dis`, the placeholder DIS.
std::string extract_command(std::string_view heads, std::optional<std::string_view> dis,
                            std::string_view options, Shell shell = platform_shell());

}  // namespace varnel::info
