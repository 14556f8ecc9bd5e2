// recio/input/free_form_read.cc: the free-form reader's scanners and items.
#include "recio/input/free_form_read.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "recio/report/report.h"

namespace recio {
namespace {

// ---------------------------------------------------------------- classes

// What a byte is between values: the one table of the separators. The end of
// the input falls on byte 255, which is none of them.
enum class Sep : std::uint8_t { kNone, kBlank, kLineEnd, kComma, kSemicolon, kSlash };

constexpr auto kSeparatorOf = [] {
  std::array<Sep, 256> t{};
  t[' '] = t['\t'] = Sep::kBlank;
  t['\n'] = t['\r'] = Sep::kLineEnd;
  t[','] = Sep::kComma;
  t[';'] = Sep::kSemicolon;
  t['/'] = Sep::kSlash;
  return t;
}();
static_assert(kSeparatorOf[static_cast<unsigned char>(kEndOfInput)] == Sep::kNone);

constexpr Sep separator_of(int c) { return kSeparatorOf[static_cast<unsigned char>(c)]; }
constexpr bool is_blank(int c) { return separator_of(c) == Sep::kBlank; }
constexpr bool is_line_end(int c) { return separator_of(c) == Sep::kLineEnd; }
// A byte that ends a value.
constexpr bool is_terminator(int c) { return separator_of(c) != Sep::kNone; }
constexpr bool is_digit_char(char c) { return c >= '0' && c <= '9'; }
// ASCII letters only: `c | 0x20` maps no other byte onto a lower-case letter.
constexpr int lower(int c) { return c | 0x20; }

// Every value reader sees the end of the input as one more class.
template <typename Cls>
constexpr Cls class_of(const std::array<Cls, 256>& table, Cls end, int c) {
  return c == kEndOfInput ? end : table[static_cast<unsigned char>(c)];
}

// What a transition does with the character it took.
enum class Act : std::uint8_t {
  kCollect,         // append it to the token
  kDrop,            // nothing: the character is passed over
  kOpen,            // it becomes the closing delimiter of a text value
  kDelimiter,       // in a delimited text: the closing delimiter, or collected
  kDelimiterAgain,  // after the closing delimiter: the same one again is one
                    // collected delimiter, the other one is misplaced
  kRepeat,          // the token's digits are a repeat count
  kExpMark,         // an exponent letter: collect "e"
  kExpSign,         // a sign after the digits: collect "e" and the sign
  kExpDigit,        // a digit right after the exponent letter: "+" and the digit
  kSpecial,         // I or N: INF, INFINITY, NAN or NAN(...)
  kNull,            // put it back, consume a separator: a null value
  kEndValue,        // put it back, consume a separator, convert the token
  kInvalid,         // the value is malformed
  kBadString,       // a closing delimiter followed by something unexpected
  kEndOfFile,       // the input ended inside or before the value
};
using enum Act;

template <typename St>
struct Step {
  St next;
  Act act;
};

// ---------------------------------------------------------------- integer

namespace integer_scan {

enum class IntCls : std::uint8_t { kTerm, kSign, kDigit, kStar, kOther, kEnd };
enum class IntSt : std::uint8_t { kStart, kLead, kAfterRepeat, kAfterSign, kDigits };
using enum IntSt;

constexpr auto kIntClassOf = [] {
  std::array<IntCls, 256> t{};
  t.fill(IntCls::kOther);
  for (int c = 0; c < 256; ++c) {
    if (is_terminator(c)) t[c] = IntCls::kTerm;
  }
  t['+'] = t['-'] = IntCls::kSign;
  for (int c = '0'; c <= '9'; ++c) t[c] = IntCls::kDigit;
  t['*'] = IntCls::kStar;
  return t;
}();

// Rows: the state. Columns: the class of the character taken.
// clang-format off
constexpr Step<IntSt> kIntNext[5][6] = {
  //                 term                    sign                   digit                 star                         other                  end
  /* kStart      */ {{kStart, kNull},        {kAfterSign, kCollect}, {kLead, kCollect},   {kStart, kInvalid},          {kStart, kInvalid},    {kStart, kEndOfFile}},
  /* kLead       */ {{kLead, kEndValue},     {kLead, kInvalid},      {kLead, kCollect},   {kAfterRepeat, kRepeat},     {kLead, kInvalid},     {kLead, kEndValue}},
  /* kAfterRepeat*/ {{kAfterRepeat, kNull},  {kAfterSign, kCollect}, {kDigits, kCollect}, {kAfterRepeat, kInvalid},    {kAfterRepeat, kInvalid}, {kAfterRepeat, kEndOfFile}},
  /* kAfterSign  */ {{kAfterSign, kInvalid}, {kAfterSign, kInvalid}, {kDigits, kCollect}, {kAfterSign, kInvalid},      {kAfterSign, kInvalid}, {kAfterSign, kEndOfFile}},
  /* kDigits     */ {{kDigits, kEndValue},   {kDigits, kInvalid},    {kDigits, kCollect}, {kDigits, kInvalid},         {kDigits, kInvalid},   {kDigits, kEndValue}},
};
// clang-format on

}  // namespace integer_scan
using integer_scan::IntCls;
using integer_scan::IntSt;
using integer_scan::kIntClassOf;
using integer_scan::kIntNext;

// ---------------------------------------------------------------- real

namespace real_scan {


enum class RealCls : std::uint8_t {
  kTerm, kSign, kDigit, kPeriod, kStar, kExp, kSpecial, kOther, kEnd
};
// kFraction is the mantissa once a period is present.
enum class RealSt : std::uint8_t {
  kStart, kLead, kAfterRepeat, kAfterSign, kMantissa, kFraction, kExpLetter, kExpStart,
  kExpDigits
};
using enum RealSt;

constexpr auto kRealClassOf = [] {
  std::array<RealCls, 256> t{};
  t.fill(RealCls::kOther);
  for (int c = 0; c < 256; ++c) {
    if (is_terminator(c)) t[c] = RealCls::kTerm;
  }
  t['+'] = t['-'] = RealCls::kSign;
  for (int c = '0'; c <= '9'; ++c) t[c] = RealCls::kDigit;
  t['.'] = RealCls::kPeriod;
  t['*'] = RealCls::kStar;
  for (int c : {'d', 'D', 'e', 'E', 'q', 'Q'}) t[c] = RealCls::kExp;
  for (int c : {'i', 'I', 'n', 'N'}) t[c] = RealCls::kSpecial;
  return t;
}();

// clang-format off
constexpr Step<RealSt> kRealNext[9][9] = {
  //                term                     sign                     digit                    period                  star                      exp                      I or N                  other                   end
  /* kStart     */ {{kStart, kNull},         {kAfterSign, kCollect},  {kLead, kCollect},       {kFraction, kCollect},  {kStart, kInvalid},       {kStart, kInvalid},      {kStart, kSpecial},     {kStart, kInvalid},     {kStart, kEndOfFile}},
  /* kLead      */ {{kLead, kEndValue},      {kExpStart, kExpSign},   {kLead, kCollect},       {kFraction, kCollect},  {kAfterRepeat, kRepeat},  {kExpLetter, kExpMark},  {kLead, kInvalid},      {kLead, kInvalid},      {kLead, kEndValue}},
  /* kAfterRepeat*/{{kAfterRepeat, kNull},   {kAfterSign, kCollect},  {kMantissa, kCollect},   {kFraction, kCollect},  {kAfterRepeat, kInvalid}, {kAfterRepeat, kInvalid},{kAfterRepeat, kSpecial},{kAfterRepeat, kInvalid},{kAfterRepeat, kEndOfFile}},
  /* kAfterSign */ {{kAfterSign, kInvalid},  {kAfterSign, kInvalid},  {kMantissa, kCollect},   {kFraction, kCollect},  {kAfterSign, kInvalid},   {kAfterSign, kInvalid},  {kAfterSign, kSpecial}, {kAfterSign, kInvalid}, {kAfterSign, kEndOfFile}},
  /* kMantissa  */ {{kMantissa, kEndValue},  {kExpStart, kExpSign},   {kMantissa, kCollect},   {kFraction, kCollect},  {kMantissa, kInvalid},    {kExpLetter, kExpMark},  {kMantissa, kInvalid},  {kMantissa, kInvalid},  {kMantissa, kEndValue}},
  /* kFraction  */ {{kFraction, kEndValue},  {kExpStart, kExpSign},   {kFraction, kCollect},   {kFraction, kInvalid},  {kFraction, kInvalid},    {kExpLetter, kExpMark},  {kFraction, kInvalid},  {kFraction, kInvalid},  {kFraction, kEndValue}},
  /* kExpLetter */ {{kExpLetter, kInvalid},  {kExpStart, kCollect},   {kExpDigits, kExpDigit}, {kExpLetter, kInvalid}, {kExpLetter, kInvalid},   {kExpLetter, kInvalid},  {kExpLetter, kInvalid}, {kExpLetter, kInvalid}, {kExpLetter, kEndOfFile}},
  /* kExpStart  */ {{kExpStart, kInvalid},   {kExpStart, kInvalid},   {kExpDigits, kCollect},  {kExpStart, kInvalid},  {kExpStart, kInvalid},    {kExpStart, kInvalid},   {kExpStart, kInvalid},  {kExpStart, kInvalid},  {kExpStart, kEndOfFile}},
  /* kExpDigits */ {{kExpDigits, kEndValue}, {kExpDigits, kInvalid},  {kExpDigits, kCollect},  {kExpDigits, kInvalid}, {kExpDigits, kInvalid},   {kExpDigits, kInvalid},  {kExpDigits, kInvalid}, {kExpDigits, kInvalid}, {kExpDigits, kEndValue}},
};
// clang-format on

}  // namespace real_scan
using real_scan::RealCls;
using real_scan::RealSt;
using real_scan::kRealClassOf;
using real_scan::kRealNext;

// ---------------------------------------------------------------- text

namespace text_scan {


// kSep: the terminators that are not line ends.
enum class TextCls : std::uint8_t { kSep, kLineEnd, kDigit, kDelim, kStar, kBang, kOther, kEnd };
// kAfterClose: the closing delimiter has just been taken.
enum class TextSt : std::uint8_t {
  kStart, kLead, kAfterRepeat, kUndelimited, kDelimited, kAfterClose
};
using enum TextSt;

constexpr auto kTextClassOf = [] {
  std::array<TextCls, 256> t{};
  t.fill(TextCls::kOther);
  for (int c = 0; c < 256; ++c) {
    if (is_terminator(c)) t[c] = is_line_end(c) ? TextCls::kLineEnd : TextCls::kSep;
  }
  for (int c = '0'; c <= '9'; ++c) t[c] = TextCls::kDigit;
  t['\''] = t['"'] = TextCls::kDelim;
  t['*'] = TextCls::kStar;
  t['!'] = TextCls::kBang;
  return t;
}();

// clang-format off
constexpr Step<TextSt> kTextNext[6][8] = {
  //                   sep                         line end                    digit                       delimiter                       star                        bang                        other                       end
  /* kStart       */ {{kStart, kNull},            {kStart, kNull},            {kLead, kCollect},          {kDelimited, kOpen},            {kUndelimited, kCollect},   {kUndelimited, kCollect},   {kUndelimited, kCollect},   {kStart, kEndOfFile}},
  /* kLead        */ {{kLead, kEndValue},         {kLead, kEndValue},         {kLead, kCollect},          {kUndelimited, kCollect},       {kAfterRepeat, kRepeat},    {kUndelimited, kCollect},   {kUndelimited, kCollect},   {kLead, kEndValue}},
  /* kAfterRepeat */ {{kAfterRepeat, kNull},      {kAfterRepeat, kNull},      {kUndelimited, kCollect},   {kDelimited, kOpen},            {kUndelimited, kCollect},   {kUndelimited, kCollect},   {kUndelimited, kCollect},   {kAfterRepeat, kEndOfFile}},
  /* kUndelimited */ {{kUndelimited, kEndValue},  {kUndelimited, kEndValue},  {kUndelimited, kCollect},   {kUndelimited, kCollect},       {kUndelimited, kCollect},   {kUndelimited, kCollect},   {kUndelimited, kCollect},   {kUndelimited, kEndValue}},
  /* kDelimited   */ {{kDelimited, kCollect},     {kDelimited, kDrop},        {kDelimited, kCollect},     {kAfterClose, kDelimiter},      {kDelimited, kCollect},     {kDelimited, kCollect},     {kDelimited, kCollect},     {kDelimited, kEndValue}},
  /* kAfterClose  */ {{kAfterClose, kEndValue},   {kAfterClose, kEndValue},   {kAfterClose, kBadString},  {kDelimited, kDelimiterAgain},  {kAfterClose, kBadString},  {kAfterClose, kEndValue},   {kAfterClose, kBadString},  {kAfterClose, kEndValue}},
};
// clang-format on

}  // namespace text_scan
using text_scan::TextCls;
using text_scan::TextSt;
using text_scan::kTextClassOf;
using text_scan::kTextNext;

template <typename E>
constexpr std::size_t index(E e) {
  return static_cast<std::size_t>(e);
}

// ---------------------------------------------------------------- numbers

// Accumulates the digits of `text` (a sign first is allowed) into `*value`,
// failing when the magnitude exceeds `max`.
bool accumulate(std::string_view text, std::int64_t max, std::int64_t* value) {
  std::int64_t v = 0;
  for (char ch : text) {
    if (!is_digit_char(ch)) continue;
    const std::int64_t d = ch - '0';
    if (v > max / 10 || 10 * v > max - d) return false;
    v = 10 * v + d;
  }
  *value = v;
  return true;
}

constexpr std::uint32_t kPositiveInfinity = 0x7F800000;
constexpr std::uint32_t kQuietNan = 0x7FC00000;
constexpr std::uint32_t kSignBit = 0x80000000;

}  // namespace

// ---------------------------------------------------------------- conversion

bool decimal_to_float(std::string_view numeral, float* value) {
  std::size_t i = 0;
  bool negative = false;
  if (!numeral.empty() && (numeral[0] == '+' || numeral[0] == '-')) {
    negative = numeral[0] == '-';
    i = 1;
  }
  const std::string_view body = numeral.substr(i);
  const std::size_t exp_at = std::min(body.find_first_of("eE"), body.size());
  const std::string_view mantissa = body.substr(0, exp_at);
  if (mantissa.find_first_of("0123456789") == std::string_view::npos) return false;

  float f = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), f);
  if (ec == std::errc{} && end == body.data() + body.size()) {
    *value = negative ? -f : f;
    return true;
  }
  if (ec != std::errc::result_out_of_range) return false;

  // Out of range: an infinity when the numeral is at least 1, else a zero.
  // The decimal exponent of the first non-zero digit decides; the exponent
  // part saturates, far beyond any value that could still be in range.
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  std::int64_t lead = 0;
  bool nonzero = false;
  for (std::size_t k = 0; k < mantissa.size(); ++k) {
    if (mantissa[k] == '.' || mantissa[k] == '0') continue;
    lead = k < point ? static_cast<std::int64_t>(point - k) - 1
                     : -static_cast<std::int64_t>(k - point);
    nonzero = true;
    break;
  }
  std::int64_t exponent = 0;
  if (exp_at < body.size()) {
    const std::string_view part = body.substr(exp_at + 1);
    for (char ch : part) {
      if (is_digit_char(ch) && exponent < 1000000000000) exponent = 10 * exponent + (ch - '0');
    }
    if (!part.empty() && part[0] == '-') exponent = -exponent;
  }
  const bool huge = nonzero && lead + exponent >= 0;
  const std::uint32_t bits = (huge ? kPositiveInfinity : 0) | (negative ? kSignBit : 0);
  *value = std::bit_cast<float>(bits);
  return true;
}

