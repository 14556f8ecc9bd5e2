// recio/edit/edit.cc: I and F field editing.
#include "recio/edit/edit.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace recio {
namespace {

// Powers of ten that the quick path multiplies by. A 32-bit real has 24
// significant bits and 5^12 < 2^28, so |x| * 10^d for d <= 12 needs at most 52
// bits and the double product is exact.
constexpr int kMaxQuickPlaces = 12;
constexpr double kPow10[kMaxQuickPlaces + 1] = {1e0, 1e1, 1e2, 1e3, 1e4,  1e5, 1e6,
                                                1e7, 1e8, 1e9, 1e10, 1e11, 1e12};

// "00" "01" ... "99": two digits per division.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// Writes the decimal digits of n (none for 0) so that they end at `end`;
// returns where they start.
char* digits_before(char* end, std::uint64_t n) {
  while (n >= 100) {
    const unsigned pair = static_cast<unsigned>(n % 100);
    n /= 100;
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * pair], 2);
  }
  if (n >= 10) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * n], 2);
  } else if (n > 0) {
    *--end = static_cast<char>('0' + n);
  }
  return end;
}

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

char* fill(char* out, char c, std::int64_t n) {
  std::memset(out, c, static_cast<std::size_t>(n));
  return out + n;
}

char* put(char* out, const char* text, std::size_t n) {
  std::memcpy(out, text, n);
  return out + n;
}

constexpr std::uint64_t kPow10Int[20] = {1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL,
    1000000ULL, 10000000ULL, 100000000ULL, 1000000000ULL, 10000000000ULL, 100000000000ULL,
    1000000000000ULL, 10000000000000ULL, 100000000000000ULL, 1000000000000000ULL,
    10000000000000000ULL, 100000000000000000ULL, 1000000000000000000ULL, 10000000000000000000ULL};

// Decimal digits of n without a loop; 0 for n = 0.
int digit_count(std::uint64_t n) {
  const int bits = 64 - __builtin_clzll(n | 1);
  const int guess = (bits * 1233) >> 12;  // bits * log10(2), at most 1 short
  return guess + (n >= kPow10Int[guess] ? 1 : 0);
}

// F editing of an infinity or a NaN.
char* edit_special(char* out, float value, int w) {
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
  if (places <= kMaxQuickPlaces) {
    const double scaled = std::fabs(static_cast<double>(value)) * kPow10[places];
    if (scaled < 0x1p52) {
      // Adding and removing 2^52 rounds to an integer, half to even, in the
      // default rounding mode; the scaled value is exact, so the tie is too.
      const double rounded = (scaled + 0x1p52) - 0x1p52;
      digits_from_scaled(static_cast<std::uint64_t>(rounded), places, out);
      return;
    }
    if (scaled < 0x1p64) {  // already an integer at this magnitude
      digits_from_scaled(static_cast<std::uint64_t>(scaled), places, out);
      return;
    }
  }
  fixed_digits_general(value, places, out);
}

