// recio/input/free_form_read.h: the free-form reader. Values are separated by
// blanks, tabs, commas, semicolons or line ends; an empty place between two
// commas is a null value (the item keeps what it held), a slash ends the
// statement's input, "r*value" and "r*" repeat a value or a null for r items,
// and text may be delimited by apostrophes or quotation marks. One
// FreeFormReader serves one statement: its state starts fresh and is dropped
// with it, and only the unit's position carries over to the next statement.
// The statement layer (recio/read.cc) turns a failure into its report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "recio/report/item_type.h"
#include "recio/input/input.h"

namespace recio {

enum class ReadError : std::uint8_t {
  kNone,
  kEndOfFile,        // the input ended where more was needed
  kBadInteger,       // an integer value broke the integer syntax
  kIntegerOverflow,  // an integer value outside the 32-bit range
  kBadReal,          // a real value broke the real syntax
  kFloatRead,        // a real numeral without a digit before its exponent part
  kBadString,        // a closing delimiter followed by something unexpected
  kZeroRepeat,       // a repeat count of 0
  kRepeatOverflow,   // a repeat count above kMaxRepeat
  kReadType,         // a repeated value met an item of another type
};

struct ReadFailure {
  ReadError error = ReadError::kNone;
  std::int32_t item = 0;              // item number, counted from 1
  ItemType found = ItemType::kNone;   // kReadType: the repeated value's type
  ItemType wanted = ItemType::kNone;  // kReadType: the item's type
  bool ok() const { return error == ReadError::kNone; }
};

// The largest repeat count.
inline constexpr std::int32_t kMaxRepeat = 200000000;

// The report text of a failure, written into `out` (cut to fit, always
// terminated). Returns null for kEndOfFile, whose text is the report's own.
const char* read_failure_text(const ReadFailure& failure, std::span<char> out);

class FreeFormReader {
 public:
  explicit FreeFormReader(InputBuffer& input) : input_(input) {}
  FreeFormReader(const FreeFormReader&) = delete;
  FreeFormReader& operator=(const FreeFormReader&) = delete;

  // One item each, in list order. A null value leaves the item unchanged.
  ReadFailure read_integer(std::int32_t* item);
  ReadFailure read_real(float* item);
  // A text value of m characters fills the first min(m, length) bytes and
  // blanks the rest.
  ReadFailure read_text(char* item, std::size_t length);
  // Ends the statement: passes over the rest of the last line touched, or
  // takes the line end already met as consumed (a CR LF whole).
  ReadFailure finish();

 private:
  struct Target {
    ItemType type;
    void* item;
    std::size_t length;
  };
  // What a value reader found.
  enum class Found : std::uint8_t { kValue, kNull, kFailed };

  ReadFailure read_item(const Target& target);
  ReadFailure fail(ReadError error) const;
  int take();
  void put_back(int c);
  int skip_blanks();
  void consume_separator();
  void finish_separator();
  // Consumes the rest of the line through its LF, unless `c`, the character
  // that broke the value, was that LF; then fails with `error`.
  Found invalid(int c, ReadError error);
  // Converts the digits before an asterisk into the repeat count.
  Found start_repeat();
  Found read_value(ItemType type);
  Found read_integer_value();
  Found read_real_value();
  Found read_special_real(int first);
  Found read_text_value();
  Found convert_integer();
  Found convert_real();
  void assign(const Target& target) const;

  InputBuffer& input_;
  std::int32_t item_number_ = 0;
  bool has_put_back_ = false;
  int put_back_ = 0;
  bool end_of_line_ = false;
  bool comma_seen_ = false;
  bool input_complete_ = false;
  bool first_item_ = true;
  std::int32_t repeat_ = 0;
  // The saved value: the value that the repeat count applies to.
  ItemType saved_type_ = ItemType::kNone;
  std::int32_t saved_integer_ = 0;
  float saved_real_ = 0;
  std::string saved_text_;
  std::string token_;
  ReadError error_ = ReadError::kNone;  // set when a value reader returns kFailed
};

// Converts a decimal numeral ([sign] digits with at most one period
// [e sign digits]) to the nearest float, ties to even, with gradual
// underflow: too large gives an infinity, too small a zero, of the numeral's
// sign. False when no digit stands before the exponent part.
bool decimal_to_float(std::string_view numeral, float* value);

}  // namespace recio