const char* read_failure_text(const ReadFailure& failure, std::span<char> out) {
  if (out.empty()) return nullptr;
  const int item = failure.item;
  switch (failure.error) {
    case ReadError::kNone:
    case ReadError::kEndOfFile:
      return nullptr;
    case ReadError::kBadInteger:
      std::snprintf(out.data(), out.size(), "Bad integer for item %d in list input", item);
      break;
    case ReadError::kIntegerOverflow:
      std::snprintf(out.data(), out.size(), "Integer overflow while reading item %d", item);
      break;
    case ReadError::kBadReal:
      std::snprintf(out.data(), out.size(), "Bad real number in item %d of list input", item);
      break;
    case ReadError::kFloatRead:
      std::snprintf(out.data(), out.size(), "Error during floating point read");
      break;
    case ReadError::kBadString:
      std::snprintf(out.data(), out.size(), "Invalid string input in item %d", item);
      break;
    case ReadError::kZeroRepeat:
      std::snprintf(out.data(), out.size(), "Zero repeat count in item %d of list input", item);
      break;
    case ReadError::kRepeatOverflow:
      std::snprintf(out.data(), out.size(), "Repeat count overflow in item %d of list input",
                    item);
      break;
    case ReadError::kReadType:
      std::snprintf(out.data(), out.size(), "Read type %s where %s was expected for item %d",
                    item_type_name(failure.found), item_type_name(failure.wanted), item);
      break;
  }
  return out.data();
}

