// recio/edit/field.h: the layout of an I or F field once its digits are
// known, decided here and nowhere else: where the asterisks, the blanks, the
// sign, the minimum digits and an F field's leading zero go, and the texts of
// infinities and NaNs. The scalar editors build every field from exact digits
// and these rules; the faster paths make the digits of short fields their own
// way and take their texts from the short forms below, which are computed
// from the same rules when the program is compiled. Pure, allocation-free and
// thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace recio {

// "No minimum" for the m of an I field.
inline constexpr int kNoMinimum = -1;

// How an F field of width w (>= 0) with d (>= 0) places shows a finite value
// whose magnitude rounds to `integer_count` integer digits (0 when the integer
// part is 0), all of them and the fraction's 0 when `all_zero`. When
// `asterisks`, the field is `width` asterisks; otherwise it is `blanks`
// blanks, a minus when `sign`, a 0 when `leading_zero`, the integer digits,
// the point and the d fraction digits.
struct RealFieldLayout {
  std::int64_t width = 0;  // w, or the width the value needs when w is 0
  std::int64_t blanks = 0;
  bool asterisks = false;
  bool sign = false;
  bool leading_zero = false;
};

constexpr RealFieldLayout real_field_layout(int w, int d, bool negative, int integer_count,
                                            bool all_zero) {
  RealFieldLayout layout;
  const std::int64_t needed = std::int64_t{negative ? 1 : 0} + integer_count + 1 + d;
  layout.width = w != 0 ? w : all_zero && d == 0 ? needed + 1 : needed;
  const std::int64_t blanks = layout.width - needed;
  if (blanks < 0 || layout.width == 1 || (layout.width == 2 && negative)) {
    layout.asterisks = true;
    return layout;
  }
  layout.sign = negative;
  layout.leading_zero = integer_count == 0 && blanks >= 1;
  layout.blanks = blanks - (layout.leading_zero ? 1 : 0);
  return layout;
}

// How an I field of width w (>= 0) with minimum digits m (>= 0 or
// kNoMinimum) shows a value of `digit_count` digits (1 for 0; `zero` tells
// that the value is 0). When `asterisks`, the field is `width` asterisks;
// when `no_digits`, `width` blanks; otherwise `blanks` blanks, a minus when
// `sign`, `zeros` zeros and the digits.
struct IntegerFieldLayout {
  std::int64_t width = 0;  // w, or the width the value needs when w is 0
  std::int64_t blanks = 0;
  std::int64_t zeros = 0;
  bool asterisks = false;
  bool no_digits = false;
  bool sign = false;
};

constexpr IntegerFieldLayout integer_field_layout(int w, int m, bool negative, int digit_count,
                                                  bool zero) {
  IntegerFieldLayout layout;
  if (zero && m == 0) {
    layout.width = w == 0 ? 1 : w;
    layout.blanks = layout.width;
    layout.no_digits = true;
    return layout;
  }
  const int sign = negative ? 1 : 0;
  layout.zeros = m > digit_count ? m - digit_count : 0;
  layout.width = w != 0 ? w : std::int64_t{m > digit_count ? m : digit_count} + sign;
  layout.blanks = layout.width - (sign + layout.zeros + digit_count);
  if (layout.blanks < 0) {
    layout.asterisks = true;
    layout.blanks = 0;
    layout.zeros = 0;
    return layout;
  }
  layout.sign = negative;
  return layout;
}

// The F field of an infinity or a NaN of either width (a float widens to a
// double with its sign and kind), width w (>= 0), at `out`, which has room
// for w characters (4 when w is 0). Returns the end of the field.
char* edit_nonfinite_real_field(char* out, double value, int w);

// The scalar editors: any field, from exact digits and the layouts above,
// written in exactly its width. Contracts as edit_real_field() and
// edit_integer_field() in edit.h.
char* edit_real_field_scalar(char* out, float value, int w, int d);
char* edit_real_field_scalar(char* out, double value, int w, int d);
char* edit_integer_field_scalar(char* out, std::int32_t value, int w, int m);
// Runs and columns of fields, the scalar editor at each place. Contracts as
// edit_real_fields(), edit_real_field_column() and edit_integer_field_column()
// in edit.h.
char* edit_real_fields_scalar(char* out, const float* first, std::size_t count,
                              std::ptrdiff_t stride, int w, int d);
char* edit_real_fields_scalar(char* out, const double* first, std::size_t count,
                              std::ptrdiff_t stride, int w, int d);
void edit_real_field_column_scalar(char* out, std::ptrdiff_t step, const float* values,
                                   std::size_t count, int w, int d);
