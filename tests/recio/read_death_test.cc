// Read statements that end the run: the report's location line and message.
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "recio/read.h"
#include "recio/report/report.h"
#include "recio/units/units.h"
#include "tests/support/memory_stream.h"

namespace recio {
namespace {

using testing::Eq;
using testing::ExitedWithCode;
using varnel::testing::attach_memory;

constexpr int kUnit = 11;
const std::string kAt94 = "At line 94 of file varneldbf (unit = 11, file = 'model.dis')\n";

// Attaches `input` to unit 11 and reads `count` integer items into one variable in a single
// free-form statement. Each case below that uses it must end the run somewhere in these calls.
void integers(const char* input, int count) {
  // The name is given with trailing blanks, yet kAt94 shows 'model.dis' without them, so the
  // report is expected to drop them.
  attach_memory(kUnit, input, Form::kFormatted, true, Action::kReadWrite, "model.dis   ");
  begin_free_form_read(kUnit, {"varneldbf", 94});
  std::int32_t value = 0;
  for (int i = 0; i < count; ++i) read_integer_item(&value);
  // In the case with count 0, and in the case of '1 2 3 4' read as three items, no item is read
  // past, so the expected End of file can only come here, when the statement passes over the rest
  // of its record.
  end_read();
}

TEST(ReadStatementDeathTest, FreeFormFailuresReportTheirItem) {
  struct Case {
    int line;
    std::function<void()> run;
    std::string message;
  };
  // Item numbers in the messages count from 1: the 'x' in '1 x 3' is item 2, and '0*7' gives a
  // repeat count of zero to item 1.
  const Case kCases[] = {
      {__LINE__, [] { integers("1 x 3\n", 3); }, "Bad integer for item 2 in list input"},
      {__LINE__, [] { integers("1 2\n", 3); }, "End of file"},
      {__LINE__, [] { integers("1 2 3 4", 3); }, "End of file"},  // passing over the rest
      {__LINE__, [] { integers("abc", 0); }, "End of file"},
      {__LINE__, [] { integers("0*7\n", 3); }, "Zero repeat count in item 1 of list input"},
      {__LINE__, [] { integers("9999999999\n", 1); }, "Integer overflow while reading item 1"},
      {__LINE__,
       [] {
         attach_memory(kUnit, "2*1.5\n", Form::kFormatted, true, Action::kRead, "model.dis");
         begin_free_form_read(kUnit, {"varneldbf", 94});
         float real = 0;
         std::int32_t integer = 0;
         // '2*1.5' repeats one real value twice. The real item takes the first copy, so the
         // integer item, item 2, meets the second copy and fails on its type.
         read_real_item(&real);
         read_integer_item(&integer);
       },
       "Read type REAL where INTEGER was expected for item 2"},
      {__LINE__,
       [] {
         attach_memory(kUnit, ". 1\n", Form::kFormatted, true, Action::kRead, "model.dis");
         begin_free_form_read(kUnit, {"varneldbf", 94});
         float real = 0;
         read_real_item(&real);
       },
       "Error during floating point read"},
      {__LINE__,
       [] {
         attach_memory(kUnit, "'abc'x 1.0\n", Form::kFormatted, true, Action::kRead, "model.dis");
         begin_free_form_read(kUnit, {"varneldbf", 94});
         char text[16];
         read_text_item(text, sizeof text);
       },
       "Invalid string input in item 1"},
      {__LINE__,
       [] {
         // The unit is attached for WRITE only, so the run ends at the start of the statement,
         // before any item is read.
         attach_memory(kUnit, "1\n", Form::kFormatted, true, Action::kWrite, "model.dis");
         begin_free_form_read(kUnit, {"varneldbf", 94});
       },
       "Cannot read from file opened for WRITE"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    // Each case runs in a child process. It must exit with the runtime error code and print
    // exactly the location line, the error label and the message, followed by one newline.
    EXPECT_EXIT(c.run(), ExitedWithCode(kExitRuntimeError),
                Eq(kAt94 + kErrorLabel + c.message + "\n"));
  }
}

TEST(ReadStatementDeathTest, LineInputAtTheEndOfTheConsoleInput) {
  EXPECT_EXIT(
      {
        attach_memory(5, "", Form::kFormatted, false, Action::kRead, "stdin");
        char name[128];
        begin_line_read(5, {"varneldbf", 89});
        read_text_item(name, sizeof name);
      },
      ExitedWithCode(kExitRuntimeError),
      Eq(std::string("At line 89 of file varneldbf (unit = 5, file = 'stdin')\n") + kErrorLabel +
         "End of file\n"));
}

// In each case the line runs past the variable even where only blanks or a tab separate the extra
// text: 'b' is the 129th character for a length of 128, 'b' lies beyond 200 after two blanks, and
// 'x' follows a tab after the 4 characters of 'name'. The message names the variable's length.
TEST(ReadStatementDeathTest, AFileNameLongerThanItsValueIsRefused) {
  struct Case {
    int line;
    std::size_t length;
    std::string input;
  };
  const Case kCases[] = {
      {__LINE__, 128, std::string(128, 'a') + "b\n"},
      {__LINE__, 200, std::string(200, 'a') + "  b  \r\n"},
      {__LINE__, 4, "name\tx"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EXIT(
        {
          attach_memory(5, c.input, Form::kFormatted, false, Action::kRead, "stdin");
          std::string name(c.length, '#');
          begin_line_read(5, {"varneldbf", 121});
          read_file_name_item(name.data(), name.size());
        },
        ExitedWithCode(kExitRuntimeError),
        Eq(std::string("At line 121 of file varneldbf (unit = 5, file = 'stdin')\n") + kErrorLabel +
           "File name longer than " + std::to_string(c.length) + " characters\n"));
  }
}

// The stream limits reads to 4 and fails reads from 4 on with EIO. The 4-byte variable can be
// filled from 'abcd', so the failure comes when the rest of the line is read, and the report shows
// the system's text for EIO.
TEST(ReadStatementDeathTest, LineInputReportsAFailedReadOfTheRestOfItsLine) {
  EXPECT_EXIT(
      {
        auto* stream = attach_memory(5, "abcdefgh\n", Form::kFormatted, false, Action::kRead, "stdin");
        stream->set_read_limit(4);
        stream->fail_reads_from(4, EIO);
        char name[4];
        begin_line_read(5, {"varneldbf", 89});
        read_text_item(name, sizeof name);
      },
      ExitedWithCode(kExitRuntimeError),
      Eq(std::string("At line 89 of file varneldbf (unit = 5, file = 'stdin')\n") + kErrorLabel +
         "Input/output error\n"));
}

}  // namespace
}  // namespace recio
