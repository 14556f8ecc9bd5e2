// recio/edit/digits.cc: exact fixed-point digits, by a scaled integer when
// one holds the rounded value exactly and by a correctly rounded conversion
// otherwise.
#include "recio/edit/digits.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace recio {
namespace {

// Fills `out` from n = |x| * 10^places, already rounded to an integer.
template <class Real>
void digits_from_scaled(std::uint64_t n, int places, RealDigits<Real>& out) {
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

// A correctly rounded fixed-point conversion of the value as a double: a
// float widens to it exactly, so its digits are the value's own digits.
template <class Real>
void general_digits(Real value, int places, RealDigits<Real>& out) {
  constexpr int kMostHeld = DigitLimits<Real>::kFraction;
  const int held = places < kMostHeld ? places : kMostHeld;
  char text[DigitLimits<Real>::kInteger + kMostHeld + 8];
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

template <class Real>
void any_digits(Real value, int places, RealDigits<Real>& out) {
  std::uint64_t n = 0;
  if (scaled_magnitude(value, places, &n)) {
    digits_from_scaled(n, places, out);
    return;
  }
  general_digits(value, places, out);
}

}  // namespace

bool scaled_magnitude(double value, int places, std::uint64_t* n) {
  __extension__ typedef unsigned __int128 Wide;
  if (places > kMaxQuickPlaces) return false;
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const int field = static_cast<int>(bits >> 52 & 0x7FF);
  if (field == 0x7FF) return false;  // an infinity or a NaN
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int exponent = -1074;  // |value| = mantissa * 2^exponent
  if (field != 0) {
    mantissa |= std::uint64_t{1} << 52;
    exponent = field - 1075;
  }
  // |value| * 10^places = mantissa * 5^places * 2^shift, the product below 2^81.
  const Wide product = Wide{mantissa} * static_cast<std::uint64_t>(kPow10Int[places] >> places);
  const int shift = exponent + places;
  if (shift >= 0) {
    if (shift >= 64 || product >> (64 - shift) != 0) return false;  // 2^64 or more
    *n = static_cast<std::uint64_t>(product << shift);
    return true;
  }
  if (shift <= -82) {  // below half of 1: rounds to 0
    *n = 0;
    return true;
  }
  const Wide quotient = product >> -shift;
  const Wide remainder = product - (quotient << -shift);
  const Wide half = Wide{1} << (-shift - 1);
  const bool up = remainder > half || (remainder == half && (quotient & 1) != 0);
  const Wide rounded = quotient + (up ? 1 : 0);
  if (rounded >> 64 != 0) return false;
  *n = static_cast<std::uint64_t>(rounded);
  return true;
}

void fixed_digits_general(float value, int places, FixedDigits& out) {
  general_digits(value, places, out);
}
void fixed_digits_general(double value, int places, DoubleFixedDigits& out) {
  general_digits(value, places, out);
}
void fixed_digits(float value, int places, FixedDigits& out) { any_digits(value, places, out); }
void fixed_digits(double value, int places, DoubleFixedDigits& out) {
  any_digits(value, places, out);
}

}  // namespace recio
