// Reports: their location lines, texts, exit statuses, the nested-failure
// abort and the fatal-signal handler.
#include "recio/report/report.h"

#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "recio/binary_read.h"
#include "recio/connect.h"
#include "recio/read.h"
#include "recio/report/signals.h"
#include "recio/run.h"
#include "recio/statement/failure.h"
#include "recio/sys/os.h"
#include "recio/units/units.h"
#include "recio/write.h"
#include "tests/support/child.h"
#include "tests/support/memory_stream.h"

namespace recio {
namespace {

using testing::Eq;
using testing::ExitedWithCode;
using varnel::testing::attach_memory;
using varnel::testing::ChildResult;
using varnel::testing::run_in_child;

constexpr Location kHere{"varneldbf", 156};

TEST(ReportDeathTest, FailedCheckWithAPlace) {
  EXPECT_EXIT(runtime_error_at(kHere, "Index '%ld' of dimension 1 of array 'chmon' above upper bound of %ld",
                               13L, 12L),
              ExitedWithCode(kExitRuntimeError),
              Eq(std::string("At line 156 of file varneldbf\n"
                             "Runtime error: Index '13' of dimension 1 of array 'chmon' "
                             "above upper bound of 12\n")));
}

TEST(ReportDeathTest, FailedCheckWithoutAPlace) {
  EXPECT_EXIT(runtime_error("Integer overflow when calculating the amount of memory to allocate"),
              ExitedWithCode(kExitRuntimeError),
              Eq(std::string("Runtime error: Integer overflow when calculating the amount of "
                             "memory to allocate\n")));
}

// A 600-character argument comes out as the label plus exactly 511 'x' characters, so the expanded
// text is cut there rather than the whole line failing.
TEST(ReportDeathTest, FormattedPieceIsCutAt511Characters) {
  const std::string long_text(600, 'x');
  EXPECT_EXIT(runtime_error("%s", long_text.c_str()), ExitedWithCode(kExitRuntimeError),
              Eq(kErrorLabel + std::string(511, 'x') + "\n"));
}

// The percent signs in the message come out unchanged, with no argument supplied, so an
// input/output failure's message is printed as plain text.
TEST(ReportDeathTest, MessageOfAnInputOutputFailureIsNotAFormat) {
  EXPECT_EXIT(generate_error(StatementContext{0, kHere}, ErrorKind::kBadValue, "100% wrong %s"),
              ExitedWithCode(kExitRuntimeError),
              Eq(std::string("At line 156 of file varneldbf\nRuntime error: 100% wrong %s\n")));
}

// The location line by what the context and the unit table hold.
TEST(ReportDeathTest, InputOutputFailureShowsItsLocationLine) {
  // Each case pairs the unit and source of the context with the full expected output; line is
  // __LINE__ so a failure names its own row.
  struct Case {
    int line;
    int unit;
    const char* source;
    std::string want;
  };
  const Case kCases[] = {
      {__LINE__, 5, nullptr, "Runtime error: End of file\n"},  // no source: no location line
      {__LINE__, 0, "varneldbf", "At line 89 of file varneldbf\nRuntime error: End of file\n"},
      {__LINE__, -3, "varneldbf", "At line 89 of file varneldbf\nRuntime error: End of file\n"},
      {__LINE__, 5, "varneldbf",
       "At line 89 of file varneldbf (unit = 5, file = 'stdin')\nRuntime error: End of file\n"},
      {__LINE__, 6, "varneldbf",
       "At line 89 of file varneldbf (unit = 6, file = 'stdout')\nRuntime error: End of file\n"},
      {__LINE__, 10, "varneldbf",  // not connected
       "At line 89 of file varneldbf (unit = 10)\nRuntime error: End of file\n"},
  };
  // start_run comes first inside each child so that units 5 and 6 are connected to stdin and
  // stdout; unit 10 is never connected, and units 0 and -3 add no unit part.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EXIT(
        {
          start_run();
          generate_error(StatementContext{c.unit, Location{c.source, 89}}, ErrorKind::kEndOfFile);
        },
        ExitedWithCode(kExitRuntimeError), Eq(c.want));
  }
}