void edit_real_field_column_scalar(char* out, std::ptrdiff_t step, const double* values,
                                   std::size_t count, int w, int d);
void edit_integer_field_column_scalar(char* out, std::ptrdiff_t step, const std::int32_t* values,
                                      std::size_t count, int w, int m);

// ------------------------------------------------------------ short forms
//
// A short F field is 8 to 16 characters wide with 0 to 6 places, and its text
// (sign, digits and point) fits in its last eight characters whatever the
// width; everything ahead of them is blank. The faster paths build that text
// in a 64-bit word whose lowest byte is the first character, from a word of
// the eight decimal digits of n = |x| * 10^d rounded, n < 10^7, as byte
// values 0 to 9 with the most significant (always 0) in the lowest byte.
template <int Places>
struct ShortRealForm {
  static_assert(Places >= 0 && Places <= 6);
  // The units digit's byte in the digit word. The integer digits move one
  // byte towards the start, which leaves that byte for the point; the
  // fraction's digits stay in the last `Places` bytes. Adding '0' to each
  // digit and '.' to the empty byte (kText) gives characters.
  static constexpr std::uint64_t kUnits = 1ULL << (8 * (7 - Places));
  static constexpr std::uint64_t kIntegerBytes = kUnits - 1;
  static constexpr std::uint64_t kFractionBytes = 0 - (kUnits << 8);
  static constexpr std::uint64_t kText = 0x3030303030303030ULL - 0x02 * kUnits;

  // An entry of kFlips that has no short text.
  static constexpr std::uint64_t kNoText = ~0ULL;

  // The bytes to flip in that text to finish it, indexed by first + 8 * sign,
  // where `first` is the digit word's first nonzero byte, or the units byte
  // when the integer part is 0 (1 <= first <= 7 - Places), and `sign` is 1
  // for a negative value: the zeros ahead of what the layout shows become
  // blanks ('0' ^ 0x10) and, with a sign, the one just ahead a minus ('0' ^
  // 0x1D). kNoText where real_field_layout() gives asterisks, or a text
  // longer than eight characters or other than the word's, for some width
  // from 8 to 16.
  static constexpr std::uint64_t flips(int first, int sign) {
    if (first < 1 || first > 7 - Places) return kNoText;
    // Integer digits from the first nonzero one; at the units byte the
    // integer part may also be 0.
    const int counts[2] = {8 - Places - first, 0};
    const int candidates = first == 7 - Places ? 2 : 1;
    for (int c = 0; c < candidates; ++c) {
      for (int w = 8; w <= 16; ++w) {
        const RealFieldLayout layout =
            real_field_layout(w, Places, sign != 0, counts[c], false);
        if (layout.asterisks) return kNoText;
        const int shown = (layout.leading_zero ? 1 : 0) + counts[c];
        // The word shows from byte first - 1, the sign just ahead of it.
        if (shown + 1 + Places != 8 - (first - 1) || first - 1 < sign ||
            layout.blanks != w - 8 + (first - 1 - sign)) {
          return kNoText;
        }
      }
    }
    std::uint64_t bytes = 0;
    for (int b = 0; b < first - 1 - sign; ++b) bytes |= 0x10ULL << (8 * b);
    if (sign != 0) bytes |= 0x1DULL << (8 * (first - 2));
    return bytes;
  }
  static constexpr std::array<std::uint64_t, 16> kFlips = [] {
    std::array<std::uint64_t, 16> t{};
    for (int lead = 0; lead < 16; ++lead) t[lead] = flips(lead % 8, lead / 8);
    return t;
  }();

  // The bytes of the text that may become a blank or the minus: those the
  // flips above touch.
  static constexpr std::uint64_t kMayBlank = [] {
    std::uint64_t bytes = 0;
    for (const std::uint64_t f : kFlips) {
      if (f == kNoText) continue;
      for (int b = 0; b < 8; ++b) {
        if ((f >> (8 * b) & 0xFF) != 0) bytes |= 0xFFULL << (8 * b);
      }
    }
    return bytes;
  }();
  // The largest n whose negative value has a short text (-1 when none has):
  // every first byte from the units byte down to the least one with a text.
  static constexpr std::int32_t kMostNegativeWithText = [] {
    std::int32_t most = -1;
    std::int32_t power = 1;
    for (int i = 0; i < Places + 1; ++i) power *= 10;  // 10^(8 - first)
    for (int first = 7 - Places; first >= 1 && flips(first, 1) != kNoText; --first) {
      most = power - 1;  // all n of 8 - first digits or fewer
      power *= 10;
    }
    return most;
  }();
};

}  // namespace recio