namespace {

// Every F field that the short path below does not take: any width and
// number of places, asterisks, infinities and NaNs. Kept out of line so that
// its stack frame and saved registers cost the short path nothing.
[[gnu::noinline]] char* edit_real_field_long(char* out, float value, int w, int d) {
  if (w > 0 && d <= kMaxQuickPlaces) {
    // The common field: n = |x| * 10^d rounded, written straight into the
    // field from its right end once the digit count says it fits. Infinities
    // and NaNs fail the range test and go the long way.
    const double scaled = std::fabs(static_cast<double>(value)) * kPow10[d];
    if (scaled < 0x1p52) {
      std::uint64_t n = static_cast<std::uint64_t>((scaled + 0x1p52) - 0x1p52);
      const int sign = std::signbit(value) ? 1 : 0;
      const int length = digit_count(n);
      const int integer_count = length > d ? length - d : 0;
      const int blanks = w - (sign + integer_count + 1 + d);
      if (blanks < 0 || w == 1 || (w == 2 && sign != 0)) return fill(out, '*', w);
      char* const end = out + w;
      char* p = end;
      int k = 0;
      for (; k + 2 <= d; k += 2) {
        p -= 2;
        std::memcpy(p, &kDigitPairs[2 * (n % 100)], 2);
        n /= 100;
      }
      if (k < d) {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
      }
      *--p = '.';
      p = digits_before(p, n);
      if (integer_count == 0 && blanks >= 1) *--p = '0';
      if (sign != 0) *--p = '-';
      fill(out, ' ', p - out);
      return end;
    }
  }
  if (!std::isfinite(value)) return edit_special(out, value, w);
  FixedDigits digits;
  fixed_digits(value, d, digits);
  const int sign = std::signbit(value) ? 1 : 0;
  const std::int64_t needed = std::int64_t{sign} + digits.integer_count + 1 + d;
  std::int64_t width = w;
  if (width == 0) width = digits.all_zero && d == 0 ? needed + 1 : needed;
  std::int64_t blanks = width - needed;
  if (blanks < 0 || width == 1 || (width == 2 && sign != 0)) return fill(out, '*', width);
  const bool leading_zero = digits.integer_count == 0 && blanks >= 1;
  if (leading_zero) --blanks;
  out = fill(out, ' ', blanks);
  if (sign != 0) *out++ = '-';
  if (leading_zero) *out++ = '0';
  out = put(out, digits.digits.data(), static_cast<std::size_t>(digits.integer_count));
  *out++ = '.';
  out = put(out, digits.digits.data() + digits.integer_count,
            static_cast<std::size_t>(digits.fraction_count));
  return fill(out, '0', digits.zero_fill);
}

// n rounded to an integer, half to even; n is below 2^31.
inline std::int32_t round_to_integer(double n) {
#if defined(__SSE2__) && defined(__x86_64__)
  return _mm_cvtsd_si32(_mm_set_sd(n));  // rounds in the current mode: to nearest, ties to even
#else
  return static_cast<std::int32_t>((n + 0x1p52) - 0x1p52);
#endif
}

// The eight decimal digits of n < 10^8 as byte values 0 to 9, the most
// significant in the lowest byte (the first character in memory). Each step
// splits every lane of a word at once: two lanes of four digits, four of two,
// eight of one.
inline std::uint64_t eight_digits(std::uint32_t n) {
  // Each split keeps the quotient q of a lane and puts the remainder r in the
  // next lane up: (x << s) + q * (1 - divisor << s) is q + (r << s), with
  // r = x - q * divisor, in one multiply.
  const std::uint64_t high = n / 10000;
  const std::uint64_t fours = (std::uint64_t{n} << 32) + high * (1 - (10000ULL << 32));
  // x * 10486 >> 20 is x / 100 for x < 10^4; x * 103 >> 10 is x / 10 for x < 100.
  const std::uint64_t hundreds = (fours * 10486) >> 20 & 0x0000007F0000007FULL;
  const std::uint64_t twos = (fours << 16) + hundreds * (1 - (100ULL << 16));
  const std::uint64_t tens = (twos * 103) >> 10 & 0x000F000F000F000FULL;
  return (twos << 8) + tens * (1 - (10ULL << 8));
}

// Bytes to flip in the last eight characters of a short F field once its
// digits and point are in them, indexed by f + 8 * sign, where the first
// digit shown is at byte f - 1 (1 <= f <= 7): the zeros ahead of it become
// blanks ('0' ^ 0x10) and, with a sign, the one just ahead of it a minus
// ('0' ^ 0x1D). A sign needs f >= 2; entry 9 is never used.
constexpr auto kLeadFlips = [] {
  std::array<std::uint64_t, 16> t{};
  for (int first = 1; first < 8; ++first) {
    for (int b = 0; b + 1 < first; ++b) t[first] |= 0x10ULL << (8 * b);
    for (int b = 0; b + 2 < first; ++b) t[8 + first] |= 0x10ULL << (8 * b);
    if (first >= 2) t[8 + first] |= 0x1DULL << (8 * (first - 2));
  }
  return t;
}();

// The bytes of the last eight characters of a short Fw.d field (d = Places),
// made from the eight digits of n = |x| * 10^d: byte 7 - d of the digits
// holds the units digit. The integer digits move one byte towards the start,
// which leaves byte 7 - d for the point; the fraction's digits stay in the
// last d bytes. Adding '0' to each digit and '.' (0x2E) to the empty byte
// gives the characters.
template <int Places>
struct ShortRealBytes {
  static_assert(Places >= 0 && Places <= 6);
  static constexpr std::uint64_t kUnits = 1ULL << (8 * (7 - Places));
  static constexpr std::uint64_t kIntegerBytes = kUnits - 1;
  static constexpr std::uint64_t kFractionBytes = 0 - (kUnits << 8);
  static constexpr std::uint64_t kText = 0x3030303030303030ULL - 0x02 * kUnits;
};

// The last eight characters of a short Fw.d field (d = Places) from the
// eight digits of n = |x| * 10^d rounded, n < 10^7, and the sign bit of x;
// 0 when the text does not fit them (a sign ahead of seven digits).
template <int Places>
[[gnu::always_inline]] inline std::uint64_t short_real_text(std::uint64_t digits, unsigned sign) {
  using B = ShortRealBytes<Places>;
  // The byte of the first digit shown: the first nonzero one, or the units
  // digit when the integer part is 0 (the leading 0); 1 to 7.
  const unsigned first = static_cast<unsigned>(__builtin_ctzll(digits | B::kUnits)) >> 3;
  const unsigned lead = first + 8 * sign;
  if (lead == 9) return 0;  // no room for the sign
  return (((digits >> 8 & B::kIntegerBytes) | (digits & B::kFractionBytes)) + B::kText) ^
         kLeadFlips[lead];
}

// Stores a field of width w (8 to 16) whose last eight characters are `text`
// and the others blanks: blanks in one word store at the start, then the text
// as one word.
inline char* store_blanks_and_text(char* out, std::uint64_t text, int w) {
  const std::uint64_t blanks8 = 0x2020202020202020ULL;
  char* const end = out + w;
  std::memcpy(out, &blanks8, 8);
  std::memcpy(end - 8, &text, 8);
  return end;
}

// Fw.d with 8 <= w <= 16 and d = Places <= 6 when the text ("-123.46",
// "0.50") fits in the last eight characters, built in a register. w >= 8
// leaves room for the leading 0 and never gives asterisks here. Anything else
// (NaNs fail the range test) goes the long way.
template <int Places>
[[gnu::always_inline]] inline char* edit_short_real_field(char* out, float value, int w) {
  const double scaled = std::fabs(static_cast<double>(value)) * kPow10[Places];
  if (!(scaled < 9999999.5)) return edit_real_field_long(out, value, w, Places);
  const std::uint64_t digits = eight_digits(static_cast<std::uint32_t>(round_to_integer(scaled)));
  const std::uint64_t text =
      short_real_text<Places>(digits, std::bit_cast<std::uint32_t>(value) >> 31);
  if (text == 0) return edit_real_field_long(out, value, w, Places);
  return store_blanks_and_text(out, text, w);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define RECIO_VECTOR_EDITING 1

// `lanes` as a value the compiler cannot see into. A constant passed through
// here is loaded once ahead of a loop and kept (in a register, or as an
// operand in memory), instead of being built again from its bits in every
// group; a multiplication by it stays one instruction instead of becoming
// shifts and additions.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i opaque(__m256i lanes) {
  asm("" : "+x"(lanes));
  return lanes;
}

// A constant of four 64-bit lanes.
struct alignas(32) Lanes {
  std::uint64_t lane[4];
};
constexpr Lanes each(std::uint64_t value) { return {{value, value, value, value}}; }

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i load(const Lanes& lanes) {
  return opaque(_mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.lane)));
}

