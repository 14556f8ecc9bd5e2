// recio/edit/words.h: the word path. Short I fields (1 to 16 characters, no
// minimum digits) and short F fields (see ShortRealForm in field.h) are built
// in a 64-bit word from the value's eight decimal digits and stored whole;
// every other field, and every short one whose text does not fit the word
// form, is handed to the scalar editor. The same characters as the scalar
// editors; contracts as the editors of the same names in edit.h. Word stores
// put a word's lowest byte first: call these only where kWordTexts. Pure,
// allocation-free and thread-safe.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "recio/edit/field.h"

namespace recio {

char* edit_integer_field_words(char* out, std::int32_t value, int w, int m);
char* edit_real_field_words(char* out, float value, int w, int d);
char* edit_real_field_words(char* out, double value, int w, int d);
char* edit_real_fields_words(char* out, const float* first, std::size_t count,
                             std::ptrdiff_t stride, int w, int d);
char* edit_real_fields_words(char* out, const double* first, std::size_t count,
                             std::ptrdiff_t stride, int w, int d);
void edit_real_field_column_words(char* out, std::ptrdiff_t step, const float* values,
                                  std::size_t count, int w, int d);
void edit_real_field_column_words(char* out, std::ptrdiff_t step, const double* values,
                                  std::size_t count, int w, int d);
void edit_integer_field_column_words(char* out, std::ptrdiff_t step, const std::int32_t* values,
                                     std::size_t count, int w, int m);

// ------------------------------------------- shared with the vector path

// The word and vector paths run on a little-endian processor.
inline constexpr bool kWordTexts = std::endian::native == std::endian::little;

// F fields of 8 to 16 characters may be short.
constexpr bool short_real_width(int w) { return static_cast<unsigned>(w - 8) <= 8; }

// The short I fields: 1 to 16 characters with no minimum (or 1, which lays
// out the same for every value: one digit is always shown).
constexpr bool short_integer_field(int w, int m) {
  return w > 0 && w <= 16 && (m == kNoMinimum || m == 1);
}

// The values whose short fields are built in a word. A short F field's
// n = |x| * 10^d rounded is below 10^7: the scaled magnitude is below
// kShortRealScaledLimit, the least that rounds (half to even) to 10^7; NaNs
// fail the test too. A short I field's magnitude is below 10^8 (eight
// digits), or below 10^7 when negative, which leaves a byte for the sign.
inline constexpr double kShortRealScaledLimit = 9999999.5;
inline constexpr std::uint32_t kShortIntegerLimit = 100000000;
inline constexpr std::uint32_t kShortNegativeIntegerLimit = 10000000;

// Calls edit.template operator()<d>() for the places d of a short F field
// (0 to 6) and returns true; false for any other d.
template <class Edit>
bool with_short_places(int d, Edit edit) {
  switch (d) {
    case 0: edit.template operator()<0>(); return true;
    case 1: edit.template operator()<1>(); return true;
    case 2: edit.template operator()<2>(); return true;
    case 3: edit.template operator()<3>(); return true;
    case 4: edit.template operator()<4>(); return true;
    case 5: edit.template operator()<5>(); return true;
    case 6: edit.template operator()<6>(); return true;
    default: return false;
  }
}

// Stores a field of width w (8 to 16) whose last eight characters are `text`
// and the others blanks: blanks in one word store at the start, then the text
// as one word.
inline char* store_blanks_and_text(char* out, std::uint64_t text, int w) {
  const std::uint64_t blanks8 = 0x2020202020202020ULL;
  char* const end = out + w;
  std::memcpy(out, &blanks8, 8);
  std::memcpy(end - 8, &text, 8);
  return end;
}

// Stores `text` (a short I field's text right-aligned in eight characters,
// blanks ahead of it) into the w (1 to 16) characters of `field` and nowhere
// else.
inline void store_integer_text(char* field, std::uint64_t text, int w) {
  if (w >= 8) {
    store_blanks_and_text(field, text, w);
    return;
  }
  // The last w characters, in stores that stay inside the field.
  const std::uint64_t tail = text >> (8 * (8 - w));
  if (w >= 4) {
    const auto first4 = static_cast<std::uint32_t>(tail);
    const auto last4 = static_cast<std::uint32_t>(text >> 32);
    std::memcpy(field, &first4, 4);
    std::memcpy(field + w - 4, &last4, 4);
  } else if (w >= 2) {
    const auto first2 = static_cast<std::uint16_t>(tail);
    const auto last2 = static_cast<std::uint16_t>(text >> 48);
    std::memcpy(field, &first2, 2);
    std::memcpy(field + w - 2, &last2, 2);
  } else {
    *field = static_cast<char>(tail);
  }
}

}  // namespace recio
