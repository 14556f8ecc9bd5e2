// recio/edit/words.cc: short fields built in a 64-bit word: eight digits split
// at once by multiplications, the text's blanks and sign from the short forms.
#include "recio/edit/words.h"

#include <cmath>

#include "recio/edit/digits.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace recio {
namespace {

// n rounded to an integer, half to even; n is below 2^31.
inline std::int32_t round_to_integer(double n) {
#if defined(__SSE2__) && defined(__x86_64__)
  return _mm_cvtsd_si32(_mm_set_sd(n));  // rounds in the current mode: to nearest, ties to even
#else
  return static_cast<std::int32_t>((n + 0x1p52) - 0x1p52);
#endif
}

// The eight decimal digits of n < 10^8 as byte values 0 to 9, the most
// significant in the lowest byte (the first character in memory). Each step
// splits every lane of a word at once: two lanes of four digits, four of two,
// eight of one.
inline std::uint64_t eight_digits(std::uint32_t n) {
  // Each split keeps the quotient q of a lane and puts the remainder r in the
  // next lane up: (x << s) + q * (1 - divisor << s) is q + (r << s), with
  // r = x - q * divisor, in one multiply.
  const std::uint64_t high = n / 10000;
  const std::uint64_t fours = (std::uint64_t{n} << 32) + high * (1 - (10000ULL << 32));
  // x * 10486 >> 20 is x / 100 for x < 10^4; x * 103 >> 10 is x / 10 for x < 100.
  const std::uint64_t hundreds = (fours * 10486) >> 20 & 0x0000007F0000007FULL;
  const std::uint64_t twos = (fours << 16) + hundreds * (1 - (100ULL << 16));
  const std::uint64_t tens = (twos * 103) >> 10 & 0x000F000F000F000FULL;
  return (twos << 8) + tens * (1 - (10ULL << 8));
}

// The last eight characters of a short Fw.d field (d = Places) from the
// eight digits of n = |x| * 10^d rounded, n < 10^7, and the sign bit of x;
// 0 when it has no short text.
template <int Places>
[[gnu::always_inline]] inline std::uint64_t short_real_text(std::uint64_t digits, unsigned sign) {
  using F = ShortRealForm<Places>;
  // The byte of the first digit shown: the first nonzero one, or the units
  // digit when the integer part is 0; 1 to 7 - Places.
  const unsigned first = static_cast<unsigned>(__builtin_ctzll(digits | F::kUnits)) >> 3;
  const std::uint64_t flips = F::kFlips[first + 8 * sign];
  if (flips == F::kNoText) return 0;
  return (((digits >> 8 & F::kIntegerBytes) | (digits & F::kFractionBytes)) + F::kText) ^ flips;
}

// n = |value| * 10^Places rounded, half to even, when it is below 10^7:
// true and *n set. A float's product is exact in a double; a double's is
// made exactly by scaled_magnitude(). NaNs fail the range test.
template <int Places>
[[gnu::always_inline]] inline bool short_scaled(float value, std::uint32_t* n) {
  const double scaled = std::fabs(static_cast<double>(value)) * kPow10[Places];
  if (!(scaled < kShortRealScaledLimit)) return false;
  *n = static_cast<std::uint32_t>(round_to_integer(scaled));
  return true;
}
template <int Places>
inline bool short_scaled(double value, std::uint32_t* n) {
  std::uint64_t scaled = 0;
  if (!scaled_magnitude(value, Places, &scaled) || scaled >= 10000000) return false;
  *n = static_cast<std::uint32_t>(scaled);
  return true;
}

// Fw.d with 8 <= w <= 16 and d = Places <= 6: the short text when there is
// one, built in a register; anything else goes to the scalar editor.
template <int Places, class Real>
[[gnu::always_inline]] inline char* edit_short_real_field(char* out, Real value, int w) {
  std::uint32_t n = 0;
  if (!short_scaled<Places>(value, &n)) return edit_real_field_scalar(out, value, w, Places);
  const std::uint64_t text =
      short_real_text<Places>(eight_digits(n), std::signbit(value) ? 1 : 0);
  if (text == 0) return edit_real_field_scalar(out, value, w, Places);
  return store_blanks_and_text(out, text, w);
}

// Iw with 1 <= w <= 16 for a value with a short field (see
// kShortIntegerLimit), which leaves a byte ahead of a negative value's digits
// for the sign: the field's text right-
// aligned in eight characters is built in a register from eight_digits() and
// stored as one word. A field of 8 or more characters has its blanks stored
// first in one word; a narrower one takes the word's last w characters,
// stored at the field's start (the word's other bytes land in the room of 16
// past the field).
inline char* edit_short_integer_field(char* out, std::uint32_t magnitude, bool negative, int w,
                                      int m) {
  const std::uint64_t digits = eight_digits(magnitude);
  // The byte of the first digit shown: the first nonzero one, or the units
  // digit (byte 7) for 0. A negative value's is at least 1.
  const unsigned first = static_cast<unsigned>(__builtin_ctzll(digits | (1ULL << 56))) >> 3;
  const IntegerFieldLayout layout =
      integer_field_layout(w, m, negative, static_cast<int>(8 - first), magnitude == 0);
  if (layout.asterisks) {
    std::memset(out, '*', static_cast<std::size_t>(w));
    return out + w;
  }
  // Blanks, the sign and the digits (m <= 1 adds no zeros): the zeros ahead
  // of the first digit shown become blanks ('0' ^ 0x10); with a sign, the
  // one just ahead of it a minus ('0' ^ 0x1D).
  std::uint64_t flips = ((1ULL << (8 * first)) - 1) & 0x1010101010101010ULL;
  if (layout.sign) flips ^= 0x0DULL << (8 * (first - 1));
  const std::uint64_t text = (digits + 0x3030303030303030ULL) ^ flips;
  if (w >= 8) return store_blanks_and_text(out, text, w);
  const std::uint64_t tail = text >> (8 * (8 - w));
  std::memcpy(out, &tail, 8);
  return out + w;
}

// An integer's magnitude, and whether the short path takes it.
[[gnu::always_inline]] inline bool short_integer(std::int32_t value, std::uint32_t* magnitude) {
  *magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  return *magnitude < (value < 0 ? kShortNegativeIntegerLimit : kShortIntegerLimit);
}

template <class Real>
char* edit_real_field_of(char* out, Real value, int w, int d) {
  if (short_real_width(w)) {
    if (d == 2) return edit_short_real_field<2>(out, value, w);  // the table's F10.2
    switch (d) {
      case 0: return edit_short_real_field<0>(out, value, w);
      case 1: return edit_short_real_field<1>(out, value, w);
      case 3: return edit_short_real_field<3>(out, value, w);
      case 4: return edit_short_real_field<4>(out, value, w);
      case 5: return edit_short_real_field<5>(out, value, w);
      case 6: return edit_short_real_field<6>(out, value, w);
      default: break;
    }
  }
  return edit_real_field_scalar(out, value, w, d);
}

template <class Real>
char* edit_real_fields_of(char* out, const Real* first, std::size_t count, std::ptrdiff_t stride,
                          int w, int d) {
  const auto value = [&](std::size_t i) { return first[static_cast<std::ptrdiff_t>(i) * stride]; };
  if (short_real_width(w) && with_short_places(d, [&]<int Places>() {
        for (std::size_t i = 0; i < count; ++i) out = edit_short_real_field<Places>(out, value(i), w);
      })) {
    return out;
  }
  return edit_real_fields_scalar(out, first, count, stride, w, d);
}

template <class Real>
void edit_real_field_column_of(char* out, std::ptrdiff_t step, const Real* values,
                               std::size_t count, int w, int d) {
  if (short_real_width(w) && with_short_places(d, [&]<int Places>() {
        for (std::size_t i = 0; i < count; ++i) {
          edit_short_real_field<Places>(out + static_cast<std::ptrdiff_t>(i) * step, values[i], w);
        }
      })) {
    return;
  }
  edit_real_field_column_scalar(out, step, values, count, w, d);
}

}  // namespace

