// tests/support/exact_decimal.cc: decimal digit strings, doubled and halved.
#include "tests/support/exact_decimal.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace varnel_test {
namespace {

// A non-negative decimal number: digits (values 0-9), most significant first,
// the first `point` of them before the decimal point.
struct Decimal {
  std::vector<int> digits;
  std::size_t point = 0;
};

// Doubles in place from the least significant digit, carrying at most 1 leftward. A carry left
// over at the top becomes a new leading digit and moves the point one place right, so 5.5 (digits
// 5,5, point 1) becomes 11.0 (digits 1,1,0, point 2).
void double_it(Decimal& n) {
  int carry = 0;
  for (std::size_t i = n.digits.size(); i-- > 0;) {
    const int v = n.digits[i] * 2 + carry;
    n.digits[i] = v % 10;
    carry = v / 10;
  }
  if (carry != 0) {
    n.digits.insert(n.digits.begin(), carry);
    ++n.point;
  }
}

void halve_it(Decimal& n) {
  int carry = 0;
  for (int& d : n.digits) {
    const int v = carry * 10 + d;
    d = v / 2;
    carry = v % 2;
  }
  if (carry != 0) n.digits.push_back(5);
}

// |value| = mantissa * 2^exponent.
struct Binary {
  std::uint64_t mantissa = 0;
  int exponent = 0;
};

// Ignores the sign bit. A zero exponent field is a subnormal or zero, with exponent -149.
// Otherwise the hidden bit 2^23 is set and the exponent is field - 150, so 1.0f (field 127) gives
// 2^23 * 2^-23.
Binary binary(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const std::uint32_t field = (bits >> 23) & 0xff;
  Binary b{bits & 0x7fffff, -149};
  if (field != 0) {
    b.mantissa |= 0x800000;
    b.exponent = static_cast<int>(field) - 150;
  }
  return b;
}

// The binary64 counterpart: 52 fraction bits, hidden bit 2^52, exponent field - 1075, or -1074
// when the field is zero.
Binary binary(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const std::uint64_t field = (bits >> 52) & 0x7ff;
  Binary b{bits & ((std::uint64_t{1} << 52) - 1), -1074};
  if (field != 0) {
    b.mantissa |= std::uint64_t{1} << 52;
    b.exponent = static_cast<int>(field) - 1075;
  }
  return b;
}

// Starts from the mantissa's decimal digits as an integer, with the point after the last digit. It
// then doubles once per positive exponent or halves once per negative one. Each halving adds at
// most one fraction digit, so no digit is ever lost and the result is exact.
Decimal exact(Binary value) {
  auto [mantissa, exponent] = value;
  Decimal n;
  for (char c : std::to_string(mantissa)) n.digits.push_back(c - '0');
  n.point = n.digits.size();
  for (; exponent > 0; --exponent) double_it(n);
  for (; exponent < 0; ++exponent) halve_it(n);
  // No leading zeros before the point.
  std::size_t lead = 0;
  while (lead < n.point && n.digits[lead] == 0) ++lead;
  // Only zeros before the point are dropped. For zero every digit goes: the digits {0} with point
  // 1 become none with point 0, which text_of() prints as ".".
  n.digits.erase(n.digits.begin(), n.digits.begin() + static_cast<std::ptrdiff_t>(lead));
  n.point -= lead;
  return n;
}

// Emits '.' before the digit at index `point`, or after every digit when `point` equals the size,
// so there is always exactly one point. For example, 12 with point 2 gives "12.".
std::string text_of(const Decimal& n) {
  std::string out;
  for (std::size_t i = 0; i < n.digits.size(); ++i) {
    if (i == n.point) out += '.';
    out += static_cast<char>('0' + n.digits[i]);
  }
  if (n.point == n.digits.size()) out += '.';
  return out;
}

}  // namespace

std::string exact_decimal(float value) { return text_of(exact(binary(value))); }
std::string exact_decimal(double value) { return text_of(exact(binary(value))); }

std::string exact_fixed(float value, int places) { return exact_fixed(static_cast<double>(value), places); }

