// recio/edit/digits.cc: exact fixed-point digits, by a scaled integer when the
// double product is exact and by a correctly rounded conversion otherwise.
#include "recio/edit/digits.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace recio {
namespace {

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
  std::uint64_t n = 0;
  if (scaled_magnitude(value, places, &n)) {
    digits_from_scaled(n, places, out);
    return;
  }
  fixed_digits_general(value, places, out);
}

}  // namespace recio