char* edit_integer_field_words(char* out, std::int32_t value, int w, int m) {
  std::uint32_t magnitude = 0;
  if (short_integer_field(w, m) && short_integer(value, &magnitude)) {
    return edit_short_integer_field(out, magnitude, value < 0, w, m);  // such as a table's I10
  }
  return edit_integer_field_scalar(out, value, w, m);
}

char* edit_real_field_words(char* out, float value, int w, int d) {
  return edit_real_field_of(out, value, w, d);
}
char* edit_real_field_words(char* out, double value, int w, int d) {
  return edit_real_field_of(out, value, w, d);
}
char* edit_real_fields_words(char* out, const float* first, std::size_t count,
                             std::ptrdiff_t stride, int w, int d) {
  return edit_real_fields_of(out, first, count, stride, w, d);
}
char* edit_real_fields_words(char* out, const double* first, std::size_t count,
                             std::ptrdiff_t stride, int w, int d) {
  return edit_real_fields_of(out, first, count, stride, w, d);
}
void edit_real_field_column_words(char* out, std::ptrdiff_t step, const float* values,
                                  std::size_t count, int w, int d) {
  edit_real_field_column_of(out, step, values, count, w, d);
}
void edit_real_field_column_words(char* out, std::ptrdiff_t step, const double* values,
                                  std::size_t count, int w, int d) {
  edit_real_field_column_of(out, step, values, count, w, d);
}

void edit_integer_field_column_words(char* out, std::ptrdiff_t step, const std::int32_t* values,
                                     std::size_t count, int w, int m) {
  // Built apart when it may write past the field, then copied.
  char field[16 + 16];
  for (std::size_t i = 0; i < count; ++i, out += step) {
    if (w >= 16) {
      edit_integer_field_words(out, values[i], w, m);
    } else {
      std::memcpy(out, field,
                  static_cast<std::size_t>(edit_integer_field_words(field, values[i], w, m) - field));
    }
  }
}

}  // namespace recio
