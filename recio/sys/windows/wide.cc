// recio/sys/windows/wide.cc: UTF-8 or ANSI bytes to wide characters and back.
#include "recio/sys/windows/wide.h"

#include <windows.h>

namespace recio {
namespace {

// The wide characters of `name` in `code_page`; false when they are not
// valid there (only UTF-8 is checked).
bool convert(UINT code_page, DWORD flags, std::string_view name, std::wstring& wide) {
  wide.clear();
  if (name.empty()) return true;
  const int size = static_cast<int>(name.size());
  const int n = ::MultiByteToWideChar(code_page, flags, name.data(), size, nullptr, 0);
  if (n <= 0) return false;
  wide.resize(static_cast<std::size_t>(n));
  return ::MultiByteToWideChar(code_page, flags, name.data(), size, wide.data(), n) == n;
}

}  // namespace

std::wstring wide_name(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  std::wstring wide;
  if (convert(CP_UTF8, MB_ERR_INVALID_CHARS, name, wide)) return wide;
  (void)convert(CP_ACP, 0, name, wide);
  return wide;
}

std::string utf8_of(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string bytes(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), n, nullptr, nullptr);
  return bytes;
}

}  // namespace recio
