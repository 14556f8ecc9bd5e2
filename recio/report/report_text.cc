// recio/report/report_text.cc: the report's buffer and its one write.
#include "recio/report/report_text.h"

#include <cstring>

#include "recio/sys/os.h"
#include "recio/sys/platform.h"

namespace recio {

ReportText& ReportText::add(std::string_view text) {
  while (!text.empty()) {
    if (used_ == kBytes) send();
    const std::size_t n = text.size() < kBytes - used_ ? text.size() : kBytes - used_;
    std::memcpy(bytes_ + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
  return *this;
}

ReportText& ReportText::add_integer(std::int64_t value) {
  char digits[24];
  char* const end = digits + sizeof digits;
  char* p = end;
  // The magnitude is taken in unsigned arithmetic, so the most negative value works too.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                      : static_cast<std::uint64_t>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  return add(std::string_view(p, static_cast<std::size_t>(end - p)));
}

ReportText& ReportText::add_hex(std::uintptr_t value) {
  char digits[2 + 2 * sizeof value];
  char* const end = digits + sizeof digits;
  char* p = end;
  do {
    *--p = "0123456789abcdef"[value & 0xf];
    value >>= 4;
  } while (value != 0);
  *--p = 'x';
  *--p = '0';
  return add(std::string_view(p, static_cast<std::size_t>(end - p)));
}

void ReportText::send() {
  if (used_ == 0) return;
  // The result is of no use: a report has nowhere else to go.
  platform::write_to_standard_error(bytes_, used_);
  used_ = 0;
}

}  // namespace recio