// Lanes that every text below uses.
struct TextLanes {
  static constexpr Lanes kBlanks = each(0x2020202020202020ULL);
  static constexpr Lanes kMinuses = each(0x2D2D2D2D2D2D2D2DULL);
};

// All ones in the bytes of each 64-bit lane of `digits` (a text's digits,
// the first character in the lowest byte) that are among `may_blank` and 0,
// with every byte before them 0 too: the leading zeros.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i leading_zeros(__m256i digits,
                                                                        const Lanes& may_blank) {
  const __m256i zeros =
      _mm256_and_si256(_mm256_cmpeq_epi8(digits, _mm256_setzero_si256()), load(may_blank));
  // Adding 1 to a lane carries through the all-ones bytes at its low end and
  // stops in the first byte that is not all ones; of the bytes set in
  // `zeros`, the sum keeps exactly those after that one.
  const __m256i carried = _mm256_sub_epi64(zeros, _mm256_set1_epi64x(-1));
  return _mm256_andnot_si256(carried, zeros);
}

// `text` (digit characters) with its leading zeros (`zeros`) made blanks and
// the last of them a minus in the lanes where `minus` is all ones; that byte
// of each lane in *sign_at.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i blank_and_sign(__m256i text,
                                                                         __m256i zeros,
                                                                         __m256i minus,
                                                                         __m256i* sign_at) {
  using T = TextLanes;
  *sign_at = _mm256_and_si256(_mm256_andnot_si256(_mm256_srli_epi64(zeros, 8), zeros), minus);
  text = _mm256_blendv_epi8(text, load(T::kBlanks), zeros);
  return _mm256_blendv_epi8(text, load(T::kMinuses), *sign_at);
}

// The texts of short Fw.d fields (d = Places) in 64-bit lanes: what the
// digits need to become them (see ShortRealBytes).
template <int Places>
struct ShortTexts {
  static constexpr std::uint64_t kUnits = ShortRealBytes<Places>::kUnits;
  // Byte k of a lane of digits goes to byte k - 1 for the integer digits
  // (the first, always 0 here, is dropped), and stays for the fraction; the
  // byte between them, left 0, is the point's. As shuffle indices within
  // each 16 bytes, where the second lane starts at 8 (0x80: a 0 byte).
  static constexpr std::uint64_t moves(std::uint64_t lane_start) {
    std::uint64_t control = 0;
    for (int k = 0; k < 8; ++k) {
      const std::uint64_t from = k < 7 - Places ? lane_start + k + 1
                                 : k == 7 - Places ? 0x80
                                                   : lane_start + k;
      control |= from << (8 * k);
    }
    return control;
  }
  static constexpr Lanes kMoves = {{moves(0), moves(8), moves(0), moves(8)}};
  static constexpr Lanes kText = each(ShortRealBytes<Places>::kText);
  // The integer bytes that may be blank: all but the units digit.
  static constexpr Lanes kLeadingBytes = each((kUnits >> 8) - 1);
  // The least magnitude that fails the range test: the least float whose
  // scaled double, |x| * 10^d, is 9999999.5 or more. Scaling keeps the
  // order of magnitudes, so |x| < kTooLarge exactly when the scaled value
  // is below 9999999.5.
  static constexpr float too_large() {
    const auto scaled = [](std::uint32_t bits) {
      return static_cast<double>(std::bit_cast<float>(bits)) * kPow10[Places];
    };
    auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(9999999.5 / kPow10[Places]));
    while (scaled(bits) < 9999999.5) ++bits;
    while (scaled(bits - 1) >= 9999999.5) --bits;
    return std::bit_cast<float>(bits);
  }
  static constexpr float kTooLarge = too_large();
  // The largest n whose negative text still has a leading zero to hold its
  // sign: 10^6 - 1, the integer digits filling all but one byte; with six
  // places none is ever left, and every negative value has no room.
  static constexpr std::int32_t kMostWithRoom = Places < 6 ? 999999 : -1;
};

