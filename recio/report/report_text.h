// recio/report/report_text.h: the text of one report, put together in a
// buffer on the stack and written to descriptor 2 in one write. Reports run
// when memory may be what ran out and inside fatal-signal handlers, so
// nothing here allocates, formats through the C library or takes a lock; a
// text longer than the buffer goes out in more than one write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace recio {

class ReportText {
 public:
  ReportText() = default;
  ReportText(const ReportText&) = delete;
  ReportText& operator=(const ReportText&) = delete;
  // Whatever is still held is written.
  ~ReportText() { send(); }

  ReportText& add(std::string_view text);
  // A decimal integer, with its minus sign.
  ReportText& add_integer(std::int64_t value);
  // "0x" and the lower-case hexadecimal digits of `value`.
  ReportText& add_hex(std::uintptr_t value);
  // Writes what is held (one write) and empties the buffer.
  void send();

 private:
  static constexpr std::size_t kBytes = 4096;
  char bytes_[kBytes];
  std::size_t used_ = 0;
};

}  // namespace recio
