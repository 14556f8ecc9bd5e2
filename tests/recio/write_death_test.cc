// Write statements that end the run: format errors with their caret lines,
// wrong item types, exhausted formats, internal writes past their value, and
// caller errors.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <limits>
#include <string>

#include "recio/run.h"
#include "recio/units/units.h"
#include "recio/free_form_write.h"
#include "recio/write.h"
#include "tests/support/child.h"
#include "tests/support/memory_stream.h"
#include "tests/support/program.h"

namespace {
// Set in a child to make every allocation fail from then on.
bool allocations_fail = false;
}  // namespace

void* operator new(std::size_t n) {
  if (allocations_fail) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace recio {
namespace {

using testing::Eq;
using testing::ExitedWithCode;
using varnel::testing::attach_memory;
using varnel::testing::ChildResult;
using varnel::testing::make_temp_dir;
using varnel::testing::read_file;
using varnel::testing::run_in_child;

constexpr Location kAt{"varneldbf", 183};
constexpr char kUnitLine[] = "At line 183 of file varneldbf (unit = 11, file = 'out.txt')\n";

std::string report(const std::string& message) {
  return kUnitLine + std::string(kErrorLabel) + message + "\n";
}

void attach_output() { attach_memory(11, "", Form::kFormatted, true, Action::kWrite, "out.txt"); }

TEST(WriteDeathTest, CellLineFailsAtThe71stValueAfterItsFirstRecord) {
  const std::string path = make_temp_dir("write") + "/table.txt";
  const ChildResult result = run_in_child([&] {
    start_run();
    open_unit(11, path, Form::kFormatted, {"varneldbf", 177});
    begin_formatted_write(11, "(i10,2i5,70f10.2)", kAt);
    write_integer_item(1);
    write_integer_item(1);
    write_integer_item(1);
    for (int i = 0; i < 71; ++i) write_real_item(2.5f);
  });
  EXPECT_EQ(result.exit_code, kExitRuntimeError);
  EXPECT_EQ(result.err, "At line 183 of file varneldbf (unit = 11, file = '" + path + "')\n" +
                            kErrorLabel +
                            "Expected INTEGER for item 74 in formatted transfer, got REAL\n"
                            "(i10,2i5,70f10.2)\n"
                            " ^\n");
  std::string first = "         1    1    1";
  for (int i = 0; i < 70; ++i) first += "      2.50";
  EXPECT_EQ(read_file(path), first + "\r\n");  // the unfinished record is not written
}

// A record that outgrows its buffer when no memory is left: the report names
// the unit's long file name without taking memory of its own.
TEST(WriteDeathTest, RecordThatCannotGrowIsReportedWithoutMemory) {
  const std::string path = make_temp_dir("write") + "/" + std::string(100, 'n') + ".txt";
  const ChildResult result = run_in_child([&] {
    start_run();
    open_unit(11, path, Form::kFormatted, {"varneldbf", 177});
    const std::string text(2000, 'x');  // longer than the record's first buffer
    begin_formatted_write(11, "(a)", kAt);
    allocations_fail = true;
    write_text_item(text);
  });
  EXPECT_EQ(result.exit_code, kExitRuntimeError);
  EXPECT_EQ(result.err, "At line 183 of file varneldbf (unit = 11, file = '" + path + "')\n" +
                            kErrorLabel + "Cannot allocate memory\n");
}

TEST(WriteDeathTest, FormatErrorsShowTheFormatAndACaret) {
  // A 150-character format whose error is its 100th character.
  std::string long_format = "(";
  for (int i = 0; i < 32; ++i) long_format += "i1,";
  long_format += "i1q";
  long_format += std::string(150 - long_format.size(), 'x');
  struct Case { int line; std::string format; std::string message; };
  const Case kCases[] = {
      {__LINE__, "(f10)", "Period required in format\n(f10)\n    ^"},
      {__LINE__, "(a0)", "Zero width in format descriptor\n(a0)\n  ^"},
      {__LINE__, "(i4.5)", "Minimum digits exceeds field width\n(i4.5)\n    ^"},
      {__LINE__, "a10", "Missing initial left parenthesis in format\na10\n^"},
      {__LINE__, long_format,
       "Unexpected element 'Q' in format\n" + long_format.substr(60, 80) + "\n" +
           std::string(39, ' ') + "^"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EXIT(
        {
          attach_output();
          begin_formatted_write(11, c.format, kAt);
        },
        ExitedWithCode(kExitRuntimeError), Eq(report(c.message)));
  }
}

TEST(WriteDeathTest, ItemsTheFormatCannotTake) {
  struct Case { int line; std::string format; int items; std::string message; };
  // Each statement writes `items` integers.
  const Case kCases[] = {
      {__LINE__, "(i3,f10.2)", 2,
       "Expected REAL for item 2 in formatted transfer, got INTEGER\n(i3,f10.2)\n    ^"},
      {__LINE__, "(a)", 1, "Expected CHARACTER for item 1 in formatted transfer, got INTEGER\n(a)\n ^"},
      {__LINE__, "('x')", 1, "Insufficient data descriptors in format after reversion"},
      {__LINE__, "(i1,(x))", 2, "Insufficient data descriptors in format after reversion"},
      // Reverting to the empty last group finds nothing: the caret is under its "(".
      {__LINE__, "(i1,())", 1, "Exhausted data descriptors in format\n(i1,())\n    ^"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EXIT(
        {
          attach_output();
          begin_formatted_write(11, c.format, kAt);
          for (int i = 0; i < c.items; ++i) write_integer_item(i);
        },
        ExitedWithCode(kExitRuntimeError), Eq(report(c.message)));
  }
}

TEST(WriteDeathTest, InternalWritePastTheTextValue) {
  const std::string end_of_record =
      "At line 156 of file varneldbf\n" + std::string(kErrorLabel) + "End of record\n";
  struct Case { int line; std::string format; std::size_t length; };
  const Case kCases[] = {
      {__LINE__, "(3x,i4,1h_,a2)", 9},  // the A2 field runs past
      {__LINE__, "(i4,'_abc')", 6},     // the literal runs past
      {__LINE__, "(i4,7x,i1)", 10},     // the skip, written before I1, runs past
      {__LINE__, "(i4,a7)", 10},        // a field that would not fit at all
      {__LINE__, "(i0,a2)", 2},         // a field as wide as its value
      {__LINE__, "(i4)", 10},           // a second record after the reversion
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EXIT(
        {
          char label[10];
          begin_internal_write(label, c.length, c.format, {"varneldbf", 156});
          write_integer_item(2005);
          write_text_item("07");
          end_write();
        },
        ExitedWithCode(kExitRuntimeError), Eq(end_of_record));
  }
}

TEST(WriteDeathTest, UnitMustBeConnectedAndWritable) {
  EXPECT_EXIT(begin_formatted_write(12, "(a)", kAt), ExitedWithCode(kExitInternalError),
              Eq("At line 183 of file varneldbf (unit = 12)\nInternal Error: "
                 "Write statement on a unit that is not connected\n"));
  EXPECT_EXIT(
      {
        attach_memory(11, "", Form::kFormatted, true, Action::kRead, "out.txt");
        begin_free_form_write(11, kAt);
      },
      ExitedWithCode(kExitRuntimeError), Eq(report("Cannot write to file opened for READ")));
}

TEST(WriteDeathTest, LineNoMemoryCanHoldIsAnOperatingSystemFailure) {
  // A text longer than any buffer may be: the record cannot grow to take it
  // (nothing of the text is read).
  static const char one[] = "x";
  const std::string_view huge(one, (std::numeric_limits<std::size_t>::max() >> 1) + 1);
  EXPECT_EXIT(
      {
        attach_memory(6, "", Form::kFormatted, false, Action::kWrite, "stdout");
        begin_free_form_write(6, {"varneldbf", 97});
        write_text_item(huge);
      },
      ExitedWithCode(kExitRuntimeError),
      Eq("At line 97 of file varneldbf (unit = 6, file = 'stdout')\n" + std::string(kErrorLabel) +
         std::strerror(ENOMEM) + "\n"));
}

}  // namespace
}  // namespace recio
