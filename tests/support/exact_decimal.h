// tests/support/exact_decimal.h: a slow, exact reference for fixed-point
// decimal digits of 32-bit reals. It spells the float's exact binary value out
// in decimal digits (doubling and halving digit strings), then rounds to the
// wanted places, an exact half going to the even digit. Tests compare the
// library's quick and general digit paths with it.
#pragma once

#include <string>

namespace varnel_test {

// The exact decimal value of |value| (finite), as "integer.fraction" with no
// leading zeros in the integer part (empty for 0) and every fraction digit.
std::string exact_decimal(float value);

// |value| (finite) rounded to `places` fraction digits, in the same form: the
// integer digits (empty for 0), ".", exactly `places` fraction digits.
std::string exact_fixed(float value, int places);

}  // namespace varnel_test