TEST(ReportDeathTest, DefaultTextsOfTheKinds) {
  struct Case {
    int line;
    ErrorKind kind;
    const char* want;
  };
  const Case kCases[] = {
      {__LINE__, ErrorKind::kEndOfRecord, "End of record"},
      {__LINE__, ErrorKind::kAlreadyOpen, "File already opened in another unit"},
      {__LINE__, ErrorKind::kBadMarker, "Corrupt unformatted sequential file"},
      {__LINE__, ErrorKind::kShortRecord, "I/O past end of record on unformatted file"},
      {__LINE__, ErrorKind::kCutShort, "Unformatted file structure has been corrupted"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_STREQ(translate_error(c.kind), c.want);
  }
  // The operating-system kind reads errno when the report is made.
  EXPECT_EXIT(
      {
        errno = ENOSPC;
        generate_error(StatementContext{0, kHere}, ErrorKind::kOs);
      },
      ExitedWithCode(kExitRuntimeError),
      Eq(std::string("At line 156 of file varneldbf\nRuntime error: No space left on device\n")));
}

TEST(ReportDeathTest, OperatingSystemErrorHasNoLocationLine) {
  EXPECT_EXIT(
      {
        errno = ENOMEM;
        os_error("Allocation would exceed memory limit");
      },
      ExitedWithCode(kExitOsError),
      Eq(std::string("Operating system error: Cannot allocate memory\n"
                     "Allocation would exceed memory limit\n")));
}

#if !defined(__SANITIZE_ADDRESS__)
// A request of 2^62 bytes cannot be met, so operator new fails; after start_run that failure is
// reported as an operating-system error with the fixed text "Memory allocation failed".
TEST(ReportDeathTest, UnsatisfiedAllocationAfterStartUpIsAnOperatingSystemError) {
  EXPECT_EXIT(
      {
        start_run();
        void* volatile p = ::operator new(std::size_t{1} << 62);
        (void)p;
      },
      ExitedWithCode(kExitOsError),
      Eq(std::string("Operating system error: Cannot allocate memory\n"
                     "Memory allocation failed\n")));
}
#endif

TEST(ReportDeathTest, InternalErrorWithAndWithoutContext) {
  EXPECT_EXIT(internal_error("bad state"), ExitedWithCode(kExitInternalError),
              Eq(std::string("Internal Error: bad state\n")));
  const StatementContext context{0, kHere};
  EXPECT_EXIT(internal_error(&context, "bad state"), ExitedWithCode(kExitInternalError),
              Eq(std::string("At line 156 of file varneldbf\nInternal Error: bad state\n")));
}

// stop_string with no text and code 0 ends the run with the normal status and leaves stderr empty.
TEST(ReportDeathTest, NormalEndWritesNothing) {
  EXPECT_EXIT(
      {
        start_run();
        stop_string(nullptr, 0);
      },
      ExitedWithCode(kExitNormal), Eq(std::string()));
}

// "#n  0x..." lines, numbered from 0, and nothing else.
bool is_call_stack(const std::string& text) {
  // Walks the text one line at a time: "#0  0x1f\n#1  0xab\n" passes, while an empty text fails
  // because number stays 0.
  std::size_t at = 0;
  int number = 0;
  while (at < text.size()) {
    const std::string head = "#" + std::to_string(number++) + "  0x";
    if (text.compare(at, head.size(), head) != 0) return false;
    at += head.size();
    const std::size_t end = text.find('\n', at);
    // A missing final newline, or nothing after "0x", rejects the text.
    if (end == std::string::npos || end == at) return false;
    // The first character that is not a lowercase hex digit must be that line's newline, so "0xAB"
    // or trailing words fail.
    if (text.find_first_not_of("0123456789abcdef", at) != end) return false;
    at = end + 1;
  }
  return number > 0;
}

// The atexit handler must be registered before the first report, because it runs only while that
// report's exit is under way.
TEST(ReportDeathTest, ReportDuringAReportAborts) {
  const ChildResult result = run_in_child([] {
    start_run();
    // Runs while the first report is ending the process.
    std::atexit([] { runtime_error("second"); });
    runtime_error("first");
  });
  // The nested report ends the child with SIGABRT, not with the runtime-error status.
  EXPECT_EQ(result.signal, SIGABRT);
  const std::string head = "Runtime error: first\n\nProgram aborted. Backtrace:\n";
  // ASSERT stops here so the backtrace check never runs on output whose heading is wrong.
  ASSERT_EQ(result.err.substr(0, head.size()), head);
  EXPECT_TRUE(is_call_stack(result.err.substr(head.size()))) << result.err;
}

// A report that cuts a statement off ends the run; the next run in the same
// process begins every kind of statement afresh, as a first run does.
TEST(ReportDeathTest, ANextRunBeginsEveryKindOfStatementAfresh) {
  // exit is swapped for a throw of RunEnded, so a failing statement unwinds back into cut_off and
  // the child keeps running for the next run.
  struct RunEnded {};
  const ChildResult result = run_in_child([] {
    OsCalls calls = os();
    calls.exit = [](int) { throw RunEnded{}; };
    OsCallsOverride swapped(calls);
    const Location at{"varneldbf", 1};
    std::int32_t value = 0;
    char text[2];
    // Each statement passed in must end its run; if it returns normally the child exits with 90,
    // which fails the test.
    const auto cut_off = [](auto statement) {
      start_run();
      try {
        statement();
      } catch (const RunEnded&) {
        return;
      }
      _exit(90);  // the statement did not fail
    };
    // "x" cannot be read as an integer, so this free-form read ends the run part-way through the
    // statement.
    cut_off([&] {
      attach_memory(41, "x\n", Form::kFormatted);
      begin_free_form_read(41, at);
      read_integer_item(&value);
    });
    cut_off([&] {
      attach_memory(42, "", Form::kBinary);
      begin_binary_read(42, at);
    });
    // A two-character internal record cannot hold an I5 field, so the write ends the run.
    cut_off([&] {
      begin_internal_write(text, sizeof text, "(i5)", at);
      write_integer_item(1);
    });

    // The same three kinds of statement now run to completion in one fresh run, even though each
    // was left unfinished before.
    start_run();
    attach_memory(41, "7\n", Form::kFormatted);
    begin_free_form_read(41, at);
    read_integer_item(&value);
    end_read();
    // Twelve bytes: a 4-byte length 4, the payload "abcd" and the 4-byte length again. The length
    // is passed explicitly because the text contains NUL bytes.
    attach_memory(42, std::string("\4\0\0\0abcd\4\0\0\0", 12), Form::kBinary);
    begin_binary_read(42, at);
    char bytes[4];
    read_binary_item(bytes, sizeof bytes);
    end_binary_read();
    begin_internal_write(text, sizeof text, "(i2)", at);
    write_integer_item(12);
    end_write();
    // Exit status 0 only if all three statements produced their values; 91 marks a wrong result.
    _exit(value == 7 && std::string(bytes, 4) == "abcd" && std::string(text, 2) == "12" ? 0 : 91);
  });
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

TEST(ReportDeathTest, FatalSignalIsReportedThenTakesItsDefaultAction) {
  struct Case {
    int line;
    int signal;
    const char* heading;
  };
  const Case kCases[] = {
      {__LINE__, SIGILL, "\nProgram received signal SIGILL: Illegal instruction.\n"},
      {__LINE__, SIGFPE,
       "\nProgram received signal SIGFPE: Floating-point exception - erroneous arithmetic "
       "operation.\n"},
      {__LINE__, SIGSEGV,
       "\nProgram received signal SIGSEGV: Segmentation fault - invalid memory reference.\n"},
      {__LINE__, SIGABRT, "\nProgram received signal SIGABRT: Process abort signal.\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    // Each signal is raised after start_run, and the child must end by that same signal, so the
    // handler prints its report and then lets the signal take its default action.
    const ChildResult result = run_in_child([&] {
      start_run();
      std::raise(c.signal);
    });
    EXPECT_EQ(result.signal, c.signal);
    // The signal heading is followed by a blank line and the backtrace title, and then only
    // call-stack lines.
    const std::string head = std::string(c.heading) + "\nBacktrace for this error:\n";
    ASSERT_EQ(result.err.substr(0, head.size()), head);
    EXPECT_TRUE(is_call_stack(result.err.substr(head.size()))) << result.err;
  }
}

TEST(ReportDeathTest, InvalidMemoryAccessReachesTheHandler) {
  const ChildResult result = run_in_child([] {
    // Only the handlers are installed here, without start_run, and that is enough for the report.
    install_signal_handlers();
    // A page that may not be touched: a real fault, not a raised signal.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Exit status 98 separates a failed mapping from a handler failure.
    if (page == MAP_FAILED) _exit(98);
    *static_cast<volatile int*>(page) = 1;
  });
  EXPECT_EQ(result.signal, SIGSEGV);
  // rfind with start position 0 returns 0 only if stderr begins with the SIGSEGV heading.
  EXPECT_EQ(result.err.rfind("\nProgram received signal SIGSEGV", 0), 0U) << result.err;
}

}  // namespace
}  // namespace recio
