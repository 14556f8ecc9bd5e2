// recio/free_form_write.h: free-form output statements. A line is a leading
// blank, the items separated by one blank (none between two texts), then CR
// LF; integers are right-aligned in fields of 11 characters, or as wide as
// their digits and sign when they need more. The statement goes on and ends
// with the item calls and end_write() of recio/write.h.
#pragma once

#include <cstdint>

#include "recio/report/location.h"

namespace recio {

// Free-form output on a connected unit.
void begin_free_form_write(int unit, const Location& where);

// Free-form output only: a 64-bit integer.
void write_integer64_item(std::int64_t value);
// A signed integer of up to 128 bits: the magnitude high * 2^64 + low, and
// its sign.
struct WideInteger {
  bool negative = false;
  std::uint64_t high = 0;
  std::uint64_t low = 0;
};
// Free-form output only: a wide integer.
void write_wide_integer_item(const WideInteger& value);

}  // namespace recio
