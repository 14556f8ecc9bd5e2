// recio/edit/edit.h: numeric field editing. Turns one 32-bit integer (I fields) or
// one real, 32-bit or 64-bit (F fields), into the characters of a
// fixed-width field: one rule for both widths, a real's exact binary value
// rounded, so a float and the double it widens to give the same field. The
// format interpreter and the free-form writer call these once per item, the
// interpreter also for a run of F fields, and record layouts for a column of
// fields down many records. They are pure, never fail (a value too wide gives
// asterisks) and never allocate: the caller supplies room for
// integer_field_capacity() or real_field_capacity() characters.
//
// Editing is two steps: the exact digits (digits.h), then the field's layout
// (field.h), which alone decides asterisks, signs, leading zeros and the texts
// of infinities and NaNs. There are three ways to make the digits and texts,
// the editing paths: the scalar editors, the word path (words.h) and the
// vector path (vector.h). Every path gives the same characters; these editors
// take the fastest this processor runs unless a test or benchmark has forced
// another, through the one table of that path's kernels (kernels.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "recio/edit/digits.h"
#include "recio/edit/field.h"

namespace recio {

// Characters an edit may write for width `w`: at least w when positive, else the
// most the value can need (the sign and digits of any 32-bit integer, or the
// sign, integer part, point and `d` fraction digits of any real of type Real).
constexpr std::size_t integer_field_capacity(int w, int m) {
  // A field of up to 16 characters is written as whole words, which may
  // reach past its end: its room is 16 characters.
  if (w > 0) return static_cast<std::size_t>(w > 16 ? w : 16);
  return static_cast<std::size_t>(m > 10 ? m : 10) + 1;
}
template <class Real = float>
constexpr std::size_t real_field_capacity(int w, int d) {
  if (w > 0) return static_cast<std::size_t>(w);
  return static_cast<std::size_t>(d) + DigitLimits<Real>::kInteger + 3;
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
// The same three for 64-bit reals, with room for real_field_capacity<double>().
char* edit_real_field(char* out, double value, int w, int d);
char* edit_real_fields(char* out, const double* first, std::size_t count, std::ptrdiff_t stride,
                       int w, int d);
void edit_real_field_column(char* out, std::ptrdiff_t step, const double* values,
                            std::size_t count, int w, int d);

// ------------------------------------------------------------ the paths

// kScalar: exact digits and the layout, one character at a time, for every
// field. kWords: short fields built in 64-bit words. kVector: runs and
// columns of short fields eight at a time with AVX2 (single fields as kWords).
enum class EditPath : std::uint8_t { kScalar, kWords, kVector };

// The paths this processor runs, slowest first; the last is the one the
// editors take unless another is forced.
std::span<const EditPath> runnable_edit_paths();
// Makes every editor in the process take `path`, which must be one of
// runnable_edit_paths() (anything else ends the process): its table of
// kernels is put in force in one store. For tests and benchmarks only: a
// process-wide setting, read by the editors with a relaxed atomic load once
// per call, meant to be set while no other thread edits. A change seen late
// by another thread is harmless: every path gives the same characters.
void force_edit_path(EditPath path);
// The path the editors take now.
EditPath edit_path();
// "Scalar", "Words" or "Vector": a path's name in test names and benchmark
// labels.
const char* edit_path_name(EditPath path);

}  // namespace recio
