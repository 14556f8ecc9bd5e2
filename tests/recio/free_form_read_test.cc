// The free-form reader: values, separators, nulls, repeats, texts and the
// failures of each item type.
#include "recio/input/free_form_read.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "recio/input/input.h"
#include "tests/support/memory_stream.h"

namespace recio {
namespace {

using varnel::testing::MemoryStream;

// statement() fills every integer item with this value before the read, and an item still equal to
// it afterwards is shown as "-"; a read that really stored -99999 would also show "-".
constexpr std::int32_t kUnsetInteger = -99999;
// A real item starts with this bit pattern and is compared through its bits rather than with float
// ==, because == never matches when either side is a NaN, and NaN results are among the cases.
constexpr std::uint32_t kUnsetReal = 0x7FBADBAD;
// A text item starts as all '#', and it is shown as "-" only when every character is still '#'.
constexpr char kUnsetText = '#';

// Prints the float's bit pattern as eight upper-case hex digits, so 1.5 gives "3FC00000". That
// makes the sign of zeros and the bits of infinities and NaNs visible in the expected strings.
std::string hex(float value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", std::bit_cast<std::uint32_t>(value));
  return text;
}

// Input text behind a unit input buffer, read statement by statement.
class Source {
 public:
  // The whole text starts in the stream, and the buffer starts empty (pos_ and end_ both 0), so
  // the first statement must pull its input from the stream.
  explicit Source(std::string text) : stream_(std::move(text)) {}

  // Lets a test change the stream before reading, as FailedReadCountsAsEndOfInput does to make its
  // reads fail.
  MemoryStream& stream() { return stream_; }

  // Runs one free-form statement. `items` names the list: i (integer),
  // r (real), t<n> (text of n characters). The result shows every item in
  // order ("-" for an item left unchanged; reals as their bits; text in
  // brackets) and, after " ! ", the message of a failure.
  std::string statement(std::string_view items) {
    // Each statement builds a fresh InputBuffer and reader over the same buffer_, pos_, end_ and
    // stream. That is how one statement leaves off and the next begins, which rest() then
    // inspects.
    InputBuffer input(buffer_, pos_, end_, stream_);
    FreeFormReader reader(input);
    std::vector<std::string> shown;
    ReadFailure failure;
    // The loop stops at the first failure, so items after the failing one are never read and get
    // no entry in the result.
    std::size_t i = 0;
    while (i < items.size() && failure.ok()) {
      const char kind = items[i++];
      if (kind == 'i') {
        std::int32_t value = kUnsetInteger;
        failure = reader.read_integer(&value);
        shown.push_back(value == kUnsetInteger ? "-" : std::to_string(value));
      } else if (kind == 'r') {
        float value = std::bit_cast<float>(kUnsetReal);
        failure = reader.read_real(&value);
        shown.push_back(std::bit_cast<std::uint32_t>(value) == kUnsetReal ? "-" : hex(value));
      } else {
        // The digits after 't' give the length: "t16r" yields 16 and then 'r' as the next item,
        // and "t2i" yields 2. A 't' with no digits gives length 0.
        std::size_t length = 0;
        while (i < items.size() && items[i] >= '0' && items[i] <= '9') {
          length = 10 * length + static_cast<std::size_t>(items[i++] - '0');
        }
        std::string value(length, kUnsetText);
        failure = reader.read_text(value.data(), length);
        shown.push_back(value == std::string(length, kUnsetText) ? "-" : "[" + value + "]");
      }
    }
    // finish() runs only when every item succeeded, and its own failure is reported too. For
    // example, a statement with no items on a last line without LF ("skip me") ends with " ! End
    // of file".
    if (failure.ok()) failure = reader.finish();
    // The input buffer is finished whether or not the statement failed, so that rest() shows where
    // the next statement would start even after an error.
    input.finish();
    std::string result;
    for (const std::string& s : shown) result += (result.empty() ? "" : " ") + s;
    if (!failure.ok()) {
      char text[160];
      // A null message stands for end of file. The 160-byte buffer receives messages that carry an
      // item number, such as "Bad integer for item 3 in list input".
      const char* message = read_failure_text(failure, text);
      result += " ! ";
      result += message == nullptr ? "End of file" : message;
    }
    return result;
  }

