// recio/edit.cc: I and F field editing.
#include "recio/edit.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace recio {
namespace {

// Powers of ten that the quick path multiplies by. A 32-bit real has 24
// significant bits and 5^12 < 2^28, so |x| * 10^d for d <= 12 needs at most 52
// bits and the double product is exact.
constexpr int kMaxQuickPlaces = 12;
constexpr double kPow10[kMaxQuickPlaces + 1] = {1e0, 1e1, 1e2, 1e3, 1e4,  1e5, 1e6,
                                                1e7, 1e8, 1e9, 1e10, 1e11, 1e12};

// "00" "01" ... "99": two digits per division.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// Writes the decimal digits of n (none for 0) so that they end at `end`;
// returns where they start.
char* digits_before(char* end, std::uint64_t n) {
  while (n >= 100) {
    const unsigned pair = static_cast<unsigned>(n % 100);
    n /= 100;
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * pair], 2);
  }
  if (n >= 10) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * n], 2);
  } else if (n > 0) {
    *--end = static_cast<char>('0' + n);
  }
  return end;
}

// Fills `out` from n = |x| * 10^places, already rounded to an integer.
void digits_from_scaled(std::uint64_t n, int places, FixedDigits& out) {
  char tmp[20];
  char* const end = tmp + sizeof tmp;
  const char* first = digits_before(end, n);
  const int count = static_cast<int>(end - first);
  char* to = out.digits.data();
  if (count <= places) {
    out.integer_count = 0;
    std::memset(to, '0', static_cast<std::size_t>(places - count));
    to += places - count;
  } else {
    out.integer_count = count - places;
  }
  std::memcpy(to, first, static_cast<std::size_t>(count));
  out.fraction_count = places;
  out.zero_fill = 0;
  out.all_zero = n == 0;
}

char* fill(char* out, char c, std::int64_t n) {
  std::memset(out, c, static_cast<std::size_t>(n));
  return out + n;
}

char* put(char* out, const char* text, std::size_t n) {
  std::memcpy(out, text, n);
  return out + n;
}

constexpr std::uint64_t kPow10Int[20] = {1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL,
    1000000ULL, 10000000ULL, 100000000ULL, 1000000000ULL, 10000000000ULL, 100000000000ULL,
    1000000000000ULL, 10000000000000ULL, 100000000000000ULL, 1000000000000000ULL,
    10000000000000000ULL, 100000000000000000ULL, 1000000000000000000ULL, 10000000000000000000ULL};

// Decimal digits of n without a loop; 0 for n = 0.
int digit_count(std::uint64_t n) {
  const int bits = 64 - __builtin_clzll(n | 1);
  const int guess = (bits * 1233) >> 12;  // bits * log10(2), at most 1 short
  return guess + (n >= kPow10Int[guess] ? 1 : 0);
}

// F editing of an infinity or a NaN.
char* edit_special(char* out, float value, int w) {
  const bool negative = std::signbit(value);
  if (std::isnan(value)) {
    if (w == 0) w = 3;
    if (w < 3) return fill(out, '*', w);
    return put(fill(out, ' ', w - 3), "NaN", 3);
  }
  if (!negative) {
    if (w == 0) w = 3;
    if (w < 3) return fill(out, '*', w);
    if (w < 8) return put(fill(out, ' ', w - 3), "Inf", 3);
    return put(fill(out, ' ', w - 8), "Infinity", 8);
  }
  if (w == 0) w = 4;
  if (w < 4) return fill(out, '*', w);
  if (w < 9) return put(fill(out, ' ', w - 4), "-Inf", 4);
  return put(fill(out, ' ', w - 9), "-Infinity", 9);
}

}  // namespace

void fixed_digits_general(float value, int places, FixedDigits& out) {
  const int held = places < kMaxFractionDigits ? places : kMaxFractionDigits;
  // A correctly rounded fixed-point conversion of the widened value: the
  // double holds the float exactly, so its digits are the float's digits.
  char text[kMaxIntegerDigits + kMaxFractionDigits + 8];
  const double magnitude = std::fabs(static_cast<double>(value));
  const auto result =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::fixed, held);
  const char* p = text;
  const char* const end = result.ptr;
  while (p < end && *p == '0') ++p;  // the integer part 0 has no digits
  char* to = out.digits.data();
  bool all_zero = true;
  int integer_count = 0;
  for (; p < end && *p != '.'; ++p, ++integer_count) {
    *to++ = *p;
    all_zero = false;
  }
  if (p < end) ++p;  // the point
  for (; p < end; ++p) {
    *to++ = *p;
    all_zero = all_zero && *p == '0';
  }
  out.integer_count = integer_count;
  out.fraction_count = held;
  out.zero_fill = places - held;
  out.all_zero = all_zero;
}

void fixed_digits(float value, int places, FixedDigits& out) {
  if (places <= kMaxQuickPlaces) {
    const double scaled = std::fabs(static_cast<double>(value)) * kPow10[places];
    if (scaled < 0x1p52) {
      // Adding and removing 2^52 rounds to an integer, half to even, in the
      // default rounding mode; the scaled value is exact, so the tie is too.
      const double rounded = (scaled + 0x1p52) - 0x1p52;
      digits_from_scaled(static_cast<std::uint64_t>(rounded), places, out);
      return;
    }
    if (scaled < 0x1p64) {  // already an integer at this magnitude
      digits_from_scaled(static_cast<std::uint64_t>(scaled), places, out);
      return;
    }
  }
  fixed_digits_general(value, places, out);
}