// ---------------------------------------------------------------- characters

int FreeFormReader::take() {
  int c;
  if (has_put_back_) {
    c = put_back_;
    has_put_back_ = false;
  } else {
    c = input_.take();
  }
  end_of_line_ = is_line_end(c) || c == kEndOfInput;
  return c;
}

void FreeFormReader::put_back(int c) {
  put_back_ = c;
  has_put_back_ = true;
}

int FreeFormReader::skip_blanks() {
  int c;
  do {
    c = take();
  } while (is_blank(c));
  put_back(c);
  return c;
}

void FreeFormReader::consume_separator() {
  skip_blanks();
  comma_seen_ = false;
  const int c = take();
  switch (separator_of(c)) {
    case Sep::kComma:
    case Sep::kSemicolon:
      comma_seen_ = true;
      skip_blanks();
      return;
    case Sep::kSlash:
      input_complete_ = true;
      return;
    case Sep::kLineEnd:
      if (c == '\r') {
        // CR LF is one line end; a CR alone separates like a blank.
        const int next = take();
        if (next != '\n' && next != kEndOfInput) put_back(next);
      }
      return;
    case Sep::kBlank:  // none is left after skip_blanks()
    case Sep::kNone:
      if (c != kEndOfInput) put_back(c);
      return;
  }
}