  // What the next statement would start with.
  std::string rest() const {
    // Joins what is still buffered, [pos_, end_), with what the stream has not yet handed out. The
    // result is then the same however far the buffer read ahead.
    return std::string(buffer_.begin() + static_cast<std::ptrdiff_t>(pos_),
                       buffer_.begin() + static_cast<std::ptrdiff_t>(end_)) +
           std::string(stream_.unread());
  }

 private:
  MemoryStream stream_;
  // 512 bytes is far shorter than the 5000-digit values in ValuesOfAnyLength, so those values
  // cannot sit in the buffer all at once.
  std::vector<char> buffer_ = std::vector<char>(512);
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

// Puts a CR before each LF, so "1\n2" becomes "1\r\n2". A CR already in the text is left as it is.
std::string with_crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// One free-form statement: its input, its item letters, the expected result string, and the text
// the next statement would start with.
struct Case {
  int line;
  std::string_view input;
  std::string_view items;
  std::string_view want;
  std::string_view rest;  // where the next statement starts
};

// Each case runs twice: as written, and with every LF turned into CR LF.
void run_cases(const std::vector<Case>& cases) {
  // Each pass uses a new Source, and the expected rest gets the same LF to CR LF conversion as the
  // input.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    for (bool crlf : {false, true}) {
      SCOPED_TRACE(crlf ? "CR LF" : "LF");
      Source source(crlf ? with_crlf(c.input) : std::string(c.input));
      EXPECT_EQ(source.statement(c.items), c.want);
      EXPECT_EQ(source.rest(), crlf ? with_crlf(c.rest) : std::string(c.rest));
    }
  }
}

// Blanks, tabs, commas, semicolons and line ends all separate values. An empty field between
// commas is a null that leaves its item unchanged. '/' ends the statement, leaving the remaining
// items unchanged, and a statement never consumes past the line where it ends. "n*v" repeats v,
// and "n*" alone repeats a null.
TEST(FreeFormRead, ThreeIntegers) {
  run_cases({
      {__LINE__, "1 2 3\nnext\n", "iii", "1 2 3", "next\n"},
      {__LINE__, "1,2,3\nnext\n", "iii", "1 2 3", "next\n"},
      {__LINE__, "1;2;3\n", "iii", "1 2 3", ""},
      {__LINE__, "\t1\t2\t3\t\n", "iii", "1 2 3", ""},
      {__LINE__, "1\n2 3\nnext\n", "iii", "1 2 3", "next\n"},
      {__LINE__, "1\n\n   \n\t\n2 3\n", "iii", "1 2 3", ""},
      {__LINE__, "1,,3\n", "iii", "1 - 3", ""},
      {__LINE__, ",2,3\n", "iii", "- 2 3", ""},
      {__LINE__, "1,\n,3\n", "iii", "1 - 3", ""},
      {__LINE__, "1\n,2,3\n", "iii", "1 2 3", ""},
      {__LINE__, "1,\n2,3\n", "iii", "1 2 3", ""},
      {__LINE__, "\n\n1 2 3\n", "iii", "1 2 3", ""},
      {__LINE__, "1/ 8 9\nnext\n", "iii", "1 - -", "next\n"},
      {__LINE__, "1\n/5\nnext\n", "iii", "1 - -", "next\n"},
      {__LINE__, "/\nnext\n", "iii", "- - -", "next\n"},
      {__LINE__, "3*7\n", "iii", "7 7 7", ""},
      {__LINE__, "2*,9\n", "iii", "- - 9", ""},
      {__LINE__, "1 2*\nnext\n", "iii", "1 - -", "next\n"},
      {__LINE__, "2*5 7 8\nnext\n", "iii", "5 5 7", "next\n"},
      {__LINE__, "5*1\nnext\n", "iii", "1 1 1", "next\n"},  // the rest of the count is dropped
      {__LINE__, "007*4\n", "iii", "4 4 4", ""},
      {__LINE__, "200000000*7\n", "iii", "7 7 7", ""},
      {__LINE__, "2147483647 -2147483648 007\n", "iii", "2147483647 -2147483648 7", ""},
      {__LINE__, "+5 -0 +0\n", "iii", "5 0 0", ""},
      {__LINE__, "1 2 3 4\nnext\n", "iii", "1 2 3", "next\n"},
      {__LINE__, "1 2 3", "iii", "1 2 3", ""},  // a last line without LF
  });
}

// Where the input stands after a failure differs by kind. A bad repeat count stops just after the
// '*' (so "0*7" leaves "7\n..."), while a bad or overflowing integer drops the rest of its line.
TEST(FreeFormRead, IntegerFailuresNameTheItem) {
  run_cases({
      {__LINE__, "0*7\nnext\n", "iii", "- ! Zero repeat count in item 1 of list input", "7\nnext\n"},
      {__LINE__, "200000001*7\n", "iii", "- ! Repeat count overflow in item 1 of list input", "7\n"},
      {__LINE__, "99999999999999999999*7\n", "iii",
       "- ! Repeat count overflow in item 1 of list input", "7\n"},
      {__LINE__, "2147483648\nnext\n", "iii", "- ! Integer overflow while reading item 1",
       "next\n"},
      {__LINE__, "1 -2147483649\n", "iii", "1 - ! Integer overflow while reading item 2", ""},
      // The rest of the offending line goes before the report.
      {__LINE__, "12a 5\nnext\n", "iii", "- ! Bad integer for item 1 in list input", "next\n"},
      {__LINE__, "+ 5\nnext\n", "iii", "- ! Bad integer for item 1 in list input", "next\n"},
      {__LINE__, "1.0\nnext\n", "iii", "- ! Bad integer for item 1 in list input", "next\n"},
      {__LINE__, "1e3\nnext\n", "iii", "- ! Bad integer for item 1 in list input", "next\n"},
      {__LINE__, "1 2 x\nnext\n", "iii", "1 2 - ! Bad integer for item 3 in list input", "next\n"},
      {__LINE__, "3*-\nnext\n", "iii", "- ! Bad integer for item 1 in list input", "next\n"},
      {__LINE__, "1 2\n", "iii", "1 2 - ! End of file", ""},
      {__LINE__, "", "iii", "- ! End of file", ""},
      {__LINE__, "\n\n", "iii", "- ! End of file", ""},
      {__LINE__, "3*", "iii", "- ! End of file", ""},
      {__LINE__, "-", "iii", "- ! End of file", ""},
      {__LINE__, "1 2 3 4", "iii", "1 2 3 ! End of file", ""},  // the rest has no LF
  });
}

// The exponent may follow d, E, q or come as a bare sign ("2-1" is 0.2). Overflow gives a signed
// infinity and underflow a signed zero. inf, Infinity and NaN are read in any case, and the text
// inside "nan(...)" does not change the bits.
TEST(FreeFormRead, OneReal) {
  run_cases({
      {__LINE__, "1.5d3\n", "r", "44BB8000", ""},
      {__LINE__, "1.5E3\n", "r", "44BB8000", ""},
      {__LINE__, "1.5q3\n", "r", "44BB8000", ""},
      {__LINE__, "1.5+3\n", "r", "44BB8000", ""},
      {__LINE__, "1.5D-3\n", "r", "3AC49BA6", ""},  // 0.0015 -> 0.001500000013038516044616699
      {__LINE__, "2-1\n", "r", "3E4CCCCD", ""},     // 0.2 -> 0.20000000298023223876953125
      {__LINE__, ".5\n", "r", "3F000000", ""},
      {__LINE__, "5.\n", "r", "40A00000", ""},
      {__LINE__, "-0\n", "r", "80000000", ""},
      {__LINE__, "+7\n", "r", "40E00000", ""},
      {__LINE__, "1e39\n", "r", "7F800000", ""},
      {__LINE__, "-1e39\n", "r", "FF800000", ""},
      {__LINE__, "1e-50\n", "r", "00000000", ""},
      {__LINE__, "-1e-50\n", "r", "80000000", ""},
      {__LINE__, "inf\n", "r", "7F800000", ""},
      {__LINE__, "-Infinity\n", "r", "FF800000", ""},
      {__LINE__, "+INF,\n", "r", "7F800000", ""},
      {__LINE__, "NaN\n", "r", "7FC00000", ""},
      {__LINE__, "-nan\n", "r", "FFC00000", ""},
      {__LINE__, "nan(x1)\n", "r", "7FC00000", ""},
      {__LINE__, "2*nan()\n", "r", "7FC00000", ""},
      {__LINE__, "1.5", "r", "3FC00000", ""},
      {__LINE__, "inf", "r", "7F800000", ""},
  });
}

// A numeral with no digits at all gives the floating-point error, and other malformed values give
// "Bad real number". A value cut short by the end of input reports End of file instead.
TEST(FreeFormRead, RealFailures) {
  run_cases({
      {__LINE__, ".\nnext\n", "r", "- ! Error during floating point read", "next\n"},
      {__LINE__, "-.e5\nnext\n", "r", "- ! Error during floating point read", "next\n"},
      {__LINE__, "+.\n", "r", "- ! Error during floating point read", ""},
      {__LINE__, "1e 5\nnext\n", "r", "- ! Bad real number in item 1 of list input", "next\n"},
      {__LINE__, "1.5.2\nnext\n", "r", "- ! Bad real number in item 1 of list input", "next\n"},
      {__LINE__, "1.5*2\n", "r", "- ! Bad real number in item 1 of list input", ""},
      {__LINE__, ".5*2\n", "r", "- ! Bad real number in item 1 of list input", ""},
      {__LINE__, "infx\n", "r", "- ! Bad real number in item 1 of list input", ""},
      {__LINE__, "infinite\n", "r", "- ! Bad real number in item 1 of list input", ""},
      {__LINE__, "nan(a b)\nnext\n", "r", "- ! Bad real number in item 1 of list input", "next\n"},
      // A line end inside the parentheses breaks the value and is its end.
      {__LINE__, "nan(a\nnext\n", "r", "- ! Bad real number in item 1 of list input", "next\n"},
      {__LINE__, "nanx\n", "r", "- ! Bad real number in item 1 of list input", ""},
      {__LINE__, "-,\n", "r", "- ! Bad real number in item 1 of list input", ""},
      {__LINE__, "1e+\n", "r", "- ! Bad real number in item 1 of list input", ""},
      {__LINE__, "1e", "r", "- ! End of file", ""},
      {__LINE__, "1e-", "r", "- ! End of file", ""},
      {__LINE__, "in", "r", "- ! End of file", ""},
      {__LINE__, "infin", "r", "- ! End of file", ""},
      {__LINE__, "nan(x", "r", "- ! End of file", ""},
  });
}

// A repeated value fills only items of the type it was read as, and the next item of another type
// fails. A repeated null fills items of any type.
TEST(FreeFormRead, RepeatedValueServesOnlyItsOwnType) {
  run_cases({
      {__LINE__, "2*1.5\n", "ri", "3FC00000 - ! Read type REAL where INTEGER was expected for item 2",
       ""},
      {__LINE__, "2*ab\n", "t2i", "[ab] - ! Read type CHARACTER where INTEGER was expected for item 2",
       ""},
      {__LINE__, "2*7\n", "ir", "7 - ! Read type INTEGER where REAL was expected for item 2", ""},
      {__LINE__, "3*\n", "irt2", "- - -", ""},  // a null serves any item
      {__LINE__, "2*'abc' x\n", "t4t2", "[abc ] [ab]", ""},
      {__LINE__, "2*2.5 1\n", "rri", "40200000 40200000 1", ""},
  });
}

// Unquoted text ends at a separator and may hold digits and quotes. Quoted text may contain
// separators, uses doubled quotes, and drops a line end inside it. Every text is blank-padded or
// cut to the item's length. A quote followed by anything other than a separator fails.
TEST(FreeFormRead, TextThenReal) {
  run_cases({
      {__LINE__, "steady 1.0\n", "t16r", "[steady          ] 3F800000", ""},
      {__LINE__, "'a b' 2\n", "t16r", "[a b             ] 40000000", ""},
      {__LINE__, "'it''s' 2\n", "t16r", "[it's            ] 40000000", ""},
      {__LINE__, "\"it's\" 2\n", "t16r", "[it's            ] 40000000", ""},
      {__LINE__, "'a,b/c;d' 2\n", "t16r", "[a,b/c;d         ] 40000000", ""},
      {__LINE__, "''   2\n", "t16r", "[                ] 40000000", ""},
      {__LINE__, "abcdefghijklmnopqrstu 2\n", "t16r", "[abcdefghijklmnop] 40000000", ""},
      {__LINE__, "12 2\n", "t16r", "[12              ] 40000000", ""},
      {__LINE__, "1a'b 2\n", "t16r", "[1a'b            ] 40000000", ""},
      {__LINE__, "'ab\ncd' 3\n", "t16r", "[abcd            ] 40400000", ""},
      {__LINE__, "'open", "t16r", "[open            ] - ! End of file", ""},
      {__LINE__, "'abc'x 2\nnext\n", "t16r", "- ! Invalid string input in item 1", " 2\nnext\n"},
      {__LINE__, "'abc'\"x\" 2\n", "t16r", "- ! Invalid string input in item 1", "x\" 2\n"},
      {__LINE__, "abc x\nnext\n", "t16r",
       "[abc             ] - ! Bad real number in item 2 of list input", "next\n"},
      // The exclamation mark stays in the input and begins the next value.
      {__LINE__, "'abc'! 2\n", "t16r",
       "[abc             ] - ! Bad real number in item 2 of list input", ""},
      {__LINE__, "'abc'!", "t4", "[abc ] ! End of file", ""},
  });
}

// Several statements in a row on one Source show which lines each statement consumes.
TEST(FreeFormRead, StatementsAndLines) {
  struct Statements {
    int line;
    std::string_view input;
    std::vector<std::pair<std::string_view, std::string_view>> steps;  // items, result
    std::string_view rest;
  };
  const Statements kCases[] = {
      // A statement without items passes over one line.
      {__LINE__, "skip me\n1 2\n", {{"", ""}, {"ii", "1 2"}}, ""},
      {__LINE__, "\n\n5\n", {{"", ""}, {"", ""}, {"i", "5"}}, ""},
      {__LINE__, "skip me", {{"", " ! End of file"}}, ""},
      {__LINE__, "1 2\n3\n4\n", {{"i", "1"}, {"i", "3"}}, "4\n"},
      {__LINE__, "1, 2 /\n3\n", {{"iii", "1 2 -"}, {"i", "3"}}, ""},
      {__LINE__, "1 2 3", {{"iii", "1 2 3"}, {"i", "- ! End of file"}}, ""},
  };
  // Like run_cases, each case is also run with CR LF line ends, and the final rest is converted
  // the same way.
  for (const Statements& c : kCases) {
    SCOPED_TRACE(c.line);
    for (bool crlf : {false, true}) {
      SCOPED_TRACE(crlf ? "CR LF" : "LF");
      Source source(crlf ? with_crlf(c.input) : std::string(c.input));
      for (const auto& [items, want] : c.steps) EXPECT_EQ(source.statement(items), want);
      EXPECT_EQ(source.rest(), crlf ? with_crlf(c.rest) : std::string(c.rest));
    }
  }
}

// A CR with no LF after it separates values like a blank. At the start of a statement it yields a
// null for the first item, so "\r2 3" read as "ii" gives "- 2".
TEST(FreeFormRead, LoneCarriageReturnSeparatesLikeABlank) {
  Source source("1\r2 3\n");
  EXPECT_EQ(source.statement("iii"), "1 2 3");
  Source leading("\r2 3\n");
  EXPECT_EQ(leading.statement("ii"), "- 2");
}

// Five thousand leading zeros still give 42. The real is 1e-5001 scaled by e5001, which is exactly
// 1.0. The 3000-character text is cut to its first three characters.
TEST(FreeFormRead, ValuesOfAnyLength) {
  const std::string zeros(5000, '0');
  Source source(zeros + "42 0." + zeros + "1e5001 '" + std::string(3000, 'x') + "'\n");
  EXPECT_EQ(source.statement("irt3"), "42 3F800000 [xxx]");
}

// With every read of the stream failing from the start, the statement reports End of file, exactly
// as for empty input.
TEST(FreeFormRead, FailedReadCountsAsEndOfInput) {
  Source source("1 2");
  source.stream().fail_reads_from(0, EIO);
  EXPECT_EQ(source.statement("i"), "- ! End of file");
}

// ---------------------------------------------------------------- conversion

TEST(DecimalToFloat, RoundsToNearestWithGradualUnderflow) {
  struct Conversion {
    int line;
    std::string_view numeral;
    std::uint32_t bits;
  };
  const std::string tie = "1.000000059604644775390625";  // 1 + 2^-24: halfway to the next float
  // The deciding nonzero digit sits 2000 places past the exact tie, so the conversion has to take
  // every digit into account to round up.
  const std::string just_above_tie = tie + std::string(2000, '0') + "1";
  const std::string tiny = "0." + std::string(400, '0') + "1";  // 1e-401
  // The same 401-place fraction scaled by e401 is exactly 1.0. So the digits must be kept until
  // the exponent is applied, not flushed to zero first.
  const std::string tiny_scaled = tiny + "e401";
  const Conversion kCases[] = {
      {__LINE__, "0.2", 0x3E4CCCCD},
      {__LINE__, "-0", 0x80000000},
      {__LINE__, "-0.0e-99999999999999999999", 0x80000000},
      {__LINE__, "0e99999999999999999999", 0x00000000},
      {__LINE__, tie, 0x3F800000},             // tie: 1.0 has the even significand
      {__LINE__, just_above_tie, 0x3F800001},  // any digit past the tie rounds up
      {__LINE__, "3.4028234663852886e38", 0x7F7FFFFF},   // the largest float
      {__LINE__, "3.4028235677973366e38", 0x7F7FFFFF},   // just below half an ulp above it
      {__LINE__, "3.40282356779733661637539395458142568448e38", 0x7F800000},  // exact tie: odd
      {__LINE__, "1e99999999999999999999", 0x7F800000},
      {__LINE__, "-1e39", 0xFF800000},
      {__LINE__, "1.17549435e-38", 0x00800000},   // the smallest normal
      {__LINE__, "1.1754942e-38", 0x007FFFFF},    // the largest subnormal
      {__LINE__, "1.4e-45", 0x00000001},          // the smallest subnormal, 1.40129846e-45
      {__LINE__, "7.0064923216240854e-46", 0x00000001},  // above half of it
      {__LINE__, "7.0064923216240853e-46", 0x00000000},  // below half of it
      {__LINE__, "-7e-46", 0x80000000},
      {__LINE__, tiny, 0x00000000},
      {__LINE__, tiny_scaled, 0x3F800000},
      {__LINE__, "+.5e+1", 0x40A00000},
  };
  for (const Conversion& c : kCases) {
    SCOPED_TRACE(c.line);
    // Starting at 1 makes a conversion that should give +0 visible, because it must overwrite the
    // value.
    float value = 1;
    ASSERT_TRUE(decimal_to_float(c.numeral, &value));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(value), c.bits);
  }
  // Numerals with no digit on either side of the point are rejected, even with a sign or an
  // exponent.
  for (std::string_view numeral : {".", "-.", "+.e5", ".e-7"}) {
    float value = 1;
    EXPECT_FALSE(decimal_to_float(numeral, &value)) << numeral;
  }
}

}  // namespace
}  // namespace recio