char* edit_integer_field(char* out, std::int32_t value, int w, int m) {
  if (w > 0 && w <= 16 && (m == kNoMinimum || m == 1)) {
    // The common field, such as a table's I10 and I5: blanks in two word
    // stores over the room of 16, then the digits from the right end.
    const std::uint32_t magnitude =
        value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    const int sign = value < 0 ? 1 : 0;
    const int count = magnitude == 0 ? 1 : digit_count(magnitude);
    if (sign + count > w) return fill(out, '*', w);
    const std::uint64_t blanks8 = 0x2020202020202020ULL;
    std::memcpy(out, &blanks8, 8);
    std::memcpy(out + 8, &blanks8, 8);
    char* const end = out + w;
    char* first = digits_before(end, magnitude);
    if (magnitude == 0) *--first = '0';
    if (sign != 0) first[-1] = '-';
    return end;
  }
  if (value == 0 && m == 0) return fill(out, ' ', w == 0 ? 1 : w);
  char tmp[10];
  char* const end = tmp + sizeof tmp;
  const std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  char* first = digits_before(end, magnitude);
  if (first == end) *--first = '0';
  const int count = static_cast<int>(end - first);
  const int sign = value < 0 ? 1 : 0;
  const std::int64_t zeros = m > count ? m - count : 0;
  const std::int64_t width = w != 0 ? w : std::int64_t{m > count ? m : count} + sign;
  const std::int64_t blanks = width - (sign + zeros + count);
  if (blanks < 0) return fill(out, '*', width);
  out = fill(out, ' ', blanks);
  if (sign != 0) *out++ = '-';
  out = fill(out, '0', zeros);
  return put(out, first, static_cast<std::size_t>(count));
}

char* edit_real_field(char* out, float value, int w, int d) {
  if (w > 0 && d <= kMaxQuickPlaces) {
    // The common field: n = |x| * 10^d rounded, written straight into the
    // field from its right end once the digit count says it fits. Infinities
    // and NaNs fail the range test and go the long way.
    const double scaled = std::fabs(static_cast<double>(value)) * kPow10[d];
    if (scaled < 0x1p52) {
      std::uint64_t n = static_cast<std::uint64_t>((scaled + 0x1p52) - 0x1p52);
      const int sign = std::signbit(value) ? 1 : 0;
      const int length = digit_count(n);
      const int integer_count = length > d ? length - d : 0;
      const int blanks = w - (sign + integer_count + 1 + d);
      if (blanks < 0 || w == 1 || (w == 2 && sign != 0)) return fill(out, '*', w);
      char* const end = out + w;
      if (w >= 8 && w <= 16 && n <= 0xFFFFFFFFu) {
        // A table's field: blanks first, in two word stores that cover the
        // field, then the digits over them in 32-bit arithmetic.
        const std::uint64_t blanks8 = 0x2020202020202020ULL;
        std::memcpy(out, &blanks8, 8);
        std::memcpy(end - 8, &blanks8, 8);
        auto m = static_cast<std::uint32_t>(n);
        char* q = end;
        int j = 0;
        for (; j + 2 <= d; j += 2) {
          q -= 2;
          std::memcpy(q, &kDigitPairs[2 * (m % 100)], 2);
          m /= 100;
        }
        if (j < d) {
          *--q = static_cast<char>('0' + m % 10);
          m /= 10;
        }
        *--q = '.';
        while (m >= 100) {
          q -= 2;
          std::memcpy(q, &kDigitPairs[2 * (m % 100)], 2);
          m /= 100;
        }
        if (m >= 10) {
          q -= 2;
          std::memcpy(q, &kDigitPairs[2 * m], 2);
        } else if (m > 0) {
          *--q = static_cast<char>('0' + m);
        }
        if (integer_count == 0 && blanks >= 1) *--q = '0';
        if (sign != 0) *--q = '-';
        return end;
      }
      char* p = end;
      int k = 0;
      for (; k + 2 <= d; k += 2) {
        p -= 2;
        std::memcpy(p, &kDigitPairs[2 * (n % 100)], 2);
        n /= 100;
      }
      if (k < d) {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
      }
      *--p = '.';
      p = digits_before(p, n);
      if (integer_count == 0 && blanks >= 1) *--p = '0';
      if (sign != 0) *--p = '-';
      fill(out, ' ', p - out);
      return end;
    }
  }
  if (!std::isfinite(value)) return edit_special(out, value, w);
  FixedDigits digits;
  fixed_digits(value, d, digits);
  const int sign = std::signbit(value) ? 1 : 0;
  const std::int64_t needed = std::int64_t{sign} + digits.integer_count + 1 + d;
  std::int64_t width = w;
  if (width == 0) width = digits.all_zero && d == 0 ? needed + 1 : needed;
  std::int64_t blanks = width - needed;
  if (blanks < 0 || width == 1 || (width == 2 && sign != 0)) return fill(out, '*', width);
  const bool leading_zero = digits.integer_count == 0 && blanks >= 1;
  if (leading_zero) --blanks;
  out = fill(out, ' ', blanks);
  if (sign != 0) *out++ = '-';
  if (leading_zero) *out++ = '0';
  out = put(out, digits.digits.data(), static_cast<std::size_t>(digits.integer_count));
  *out++ = '.';
  out = put(out, digits.digits.data() + digits.integer_count,
            static_cast<std::size_t>(digits.fraction_count));
  return fill(out, '0', digits.zero_fill);
}

}  // namespace recio
