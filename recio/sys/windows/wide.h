// recio/sys/windows/wide.h: names between the bytes a program holds and the
// wide characters of Windows' own calls.
#pragma once

#include <string>
#include <string_view>

namespace recio {

// The wide-character name of the bytes `name` (up to a NUL): UTF-8 where
// they are valid UTF-8, else text of the ANSI code page. A name in ASCII
// reads the same either way.
std::wstring wide_name(std::string_view name);

// The UTF-8 bytes of a wide-character text.
std::string utf8_of(std::wstring_view text);

}  // namespace recio