// Runs on to the next line that holds something for the pending value.
void FreeFormReader::finish_separator() {
  for (;;) {
    skip_blanks();
    const int c = take();
    if (c == kEndOfInput) return;
    if (is_line_end(c)) continue;
    if (separator_of(c) == Sep::kSlash) {
      input_complete_ = true;
      return;
    }
    if (separator_of(c) == Sep::kComma) {
      // After a line that ended in a comma, this comma makes a null value;
      // otherwise it merges with the line end before it.
      if (comma_seen_) {
        put_back(c);
        return;
      }
      if (is_line_end(skip_blanks())) continue;
      return;
    }
    put_back(c);
    return;
  }
}

ReadFailure FreeFormReader::fail(ReadError error) const {
  ReadFailure failure;
  failure.error = error;
  failure.item = item_number_;
  return failure;
}

FreeFormReader::Found FreeFormReader::invalid(int c, ReadError error) {
  if (c == kEndOfInput) {
    error_ = ReadError::kEndOfFile;
    return Found::kFailed;
  }
  while (c != '\n' && c != kEndOfInput) c = take();
  error_ = error;
  return Found::kFailed;
}

FreeFormReader::Found FreeFormReader::start_repeat() {
  std::int64_t count = 0;
  if (!accumulate(token_, kMaxRepeat, &count)) {
    error_ = ReadError::kRepeatOverflow;
    return Found::kFailed;
  }
  if (count == 0) {
    error_ = ReadError::kZeroRepeat;
    return Found::kFailed;
  }
  repeat_ = static_cast<std::int32_t>(count);
  token_.clear();
  return Found::kValue;
}

