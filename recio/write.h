// recio/write.h: output statements (free-form ones begin in
// recio/free_form_write.h). One begin call, one item call per item in
// list order, then end_write(). A statement holds its unit (or its internal
// record) from begin to end_write; only one statement is under way at a time.
// None of these returns a status: a failure ends the run with a report at the
// statement's location.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "recio/report/location.h"

namespace recio {

// Fixed-format output on a connected unit. The unit's format cache keeps the
// parsed format, so a format text used again is not parsed again.
void begin_formatted_write(int unit, std::string_view format, const Location& where);
// Fixed-format output into `target`, a text value of `length` characters that
// is the statement's single record; blank-filled after the last character.
void begin_internal_write(char* target, std::size_t length, std::string_view format,
                          const Location& where);
void write_integer_item(std::int32_t value);
void write_real_item(float value);
// `count` real items, first[0], first[stride], first[2 * stride], ...: the
// same as write_real_item() for each in turn, with less work per item.
void write_real_items(const float* first, std::size_t count, std::ptrdiff_t stride);
// A 64-bit real item, and `count` of them as write_real_items() takes 32-bit
// ones: the same F fields by the same rule, from the value's own digits.
void write_double_item(double value);
void write_double_items(const double* first, std::size_t count, std::ptrdiff_t stride);
// A text of text.size() characters, trailing blanks included.
void write_text_item(std::string_view text);
// Completes the record (CR LF on a unit), hands it to the unit's stream and
// ends the statement.
void end_write();

}  // namespace recio
