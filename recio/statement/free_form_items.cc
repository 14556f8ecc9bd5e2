// recio/statement/free_form_items.cc: the items of a free-form record.
#include "recio/statement/free_form_items.h"

#include <cstring>

namespace recio {
namespace {

constexpr int kIntegerWidth = 11;

void append(FreeFormWrite& statement, const char* text, std::size_t n) {
  if (n == 0) return;
  std::memcpy(record_room(statement, n), text, n);
  statement.length += n;
}

// The blank before an item: always before the first, never between two texts.
void lead_in(FreeFormWrite& statement, bool text) {
  if (statement.first_item || !(text && statement.previous_text)) append(statement, " ", 1);
  statement.first_item = false;
  statement.previous_text = text;
}

}  // namespace

void free_form_wide_integer(FreeFormWrite& statement, bool negative, std::uint64_t high,
                            std::uint64_t low) {
  lead_in(statement, false);
  // Digits and sign, right-aligned in 11 positions or as wide as they need.
  // The magnitude is divided by ten in four 32-bit limbs, most significant
  // first.
  std::uint32_t limbs[4] = {
      static_cast<std::uint32_t>(high >> 32), static_cast<std::uint32_t>(high),
      static_cast<std::uint32_t>(low >> 32), static_cast<std::uint32_t>(low)};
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
  if (negative) *--first = '-';
  while (end - first < kIntegerWidth) *--first = ' ';
  append(statement, first, static_cast<std::size_t>(end - first));
}

void free_form_integer(FreeFormWrite& statement, std::int64_t value) {
  const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                            : static_cast<std::uint64_t>(value);
  free_form_wide_integer(statement, value < 0, 0, magnitude);
}

void free_form_text(FreeFormWrite& statement, std::string_view text) {
  lead_in(statement, true);
  append(statement, text.data(), text.size());
}

}  // namespace recio