// ---------------------------------------------------------------- values

FreeFormReader::Found FreeFormReader::convert_integer() {
  const bool negative = !token_.empty() && token_[0] == '-';
  std::int64_t v = 0;
  if (!accumulate(token_, negative ? std::int64_t{2147483648} : std::int64_t{2147483647}, &v)) {
    error_ = ReadError::kIntegerOverflow;
    return Found::kFailed;
  }
  saved_type_ = ItemType::kInteger;
  saved_integer_ = static_cast<std::int32_t>(negative ? -v : v);
  return Found::kValue;
}

FreeFormReader::Found FreeFormReader::convert_real() {
  float value = 0;
  if (!decimal_to_float(token_, &value)) {
    error_ = ReadError::kFloatRead;
    return Found::kFailed;
  }
  saved_type_ = ItemType::kReal;
  saved_real_ = value;
  return Found::kValue;
}

FreeFormReader::Found FreeFormReader::read_integer_value() {
  IntSt state = IntSt::kStart;
  for (;;) {
    const int c = take();
    const IntCls cls = class_of(kIntClassOf, IntCls::kEnd, c);
    const Step<IntSt> step = kIntNext[index(state)][index(cls)];
    switch (step.act) {
      case kCollect:
        token_.push_back(static_cast<char>(c));
        break;
      case kRepeat:
        if (start_repeat() == Found::kFailed) return Found::kFailed;
        break;
      case kNull:
        put_back(c);
        consume_separator();
        return Found::kNull;
      case kEndValue:
        put_back(c);
        consume_separator();
        return convert_integer();
      case kInvalid:
        return invalid(c, ReadError::kBadInteger);
      case kEndOfFile:
        error_ = ReadError::kEndOfFile;
        return Found::kFailed;
      default:
        internal_error("integer reader: action out of place");
    }
    state = step.next;
  }
}