// The texts of short fields in the 64-bit lanes of `digits` (as eight_digits()
// gives them), `negative` being all ones in the lanes of negative values,
// each of which has a leading zero for its sign.
template <int Places>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i short_texts(__m256i digits,
                                                                      __m256i negative) {
  using T = ShortTexts<Places>;
  // The integer digits move one byte towards the start, which leaves the
  // units byte for the point.
  const __m256i moved = _mm256_shuffle_epi8(digits, load(T::kMoves));
  const __m256i zeros = leading_zeros(moved, T::kLeadingBytes);
  __m256i sign_at;
  return blank_and_sign(_mm256_add_epi64(moved, load(T::kText)), zeros, negative, &sign_at);
}

// Splits each 16-bit lane y < 100 into its two digits, as a word with the
// tens digit in its first byte (y * 6554 >> 16 is y / 10 for y < 100).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i digit_pairs(__m256i y) {
  const __m256i tens = _mm256_mulhi_epu16(y, opaque(_mm256_set1_epi16(6554)));
  const __m256i units = _mm256_sub_epi16(y, _mm256_mullo_epi16(tens, opaque(_mm256_set1_epi16(10))));
  return _mm256_or_si256(tens, _mm256_slli_epi16(units, 8));
}

// Stores a short field at `field` from the lane of `texts` that `high`
// picks: blanks in one word store at the field's start, its text at its end.
[[gnu::target("avx2"), gnu::always_inline]] inline void store_short_text(char* field, __m128i texts,
                                                                        bool high, int w) {
  const auto text = static_cast<std::uint64_t>(high ? _mm_extract_epi64(texts, 1)
                                                    : _mm_cvtsi128_si64(texts));
  store_blanks_and_text(field, text, w);
}

// The eight decimal digits of each of eight values n < 10^8 (lanes of `n`),
// as eight_digits() gives them, in the 64-bit lanes of two registers: those
// of lanes 0, 1, 4 and 5 in *a, of lanes 2, 3, 6 and 7 in *b.
[[gnu::target("avx2"), gnu::always_inline]] inline void eight_digits_of_eight(__m256i n, __m256i* a,
                                                                             __m256i* b) {
  // n = 10^4 hi + lo. The double nearest 1e-4 lies just above it, so the
  // truncated product is exact for every n below 10^8.
  const __m256d ten_thousandth = _mm256_set1_pd(1e-4);
  const __m256i hi = _mm256_set_m128i(
      _mm256_cvttpd_epi32(
          _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(n, 1)), ten_thousandth)),
      _mm256_cvttpd_epi32(
          _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(n)), ten_thousandth)));
  const __m256i lo = _mm256_sub_epi32(n, _mm256_madd_epi16(hi, _mm256_set1_epi32(10000)));
  // In each 128-bit half, eight 16-bit lanes below 10^4: hi of its four
  // values, then lo. Each splits into hundreds (x * 5243 >> 19 is x / 100)
  // and the rest, and each of those into a word of two digits.
  const __m256i x = _mm256_packs_epi32(hi, lo);
  const __m256i hundreds = _mm256_srli_epi16(_mm256_mulhi_epu16(x, opaque(_mm256_set1_epi16(5243))), 3);
  const __m256i rest = _mm256_sub_epi16(x, _mm256_mullo_epi16(hundreds, opaque(_mm256_set1_epi16(100))));
  const __m256i pairs_hundreds = digit_pairs(hundreds);
  const __m256i pairs_rest = digit_pairs(rest);
  // Lane k of `his` and `los` in each half: the four digits of hi, and of
  // lo, of its value k.
  const __m256i his = _mm256_unpacklo_epi16(pairs_hundreds, pairs_rest);
  const __m256i los = _mm256_unpackhi_epi16(pairs_hundreds, pairs_rest);
  *a = _mm256_unpacklo_epi32(his, los);
  *b = _mm256_unpackhi_epi32(his, los);
}

