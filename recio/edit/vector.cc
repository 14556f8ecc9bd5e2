// recio/edit/vector.cc: short fields eight at a time in AVX2 registers: the
// digits of eight values split at once, the texts' blanks and signs placed by
// a carry across each lane, as the short forms say.
#include "recio/edit/vector.h"

#include "recio/edit/words.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define RECIO_VECTOR_EDITING 1
#include <immintrin.h>

#include <bit>
#include <cstring>

#include "recio/edit/digits.h"
#include "recio/edit/field.h"
#endif

namespace recio {

#ifdef RECIO_VECTOR_EDITING
namespace {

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
// digits need to become them, from the short form (see ShortRealForm).
template <int Places>
struct ShortTexts {
  using Form = ShortRealForm<Places>;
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
  static constexpr Lanes kText = each(Form::kText);
  static constexpr Lanes kLeadingBytes = each(Form::kMayBlank);
  // The least magnitude that fails the range test: the least float whose
  // scaled double, |x| * 10^d, is kShortRealScaledLimit or more. Scaling
  // keeps the order of magnitudes, so |x| < kTooLarge exactly when the
  // scaled value is below the limit.
  static constexpr float too_large() {
    const auto scaled = [](std::uint32_t bits) {
      return static_cast<double>(std::bit_cast<float>(bits)) * kPow10[Places];
    };
    auto bits = std::bit_cast<std::uint32_t>(
        static_cast<float>(kShortRealScaledLimit / kPow10[Places]));
    while (scaled(bits) < kShortRealScaledLimit) ++bits;
    while (scaled(bits - 1) >= kShortRealScaledLimit) --bits;
    return std::bit_cast<float>(bits);
  }
  static constexpr float kTooLarge = too_large();

