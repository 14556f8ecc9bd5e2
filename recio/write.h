// recio/write.h: output statements. One begin call, one item call per item in
// list order, then end_write(). A statement holds its unit (or its internal
// record) from begin to end_write; only one statement is under way at a time.
// None of these returns a status: a failure ends the run with a report at the
// statement's location.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "recio/report/report.h"

namespace recio {

// Fixed-format output on a connected unit. The unit's format cache keeps the
// parsed format, so a format text used again is not parsed again.
void begin_formatted_write(int unit, std::string_view format, const Location& where);
// Fixed-format output into `target`, a text value of `length` characters that
// is the statement's single record; blank-filled after the last character.
void begin_internal_write(char* target, std::size_t length, std::string_view format,
                          const Location& where);
// Free-form output on a connected unit: a leading blank, integers in fields of
// 11, one blank between items except between two texts.
void begin_free_form_write(int unit, const Location& where);

void write_integer_item(std::int32_t value);
void write_real_item(float value);
// `count` real items, first[0], first[stride], first[2 * stride], ...: the
// same as write_real_item() for each in turn, with less work per item.
void write_real_items(const float* first, std::size_t count, std::ptrdiff_t stride);
// Free-form output only: a 64-bit integer, right-aligned in 11 characters like
// a 32-bit one, or exactly as wide as its digits and sign when they need more.
void write_integer64_item(std::int64_t value);
// A signed integer of up to 128 bits: the magnitude high * 2^64 + low, and
// its sign.
struct WideInteger {
  bool negative = false;
  std::uint64_t high = 0;
  std::uint64_t low = 0;
};
// Free-form output only: a wide integer, laid out like write_integer64_item().
void write_wide_integer_item(const WideInteger& value);
// A text of text.size() characters, trailing blanks included.
void write_text_item(std::string_view text);
// Completes the record (CR LF on a unit), hands it to the unit's stream and
// ends the statement.
void end_write();

}  // namespace recio
