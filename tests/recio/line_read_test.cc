// Line input: one whole line into one text item, and what it passes over.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "recio/connect.h"
#include "recio/input/free_form_read.h"
#include "recio/input/input.h"
#include "recio/read.h"
#include "recio/sys/stream.h"
#include "recio/units/units.h"
#include "tests/support/memory_stream.h"

namespace recio {
namespace {

using varnel::testing::attach_stream;
using varnel::testing::MemoryStream;

// A unit input buffer over a MemoryStream, kept across statements.
struct Buffered {
  explicit Buffered(std::string text) : stream(std::move(text)) {}
  MemoryStream stream;
  std::vector<char> buffer = std::vector<char>(512);
  std::size_t pos = 0;
  std::size_t end = 0;

  // One line input statement of `length`; "!EOF" or "!ERROR" on failure.
  std::string line(std::size_t length) {
    InputBuffer input(buffer, pos, end, stream);
    std::string value(length, '#');
    const LineStatus status = read_line(input, value.data(), length);
    input.finish();
    if (status == LineStatus::kEndOfFile) return "!EOF";
    if (status == LineStatus::kReadError) return "!ERROR";
    return value;
  }
  std::string rest() const {
    return std::string(buffer.data() + pos, end - pos) + std::string(stream.unread());
  }
};

std::string padded(std::string_view text, std::size_t length) {
  std::string out(text);
  out.resize(length, ' ');
  return out;
}

TEST(LineRead, TakesOneLineIntoTheValue) {
  const std::string long_line(130, 'x');
  struct Case {
    int line;
    std::string input;
    std::string want;
    std::string rest;
  };
  const Case kCases[] = {
      {__LINE__, "abc\nnext\n", padded("abc", 128), "next\n"},
      {__LINE__, "abc\r\nnext\n", padded("abc", 128), "next\n"},
      {__LINE__, "\nnext\n", padded("", 128), "next\n"},
      {__LINE__, "\r\nnext\n", padded("", 128), "next\n"},
      {__LINE__, long_line + "\nnext\n", std::string(128, 'x'), "next\n"},
      {__LINE__, long_line + "\r\nnext\n", std::string(128, 'x'), "next\n"},
      {__LINE__, std::string(128, 'y') + "\nnext\n", std::string(128, 'y'), "next\n"},
      {__LINE__, " \t,'a' b/c;\nnext\n", padded(" \t,'a' b/c;", 128), "next\n"},
      {__LINE__, "last", padded("last", 128), ""},     // a last line without LF
      {__LINE__, "ab\rcd\n", padded("ab", 128), "cd\n"},  // a lone CR ends the line
      {__LINE__, "ab\r", padded("ab", 128), ""},
      {__LINE__, "", "!EOF", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    Buffered source(c.input);
    EXPECT_EQ(source.line(128), c.want);
    EXPECT_EQ(source.rest(), c.rest);
  }
}

// What the line holds past a full value: blanks and the line's end only, or
// more. Either way the value is the line's first bytes and the rest is gone.
TEST(LineRead, TellsWhetherTheLinePassedOverHeldMoreThanBlanks) {
  const std::string full(8, 'n');
  struct Case {
    int line;
    std::string input;
    bool longer;
  };
  const Case kCases[] = {
      {__LINE__, full + "\nnext\n", false},
      {__LINE__, full + "   \nnext\n", false},
      {__LINE__, full + "  \r\nnext\n", false},
      {__LINE__, full + " ", false},      // the input ends after blanks
      {__LINE__, full + " \r", false},    // and after a CR
      {__LINE__, "short\nnext\n", false},
      {__LINE__, "short\rmore\n", false},  // the value's own line ended at the CR
      {__LINE__, full + "x\nnext\n", true},
      {__LINE__, full + "   x  \r\nnext\n", true},
      {__LINE__, full + "\t\nnext\n", true},
      {__LINE__, full + " \rx\nnext\n", true},  // a lone CR is no line end here
      {__LINE__, full + "\r\r\nnext\n", true},
      {__LINE__, full + "x", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    Buffered source(c.input);
    InputBuffer input(source.buffer, source.pos, source.end, source.stream);
    std::string value(8, '#');
    bool longer = !c.longer;
    EXPECT_EQ(read_line(input, value.data(), value.size(), &longer), LineStatus::kRead);
    input.finish();
    EXPECT_EQ(longer, c.longer);
    EXPECT_EQ(value, padded(c.input.substr(0, std::min<std::size_t>(8, c.input.find_first_of("\r\n"))), 8));
  }
}

TEST(LineRead, AlternatesWithFreeFormInput) {
  Buffered source("heads.bin\n2001 2003\nout.txt\r\n7\n");
  EXPECT_EQ(source.line(12), padded("heads.bin", 12));
  {
    InputBuffer input(source.buffer, source.pos, source.end, source.stream);
    FreeFormReader reader(input);
    std::int32_t first = 0, last = 0;
    EXPECT_TRUE(reader.read_integer(&first).ok());
    EXPECT_TRUE(reader.read_integer(&last).ok());
    EXPECT_TRUE(reader.finish().ok());
    input.finish();
    EXPECT_EQ(first, 2001);
    EXPECT_EQ(last, 2003);
  }
  EXPECT_EQ(source.line(8), padded("out.txt", 8));
  EXPECT_EQ(source.rest(), "7\n");
}

TEST(LineRead, ReadFailureWhilePassingOverTheRestIsReported) {
  Buffered source("abcdefgh\n");
  source.stream.set_read_limit(4);
  source.stream.fail_reads_from(4, EIO);
  EXPECT_EQ(source.line(4), "!ERROR");

  // A failure before the first byte is the end of the input.
  Buffered empty("abc\n");
  empty.stream.fail_reads_from(0, EIO);
  EXPECT_EQ(empty.line(4), "!EOF");
}

// ---------------------------------------------------------------- buffer

TEST(InputBuffer, RefillsWithRequestsOf80BytesTakingWhatArrives) {
  Buffered source(std::string(200, 'a') + "\nnext\n");
  source.stream.set_read_limit(50);
  EXPECT_EQ(source.line(300), padded(std::string(200, 'a'), 300));
  EXPECT_EQ(source.stream.reads(), (std::vector<std::size_t>{80, 80, 80, 80, 80}));
  EXPECT_EQ(source.rest(), "next\n");
}

TEST(InputBuffer, GrowsWhenARefillDoesNotFit) {
  MemoryStream stream("12 34\n");
  std::vector<char> buffer;  // no room at all
  std::size_t pos = 0, end = 0;
  InputBuffer input(buffer, pos, end, stream);
  EXPECT_EQ(input.take(), '1');
  EXPECT_GE(buffer.size(), kRefillSize);
  EXPECT_EQ(stream.reads(), std::vector<std::size_t>{80});
}

TEST(InputBuffer, MovesUnconsumedBytesToTheFrontAtTheEnd) {
  MemoryStream stream("abcdef");
  std::vector<char> buffer(512);
  std::size_t pos = 0, end = 0;
  InputBuffer input(buffer, pos, end, stream);
  input.take();
  input.take();
  input.finish();
  EXPECT_EQ(pos, 0u);
  EXPECT_EQ(std::string(buffer.data(), end), "cdef");
}

TEST(InputBuffer, StatementsAskForNoInputBeyondTheirLine) {
  // A console hands over one line per read; each statement must be done
  // after the read that brought its own line.
  Buffered source("a.dis\n2001 2003\n\n7\nleft\n");
  source.stream.set_line_at_a_time(true);
  EXPECT_EQ(source.line(5), "a.dis");
  EXPECT_EQ(source.stream.reads().size(), 1u);
  {
    InputBuffer input(source.buffer, source.pos, source.end, source.stream);
    FreeFormReader reader(input);
    std::int32_t a = 0, b = 0;
    EXPECT_TRUE(reader.read_integer(&a).ok());
    EXPECT_TRUE(reader.read_integer(&b).ok());
    EXPECT_TRUE(reader.finish().ok());
    input.finish();
  }
  EXPECT_EQ(source.stream.reads().size(), 2u);
  {
    // The value is on a continuation line after an empty one.
    InputBuffer input(source.buffer, source.pos, source.end, source.stream);
    FreeFormReader reader(input);
    std::int32_t month = 0;
    EXPECT_TRUE(reader.read_integer(&month).ok());
    EXPECT_TRUE(reader.finish().ok());
    input.finish();
    EXPECT_EQ(month, 7);
  }
  EXPECT_EQ(source.stream.reads().size(), 4u);
  EXPECT_EQ(source.stream.unread(), "left\n");
}

// ---------------------------------------------------------------- pipe

// Writes lines into a pipe, each only when the test says so, and closes the
// pipe early when a wait runs out, so that a reader that waits for more input
// than it needs fails the test instead of hanging it.
class LineFeeder {
 public:
  explicit LineFeeder(int fd) : fd_(fd) {}
  ~LineFeeder() { close_pipe(); }

  void send(std::string_view line) {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) {
      ssize_t ignored = ::write(fd_, line.data(), line.size());
      (void)ignored;
    }
  }
  // Starts a guard that closes the pipe unless disarm() comes first.
  void arm() {
    {
      std::lock_guard lock(mutex_);
      armed_ = true;
    }
    guard_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      if (!done_.wait_for(lock, std::chrono::seconds(10), [this] { return !armed_; })) {
        timed_out_ = true;
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
      }
    });
  }
  // The statement returned; true when it did so before the guard fired.
  bool disarm() {
    {
      std::lock_guard lock(mutex_);
      armed_ = false;
    }
    done_.notify_all();
    guard_.join();
    std::lock_guard lock(mutex_);
    return !timed_out_;
  }
  void close_pipe() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::thread guard_;
  int fd_;
  bool armed_ = false;
  bool timed_out_ = false;
};

TEST(ReadStatement, ReturnsAsSoonAsItsLineArrivesThroughAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  constexpr int kUnit = 41;
  attach_stream(kUnit, make_stream(fds[0]), Form::kFormatted, Action::kRead, "pipe");
  LineFeeder feeder(fds[1]);
  const Location where{"test", 1};

  char name[16];
  feeder.send("heads.bin\n");
  feeder.arm();
  begin_line_read(kUnit, where);
  read_text_item(name, sizeof name);
  end_read();
  EXPECT_TRUE(feeder.disarm()) << "line input waited for more than its line";
  EXPECT_EQ(std::string(name, sizeof name), padded("heads.bin", sizeof name));

  std::int32_t first = 0, last = 0;
  feeder.send("2001,\n");
  feeder.arm();
  feeder.send("  2003 \r\n");
  begin_free_form_read(kUnit, where);
  read_integer_item(&first);
  read_integer_item(&last);
  end_read();
  EXPECT_TRUE(feeder.disarm()) << "free-form input waited for more than its lines";
  EXPECT_EQ(first, 2001);
  EXPECT_EQ(last, 2003);

  std::int32_t month = 0;
  feeder.send("7\n");
  feeder.arm();
  begin_free_form_read(kUnit, where);
  read_integer_item(&month);
  end_read();
  EXPECT_TRUE(feeder.disarm()) << "free-form input waited for more than its line";
  EXPECT_EQ(month, 7);

  feeder.close_pipe();
  close_unit(kUnit, where);
}

}  // namespace
}  // namespace recio
