// recio/edit/field.cc: the scalar editors: a real's digits from the scaled
// integer when it is exact and from fixed_digits() otherwise, an integer's
// its own, laid out by real_field_layout() and integer_field_layout().
#include "recio/edit/field.h"

#include <cmath>
#include <cstring>

#include "recio/edit/digits.h"

namespace recio {
namespace {

// Writes n copies of c and returns the end; n of 0 writes nothing.
char* fill(char* out, char c, std::int64_t n) {
  std::memset(out, c, static_cast<std::size_t>(n));
  return out + n;
}

char* put(char* out, const char* text, std::int64_t n) {
  std::memcpy(out, text, static_cast<std::size_t>(n));
  return out + n;
}

}  // namespace

// A NaN is "NaN", its sign ignored; +Inf is "Inf" in widths 3 to 7 and "Infinity" from 8; -Inf
// needs one more for the minus. Each is right-justified with blanks, w of 0 takes the text's own
// width, and a field too narrow for the short text is all asterisks: w 6 and -Inf give "  -Inf", w
// 2 and NaN give "**".
char* edit_nonfinite_real_field(char* out, double value, int w) {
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

namespace {

// A field whose digits fixed_digits() makes: infinities, NaNs, values too
// large or with too many places for the scaled integer. Kept out of line so
// that its digit buffer costs the other fields nothing.
template <class Real>
[[gnu::noinline]] char* edit_real_field_general(char* out, Real value, int w, int d) {
  // The scaled path rejects infinities and NaNs, so they reach this function and never get to the
  // digit step.
  if (!std::isfinite(value)) return edit_nonfinite_real_field(out, value, w);
  RealDigits<Real> digits;
  fixed_digits(value, d, digits);
  const RealFieldLayout layout =
      real_field_layout(w, d, std::signbit(value), digits.integer_count, digits.all_zero);
  if (layout.asterisks) return fill(out, '*', layout.width);
  out = fill(out, ' ', layout.blanks);
  if (layout.sign) *out++ = '-';
  if (layout.leading_zero) *out++ = '0';
  // The integer digits, the point, the held fraction digits, then zero_fill zeros when places
  // exceed what a real can hold.
  out = put(out, digits.digits.data(), digits.integer_count);
  *out++ = '.';
  out = put(out, digits.digits.data() + digits.integer_count, digits.fraction_count);
  return fill(out, '0', digits.zero_fill);
}

template <class Real>
char* edit_real_field_of(char* out, Real value, int w, int d) {
  std::uint64_t n = 0;
  // The rest of this function is the fast case: n holds |value| * 10^d rounded, so its digits are
  // the field's digits with the point d places from the right.
  if (!scaled_magnitude(value, d, &n)) return edit_real_field_general(out, value, w, d);
  // The digits of n = |x| * 10^d, written from the field's end once the
  // layout is known: the fraction, the point, the integer digits.
  const int length = decimal_digit_count(n);
  // Integer digits are those of n beyond the last d: 3.14159 with d 2 gives n 314, length 3, one
  // integer digit; 0.04 with d 1 gives n 0, length 0, none, all zero.
  const RealFieldLayout layout =
      real_field_layout(w, d, std::signbit(value), length > d ? length - d : 0, n == 0);
  if (layout.asterisks) return fill(out, '*', layout.width);
  // Writing backwards from the field's end makes the field exactly layout.width long without first
  // working out where the digits start.
  char* const end = out + layout.width;
  // Exactly d digits, leading zeros included, so 0.05 at d 2 keeps "05"; n is left holding the
  // integer part (314 leaves 3).
  char* p = last_digits_before(end, &n, d);
  *--p = '.';
  // An integer part of 0 writes no digit here; whether a "0" precedes the point is left to the
  // layout.
  p = digits_before(p, n);
  if (layout.leading_zero) *--p = '0';
  if (layout.sign) *--p = '-';
  // Whatever lies between the field's start and the first character written is blank.
  fill(out, ' ', p - out);
  return end;
}

template <class Real>
char* edit_real_fields_of(char* out, const Real* first, std::size_t count, std::ptrdiff_t stride,
                          int w, int d) {
  for (std::size_t i = 0; i < count; ++i) {
    // A stride of 2 edits first[0], first[2], ...; the fields themselves are packed end to end.
    out = edit_real_field_of(out, first[static_cast<std::ptrdiff_t>(i) * stride], w, d);
  }
  return out;
}

template <class Real>
void edit_real_field_column_of(char* out, std::ptrdiff_t step, const Real* values,
                               std::size_t count, int w, int d) {
  // Places are step apart whatever each field's end is; nothing between them is written.
  for (std::size_t i = 0; i < count; ++i, out += step) edit_real_field_of(out, values[i], w, d);
}

}  // namespace

char* edit_real_field_scalar(char* out, float value, int w, int d) {
  return edit_real_field_of(out, value, w, d);
}
char* edit_real_field_scalar(char* out, double value, int w, int d) {
  return edit_real_field_of(out, value, w, d);
}
char* edit_real_fields_scalar(char* out, const float* first, std::size_t count,
                              std::ptrdiff_t stride, int w, int d) {
  return edit_real_fields_of(out, first, count, stride, w, d);
}
char* edit_real_fields_scalar(char* out, const double* first, std::size_t count,
                              std::ptrdiff_t stride, int w, int d) {
  return edit_real_fields_of(out, first, count, stride, w, d);
}
void edit_real_field_column_scalar(char* out, std::ptrdiff_t step, const float* values,
                                   std::size_t count, int w, int d) {
  edit_real_field_column_of(out, step, values, count, w, d);
}
void edit_real_field_column_scalar(char* out, std::ptrdiff_t step, const double* values,
                                   std::size_t count, int w, int d) {
  edit_real_field_column_of(out, step, values, count, w, d);
}

char* edit_integer_field_scalar(char* out, std::int32_t value, int w, int m) {
  char tmp[10];
  char* const end = tmp + sizeof tmp;
  const std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  char* first = digits_before(end, magnitude);
  // digits_before writes nothing for 0, so a single '0' is supplied and the digit count is 1.
  if (first == end) *--first = '0';
  const IntegerFieldLayout layout =
      integer_field_layout(w, m, value < 0, static_cast<int>(end - first), value == 0);
  if (layout.no_digits) return fill(out, ' ', layout.width);
  if (layout.asterisks) return fill(out, '*', layout.width);
  out = fill(out, ' ', layout.blanks);
  if (layout.sign) *out++ = '-';
  // Zeros that bring the digits up to the minimum m.
  out = fill(out, '0', layout.zeros);
  return put(out, first, end - first);
}

void edit_integer_field_column_scalar(char* out, std::ptrdiff_t step, const std::int32_t* values,
                                      std::size_t count, int w, int m) {
  for (std::size_t i = 0; i < count; ++i, out += step) {
    edit_integer_field_scalar(out, values[i], w, m);
  }
}

}  // namespace recio
