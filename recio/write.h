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

class RecordLayout;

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

// Learns the layout of the fixed-format statement on a unit that is under way
// into `layout`; call right after begin_formatted_write(). After end_write()
// the layout holds the statement's record when it was one record of I and F
// fields of fixed widths, with any literals and X around them; otherwise the
// layout is empty, and statements of that shape must go through the calls
// above.
void learn_record_layout(RecordLayout& layout);
// Hands `count` records to `unit` as `count` statements of a learned layout
// at `where` would, each record `length` characters with its CR LF, one after
// the other at `records`: the unit's stream receives the same records in the
// same system writes, and a failure is reported at `where` after the same
// records. The records must come from a layout learned on this unit.
// `more_follow` promises another call with more records: a buffer these fill
// exactly may then be written out at once, straight from `records`.
void write_built_records(int unit, const char* records, std::size_t length, std::size_t count,
                         bool more_follow, const Location& where);
// The room the unit's buffer has for records of `length` characters before
// it must be written out, and the records a whole buffer holds; both 0 when
// the unit's stream has no buffer or writes such records around it.
struct RecordFit {
  std::size_t now = 0;
  std::size_t whole = 0;
};
RecordFit records_that_fit(int unit, std::size_t length);

}  // namespace recio