// INF, INFINITY, NAN or NAN(...): `first` (I or N) has been taken; a sign
// before it is in the token.
FreeFormReader::Found FreeFormReader::read_special_real(int first) {
  const bool negative = !token_.empty() && token_[0] == '-';
  const bool infinity = lower(first) == 'i';
  // The letters that must follow; false when one is missing.
  const auto letters = [this](const char* word, int* bad) {
    for (const char* p = word; *p != '\0'; ++p) {
      const int c = take();
      if (c == kEndOfInput || lower(c) != *p) {
        *bad = c;
        return false;
      }
    }
    return true;
  };
  int c = 0;
  if (!letters(infinity ? "nf" : "an", &c)) return invalid(c, ReadError::kBadReal);
  c = take();
  if (infinity && c != kEndOfInput && lower(c) == 'i') {
    if (!letters("nity", &c)) return invalid(c, ReadError::kBadReal);
    c = take();
  } else if (!infinity && c == '(') {
    do {
      c = take();
      if (c == kEndOfInput || is_terminator(c)) return invalid(c, ReadError::kBadReal);
    } while (c != ')');
    c = take();
  }
  if (c != kEndOfInput && !is_terminator(c)) return invalid(c, ReadError::kBadReal);
  put_back(c);
  consume_separator();
  const std::uint32_t bits = (infinity ? kPositiveInfinity : kQuietNan) | (negative ? kSignBit : 0);
  saved_type_ = ItemType::kReal;
  saved_real_ = std::bit_cast<float>(bits);
  return Found::kValue;
}

FreeFormReader::Found FreeFormReader::read_real_value() {
  RealSt state = RealSt::kStart;
  for (;;) {
    const int c = take();
    const RealCls cls = class_of(kRealClassOf, RealCls::kEnd, c);
    const Step<RealSt> step = kRealNext[index(state)][index(cls)];
    switch (step.act) {
      case kCollect:
        token_.push_back(static_cast<char>(c));
        break;
      case kExpMark:
        token_.push_back('e');
        break;
      case kExpSign:
        token_.push_back('e');
        token_.push_back(static_cast<char>(c));
        break;
      case kExpDigit:
        token_.push_back('+');
        token_.push_back(static_cast<char>(c));
        break;
      case kRepeat:
        if (start_repeat() == Found::kFailed) return Found::kFailed;
        break;
      case kSpecial:
        return read_special_real(c);
      case kNull:
        put_back(c);
        consume_separator();
        return Found::kNull;
      case kEndValue:
        put_back(c);
        consume_separator();
        return convert_real();
      case kInvalid:
        return invalid(c, ReadError::kBadReal);
      case kEndOfFile:
        error_ = ReadError::kEndOfFile;
        return Found::kFailed;
      default:
        internal_error("real reader: action out of place");
    }
    state = step.next;
  }
}

FreeFormReader::Found FreeFormReader::read_text_value() {
  TextSt state = TextSt::kStart;
  int closing = 0;
  for (;;) {
    const int c = take();
    const TextCls cls = class_of(kTextClassOf, TextCls::kEnd, c);
    const Step<TextSt> step = kTextNext[index(state)][index(cls)];
    TextSt next = step.next;
    switch (step.act) {
      case kCollect:
        token_.push_back(static_cast<char>(c));
        break;
      case kDrop:
        break;
      case kOpen:
        closing = c;
        break;
      case kDelimiter:
        if (c != closing) {
          token_.push_back(static_cast<char>(c));
          next = TextSt::kDelimited;
        }
        break;
      case kDelimiterAgain:
        if (c != closing) {
          error_ = ReadError::kBadString;
          return Found::kFailed;
        }
        token_.push_back(static_cast<char>(c));
        break;
      case kRepeat:
        if (start_repeat() == Found::kFailed) return Found::kFailed;
        break;
      case kNull:
        put_back(c);
        consume_separator();
        return Found::kNull;
      case kEndValue:
        put_back(c);
        consume_separator();
        saved_type_ = ItemType::kCharacter;
        saved_text_ = std::move(token_);
        return Found::kValue;
      case kBadString:
        error_ = ReadError::kBadString;
        return Found::kFailed;
      case kEndOfFile:
        error_ = ReadError::kEndOfFile;
        return Found::kFailed;
      default:
        internal_error("text reader: action out of place");
    }
    state = next;
  }
}

