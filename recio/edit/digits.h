// recio/edit/digits.h: the exact decimal digits of a 32-bit real's magnitude
// rounded to d places (the exact binary value rounded half to even), and the
// digit-writing helpers the editors share. Pure, allocation-free and
// thread-safe; nothing here knows fields, widths or signs.
#pragma once

#include <array>
#include <cstdint>

namespace recio {

// The longest integer part of a 32-bit real (3.40282e38 has 39 digits).
inline constexpr int kMaxIntegerDigits = 39;
// Fraction digits beyond this many are always zero: the smallest 32-bit real,
// 2^-149, has 149 of them, so rounding to more places changes nothing.
inline constexpr int kMaxFractionDigits = 150;

// Powers of ten that the quick digit paths multiply by. A 32-bit real has 24
// significant bits and 5^12 < 2^28, so |x| * 10^d for d <= kMaxQuickPlaces
// needs at most 52 bits and the double product is exact.
inline constexpr int kMaxQuickPlaces = 12;
inline constexpr double kPow10[kMaxQuickPlaces + 1] = {1e0, 1e1, 1e2, 1e3,  1e4,  1e5, 1e6,
                                                       1e7, 1e8, 1e9, 1e10, 1e11, 1e12};

// The magnitude of a real rounded to `places` fraction digits.
struct FixedDigits {
  // Integer digits without leading zeros, then the fraction digits.
  std::array<char, kMaxIntegerDigits + kMaxFractionDigits> digits;
  int integer_count = 0;   // digits before the point; 0 when the integer part is 0
  int fraction_count = 0;  // fraction digits held: min(places, kMaxFractionDigits)
  int zero_fill = 0;       // zeros that follow the held fraction digits
  bool all_zero = true;    // every digit is 0 (there may be none)
};

// Fills `out` with |value| rounded to `places` (>= 0) digits after the point;
// an exact tie goes to the even last digit. `value` must be finite. Picks the
// quick integer path when it is exact, the general path otherwise.
void fixed_digits(float value, int places, FixedDigits& out);
// The general path on its own: always correct, slower. Exposed for tests.
void fixed_digits_general(float value, int places, FixedDigits& out);

// Writes the decimal digits of n (none for 0) so that they end at `end`;
// returns where they start.
char* digits_before(char* end, std::uint64_t n);

}  // namespace recio
