// app/file_path.h: a file name as the user typed it, as a std::filesystem
// path that names the file recio's OPEN opens for the same name: on Windows
// the name is UTF-8 where it is valid UTF-8 and in the ANSI code page
// otherwise; elsewhere it is its bytes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace varnel {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing past U+10FFFF).
constexpr bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Continuation bytes the lead byte calls for; 4 marks a byte no sequence starts with.
    const std::size_t more = lead < 0x80   ? 0
                             : lead < 0xC2 ? 4
                             : lead < 0xE0 ? 1
                             : lead < 0xF0 ? 2
                             : lead < 0xF5 ? 3
                                           : 4;
    if (more == 4 || more >= text.size() - i) return false;  // a bad lead byte, or cut short
    for (std::size_t k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      unsigned char low = 0x80, high = 0xBF;
      if (k == 1 && lead == 0xE0) low = 0xA0;
      if (k == 1 && lead == 0xED) high = 0x9F;
      if (k == 1 && lead == 0xF0) low = 0x90;
      if (k == 1 && lead == 0xF4) high = 0x8F;
      if (next < low || next > high) return false;
    }
    i += more + 1;
  }
  return true;
}

inline std::filesystem::path file_path(const std::string& name) {
#ifdef _WIN32
  if (valid_utf8(name)) return std::filesystem::path(std::u8string(name.begin(), name.end()));
#endif
  return std::filesystem::path(name);
}

}  // namespace varnel