// Up to eight short fields at once, with the AVX2 instructions: what
// edit_short_real_field() does for each of the first `count` values, field
// i at out + i * step, its value in lane i of `values` and also at a[i * s]
// for the scalar path, which takes all of them when any value fails the
// range test or is negative with no room for its sign. Each 128-bit half of
// the registers works on four fields: 0 to 3 in the low halves, 4 to 7 in
// the high ones.
template <int Places>
[[gnu::target("avx2"), gnu::always_inline]] inline void edit_short_real_group(
    char* out, std::ptrdiff_t step, __m256 values, const float* a, std::ptrdiff_t s, int count,
    int w) {
  const auto scalar = [&] {
    for (int i = 0; i < count; ++i) edit_short_real_field<Places>(out + i * step, a[i * s], w);
  };
  using T = ShortTexts<Places>;
  const __m256 magnitudes =
      _mm256_and_ps(values, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
  // NaNs fail the test too.
  if (_mm256_movemask_ps(_mm256_cmp_ps(magnitudes, _mm256_set1_ps(T::kTooLarge), _CMP_LT_OQ)) !=
      0xFF) {
    scalar();
    return;
  }
  // n = |x| * 10^d rounded half to even (the current rounding mode), < 10^7.
  const __m256d scale = _mm256_set1_pd(kPow10[Places]);
  const __m256i n = _mm256_set_m128i(
      _mm256_cvtpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(magnitudes, 1)), scale)),
      _mm256_cvtpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(magnitudes)), scale)));
  const __m256i negative = _mm256_srai_epi32(_mm256_castps_si256(values), 31);
  const __m256i no_room =
      _mm256_and_si256(negative, _mm256_cmpgt_epi32(n, _mm256_set1_epi32(T::kMostWithRoom)));
  if (!_mm256_testz_si256(no_room, no_room)) {
    scalar();
    return;
  }
  __m256i digits_a;
  __m256i digits_b;
  eight_digits_of_eight(n, &digits_a, &digits_b);
  const __m256i texts_a =
      short_texts<Places>(digits_a, _mm256_unpacklo_epi32(negative, negative));
  const __m256i texts_b =
      short_texts<Places>(digits_b, _mm256_unpackhi_epi32(negative, negative));
  const __m128i texts[4] = {_mm256_castsi256_si128(texts_a), _mm256_castsi256_si128(texts_b),
                            _mm256_extracti128_si256(texts_a, 1),
                            _mm256_extracti128_si256(texts_b, 1)};
  for (int i = 0; i < count; ++i) store_short_text(out + i * step, texts[i / 2], i % 2 != 0, w);
}

// The first `count` (1 to 8) of a[0], a[s], a[2s], ..., the other lanes 0.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 gather(const float* a, std::ptrdiff_t s,
                                                                int count) {
  if (count == 8) {
    return _mm256_setr_ps(a[0], a[s], a[2 * s], a[3 * s], a[4 * s], a[5 * s], a[6 * s],
                          a[7 * s]);
  }
  alignas(32) float lanes[8] = {};
  for (int i = 0; i < count; ++i) lanes[i] = a[i * s];
  return _mm256_load_ps(lanes);
}

// A run of short fields side by side, eight at a time.
template <int Places>
[[gnu::target("avx2")]] char* edit_short_real_run_avx2(char* out, const float* first,
                                                      std::size_t count, std::ptrdiff_t stride,
                                                      int w) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8, out += 8 * w) {
    const float* a = first + static_cast<std::ptrdiff_t>(i) * stride;
    edit_short_real_group<Places>(out, w, gather(a, stride, 8), a, stride, 8, w);
  }
  if (i < count) {
    const float* a = first + static_cast<std::ptrdiff_t>(i) * stride;
    const int left = static_cast<int>(count - i);
    edit_short_real_group<Places>(out, w, gather(a, stride, left), a, stride, left, w);
    out += left * w;
  }
  return out;
}

// A column of short fields, one for each of `count` consecutive values,
// `step` characters apart, eight at a time.
template <int Places>
[[gnu::target("avx2")]] void edit_short_real_column_avx2(char* out, std::ptrdiff_t step,
                                                        const float* values, std::size_t count,
                                                        int w) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8, out += 8 * step) {
    edit_short_real_group<Places>(out, step, _mm256_loadu_ps(values + i), values + i, 1, 8, w);
  }
  if (i < count) {
    const int left = static_cast<int>(count - i);
    edit_short_real_group<Places>(out, step, gather(values + i, 1, left), values + i, 1, left, w);
  }
}

// Every 64-bit lane '0' x 8, and the bytes of an integer's text that may be
// blank: all but the units digit.
constexpr Lanes kZeroText = each(0x3030303030303030ULL);
constexpr Lanes kIntegerLeadingBytes = each(0x00FFFFFFFFFFFFFFULL);

// The texts of short I fields right-aligned in eight characters, from the
// 64-bit lanes of `digits` (as eight_digits() gives them), `minus` being all
// ones in the lanes of negative values. *fit tells whether every byte set in
// `need` is a blank in every lane.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i integer_texts(__m256i digits,
                                                                        __m256i minus,
                                                                        __m256i need, bool* fit) {
  const __m256i zeros = leading_zeros(digits, kIntegerLeadingBytes);
  __m256i sign_at;
  const __m256i text =
      blank_and_sign(_mm256_add_epi64(digits, load(kZeroText)), zeros, minus, &sign_at);
  *fit = _mm256_testc_si256(_mm256_andnot_si256(sign_at, zeros), need) != 0;
  return text;
}