// The token buffer lives for one value: room for 300 characters at first,
// doubling when full, released once the value is converted.
FreeFormReader::Found FreeFormReader::read_value(ItemType type) {
  token_.clear();
  token_.reserve(300);
  Found found = Found::kFailed;
  switch (type) {
    case ItemType::kInteger: found = read_integer_value(); break;
    case ItemType::kReal: found = read_real_value(); break;
    case ItemType::kCharacter: found = read_text_value(); break;
    case ItemType::kNone: internal_error("free-form item without a type");
  }
  std::string().swap(token_);
  return found;
}

// ---------------------------------------------------------------- items

void FreeFormReader::assign(const Target& target) const {
  switch (saved_type_) {
    case ItemType::kNone:
      return;
    case ItemType::kInteger:
      *static_cast<std::int32_t*>(target.item) = saved_integer_;
      return;
    case ItemType::kReal:
      *static_cast<float*>(target.item) = saved_real_;
      return;
    case ItemType::kCharacter: {
      char* out = static_cast<char*>(target.item);
      const std::size_t m = std::min(saved_text_.size(), target.length);
      if (m != 0) std::memcpy(out, saved_text_.data(), m);
      if (m < target.length) std::memset(out + m, ' ', target.length - m);
      return;
    }
  }
}

ReadFailure FreeFormReader::read_item(const Target& target) {
  ++item_number_;
  bool read = true;  // a value (or null) is to be read for this item
  if (first_item_) {
    first_item_ = false;
    input_complete_ = false;
    end_of_line_ = false;
    repeat_ = 1;
    const int c = skip_blanks();
    if (c == kEndOfInput) return fail(ReadError::kEndOfFile);
    if (is_terminator(c)) {  // no blank is left after skip_blanks()
      consume_separator();
      if (comma_seen_) {
        read = false;  // a null value
      } else if (end_of_line_) {
        finish_separator();
        if (input_complete_) return {};
      } else {
        read = false;  // a slash, or a CR that is not a line end
      }
    }
  } else if (repeat_ > 0) {
    if (saved_type_ != ItemType::kNone && saved_type_ != target.type) {
      ReadFailure failure = fail(ReadError::kReadType);
      failure.found = saved_type_;
      failure.wanted = target.type;
      return failure;
    }
    read = false;
  } else {
    if (input_complete_) return {};
    if (end_of_line_) {
      finish_separator();
    } else {
      skip_blanks();
      if (end_of_line_) finish_separator();
    }
    if (input_complete_) return {};
    saved_type_ = ItemType::kNone;
    repeat_ = 1;
  }
  if (read && read_value(target.type) == Found::kFailed) return fail(error_);
  assign(target);
  if (--repeat_ <= 0) {
    saved_type_ = ItemType::kNone;
    std::string().swap(saved_text_);
  }
  return {};
}

ReadFailure FreeFormReader::read_integer(std::int32_t* item) {
  return read_item({ItemType::kInteger, item, sizeof *item});
}

ReadFailure FreeFormReader::read_real(float* item) {
  return read_item({ItemType::kReal, item, sizeof *item});
}

ReadFailure FreeFormReader::read_text(char* item, std::size_t length) {
  return read_item({ItemType::kCharacter, item, length});
}

ReadFailure FreeFormReader::finish() {
  saved_type_ = ItemType::kNone;
  std::string().swap(saved_text_);
  std::string().swap(token_);
  if (end_of_line_) {
    end_of_line_ = false;
    // The line end that set the flag counts as consumed; a CR still put back
    // takes its LF with it.
    if (has_put_back_ && put_back_ == '\r' && input_.peek() == '\n') input_.skip();
    has_put_back_ = false;
    return {};
  }
  for (;;) {
    const int c = take();
    if (c == '\n') return {};
    if (c == kEndOfInput) return fail(ReadError::kEndOfFile);
  }
}

}  // namespace recio
