// recio/edit/edit.h: numeric field editing. Turns one 32-bit integer (I fields) or
// one 32-bit real (F fields) into the characters of a fixed-width field. The
// format interpreter and the free-form writer call these once per item, the
// interpreter also for a run of F fields, and record layouts for a column of
// fields down many records (eight at a time where the processor has AVX2).
// They are pure, never fail (a value too wide gives asterisks) and never
// allocate: the caller supplies room for integer_field_capacity() or
// real_field_capacity() characters.
//
// Editing is two steps. fixed_digits() finds the decimal digits of a real's
// magnitude rounded to d places (the exact binary value rounded half to even);
// edit_real_field() lays those digits out in the field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace recio {

// "No minimum" for the m of an I field.
inline constexpr int kNoMinimum = -1;

// The longest integer part of a 32-bit real (3.40282e38 has 39 digits).
inline constexpr int kMaxIntegerDigits = 39;
// Fraction digits beyond this many are always zero: the smallest 32-bit real,
// 2^-149, has 149 of them, so rounding to more places changes nothing.
inline constexpr int kMaxFractionDigits = 150;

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

// Characters an edit may write for width `w`: at least w when positive, else the
// most the value can need (the sign and digits of any 32-bit integer, or the
// sign, integer part, point and `d` fraction digits of any real).
constexpr std::size_t integer_field_capacity(int w, int m) {
  // A field of up to 16 characters is written as whole words, which may
  // reach past its end: its room is 16 characters.
  if (w > 0) return static_cast<std::size_t>(w > 16 ? w : 16);
  return static_cast<std::size_t>(m > 10 ? m : 10) + 1;
}
constexpr std::size_t real_field_capacity(int w, int d) {
  if (w > 0) return static_cast<std::size_t>(w);
  return static_cast<std::size_t>(d) + kMaxIntegerDigits + 3;
}

// Iw.m field of `value` (w >= 0; m >= 0 or kNoMinimum) at `out`, which has
// room for integer_field_capacity(w, m) characters. Returns the end of the
// field: exactly w characters, or the value's own width when w is 0.
char* edit_integer_field(char* out, std::int32_t value, int w, int m);
// A column of Fw.d fields, one for each of values[0], values[1], ...,
// values[count - 1], the first at `out` and each `step` characters after the
// one before (the same field of consecutive records): the same characters as
// edit_real_field() at each place. Every place has room for
// real_field_capacity(w, d) characters; nothing between them is touched.
void edit_real_field_column(char* out, std::ptrdiff_t step, const float* values,
                            std::size_t count, int w, int d);
// A column of Iw.m fields (w > 0), one for each of values[0], ...,
// values[count - 1], `step` characters apart like edit_real_field_column(),
// each written in exactly its w characters.
void edit_integer_field_column(char* out, std::ptrdiff_t step, const std::int32_t* values,
                               std::size_t count, int w, int m);
// Fw.d field of `value` (w >= 0, d >= 0) at `out`, which has room for
// real_field_capacity(w, d) characters. Returns the end of the field.
char* edit_real_field(char* out, float value, int w, int d);
// `count` Fw.d fields side by side at `out` (room for count *
// real_field_capacity(w, d) characters) of first[0], first[stride], ...: the
// same characters as edit_real_field() for each in turn, with the choice of
// editing path made once for the whole run. Returns the end of the last field.
char* edit_real_fields(char* out, const float* first, std::size_t count, std::ptrdiff_t stride,
                       int w, int d);

}  // namespace recio