// How a column of short I fields of width w stores the texts, each of which
// lies right-aligned in the eight characters of a 64-bit lane: whole words
// (8 <= w <= 16), quarter words (4 <= w <= 7), or character by character.
enum class IntegerStores { kWords, kQuarters, kNarrow };

constexpr IntegerStores integer_stores(int w) {
  return w >= 8 ? IntegerStores::kWords : w >= 4 ? IntegerStores::kQuarters : IntegerStores::kNarrow;
}

// Stores `text` (right-aligned in eight characters) into the w characters of
// `field` and nowhere else.
inline void store_integer_text(char* field, std::uint64_t text, int w) {
  if (w >= 8) {
    store_blanks_and_text(field, text, w);
    return;
  }
  // The last w characters, in stores that stay inside the field.
  const std::uint64_t tail = text >> (8 * (8 - w));
  if (w >= 4) {
    const auto first4 = static_cast<std::uint32_t>(tail);
    const auto last4 = static_cast<std::uint32_t>(text >> 32);
    std::memcpy(field, &first4, 4);
    std::memcpy(field + w - 4, &last4, 4);
  } else if (w >= 2) {
    const auto first2 = static_cast<std::uint16_t>(tail);
    const auto last2 = static_cast<std::uint16_t>(text >> 48);
    std::memcpy(field, &first2, 2);
    std::memcpy(field + w - 2, &last2, 2);
  } else {
    *field = static_cast<char>(tail);
  }
}

// Stores the texts in the two lanes of `texts` into the fields at `first`
// and `second`, as store_integer_text() does; `to_start` holds the shift
// that brings a field's first characters to the low end of its lane,
// 8 * (8 - w) bits.
template <IntegerStores S>
[[gnu::target("avx2"), gnu::always_inline]] inline void store_integer_pair(char* first,
                                                                          char* second,
                                                                          __m128i texts, int w,
                                                                          __m128i to_start) {
  if constexpr (S == IntegerStores::kWords) {
    store_blanks_and_text(first, static_cast<std::uint64_t>(_mm_cvtsi128_si64(texts)), w);
    store_blanks_and_text(second, static_cast<std::uint64_t>(_mm_extract_epi64(texts, 1)), w);
  } else if constexpr (S == IntegerStores::kQuarters) {
    // Each field's first four characters, then its last four (the high half
    // of its lane).
    const __m128i quarters = _mm_blend_epi32(_mm_srl_epi64(texts, to_start), texts, 0b1010);
    const auto put = [](char* to, int value) { std::memcpy(to, &value, 4); };
    put(first, _mm_cvtsi128_si32(quarters));
    put(first + w - 4, _mm_extract_epi32(quarters, 1));
    put(second, _mm_extract_epi32(quarters, 2));
    put(second + w - 4, _mm_extract_epi32(quarters, 3));
  } else {
    store_integer_text(first, static_cast<std::uint64_t>(_mm_cvtsi128_si64(texts)), w);
    store_integer_text(second, static_cast<std::uint64_t>(_mm_extract_epi64(texts, 1)), w);
  }
}

// Up to eight short I fields of width w (1 to 16) at once, field i at
// out + i * step for lane i of `values`, each stored in exactly its w
// characters. When any value is 10^8 or more (10^7 when negative), or does
// not fit in w, all of them are edited one by one.
template <IntegerStores S>
[[gnu::target("avx2"), gnu::always_inline]] inline void edit_short_integer_group(
    char* out, std::ptrdiff_t step, __m256i values, const std::int32_t* a, int count, int w,
    __m256i need, __m128i to_start) {
  const auto scalar = [&] {
    for (int i = 0; i < count; ++i) {
      char field[16 + 16];
      edit_integer_field(field, a[i], w, kNoMinimum);
      std::memcpy(out + i * step, field, static_cast<std::size_t>(w));
    }
  };
  const __m256i negative = _mm256_srai_epi32(values, 31);
  const __m256i magnitude = _mm256_abs_epi32(values);  // -2^31 stays negative and fails below
  const __m256i limit = _mm256_add_epi32(
      _mm256_set1_epi32(100000000), _mm256_and_si256(negative, _mm256_set1_epi32(-90000000)));
  const __m256i fits = _mm256_and_si256(_mm256_cmpgt_epi32(limit, magnitude),
                                        _mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32(-1)));
  if (_mm256_movemask_ps(_mm256_castsi256_ps(fits)) != 0xFF) {
    scalar();
    return;
  }
  __m256i digits_a;
  __m256i digits_b;
  eight_digits_of_eight(magnitude, &digits_a, &digits_b);
  bool fit_a = false;
  bool fit_b = false;
  const __m256i texts_a =
      integer_texts(digits_a, _mm256_unpacklo_epi32(negative, negative), need, &fit_a);
  const __m256i texts_b =
      integer_texts(digits_b, _mm256_unpackhi_epi32(negative, negative), need, &fit_b);
  if (!fit_a || !fit_b) {
    scalar();
    return;
  }
  // Lanes of texts_a: fields 0, 1, 4 and 5; of texts_b: 2, 3, 6 and 7.
  if (count == 8) {
    store_integer_pair<S>(out, out + step, _mm256_castsi256_si128(texts_a), w, to_start);
    store_integer_pair<S>(out + 2 * step, out + 3 * step, _mm256_castsi256_si128(texts_b), w,
                          to_start);
    store_integer_pair<S>(out + 4 * step, out + 5 * step, _mm256_extracti128_si256(texts_a, 1),
                          w, to_start);
    store_integer_pair<S>(out + 6 * step, out + 7 * step, _mm256_extracti128_si256(texts_b, 1),
                          w, to_start);
    return;
  }
  alignas(32) std::uint64_t texts[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(texts), texts_a);
  _mm256_store_si256(reinterpret_cast<__m256i*>(texts + 4), texts_b);
  constexpr int kLane[8] = {0, 1, 4, 5, 2, 3, 6, 7};
  for (int i = 0; i < count; ++i) store_integer_text(out + i * step, texts[kLane[i]], w);
}