  // The lanes below turn the leading zero bytes among kLeadingBytes into
  // blanks and the last of them into the minus of a negative value whose n
  // is at most kMostNegativeWithText: the short form's flips, as checked
  // here for every first byte and sign.
  static constexpr bool same_as_the_short_form() {
    std::int32_t power = 1;
    for (int i = 0; i < Places + 1; ++i) power *= 10;
    for (int first = 7 - Places; first >= 1; --first, power *= 10) {
      std::uint64_t blanks = 0;
      for (int b = 0; b < first - 1; ++b) blanks |= 0xFFULL << (8 * b);
      if ((blanks & ~Form::kMayBlank) != 0) return false;
      const std::uint64_t positive = blanks & 0x1010101010101010ULL;
      if (Form::flips(first, 0) != positive) return false;
      // n of 8 - first digits: up to 10^(8 - first) - 1.
      const bool taken = power - 1 <= Form::kMostNegativeWithText;
      const std::uint64_t minus = first >= 2 ? 0x0DULL << (8 * (first - 2)) : 0;
      if (taken != (Form::flips(first, 1) != Form::kNoText) ||
          (taken && (first < 2 || Form::flips(first, 1) != (positive ^ minus)))) {
        return false;
      }
    }
    return true;
  }
  static_assert(same_as_the_short_form());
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
// edit_real_field_words() does for each of the first `count` values, field
// i at out + i * step, its value in lane i of `values` and also at a[i * s]
// for the word path, which takes all of them when any value fails the
// range test or is negative with no room for its sign. Each 128-bit half of
// the registers works on four fields: 0 to 3 in the low halves, 4 to 7 in
// the high ones.
template <int Places>
[[gnu::target("avx2"), gnu::always_inline]] inline void edit_short_real_group(
    char* out, std::ptrdiff_t step, __m256 values, const float* a, std::ptrdiff_t s, int count,
    int w) {
  const auto one_by_one = [&] {
    for (int i = 0; i < count; ++i) edit_real_field_words(out + i * step, a[i * s], w, Places);
  };
  using T = ShortTexts<Places>;
  const __m256 magnitudes =
      _mm256_and_ps(values, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
  // NaNs fail the test too.
  if (_mm256_movemask_ps(_mm256_cmp_ps(magnitudes, _mm256_set1_ps(T::kTooLarge), _CMP_LT_OQ)) !=
      0xFF) {
    one_by_one();
    return;
  }
  // n = |x| * 10^d rounded half to even (the current rounding mode), < 10^7.
  const __m256d scale = _mm256_set1_pd(kPow10[Places]);
  const __m256i n = _mm256_set_m128i(
      _mm256_cvtpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(magnitudes, 1)), scale)),
      _mm256_cvtpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(magnitudes)), scale)));
  const __m256i negative = _mm256_srai_epi32(_mm256_castps_si256(values), 31);
  const __m256i no_room =
      _mm256_and_si256(negative, _mm256_cmpgt_epi32(n, _mm256_set1_epi32(T::Form::kMostNegativeWithText)));
  if (!_mm256_testz_si256(no_room, no_room)) {
    one_by_one();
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

// The text of a short I field, right-aligned in the eight characters of a
// 64-bit lane: the value's eight digits, their leading zeros among
// kIntegerMayBlank made blanks and the last of those the minus of a negative
// value. It fits in w characters when every byte of integer_must_blank(w) is
// a blank.
constexpr std::uint64_t kIntegerMayBlank = 0x00FFFFFFFFFFFFFFULL;  // all but the units digit
constexpr std::uint64_t integer_must_blank(int w) {
  return w >= 8 ? 0 : (1ULL << (8 * (8 - w))) - 1;
}

// The rule above against integer_field_layout(), for every number of digits
// of a value that the short path takes, either sign, every short width and
// minimum: the text fits exactly when the layout gives no asterisks, and then
// shows the layout's blanks, its sign and the digits.
constexpr bool integer_texts_follow_the_layout() {
  for (int digit_count = 1; digit_count <= 10; ++digit_count) {
    for (int sign = 0; sign <= 1; ++sign) {
      for (int zero = 0; zero <= (digit_count == 1 && sign == 0 ? 1 : 0); ++zero) {
        const std::uint64_t least = zero != 0 ? 0 : kPow10Int[digit_count - 1];
        if (least >= (sign != 0 ? kShortNegativeIntegerLimit : kShortIntegerLimit)) continue;
        if (digit_count > 8) return false;  // more than a word's eight digits
        // The digit bytes ahead of the first nonzero one are zeros, and so
        // is the units byte of 0; the leading ones among kIntegerMayBlank
        // become blanks, the last of them the minus.
        const int first = 8 - digit_count + zero;
        int leading = 0;
        while (leading < first && (kIntegerMayBlank >> (8 * leading) & 0xFF) != 0) ++leading;
        if (sign > leading) return false;  // no byte for the minus
        const int blanks = leading - sign;
        const int shown = 8 - leading;
        for (int w = 1; w <= 16; ++w) {
          const bool fits = (integer_must_blank(w) >> (8 * blanks)) == 0;
          for (const int m : {kNoMinimum, 1}) {
            const IntegerFieldLayout layout =
                integer_field_layout(w, m, sign != 0, digit_count, zero != 0);
            if (layout.asterisks != !fits) return false;
            if (fits && (layout.no_digits || layout.zeros != 0 || shown != digit_count ||
                         layout.sign != (sign != 0) || layout.blanks != w - 8 + blanks)) {
              return false;
            }
          }
        }
      }
    }
  }
  return true;
}
static_assert(integer_texts_follow_the_layout());

constexpr Lanes kZeroText = each(0x3030303030303030ULL);  // '0' in every byte
constexpr Lanes kIntegerLeadingBytes = each(kIntegerMayBlank);

// The texts of short I fields from the 64-bit lanes of `digits` (as
// eight_digits() gives them), `minus` being all ones in the lanes of negative
// values. *fit tells whether every byte set in `must_blank` is a blank in
// every lane.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i integer_texts(__m256i digits,
                                                                        __m256i minus,
                                                                        __m256i must_blank,
                                                                        bool* fit) {
  const __m256i zeros = leading_zeros(digits, kIntegerLeadingBytes);
  __m256i sign_at;
  const __m256i text =
      blank_and_sign(_mm256_add_epi64(digits, load(kZeroText)), zeros, minus, &sign_at);
  *fit = _mm256_testc_si256(_mm256_andnot_si256(sign_at, zeros), must_blank) != 0;
  return text;
}

// How a column of short I fields of width w stores the texts, each of which
// lies right-aligned in the eight characters of a 64-bit lane: whole words
// (8 <= w <= 16), quarter words (4 <= w <= 7), or character by character.
enum class IntegerStores { kWords, kQuarters, kNarrow };

