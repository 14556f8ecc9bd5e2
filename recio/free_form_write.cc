// recio/free_form_write.cc: free-form output statements and their items.
#include "recio/free_form_write.h"

#include <cstring>

#include "recio/format/write_statement.h"
#include "recio/statement/under_way.h"
#include "recio/units/units.h"

namespace recio {
namespace {

constexpr int kIntegerWidth = 11;

void append(WriteStatement& statement, const char* text, std::size_t n) {
  if (n == 0) return;
  std::memcpy(record_room(statement, n), text, n);
  statement.length += n;
}

// The blank before an item: always before the first, never between two texts.
void lead_in(WriteStatement& statement, bool text) {
  if (statement.first_item || !(text && statement.previous_text)) append(statement, " ", 1);
  statement.first_item = false;
  statement.previous_text = text;
}

void free_form_wide_integer(WriteStatement& statement, const WideInteger& value) {
  lead_in(statement, false);
  // Digits and sign, right-aligned in 11 positions or as wide as they need.
  // The magnitude is divided by ten in four 32-bit limbs, most significant
  // first.
  std::uint32_t limbs[4] = {
      static_cast<std::uint32_t>(value.high >> 32), static_cast<std::uint32_t>(value.high),
      static_cast<std::uint32_t>(value.low >> 32), static_cast<std::uint32_t>(value.low)};
  char digits[48];
  char* const end = digits + sizeof digits;
  char* first = end;
  bool more = true;
  while (more) {
    std::uint64_t remainder = 0;
    more = false;
    for (std::uint32_t& limb : limbs) {
      const std::uint64_t part = remainder << 32 | limb;
      limb = static_cast<std::uint32_t>(part / 10);
      remainder = part % 10;
      more = more || limb != 0;
    }
    *--first = static_cast<char>('0' + remainder);
  }
  if (value.negative) *--first = '-';
  while (end - first < kIntegerWidth) *--first = ' ';
  append(statement, first, static_cast<std::size_t>(end - first));
}

// The statement under way, which must be a free-form one.
WriteStatement& free_form_statement(const char* item) {
  WriteStatement& statement = write_statement();
  if (statement.way == WriteWay::kNone) internal_error("Write item outside a write statement");
  if (statement.way != WriteWay::kFreeForm) internal_error(&statement.context, item);
  return statement;
}

}  // namespace

void begin_free_form_write(int unit, const Location& where) {
  WriteStatement& statement = write_statement();
  begin_unit_write(statement, WriteWay::kFreeForm, unit, where);
  statement.first_item = true;
  statement.previous_text = false;
}

void write_integer64_item(std::int64_t value) {
  free_form_integer(free_form_statement("64-bit integer item in a formatted write statement"), value);
}

void write_wide_integer_item(const WideInteger& value) {
  free_form_wide_integer(free_form_statement("Wide integer item in a formatted write statement"),
                         value);
}

void free_form_integer(WriteStatement& statement, std::int64_t value) {
  const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                            : static_cast<std::uint64_t>(value);
  free_form_wide_integer(statement, WideInteger{value < 0, 0, magnitude});
}

void free_form_text(WriteStatement& statement, std::string_view text) {
  lead_in(statement, true);
  append(statement, text.data(), text.size());
}

}  // namespace recio