// A column of short I fields, eight at a time.
template <IntegerStores S>
[[gnu::target("avx2")]] void edit_short_integer_column_avx2(char* out, std::ptrdiff_t step,
                                                           const std::int32_t* values,
                                                           std::size_t count, int w) {
  // The bytes of a text that must be blank for it to fit in w characters.
  const __m256i need =
      _mm256_set1_epi64x(w >= 8 ? 0 : static_cast<long long>((1ULL << (8 * (8 - w))) - 1));
  const __m128i to_start = _mm_cvtsi32_si128(w >= 8 ? 0 : 8 * (8 - w));
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8, out += 8 * step) {
    const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i));
    edit_short_integer_group<S>(out, step, lanes, values + i, 8, w, need, to_start);
  }
  if (i < count) {
    alignas(32) std::int32_t lanes[8] = {};
    const int left = static_cast<int>(count - i);
    for (int k = 0; k < left; ++k) lanes[k] = values[i + static_cast<std::size_t>(k)];
    edit_short_integer_group<S>(out, step,
                                _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes)),
                                values + i, left, w, need, to_start);
  }
}

bool has_avx2() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
  return has;
}

#endif

// Iw with 1 <= w <= 16 for |value| < 10^8, or < 10^7 when negative, which
// leaves a byte ahead of the digits for the sign: the field's text right-
// aligned in eight characters is built in a register from eight_digits() and
// stored as one word. A field of 8 or more characters has its blanks stored
// first in one word; a narrower one takes the word's last w characters,
// stored at the field's start (the word's other bytes land in the room of 16
// past the field).
inline char* edit_short_integer_field(char* out, std::uint32_t magnitude, bool negative, int w) {
  const std::uint64_t digits = eight_digits(magnitude);
  // The byte of the first digit shown: the first nonzero one, or the units
  // digit (byte 7) for 0. A negative value's is at least 1.
  const unsigned first = static_cast<unsigned>(__builtin_ctzll(digits | (1ULL << 56))) >> 3;
  const int length = static_cast<int>(8 - first) + (negative ? 1 : 0);
  if (length > w) return fill(out, '*', w);
  // The zeros ahead of the first digit shown become blanks ('0' ^ 0x10); with
  // a sign, the one just ahead of it a minus ('0' ^ 0x1D).
  std::uint64_t flips = ((1ULL << (8 * first)) - 1) & 0x1010101010101010ULL;
  if (negative) flips ^= 0x0DULL << (8 * (first - 1));
  const std::uint64_t text = (digits + 0x3030303030303030ULL) ^ flips;
  if (w >= 8) return store_blanks_and_text(out, text, w);
  const std::uint64_t tail = text >> (8 * (8 - w));
  std::memcpy(out, &tail, 8);
  return out + w;
}

// Every I field that the short path does not take: minimum digits, widths of
// 0 or above 16, values of eight digits or more. Kept out of line so that its
// stack frame and saved registers cost the short path nothing.
[[gnu::noinline]] char* edit_integer_field_long(char* out, std::int32_t value, int w, int m) {
  if (value == 0 && m == 0) return fill(out, ' ', w == 0 ? 1 : w);
  char tmp[10];
  char* const end = tmp + sizeof tmp;
  const std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  char* first = digits_before(end, magnitude);
  if (first == end) *--first = '0';
  const int count = static_cast<int>(end - first);
  const int sign = value < 0 ? 1 : 0;
  const std::int64_t zeros = m > count ? m - count : 0;
  const std::int64_t width = w != 0 ? w : std::int64_t{m > count ? m : count} + sign;
  const std::int64_t blanks = width - (sign + zeros + count);
  if (blanks < 0) return fill(out, '*', width);
  out = fill(out, ' ', blanks);
  if (sign != 0) *out++ = '-';
  out = fill(out, '0', zeros);
  return put(out, first, static_cast<std::size_t>(count));
}

// An integer's magnitude when the short path takes it: below 10^8, or 10^7
// when negative, which leaves a byte for the sign.
[[gnu::always_inline]] inline bool short_integer(std::int32_t value, std::uint32_t* magnitude) {
  *magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  return *magnitude < (value < 0 ? 10000000u : 100000000u);
}

