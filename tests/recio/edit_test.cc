// Numeric field editing: I fields, the decimal digits of reals, F fields. The
// field tests run on every editing path this processor runs, each instance
// named for its path (Paths/RealFieldOnEveryPath.InfinitiesAndNaNs/Vector).
#include "recio/edit/edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recio/edit/digits.h"
#include "recio/edit/kernels.h"
#include "tests/support/exact_decimal.h"

namespace recio {

// A path as test listings show a parameter: its name.
void PrintTo(EditPath path, std::ostream* out) { *out << edit_path_name(path); }

namespace {

using varnel_test::exact_fixed;
using varnel_test::exact_scaled;
using varnel_test::Uint128;

// Tests of fields force each path this processor runs in turn.
class OnEveryPath : public testing::TestWithParam<EditPath> {
 protected:
  void SetUp() override { force_edit_path(GetParam()); }
  void TearDown() override { force_edit_path(runnable_edit_paths().back()); }
};
class IntegerFieldOnEveryPath : public OnEveryPath {};
class RealFieldOnEveryPath : public OnEveryPath {};

std::string path_name(const testing::TestParamInfo<EditPath>& info) {
  return edit_path_name(info.param);
}
INSTANTIATE_TEST_SUITE_P(Paths, IntegerFieldOnEveryPath, testing::ValuesIn(runnable_edit_paths()),
                         path_name);
INSTANTIATE_TEST_SUITE_P(Paths, RealFieldOnEveryPath, testing::ValuesIn(runnable_edit_paths()),
                         path_name);

std::string integer_field(std::int32_t value, int w, int m = kNoMinimum) {
  std::string out(integer_field_capacity(w, m), '?');
  out.resize(static_cast<std::size_t>(edit_integer_field(out.data(), value, w, m) - out.data()));
  return out;
}

// The field of a real of either width.
template <class Real>
std::string real_field(Real value, int w, int d) {
  std::string out(real_field_capacity<Real>(w, d), '?');
  out.resize(static_cast<std::size_t>(edit_real_field(out.data(), value, w, d) - out.data()));
  return out;
}

// A float's field, by the float's editor and by the double's of the same
// value, which must agree: a table of float cases runs on both widths.
std::string both_widths(float value, int w, int d) {
  const std::string single = real_field(value, w, d);
  EXPECT_EQ(real_field(static_cast<double>(value), w, d), single) << "as a double";
  return single;
}

// FixedDigits as the reference writes them: integer digits, ".", fraction.
template <class Real>
std::string text_of(const RealDigits<Real>& f) {
  std::string out(f.digits.data(), static_cast<std::size_t>(f.integer_count));
  out += '.';
  out.append(f.digits.data() + f.integer_count, static_cast<std::size_t>(f.fraction_count));
  out.append(static_cast<std::size_t>(f.zero_fill), '0');
  return out;
}

template <class Real>
std::string quick_digits(Real value, int places) {
  RealDigits<Real> f;
  fixed_digits(value, places, f);
  return text_of(f);
}

template <class Real>
std::string general_digits(Real value, int places) {
  RealDigits<Real> f;
  fixed_digits_general(value, places, f);
  return text_of(f);
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST_P(IntegerFieldOnEveryPath, FieldsWithWidthsAndMinimumDigits) {
  struct Case { int line; std::int32_t value; int w; int m; std::string_view want; };
  const Case kCases[] = {
      {__LINE__, 2005, 4, kNoMinimum, "2005"},
      {__LINE__, -5, 4, kNoMinimum, "  -5"},
      {__LINE__, 10000, 4, kNoMinimum, "****"},
      {__LINE__, -1000, 4, kNoMinimum, "****"},  // the sign needs a fifth place
      {__LINE__, 2147483647, 10, kNoMinimum, "2147483647"},
      {__LINE__, -2147483647 - 1, 10, kNoMinimum, "**********"},
      {__LINE__, -2147483647 - 1, 11, kNoMinimum, "-2147483648"},
      {__LINE__, -9999, 5, kNoMinimum, "-9999"},
      {__LINE__, 100000, 5, kNoMinimum, "*****"},
      {__LINE__, -10000, 5, kNoMinimum, "*****"},
      {__LINE__, 0, 5, kNoMinimum, "    0"},
      {__LINE__, 7, 5, 3, "  007"},
      {__LINE__, -7, 5, 3, " -007"},
      {__LINE__, -7, 4, 4, "****"},  // sign and four digits need five places
      {__LINE__, 12345, 5, 3, "12345"},  // m below the digit count adds nothing
      {__LINE__, 0, 5, 0, "     "},  // zero with m = 0 is all blanks
      {__LINE__, 0, 5, 1, "    0"},
      {__LINE__, 0, 0, 0, " "},
      // w = 0: as wide as the value needs.
      {__LINE__, -42, 0, kNoMinimum, "-42"},
      {__LINE__, 0, 0, kNoMinimum, "0"},
      {__LINE__, -7, 0, 3, "-007"},
      {__LINE__, -2147483647 - 1, 0, kNoMinimum, "-2147483648"},
      {__LINE__, 5, 0, 12, "000000000005"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(integer_field(c.value, c.w, c.m), c.want);
  }
}

// I fields without a minimum around the powers of ten, in every width up to
// 17: the short path's word stores (right-aligned eight characters, blanks
// first from 8 on, the word's tail below 8), the sign's byte, and the step to
// the long path at 10^8 (10^7 when negative). The characters ahead of the
// field stay as they were.
TEST_P(IntegerFieldOnEveryPath, FieldsAroundPowersOfTenInEveryWidth) {
  std::vector<std::int64_t> values = {0, 2147483647, -2147483647 - 1};
  for (std::int64_t p = 1; p <= 1000000000; p *= 10) {
    for (const std::int64_t v : {p - 1, p, p + 1}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  for (const std::int64_t v : values) {
    const auto value = static_cast<std::int32_t>(v);
    const std::string digits = std::to_string(value);
    for (int w = 1; w <= 17; ++w) {
      const std::string want = digits.size() > static_cast<std::size_t>(w)
                                   ? std::string(static_cast<std::size_t>(w), '*')
                                   : std::string(w - digits.size(), ' ') + digits;
      std::string out = "ahead" + std::string(integer_field_capacity(w, kNoMinimum), '?');
      char* const end = edit_integer_field(out.data() + 5, value, w, kNoMinimum);
      ASSERT_EQ(out.substr(0, static_cast<std::size_t>(end - out.data())), "ahead" + want)
          << "I" << w << " of " << value;
      ASSERT_EQ(integer_field(value, w, 1), want) << "I" << w << ".1 of " << value;
    }
  }
}

TEST(FixedDigits, RoundsTheExactValueHalfToEven) {
  struct Case { int line; float value; int places; std::string want; };
  const Case kCases[] = {
      {__LINE__, 123.456f, 2, "123.46"},  // 123.45600128173828125
      {__LINE__, 1.125f, 2, "1.12"},      // exact tie: 2 is even
      {__LINE__, 1.375f, 2, "1.38"},      // exact tie: 7 is odd, goes up
      {__LINE__, 0.625f, 2, ".62"},
      {__LINE__, 0.875f, 2, ".88"},
      {__LINE__, 2.5f, 0, "2."},
      {__LINE__, 3.5f, 0, "4."},
      {__LINE__, 0.5f, 0, "."},           // rounds to 0: no digits at all
      {__LINE__, 1.005f, 2, "1.00"},      // 1.00499999523162841796875
      {__LINE__, 2.675f, 2, "2.67"},      // 2.6749999523162841796875
      {__LINE__, 9.995f, 2, "9.99"},      // 9.99499988555908203125: no carry
      {__LINE__, 9.996f, 2, "10.00"},     // 9.9960002899169921875: carries into a new digit
      {__LINE__, 99.995f, 2, "100.00"},   // 99.99500274658203125: just above the tie
      {__LINE__, 0.004f, 2, ".00"},
      {__LINE__, -0.001f, 2, ".00"},      // the magnitude only; the sign is the field's
      {__LINE__, 0.3f, 9, ".300000012"},  // 0.300000011920928955078125
      {__LINE__, 0.3f, 12, ".300000011921"},
      {__LINE__, 16777216.0f, 12, "16777216.000000000000"},  // 2^24 * 10^12 < 2^64
      {__LINE__, 1234567.0f, 2, "1234567.00"},
      // Beyond 2^64 after scaling, or more than 12 places: the general path.
      {__LINE__, 1.0e30f, 2, "1000000015047466219876688855040.00"},
      {__LINE__, 3.4028235e38f, 0, "340282346638528859811704183484516925440."},
      {__LINE__, 0x1p-14f, 13, ".0000610351562"},  // 0.00006103515625: tie, 2 is even
      {__LINE__, 0x3p-14f, 13, ".0001831054688"},  // 0.00018310546875: tie, 7 is odd
      {__LINE__, 1.1f, 20, "1.10000002384185791016"},  // 1.10000002384185791015625
      {__LINE__, 0.125f, 200, "." + std::string("125") + std::string(197, '0')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(quick_digits(c.value, c.places), c.want);
    EXPECT_EQ(general_digits(c.value, c.places), c.want);
    EXPECT_EQ(quick_digits(static_cast<double>(c.value), c.places), c.want);
    EXPECT_EQ(general_digits(static_cast<double>(c.value), c.places), c.want);
    EXPECT_EQ(exact_fixed(c.value, c.places), c.want);  // the reference agrees by hand too
  }
}

// 64-bit reals keep digits a float has lost: the same rounding on their own
// exact values, which the double product of the quick float path would not
// give (2.675 * 100 is 267.5 in doubles).
TEST(FixedDigits, RoundsADoublesExactValueHalfToEven) {
  struct Case { int line; double value; int places; std::string want; };
  const Case kCases[] = {
      {__LINE__, 2.675, 2, "2.67"},    // 2.67499999999999982236431605997495353221893310546875
      {__LINE__, 1.005, 2, "1.00"},    // 1.00499999999999989341858963598497211933135986328125
      {__LINE__, 2.005, 2, "2.00"},    // 2.00499999999999989341858963598497211933135986328125
      {__LINE__, 8.345, 2, "8.35"},    // 8.3450000000000006394884621840901672840118408203125
      {__LINE__, 0.125, 2, ".12"},     // exact tie: 2 is even
      {__LINE__, 0.375, 2, ".38"},     // exact tie: 7 is odd, goes up
      {__LINE__, 1234567.891, 2, "1234567.89"},  // 1234567.89100000006146728992462158203125
      {__LINE__, 9999999999.995, 2, "10000000000.00"},  // 9999999999.9950008392333984375: carries
      {__LINE__, 0.1, 20, ".10000000000000000555"},  // 0.1000000000000000055511151231257827...
      {__LINE__, 0.1, 12, ".100000000000"},
      {__LINE__, 4503599627370497.0, 1, "4503599627370497.0"},  // 2^52 + 1, exact
      {__LINE__, 18446744073709551616.0, 0, "18446744073709551616."},  // 2^64: the general path
      {__LINE__, 1e30, 2, "1000000000000000019884624838656.00"},
      {__LINE__, 0x1p-1074, 330, "." + std::string(323, '0') + "4940656"},  // 4.94065645841e-324
      {__LINE__, 0.5, 1100, ".5" + std::string(1099, '0')},  // beyond the last digit a double has
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(quick_digits(c.value, c.places), c.want);
    EXPECT_EQ(general_digits(c.value, c.places), c.want);
    EXPECT_EQ(exact_fixed(c.value, c.places), c.want);  // the reference agrees by hand too
  }
}

// Both digit paths against the slow exact reference: random bit patterns over
// every exponent, values in the quick path's range, and exact ties.
TEST(FixedDigits, BothPathsMatchTheExactReference) {
  std::mt19937 random(20240611);
  const int kPlaces[] = {0, 1, 2, 3, 5, 8, 12, 13, 20, 45, 149, 150, 170};
  const auto check = [](float value, int places) {
    const std::string want = exact_fixed(value, places);
    if (places <= 40) {
      ASSERT_EQ(quick_digits(value, places), want) << std::hexfloat << value << " d=" << places;
    }
    ASSERT_EQ(general_digits(value, places), want) << std::hexfloat << value << " d=" << places;
  };
  for (int i = 0; i < 20000; ++i) {
    float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (!std::isfinite(value)) continue;
    check(value, kPlaces[i % std::size(kPlaces)]);
  }
  for (int i = 0; i < 20000; ++i) {
    // Exponents from about 1e-8 to 1e10, where F editing of heads happens.
    const std::uint32_t exponent = 100 + random() % 60;
    const std::uint32_t bits = exponent << 23 | (random() & 0x7fffff) | (random() & 1u) << 31;
    check(std::bit_cast<float>(bits), i % 13);
  }
  for (int places = 0; places <= 30; ++places) {
    for (int i = 0; i < 500; ++i) {
      // Odd multiples of 2^-(places+1) are exact ties at `places` digits; past
      // 12 places only the general path sees them.
      const float value = std::ldexp(static_cast<float>(2 * (random() % 100000) + 1), -(places + 1));
      check(value, places);
    }
  }
}

// The same for 64-bit reals: any bit pattern, values with a few digits
// either side of the point (the quick path's), and exact ties.
TEST(FixedDigits, BothPathsMatchTheExactReferenceForDoubles) {
  std::mt19937_64 random(20240612);
  const int kPlaces[] = {0, 1, 2, 3, 5, 8, 12, 13, 20, 45, 330, 1074, 1075, 1100};
  const auto check = [](double value, int places) {
    const std::string want = exact_fixed(value, places);
    ASSERT_EQ(quick_digits(value, places), want) << std::hexfloat << value << " d=" << places;
    ASSERT_EQ(general_digits(value, places), want) << std::hexfloat << value << " d=" << places;
  };
  for (int i = 0; i < 3000; ++i) {
    const double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    check(value, kPlaces[i % std::size(kPlaces)]);
  }
  for (int i = 0; i < 20000; ++i) {
    // Exponents from about 1e-8 to 1e10.
    const std::uint64_t exponent = 996 + random() % 60;
    check(std::bit_cast<double>(exponent << 52 | (random() & 0xfffffffffffffULL) |
                                (random() & 1) << 63),
          i % 14);
  }
  for (int places = 0; places <= 30; ++places) {
    for (int i = 0; i < 300; ++i) {
      // Odd multiples of 2^-(places+1) are exact ties at `places` digits.
      check(std::ldexp(static_cast<double>(2 * (random() % 100000000000) + 1), -(places + 1)),
            places);
    }
  }
}

TEST_P(RealFieldOnEveryPath, FieldsOfFiniteValues) {
  struct Case { int line; float value; int w; int d; std::string want; };
  const Case kCases[] = {
      {__LINE__, 123.456f, 10, 2, "    123.46"},
      {__LINE__, 0.5f, 10, 2, "      0.50"},
      {__LINE__, -0.5f, 10, 2, "     -0.50"},
      {__LINE__, 0.0f, 10, 2, "      0.00"},
      {__LINE__, -0.0f, 10, 2, "     -0.00"},  // the sign bit keeps its minus
      {__LINE__, -0.001f, 10, 2, "     -0.00"},
      {__LINE__, 0.004f, 10, 2, "      0.00"},
      {__LINE__, 1.125f, 10, 2, "      1.12"},
      {__LINE__, 1.375f, 10, 2, "      1.38"},
      {__LINE__, 1234567.0f, 10, 2, "1234567.00"},
      {__LINE__, -123456.0f, 10, 2, "-123456.00"},
      {__LINE__, 12345678.0f, 10, 2, "**********"},
      {__LINE__, -1234567.0f, 10, 2, "**********"},
      {__LINE__, 1.0e30f, 10, 2, "**********"},
      {__LINE__, 9999999.994f, 10, 2, "**********"},  // the float is 10000000
      {__LINE__, 9.996f, 5, 2, "10.00"},  // rounds up to a new digit that fits
      {__LINE__, 9.996f, 4, 2, "****"},   // ... or does not
      {__LINE__, 0.996f, 4, 2, "1.00"},
      {__LINE__, 0.996f, 3, 2, "***"},    // 1.00 has lost the place of the leading 0
      {__LINE__, 0.994f, 3, 2, ".99"},
      {__LINE__, 0.5f, 4, 2, "0.50"},     // the leading 0 fits
      {__LINE__, 0.5f, 3, 2, ".50"},      // ... or is left out
      {__LINE__, -0.5f, 4, 2, "-.50"},
      {__LINE__, 2.5f, 5, 0, "   2."},
      {__LINE__, 3.5f, 5, 0, "   4."},
      {__LINE__, 0.4f, 5, 0, "   0."},
      {__LINE__, 7.0f, 1, 0, "*"},        // F1.0 of any value
      {__LINE__, 0.0f, 1, 0, "*"},
      {__LINE__, -0.0f, 2, 0, "**"},      // w = 2 with a sign
      {__LINE__, 0.0f, 2, 0, "0."},
      {__LINE__, -0.0f, 3, 0, "-0."},
      // w = 0: as wide as the value needs.
      {__LINE__, 0.5f, 0, 2, ".50"},
      {__LINE__, -1.25f, 0, 2, "-1.25"},
      {__LINE__, 0.0f, 0, 0, "0."},
      {__LINE__, -0.0f, 0, 0, "-0."},
      {__LINE__, 0.0f, 0, 2, ".00"},
      {__LINE__, 0.4f, 0, 0, "0."},
      {__LINE__, 123.0f, 0, 0, "123."},
      {__LINE__, 0.125f, 0, 160, "." + std::string("125") + std::string(157, '0')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(both_widths(c.value, c.w, c.d), c.want);
  }
}

// Fields of 64-bit reals whose digits a float would not keep.
TEST_P(RealFieldOnEveryPath, FieldsOfDoubles) {
  struct Case { int line; double value; int w; int d; std::string want; };
  const Case kCases[] = {
      {__LINE__, 2.675, 10, 2, "      2.67"},   // 2.67499999999999982236...
      {__LINE__, 2.005, 10, 2, "      2.00"},   // 2.00499999999999989341...; the float: 2.01
      {__LINE__, -1.115, 10, 2, "     -1.11"},  // -1.11499999999999999111...; the float: -1.12
      {__LINE__, 0.125, 10, 2, "      0.12"},   // exact tie: 2 is even
      {__LINE__, -0.004, 10, 2, "     -0.00"},
      {__LINE__, 1234567.891, 10, 2, "1234567.89"},
      {__LINE__, 99999999.995, 12, 2, "100000000.00"},  // 99999999.99500000476...: carries
      {__LINE__, 1e30, 10, 2, "**********"},
      {__LINE__, 1e300, 0, 0, exact_fixed(1e300, 0)},  // 301 digits: 1000000000000000052504...
      {__LINE__, 0.1, 25, 20, "   0.10000000000000000555"},
      {__LINE__, 0.1, 0, 20, ".10000000000000000555"},
      {__LINE__, -0x1p-1074, 6, 2, " -0.00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(real_field(c.value, c.w, c.d), c.want);
  }
}

// Writes the field of width w (1 to 40) that the editing rules build from
// `digits`, as the references give them ("integer.fraction", the integer
// empty for 0), with a minus when `sign`.
void lay_out_reference(char* out, std::string_view digits, bool sign, int w) {
  const std::size_t width = static_cast<std::size_t>(w);
  const std::size_t needed = (sign ? 1 : 0) + digits.size();
  if (needed > width || w == 1 || (w == 2 && sign)) {
    std::memset(out, '*', width);
    return;
  }
  const bool zero = digits[0] == '.' && needed < width;
  const std::size_t blanks = width - needed - (zero ? 1 : 0);
  std::memset(out, ' ', blanks);
  char* p = out + blanks;
  if (sign) *p++ = '-';
  if (zero) *p++ = '0';
  std::memcpy(p, digits.data(), digits.size());
}

// The field as the editing rules build it from the exact reference digits.
template <class Real>
std::string reference_field(Real value, int w, int d) {
  std::string out(static_cast<std::size_t>(w), '?');
  lay_out_reference(out.data(), exact_fixed(value, d), std::signbit(value), w);
  return out;
}

// Fields of every width from 1 to 40 (the short way up to 32, the long way
// beyond) against the rules applied to the reference digits.
TEST_P(RealFieldOnEveryPath, MatchesTheRulesOnExactDigits) {
  std::mt19937 random(77);
  for (int i = 0; i < 20000; ++i) {
    const std::uint32_t exponent = 90 + random() % 80;  // about 1e-11 to 1e12
    const std::uint32_t bits = exponent << 23 | (random() & 0x7fffff) | (random() & 1u) << 31;
    const float value = std::bit_cast<float>(bits);
    const int w = 1 + static_cast<int>(random() % 40);
    const int d = static_cast<int>(random() % 15);
    ASSERT_EQ(real_field(value, w, d), reference_field(value, w, d))
        << std::hexfloat << value << " F" << w << "." << d;
  }
  std::mt19937_64 wide(78);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t exponent = 986 + wide() % 80;  // about 1e-11 to 1e12
    const double value = std::bit_cast<double>(exponent << 52 | (wide() & 0xfffffffffffffULL) |
                                               (wide() & 1) << 63);
    const int w = 1 + static_cast<int>(wide() % 40);
    const int d = static_cast<int>(wide() % 15);
    ASSERT_EQ(real_field(value, w, d), reference_field(value, w, d))
        << std::hexfloat << value << " F" << w << "." << d;
  }
}

// Fields of 8 to 16 characters with few places, built a word at a time when
// their text fits in the last eight characters: every way that text can grow
// by one place. Around each decimal step 10^k (a carry into a new digit),
// around every rounding tie in the last place, near the largest value and
// the longest negative text that still fit that way, and negative values
// that round to zero.
TEST_P(RealFieldOnEveryPath, ShortFieldsAtTheEdgesOfTheirText) {
  const auto edges = [&]<class Real>() {
    std::mt19937 random(31);
    constexpr Real kUp = std::numeric_limits<Real>::infinity();
    for (int d = 0; d <= 7; ++d) {
      const double unit = std::pow(10.0, -d);
      std::vector<double> centres = {0.0, 0.4 * unit, 0.5 * unit, 9999999.5 * unit,
                                     999999.5 * unit};
      for (int k = -d; k <= 8; ++k) centres.push_back(std::pow(10.0, k) - 0.5 * unit);
      for (int i = 0; i < 300; ++i) {
        centres.push_back((static_cast<double>(random() % 10000000) + 0.5) * unit);
      }
      for (const double centre : centres) {
        Real value = std::nextafter(std::nextafter(static_cast<Real>(centre), Real{0}), Real{0});
        for (int step = 0; step < 5; ++step, value = std::nextafter(value, kUp)) {
          for (const Real signed_value : {value, -value}) {
            for (int w = 7; w <= 17; ++w) {
              ASSERT_EQ(real_field(signed_value, w, d), reference_field(signed_value, w, d))
                  << std::hexfloat << signed_value << " F" << w << "." << d;
            }
          }
        }
      }
    }
  };
  edges.operator()<float>();
  edges.operator()<double>();
}

TEST_P(RealFieldOnEveryPath, InfinitiesAndNaNs) {
  struct Case { int line; float value; int w; std::string_view want; };
  const Case kCases[] = {
      {__LINE__, kInf, 10, "  Infinity"},
      {__LINE__, -kInf, 10, " -Infinity"},
      {__LINE__, kNaN, 10, "       NaN"},
      {__LINE__, -kNaN, 10, "       NaN"},  // a NaN never shows a sign
      {__LINE__, kInf, 0, "Inf"},
      {__LINE__, -kInf, 0, "-Inf"},
      {__LINE__, kNaN, 0, "NaN"},
      {__LINE__, kInf, 1, "*"},
      {__LINE__, kNaN, 2, "**"},
      {__LINE__, kInf, 3, "Inf"},
      {__LINE__, kInf, 7, "    Inf"},
      {__LINE__, kInf, 8, "Infinity"},
      {__LINE__, -kInf, 3, "***"},
      {__LINE__, -kInf, 4, "-Inf"},
      {__LINE__, -kInf, 8, "    -Inf"},
      {__LINE__, -kInf, 9, "-Infinity"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(both_widths(c.value, c.w, 2), c.want);
  }
}

// Mostly values whose fields the faster paths take (of either sign, with a
// few digits either side of the point, many of them ties at two places),
// and now and then any bit pattern.
float mixed_value(std::mt19937& random) {
  if (random() % 16 == 0) return std::bit_cast<float>(static_cast<std::uint32_t>(random()));
  const float scale = std::pow(10.0f, static_cast<float>(random() % 7) - 3.0f);
  const float value = static_cast<float>(random() % 2000000) / 1000.0f * scale;
  return random() % 3 == 0 ? -value : value;
}

// A run of fields edited at once is the fields edited one by one, for every
// width and place count (both editing paths), a stride through a column of
// values, and values that need asterisks, infinities and NaNs.
TEST_P(RealFieldOnEveryPath, RunsMatchSingleFields) {
  std::mt19937 random(5);
  std::vector<float> column(4 * 64);
  for (float& value : column) value = mixed_value(random);
  column[4 * 3] = kInf;
  column[4 * 9] = -kInf;
  column[4 * 17] = kNaN;
  const std::vector<double> wide_column(column.begin(), column.end());
  for (int w = 0; w <= 20; ++w) {
    for (int d = 0; d <= 8; ++d) {
      std::string one_by_one;
      for (std::size_t i = 0; i < 64; ++i) one_by_one += real_field(column[4 * i], w, d);
      std::string run(64 * real_field_capacity(w, d), '?');
      run.resize(static_cast<std::size_t>(
          edit_real_fields(run.data(), column.data(), 64, 4, w, d) - run.data()));
      ASSERT_EQ(run, one_by_one) << "F" << w << "." << d;
      // The same values as doubles give the same fields.
      std::string wide_run(64 * real_field_capacity<double>(w, d), '?');
      wide_run.resize(static_cast<std::size_t>(
          edit_real_fields(wide_run.data(), wide_column.data(), 64, 4, w, d) - wide_run.data()));
      ASSERT_EQ(wide_run, one_by_one) << "F" << w << "." << d << " of doubles";
    }
  }
}

// Columns of fields, `step` characters apart with three characters between
// them that no edit may touch, against fields edited one by one: every width
// and place count, and values around every limit of the faster paths (eight
// at a time; a sign ahead of seven digits; 10^7 and 10^8 for integers).
constexpr std::size_t kColumn = 45;  // five groups of eight and five more

template <class Edit, class One>
void expect_column(Edit edit, One one, int w, std::size_t count) {
  const std::size_t step = static_cast<std::size_t>(w) + 3;
  std::string column(count * step + 16, '#');
  edit(column.data(), static_cast<std::ptrdiff_t>(step));
  for (std::size_t i = 0; i < count; ++i) {
    ASSERT_EQ(column.substr(i * step, static_cast<std::size_t>(w)), one(i)) << "field " << i;
    ASSERT_EQ(column.substr(i * step + static_cast<std::size_t>(w), 3), "###") << "after " << i;
  }
}

TEST_P(RealFieldOnEveryPath, ColumnsMatchSingleFields) {
  std::mt19937 random(11);
  std::vector<float> values(kColumn);
  for (int trial = 0; trial < 40; ++trial) {
    for (float& value : values) value = mixed_value(random);
    // Some trials put a value the group cannot take among the others.
    if (trial % 4 == 1) values[random() % kColumn] = kNaN;
    if (trial % 4 == 2) values[random() % kColumn] = -9999999.0f;  // no room for the sign
    if (trial % 4 == 3) values[random() % kColumn] = -kInf;
    for (int w = 1; w <= 20; ++w) {
      for (int d = 0; d <= 8; ++d) {
        SCOPED_TRACE("F" + std::to_string(w) + "." + std::to_string(d));
        expect_column(
            [&](char* out, std::ptrdiff_t step) {
              edit_real_field_column(out, step, values.data(), kColumn, w, d);
            },
            [&](std::size_t i) { return real_field(values[i], w, d); }, w, kColumn);
        const std::vector<double> wide(values.begin(), values.end());
        expect_column(
            [&](char* out, std::ptrdiff_t step) {
              edit_real_field_column(out, step, wide.data(), kColumn, w, d);
            },
            [&](std::size_t i) { return real_field(values[i], w, d); }, w, kColumn);
      }
    }
  }
}

// The limits of the faster path, each value in a group of eight among
// values that path takes: the floats around the largest value it takes
// (9999999.5 units of the last place), around the longest negative text
// that still has room for its sign (999999.5 units), and around half a unit
// (negative values that round to zero), of both signs, for every place
// count it takes.
TEST_P(RealFieldOnEveryPath, ColumnsAtTheLimitsOfTheFasterPath) {
  for (int d = 0; d <= 6; ++d) {
    const double unit = std::pow(10.0, -d);
    std::vector<float> values;
    for (const double centre : {9999999.5 * unit, 999999.5 * unit, 0.5 * unit}) {
      float value = std::nextafter(std::nextafter(static_cast<float>(centre), 0.0f), 0.0f);
      for (int step = 0; step < 5; ++step, value = std::nextafter(value, kInf)) {
        for (const float signed_value : {value, -value}) {
          values.push_back(signed_value);
          for (int i = 1; i < 8; ++i) values.push_back(1.25f * static_cast<float>(i));
        }
      }
    }
    for (int w = 8; w <= 16; ++w) {
      SCOPED_TRACE("F" + std::to_string(w) + "." + std::to_string(d));
      expect_column(
          [&](char* out, std::ptrdiff_t step) {
            edit_real_field_column(out, step, values.data(), values.size(), w, d);
          },
          [&](std::size_t i) { return real_field(values[i], w, d); }, w, values.size());
    }
  }
}

TEST_P(IntegerFieldOnEveryPath, ColumnsMatchSingleFields) {
  const std::int32_t kEdges[] = {0, 1, -1, 9, -9, 10, -10, 9999999, -9999999, 10000000,
                                 -10000000, 99999999, -99999999, 100000000, 2147483647,
                                 -2147483647 - 1, 12345, -678};
  std::mt19937 random(13);
  std::vector<std::int32_t> values(kColumn);
  for (int trial = 0; trial < 40; ++trial) {
    const int digits = 1 + trial % 9;
    std::int32_t limit = 1;
    for (int i = 0; i < digits; ++i) limit *= 10;
    for (std::int32_t& value : values) {
      value = static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(limit));
      if (random() % 3 == 0) value = -value;
    }
    if (trial % 2 == 1) values[random() % kColumn] = kEdges[random() % std::size(kEdges)];
    for (int w = 1; w <= 20; ++w) {
      for (const int m : {kNoMinimum, 0, 1, 3}) {
        if (m > w) continue;
        SCOPED_TRACE("I" + std::to_string(w) + "." + std::to_string(m));
        expect_column(
            [&](char* out, std::ptrdiff_t step) {
              edit_integer_field_column(out, step, values.data(), kColumn, w, m);
            },
            [&](std::size_t i) { return integer_field(values[i], w, m); }, w, kColumn);
      }
    }
  }
  // Every edge value in every lane of a group.
  for (std::size_t lane = 0; lane < 8; ++lane) {
    for (const std::int32_t edge : kEdges) {
      std::vector<std::int32_t> group(8, 42);
      group[lane] = edge;
      for (int w = 1; w <= 10; ++w) {
        SCOPED_TRACE("I" + std::to_string(w) + " " + std::to_string(edge));
        expect_column(
            [&](char* out, std::ptrdiff_t step) {
              edit_integer_field_column(out, step, group.data(), 8, w, kNoMinimum);
            },
            [&](std::size_t i) { return integer_field(group[i], w); }, w, 8);
      }
    }
  }
}

// ------------------------------------------------ millions of bit patterns

// The integer reference's digits as the digit-string reference writes them.
std::string scaled_text(Uint128 n, int places) {
  char buffer[48];
  char* const end = buffer + sizeof buffer;
  const char* first = varnel_test::decimal_before(end, n);
  std::string digits(first, static_cast<std::size_t>(end - first));
  if (digits.size() <= static_cast<std::size_t>(places)) {
    digits.insert(0, static_cast<std::size_t>(places) + 1 - digits.size(), '0');
  }
  digits.insert(digits.size() - static_cast<std::size_t>(places), ".");
  if (digits[0] == '0') digits.erase(0, 1);  // the integer part 0 has no digits
  return digits;
}

// The fast integer reference against the digit strings: any bit pattern, and
// exact ties at every place count it takes.
TEST(ExactReference, ScaledIntegersMatchTheDigitStrings) {
  std::mt19937 random(4242);
  const auto check = [](float value, int places) {
    Uint128 n = 0;
    const std::string want = exact_fixed(value, places);
    if (exact_scaled(value, places, &n)) {
      ASSERT_EQ(scaled_text(n, places), want) << std::hexfloat << value << " d=" << places;
    } else {
      ASSERT_GE(want.find('.'), 20u) << std::hexfloat << value << " d=" << places;
    }
  };
  for (int i = 0; i < 20000; ++i) {
    const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (std::isfinite(value)) check(value, i % 9);
  }
  for (int places = 0; places <= 8; ++places) {
    for (int i = 0; i < 300; ++i) {
      check(std::ldexp(static_cast<float>(2 * (random() % 100000) + 1), -(places + 1)), places);
    }
    // Around 2^64, where the reference stops.
    for (float value = 0x1p64f, k = 0; k < 4; ++k) {
      check(value, places);
      check(std::nextafter(value, 0.0f), places);
      value = std::nextafter(value, kInf);
    }
  }
  EXPECT_EQ(scaled_text(0, 0), ".");
  EXPECT_EQ(scaled_text(5, 2), ".05");
  EXPECT_EQ(scaled_text(12345, 2), "123.45");
}

// The field of an infinity or a NaN, from its table.
void lay_out_nonfinite(char* out, float value, int w) {
  const std::string_view text = std::isnan(value) ? "NaN"
                                : value > 0      ? (w >= 8 ? "Infinity" : "Inf")
                                                 : (w >= 9 ? "-Infinity" : "-Inf");
  const std::size_t width = static_cast<std::size_t>(w);
  if (text.size() > width) {
    std::memset(out, '*', width);
    return;
  }
  std::memset(out, ' ', width - text.size());
  std::memcpy(out + width - text.size(), text.data(), text.size());
}

// Writes the reference field of `value` (any bit pattern) at `out`.
void lay_out_exact(char* out, float value, int w, int d) {
  if (!std::isfinite(value)) {
    lay_out_nonfinite(out, value, w);
    return;
  }
  Uint128 n = 0;
  if (!exact_scaled(value, d, &n)) {  // twenty integer digits or more: never fits
    std::memset(out, '*', static_cast<std::size_t>(w));
    return;
  }
  char buffer[48];
  char* const end = buffer + sizeof buffer;
  char* first = varnel_test::decimal_before(end, n);
  while (end - first < d + 1) *--first = '0';
  // "integer.fraction", the integer part 0 written as no digits.
  std::memmove(first - 1, first, static_cast<std::size_t>(end - first - d));
  end[-d - 1] = '.';
  --first;
  if (first[0] == '0') ++first;
  lay_out_reference(out, std::string_view(first, static_cast<std::size_t>(end - first)),
                    std::signbit(value), w);
}

// Blocks of values: any bit pattern (infinities and NaNs among them), values
// whose digits show in fields of up to 20 characters, dyadic values up to
// 2^24 of either sign (exact ties at many place counts), and dyadic values
// below 8, which the faster paths take in whole groups of eight.
void fill_block(std::mt19937_64& random, std::size_t kind, std::span<float> values) {
  for (float& value : values) {
    const std::uint64_t r = random();
    std::uint32_t bits = static_cast<std::uint32_t>(r);
    if (kind == 1) {
      const auto exponent = static_cast<std::uint32_t>(97 + (r >> 32) % 96);  // 2^-30 to 2^65
      bits = exponent << 23 | (bits & 0x807fffffu);
      value = std::bit_cast<float>(bits);
    } else if (kind >= 2) {
      const float n = static_cast<float>(bits & 0xffffff);
      const int scale = (kind == 2 ? 0 : 21) + static_cast<int>((r >> 32) % 25);
      value = std::ldexp((r >> 63) != 0 ? -n : n, -scale);
    } else {
      value = std::bit_cast<float>(bits);
    }
  }
}

// Every path against the exact reference over millions of float bit patterns,
// in blocks of 64, each block at every place count from 0 to 8 and, block
// after block, every width from 1 to 20: as a run of fields, as a column and
// one field at a time. 2^21 patterns, 2^15 under the sanitizers.
TEST_P(RealFieldOnEveryPath, MatchesTheExactReferenceOverMillionsOfPatterns) {
#ifdef VARNEL_SANITIZED
  constexpr std::size_t kBlocks = std::size_t{1} << 9;
#else
  constexpr std::size_t kBlocks = std::size_t{1} << 15;
#endif
  constexpr std::size_t kBlock = 64;
  constexpr std::size_t kMostWidth = 20;
  std::mt19937_64 random(20240613);
  std::array<float, kBlock> values;
  std::array<char, kBlock * kMostWidth> want;
  std::array<char, kBlock * kMostWidth + 16> run;
  std::array<char, kBlock * (kMostWidth + 3) + 16> column;
  for (std::size_t block = 0; block < kBlocks; ++block) {
    fill_block(random, block % 4, values);
    for (int d = 0; d <= 8; ++d) {
      // Each kind of block, block after block, at every width.
      const std::size_t turn = block / 4 * 7 + static_cast<std::size_t>(d) * 3;
      const int w = 1 + static_cast<int>(turn % kMostWidth);
      const auto width = static_cast<std::size_t>(w);
      for (std::size_t i = 0; i < kBlock; ++i) lay_out_exact(&want[i * width], values[i], w, d);
      const auto report = [&](std::size_t i, const char* how, const char* got) {
        return testing::Message()
               << how << " F" << w << "." << d << " of " << std::hexfloat << values[i] << ": \""
               << std::string_view(got, width) << "\", want \""
               << std::string_view(&want[i * width], width) << "\"";
      };
      edit_real_fields(run.data(), values.data(), kBlock, 1, w, d);
      const auto step = static_cast<std::ptrdiff_t>(width + 3);
      edit_real_field_column(column.data(), step, values.data(), kBlock, w, d);
      for (std::size_t i = 0; i < kBlock; ++i) {
        char single[kMostWidth];
        edit_real_field(single, values[i], w, d);
        const char* const expected = &want[i * width];
        ASSERT_EQ(std::memcmp(single, expected, width), 0) << report(i, "field", single);
        ASSERT_EQ(std::memcmp(&run[i * width], expected, width), 0)
            << report(i, "run", &run[i * width]);
        const char* const in_column = &column[i * width + i * 3];
        ASSERT_EQ(std::memcmp(in_column, expected, width), 0) << report(i, "column", in_column);
      }
    }
  }
}

// --------------------------------------------------------------- the paths

TEST(EditPaths, EveryProcessorRunsTheScalarPathAndTheFastestIsInForce) {
  const std::span<const EditPath> paths = runnable_edit_paths();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), EditPath::kScalar);
  EXPECT_EQ(edit_path(), paths.back());
}

// Stands in for the table of path P: notes each call of a kernel in *calls,
// then hands it on to the table it replaced.
template <EditPath P>
struct NotingKernels {
  static inline const EditKernels* replaced = nullptr;
  static inline std::vector<std::string>* calls = nullptr;

  static void note(const char* kernel) {
    calls->push_back(std::string(edit_path_name(P)) + " " + kernel);
  }
  static char* integer_field(char* out, std::int32_t value, int w, int m) {
    note("integer_field");
    return replaced->integer_field(out, value, w, m);
  }
  static char* real_field(char* out, float value, int w, int d) {
    note("real_field");
    return replaced->real_field(out, value, w, d);
  }
  static char* real_fields(char* out, const float* first, std::size_t count,
                           std::ptrdiff_t stride, int w, int d) {
    note("real_fields");
    return replaced->real_fields(out, first, count, stride, w, d);
  }
  static void real_field_column(char* out, std::ptrdiff_t step, const float* values,
                                std::size_t count, int w, int d) {
    note("real_field_column");
    replaced->real_field_column(out, step, values, count, w, d);
  }
  static void integer_field_column(char* out, std::ptrdiff_t step, const std::int32_t* values,
                                   std::size_t count, int w, int m) {
    note("integer_field_column");
    replaced->integer_field_column(out, step, values, count, w, m);
  }
  static char* double_field(char* out, double value, int w, int d) {
    note("double_field");
    return replaced->double_field(out, value, w, d);
  }
  static char* double_fields(char* out, const double* first, std::size_t count,
                             std::ptrdiff_t stride, int w, int d) {
    note("double_fields");
    return replaced->double_fields(out, first, count, stride, w, d);
  }
  static void double_field_column(char* out, std::ptrdiff_t step, const double* values,
                                  std::size_t count, int w, int d) {
    note("double_field_column");
    replaced->double_field_column(out, step, values, count, w, d);
  }
  static constexpr EditKernels kTable{
      .path = P,
      .integer_field = &integer_field,
      .real_field = &real_field,
      .real_fields = &real_fields,
      .real_field_column = &real_field_column,
      .integer_field_column = &integer_field_column,
      .double_field = &double_field,
      .double_fields = &double_fields,
      .double_field_column = &double_field_column,
  };
};

// Every path this processor runs gets a noting table in its place. Forcing a
// path must then send each editor, once, to that path's kernel of the same
// name, and its characters must come back.
TEST(EditPaths, TheEditorsCallTheKernelsOfTheForcedPath) {
  std::vector<std::string> calls;
  std::vector<std::unique_ptr<EditKernelsOverride>> doubles;
  const auto stand_in = [&]<EditPath P>() {
    if (std::ranges::find(runnable_edit_paths(), P) == runnable_edit_paths().end()) return;
    doubles.push_back(std::make_unique<EditKernelsOverride>(P, NotingKernels<P>::kTable));
    NotingKernels<P>::replaced = &doubles.back()->replaced();
    NotingKernels<P>::calls = &calls;
  };
  stand_in.operator()<EditPath::kScalar>();
  stand_in.operator()<EditPath::kWords>();
  stand_in.operator()<EditPath::kVector>();
  ASSERT_EQ(doubles.size(), runnable_edit_paths().size());

  const float reals[] = {3.14159f, -2.5f};
  const double wide_reals[] = {2.005, -1.115};  // 2.00499999..., -1.11499999...
  const std::int32_t integers[] = {-42, 7};
  for (const EditPath path : runnable_edit_paths()) {
    SCOPED_TRACE(edit_path_name(path));
    force_edit_path(path);
    EXPECT_EQ(edit_path(), path);
    calls.clear();
    EXPECT_EQ(integer_field(-42, 6), "   -42");
    EXPECT_EQ(real_field(3.14159f, 10, 2), "      3.14");
    char run[2 * 8];
    EXPECT_EQ(std::string(run, edit_real_fields(run, reals, 2, 1, 8, 3)),
              "   3.142  -2.500");
    std::string column(2 * 9, '|');
    edit_real_field_column(column.data(), 9, reals, 2, 8, 1);
    EXPECT_EQ(column, "     3.1|    -2.5|");
    column.assign(2 * 4, '|');
    edit_integer_field_column(column.data(), 4, integers, 2, 3, kNoMinimum);
    EXPECT_EQ(column, "-42|  7|");
    EXPECT_EQ(real_field(2.675, 10, 2), "      2.67");
    EXPECT_EQ(std::string(run, edit_real_fields(run, wide_reals, 2, 1, 8, 3)),
              "   2.005  -1.115");
    column.assign(2 * 9, '|');
    edit_real_field_column(column.data(), 9, wide_reals, 2, 8, 2);
    EXPECT_EQ(column, "    2.00|   -1.11|");
    const std::string name = edit_path_name(path);
    EXPECT_EQ(calls, (std::vector<std::string>{
                         name + " integer_field", name + " real_field", name + " real_fields",
                         name + " real_field_column", name + " integer_field_column",
                         name + " double_field", name + " double_fields",
                         name + " double_field_column"}));
  }
  force_edit_path(runnable_edit_paths().back());
}

}  // namespace
}  // namespace recio
