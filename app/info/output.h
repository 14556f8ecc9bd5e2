// app/info/output.h: varnel-info's standard output. Text is gathered in a
// buffer and written in large pieces (recio/tool_output.h); the first failed write
// is kept, and nothing more is written after it, so the program can tell at
// its end that its output is incomplete and say why.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnel::info {

class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void put(std::string_view text);
  void put(char c) { put(std::string_view(&c, 1)); }
  [[gnu::format(printf, 2, 3)]] void print(const char* format, ...);
  // Writes what is buffered; the errno of the first failed write, or 0.
  int flush();

 private:
  static constexpr std::size_t kFlushBytes = std::size_t{1} << 16;

  int fd_;
  std::string buffer_;
  int error_ = 0;
};

}  // namespace varnel::info