// Pads with zeros when the exact value has no digits past the kept places. Otherwise it rounds
// half to even on the dropped digits. Example: 0.125 to 2 places has keep 2 and first dropped 5,
// with nothing beyond and an even kept 2, so it stays ".12".
std::string exact_fixed(double value, int places) {
  Decimal n = exact(binary(value));
  const std::size_t keep = n.point + static_cast<std::size_t>(places);
  if (n.digits.size() <= keep) {
    n.digits.resize(keep, 0);
    return text_of(n);
  }
  // Compare the dropped tail with one half of the last kept place.
  const int first_dropped = n.digits[keep];
  bool beyond = false;
  for (std::size_t i = keep + 1; i < n.digits.size(); ++i) beyond = beyond || n.digits[i] != 0;
  // When keep is 0 (a value below 1 rounded to 0 places) there is no kept digit; it counts as an
  // even 0. So 0.5 gives "." and anything above it rounds up to "1.".
  const bool last_odd = keep > 0 && n.digits[keep - 1] % 2 == 1;
  const bool up = first_dropped > 5 || (first_dropped == 5 && (beyond || last_odd));
  n.digits.resize(keep);
  // Adds one at the last kept place, turning trailing 9s into 0s leftward. If every digit was 9,
  // the loop ends with i at 0 and a leading 1 is inserted, so 9.96 to 1 place becomes "10.0".
  if (up) {
    std::size_t i = keep;
    for (; i > 0; --i) {
      if (n.digits[i - 1] < 9) {
        ++n.digits[i - 1];
        break;
      }
      n.digits[i - 1] = 0;
    }
    if (i == 0) {  // carried through every digit: a new leading 1
      n.digits.insert(n.digits.begin(), 1);
      ++n.point;
    }
  }
  return text_of(n);
}

// Decodes the bits as binary() does, then works in 128-bit integers. A non-negative exponent gives
// an exact shift and multiply. A negative one divides by 2^k, rounding half to even from the
// remainder.
bool exact_scaled(float value, int places, Uint128* n) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const std::uint32_t field = (bits >> 23) & 0xff;
  std::uint64_t mantissa = bits & 0x7fffff;
  int exponent = -149;  // |value| = mantissa * 2^exponent
  if (field != 0) {
    mantissa |= 0x800000;
    exponent = static_cast<int>(field) - 150;
  }
  std::uint64_t power = 1;
  // For the header's places 0 to 8, power is at most 10^8, below 2^27.
  for (int i = 0; i < places; ++i) power *= 10;
  if (exponent >= 0) {
    // A non-negative exponent only occurs for normal values, whose mantissa is below 2^24. So the
    // shift by at most 40 stays within 128 bits, and the next check catches results of 2^64 or
    // more.
    if (exponent > 40) return false;  // at least 2^23 * 2^41
    if ((Uint128{mantissa} << exponent) >> 64 != 0) return false;  // 2^64 or more
    *n = (Uint128{mantissa} << exponent) * power;
    return true;
  }
  // mantissa * 10^places / 2^k, rounded: below 2^51 over at least 2^1.
  const Uint128 numerator = Uint128{mantissa} * power;
  const int k = -exponent;
  // This guard also keeps k below 128 for the shifts that follow, which a 128-bit value needs (k
  // reaches 149 for subnormals).
  if (k >= 100) {  // numerator < 2^51 < half of 2^k
    *n = 0;
    return true;
  }
  const Uint128 one = 1;
  const Uint128 quotient = numerator >> k;
  const Uint128 remainder = numerator & ((one << k) - 1);
  const Uint128 half = one << (k - 1);
  // Rounds up when the remainder is above half, and at exactly half only when the quotient is odd.
  // With numerator 3 and k 1 the quotient is 1 and the remainder equals half, so the result is 2;
  // with numerator 5 it is 2.
  const bool up = remainder > half || (remainder == half && (quotient & 1) != 0);
  *n = quotient + (up ? 1 : 0);
  return true;
}

// Writes digits backwards from `end`, using 128-bit division only while n needs more than 64 bits.
// The do-while writes "0" for zero. The caller's buffer needs room for every digit before `end`,
// at most 39.
char* decimal_before(char* end, Uint128 n) {
  while (n >> 64 != 0) {
    *--end = static_cast<char>('0' + static_cast<int>(n % 10));
    n /= 10;
  }
  auto rest = static_cast<std::uint64_t>(n);
  do {
    *--end = static_cast<char>('0' + static_cast<int>(rest % 10));
    rest /= 10;
  } while (rest != 0);
  return end;
}

}  // namespace varnel_test