// The short path takes I fields of 1 to 16 characters with no minimum (or 1),
// writing whole words: the lowest byte of each is its first character.
constexpr bool short_integer_field(int w, int m) {
  return std::endian::native == std::endian::little && w > 0 && w <= 16 &&
         (m == kNoMinimum || m == 1);
}

}  // namespace

void edit_integer_field_column(char* out, std::ptrdiff_t step, const std::int32_t* values,
                               std::size_t count, int w, int m) {
#ifdef RECIO_VECTOR_EDITING
  if (short_integer_field(w, m) && has_avx2()) {
    switch (integer_stores(w)) {
      case IntegerStores::kWords:
        edit_short_integer_column_avx2<IntegerStores::kWords>(out, step, values, count, w);
        break;
      case IntegerStores::kQuarters:
        edit_short_integer_column_avx2<IntegerStores::kQuarters>(out, step, values, count, w);
        break;
      case IntegerStores::kNarrow:
        edit_short_integer_column_avx2<IntegerStores::kNarrow>(out, step, values, count, w);
        break;
    }
    return;
  }
#endif
  // Built apart when it may write past the field, then copied.
  char field[16 + 16];
  for (std::size_t i = 0; i < count; ++i, out += step) {
    if (w >= 16) {
      edit_integer_field(out, values[i], w, m);
    } else {
      std::memcpy(out, field, static_cast<std::size_t>(edit_integer_field(field, values[i], w, m) - field));
    }
  }
}

char* edit_integer_field(char* out, std::int32_t value, int w, int m) {
  std::uint32_t magnitude = 0;
  if (short_integer_field(w, m) && short_integer(value, &magnitude)) {
    return edit_short_integer_field(out, magnitude, value < 0, w);  // such as a table's I10
  }
  return edit_integer_field_long(out, value, w, m);
}

namespace {

// Calls edit.template operator()<d>() for the places d of a short F field
// (0 to 6) and returns true; false for any other d.
template <class Edit>
bool with_short_places(int d, Edit edit) {
  switch (d) {
    case 0: edit.template operator()<0>(); return true;
    case 1: edit.template operator()<1>(); return true;
    case 2: edit.template operator()<2>(); return true;
    case 3: edit.template operator()<3>(); return true;
    case 4: edit.template operator()<4>(); return true;
    case 5: edit.template operator()<5>(); return true;
    case 6: edit.template operator()<6>(); return true;
    default: return false;
  }
}

// Fields of 8 to 16 characters take the short path, which stores words whose
// lowest byte is the first character.
constexpr bool short_real_width(int w) {
  return std::endian::native == std::endian::little && static_cast<unsigned>(w - 8) <= 8;
}

}  // namespace

char* edit_real_fields(char* out, const float* first, std::size_t count, std::ptrdiff_t stride,
                       int w, int d) {
  const auto value = [&](std::size_t i) { return first[static_cast<std::ptrdiff_t>(i) * stride]; };
  if (short_real_width(w) && with_short_places(d, [&]<int Places>() {
#ifdef RECIO_VECTOR_EDITING
        if (has_avx2()) {
          out = edit_short_real_run_avx2<Places>(out, first, count, stride, w);
          return;
        }
#endif
        for (std::size_t i = 0; i < count; ++i) out = edit_short_real_field<Places>(out, value(i), w);
      })) {
    return out;
  }
  for (std::size_t i = 0; i < count; ++i) out = edit_real_field(out, value(i), w, d);
  return out;
}

void edit_real_field_column(char* out, std::ptrdiff_t step, const float* values,
                            std::size_t count, int w, int d) {
  if (short_real_width(w) && with_short_places(d, [&]<int Places>() {
#ifdef RECIO_VECTOR_EDITING
        if (has_avx2()) {
          edit_short_real_column_avx2<Places>(out, step, values, count, w);
          return;
        }
#endif
        for (std::size_t i = 0; i < count; ++i) {
          edit_short_real_field<Places>(out + static_cast<std::ptrdiff_t>(i) * step, values[i], w);
        }
      })) {
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    edit_real_field(out + static_cast<std::ptrdiff_t>(i) * step, values[i], w, d);
  }
}

char* edit_real_field(char* out, float value, int w, int d) {
  // The short path stores words whose lowest byte is the first character.
  if (std::endian::native == std::endian::little && static_cast<unsigned>(w - 8) <= 8) {
    if (d == 2) return edit_short_real_field<2>(out, value, w);  // the table's F10.2
    switch (d) {
      case 0: return edit_short_real_field<0>(out, value, w);
      case 1: return edit_short_real_field<1>(out, value, w);
      case 3: return edit_short_real_field<3>(out, value, w);
      case 4: return edit_short_real_field<4>(out, value, w);
      case 5: return edit_short_real_field<5>(out, value, w);
      case 6: return edit_short_real_field<6>(out, value, w);
      default: break;
    }
  }
  return edit_real_field_long(out, value, w, d);
}

}  // namespace recio
