// tests/support/exact_decimal.h: a slow, exact reference for fixed-point
// decimal digits of 32-bit and 64-bit reals. It spells the exact binary value out
// in decimal digits (doubling and halving digit strings), then rounds to the
// wanted places, an exact half going to the even digit. Tests compare the
// library's quick and general digit paths with it. exact_scaled() is a faster
// exact reference for few places, in integers, for tests over millions of
// values; it is itself checked against the digit strings.
#pragma once

#include <string>

namespace varnel_test {

// The exact decimal value of |value| (finite), as "integer.fraction" with no
// leading zeros in the integer part (empty for 0) and every fraction digit.
std::string exact_decimal(float value);
std::string exact_decimal(double value);

// |value| (finite) rounded to `places` fraction digits, in the same form: the
// integer digits (empty for 0), ".", exactly `places` fraction digits.
std::string exact_fixed(float value, int places);
std::string exact_fixed(double value, int places);

__extension__ typedef unsigned __int128 Uint128;

// n = |value| (finite) * 10^places rounded to an integer, the exact product's
// exact half going to the even n, for places from 0 to 8: true and *n set
// when |value| < 2^64, false for larger values (twenty integer digits or more).
bool exact_scaled(float value, int places, Uint128* n);

// The decimal digits of n ("0" for 0) ending at `end`; returns where they start.
char* decimal_before(char* end, Uint128 n);

}  // namespace varnel_test