constexpr IntegerStores integer_stores(int w) {
  return w >= 8 ? IntegerStores::kWords : w >= 4 ? IntegerStores::kQuarters : IntegerStores::kNarrow;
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
// characters. When any value has no short field (see kShortIntegerLimit), or
// does not fit in w, all of them are edited one by one.
template <IntegerStores S>
[[gnu::target("avx2"), gnu::always_inline]] inline void edit_short_integer_group(
    char* out, std::ptrdiff_t step, __m256i values, const std::int32_t* a, int count, int w,
    __m256i must_blank, __m128i to_start) {
  const auto one_by_one = [&] {
    for (int i = 0; i < count; ++i) {
      char field[16 + 16];
      edit_integer_field_words(field, a[i], w, kNoMinimum);
      std::memcpy(out + i * step, field, static_cast<std::size_t>(w));
    }
  };
  const __m256i negative = _mm256_srai_epi32(values, 31);
  const __m256i magnitude = _mm256_abs_epi32(values);  // -2^31 stays negative and fails below
  // kShortIntegerLimit, less the difference to kShortNegativeIntegerLimit in
  // the lanes of negative values.
  const __m256i limit = _mm256_add_epi32(
      _mm256_set1_epi32(static_cast<std::int32_t>(kShortIntegerLimit)),
      _mm256_and_si256(negative, _mm256_set1_epi32(static_cast<std::int32_t>(
                                     kShortNegativeIntegerLimit - kShortIntegerLimit))));
  const __m256i fits = _mm256_and_si256(_mm256_cmpgt_epi32(limit, magnitude),
                                        _mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32(-1)));
  if (_mm256_movemask_ps(_mm256_castsi256_ps(fits)) != 0xFF) {
    one_by_one();
    return;
  }
  __m256i digits_a;
  __m256i digits_b;
  eight_digits_of_eight(magnitude, &digits_a, &digits_b);
  bool fit_a = false;
  bool fit_b = false;
  const __m256i texts_a =
      integer_texts(digits_a, _mm256_unpacklo_epi32(negative, negative), must_blank, &fit_a);
  const __m256i texts_b =
      integer_texts(digits_b, _mm256_unpackhi_epi32(negative, negative), must_blank, &fit_b);
  if (!fit_a || !fit_b) {
    one_by_one();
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
  const __m256i must_blank = _mm256_set1_epi64x(static_cast<long long>(integer_must_blank(w)));
  const __m128i to_start = _mm_cvtsi32_si128(w >= 8 ? 0 : 8 * (8 - w));
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8, out += 8 * step) {
    const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i));
    edit_short_integer_group<S>(out, step, lanes, values + i, 8, w, must_blank, to_start);
  }
  if (i < count) {
    alignas(32) std::int32_t lanes[8] = {};
    const int left = static_cast<int>(count - i);
    for (int k = 0; k < left; ++k) lanes[k] = values[i + static_cast<std::size_t>(k)];
    edit_short_integer_group<S>(out, step,
                                _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes)),
                                values + i, left, w, must_blank, to_start);
  }
}


}  // namespace

bool vector_editing_runs() {
  static const bool runs = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
  return runs;
}

char* edit_real_fields_vector(char* out, const float* first, std::size_t count,
                              std::ptrdiff_t stride, int w, int d) {
  if (short_real_width(w) && with_short_places(d, [&]<int Places>() {
        out = edit_short_real_run_avx2<Places>(out, first, count, stride, w);
      })) {
    return out;
  }
  return edit_real_fields_words(out, first, count, stride, w, d);
}

void edit_real_field_column_vector(char* out, std::ptrdiff_t step, const float* values,
                                   std::size_t count, int w, int d) {
  if (short_real_width(w) && with_short_places(d, [&]<int Places>() {
        edit_short_real_column_avx2<Places>(out, step, values, count, w);
      })) {
    return;
  }
  edit_real_field_column_words(out, step, values, count, w, d);
}

void edit_integer_field_column_vector(char* out, std::ptrdiff_t step, const std::int32_t* values,
                                      std::size_t count, int w, int m) {
  if (!short_integer_field(w, m)) {
    edit_integer_field_column_words(out, step, values, count, w, m);
    return;
  }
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
}

#else  // no vector path in this program: never runnable

bool vector_editing_runs() { return false; }

char* edit_real_fields_vector(char* out, const float* first, std::size_t count,
                              std::ptrdiff_t stride, int w, int d) {
  return edit_real_fields_words(out, first, count, stride, w, d);
}

void edit_real_field_column_vector(char* out, std::ptrdiff_t step, const float* values,
                                   std::size_t count, int w, int d) {
  edit_real_field_column_words(out, step, values, count, w, d);
}

void edit_integer_field_column_vector(char* out, std::ptrdiff_t step, const std::int32_t* values,
                                      std::size_t count, int w, int m) {
  edit_integer_field_column_words(out, step, values, count, w, m);
}

#endif

}  // namespace recio
