// recio/edit/digits.h: the exact decimal digits of a real's magnitude, 32-bit
// or 64-bit, rounded to d places (the exact binary value rounded half to
// even), and the digit-writing helpers the editors share. Pure,
// allocation-free and thread-safe; nothing here knows fields, widths or signs.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace recio {

// The digits a real of each width can have. kInteger: the longest integer
// part (3.40282e38 has 39 digits, 1.79769e308 has 309). kFraction: fraction
// digits beyond this many are always zero (the smallest reals, 2^-149 and
// 2^-1074, have 149 and 1074), so rounding to more places changes nothing.
template <class Real>
struct DigitLimits;
template <>
struct DigitLimits<float> {
  static constexpr int kInteger = 39;
  static constexpr int kFraction = 150;
};
template <>
struct DigitLimits<double> {
  static constexpr int kInteger = 309;
  static constexpr int kFraction = 1075;
};
inline constexpr int kMaxIntegerDigits = DigitLimits<float>::kInteger;
inline constexpr int kMaxFractionDigits = DigitLimits<float>::kFraction;

// Powers of ten that the quick digit paths multiply by. A 32-bit real has 24
// significant bits and 5^12 < 2^28, so |x| * 10^d for d <= kMaxQuickPlaces
// needs at most 52 bits and the double product is exact. A 64-bit real's 53
// bits times 5^12 need at most 81: its product is made in 128-bit integers.
inline constexpr int kMaxQuickPlaces = 12;
inline constexpr double kPow10[kMaxQuickPlaces + 1] = {1e0, 1e1, 1e2, 1e3,  1e4,  1e5, 1e6,
                                                       1e7, 1e8, 1e9, 1e10, 1e11, 1e12};

// The magnitude of a real rounded to `places` fraction digits.
template <class Real>
struct RealDigits {
  // Integer digits without leading zeros, then the fraction digits.
  std::array<char, DigitLimits<Real>::kInteger + DigitLimits<Real>::kFraction> digits;
  int integer_count = 0;   // digits before the point; 0 when the integer part is 0
  int fraction_count = 0;  // fraction digits held: min(places, DigitLimits::kFraction)
  int zero_fill = 0;       // zeros that follow the held fraction digits
  bool all_zero = true;    // every digit is 0 (there may be none)
};
using FixedDigits = RealDigits<float>;
using DoubleFixedDigits = RealDigits<double>;

// n = |value| * 10^places rounded to an integer, half to even, when that is
// exact in a double and below 2^64 (places <= kMaxQuickPlaces, value finite
// and not too large): true and *n set; false otherwise.
inline bool scaled_magnitude(float value, int places, std::uint64_t* n) {
  if (places > kMaxQuickPlaces) return false;
  const double scaled = std::fabs(static_cast<double>(value)) * kPow10[places];
  if (scaled < 0x1p52) {
    // Adding and removing 2^52 rounds to an integer, half to even, in the
    // default rounding mode; the scaled value is exact, so the tie is too.
    *n = static_cast<std::uint64_t>((scaled + 0x1p52) - 0x1p52);
    return true;
  }
  if (scaled < 0x1p64) {  // already an integer at this magnitude
    *n = static_cast<std::uint64_t>(scaled);
    return true;
  }
  return false;  // too large, an infinity or a NaN
}
// The same for a 64-bit real, whose product is not exact in a double: value =
// m * 2^e exactly, and n is m * 5^places * 2^(e + places), rounded on the
// bits shifted out.
bool scaled_magnitude(double value, int places, std::uint64_t* n);

// Fills `out` with |value| rounded to `places` (>= 0) digits after the point;
// an exact tie goes to the even last digit. `value` must be finite. Picks the
// quick integer path when it is exact, the general path otherwise.
void fixed_digits(float value, int places, FixedDigits& out);
void fixed_digits(double value, int places, DoubleFixedDigits& out);
// The general path on its own: always correct, slower. Exposed for tests.
void fixed_digits_general(float value, int places, FixedDigits& out);
void fixed_digits_general(double value, int places, DoubleFixedDigits& out);

// "00" "01" ... "99": two digits per division.
inline constexpr auto kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// Writes the decimal digits of n (none for 0) so that they end at `end`;
// returns where they start.
inline char* digits_before(char* end, std::uint64_t n) {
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

// Writes the last `count` (>= 0) decimal digits of *n, zeros included, so
// that they end at `end`, and leaves *n / 10^count in *n; returns where they
// start.
inline char* last_digits_before(char* end, std::uint64_t* n, int count) {
  std::uint64_t rest = *n;
  int k = 0;
  for (; k + 2 <= count; k += 2) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * (rest % 100)], 2);
    rest /= 100;
  }
  if (k < count) {
    *--end = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  *n = rest;
  return end;
}

// The powers of ten that fit in 64 bits.
inline constexpr std::uint64_t kPow10Int[20] = {1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL,
    100000ULL, 1000000ULL, 10000000ULL, 100000000ULL, 1000000000ULL, 10000000000ULL,
    100000000000ULL, 1000000000000ULL, 10000000000000ULL, 100000000000000ULL,
    1000000000000000ULL, 10000000000000000ULL, 100000000000000000ULL, 1000000000000000000ULL,
    10000000000000000000ULL};

// The number of decimal digits of n; 0 for 0.
inline int decimal_digit_count(std::uint64_t n) {
  const int bits = 64 - __builtin_clzll(n | 1);
  const int guess = (bits * 1233) >> 12;  // bits * log10(2), at most 1 short
  return guess + (n >= kPow10Int[guess] ? 1 : 0);
}

}  // namespace recio
