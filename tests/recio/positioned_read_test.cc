// Positioned reads: the bytes at each offset, short at the end of the file,
// system reads that are interrupted or short continued, and a failing one's
// error number handed back.
#include "recio/positioned_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "recio/sys/os.h"
#include "tests/support/program.h"

namespace recio {
namespace {

int open_file_of(const std::string& bytes) {
  const std::string path = varnel::testing::make_temp_dir("positioned") + "/f";
  varnel::testing::write_file(path, bytes);
  return ::open(path.c_str(), O_RDONLY);
}

std::string read_text(const PositionedFile& file, std::int64_t offset, std::size_t n, ReadAt* result) {
  std::string text(n, '\0');
  *result = file.read_at(offset, text.data(), n);
  text.resize(result->bytes);
  return text;
}

TEST(PositionedRead, ReadsTheBytesAtEachOffsetInAnyOrderAndShortAtTheEnd) {
  const PositionedFile file(open_file_of("0123456789"));
  struct Case {
    int line;
    std::int64_t offset;
    std::size_t n;
    std::string want;
  };
  const Case kCases[] = {
      {__LINE__, 6, 3, "678"},
      {__LINE__, 0, 2, "01"},  // back before the last read
      {__LINE__, 8, 4, "89"},  // the file ends: short, no error
      {__LINE__, 10, 4, ""},
      {__LINE__, 50, 1, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    ReadAt result;
    EXPECT_EQ(read_text(file, c.offset, c.n, &result), c.want);
    EXPECT_EQ(result.error, 0);
  }
}

TEST(PositionedRead, InterruptedAndShortSystemReadsAreContinued) {
  const PositionedFile file(open_file_of("abcdefghij"));
  OsCalls calls = os();
  // One byte a call, every other call interrupted first.
  calls.read = [](int fd, void* data, std::size_t n) -> ssize_t {
    static bool interrupt = true;
    interrupt = !interrupt;
    if (!interrupt) {
      errno = EINTR;
      return -1;
    }
    return ::read(fd, data, n > 0 ? 1 : 0);
  };
  const OsCallsOverride swapped(calls);
  ReadAt result;
  EXPECT_EQ(read_text(file, 2, 5, &result), "cdefg");
  EXPECT_EQ(result.error, 0);
}

TEST(PositionedRead, AFailingReadGivesItsErrorNumberAndTheBytesBeforeIt) {
  const PositionedFile file(open_file_of("abcdefghij"));
  OsCalls calls = os();
  calls.read = [](int fd, void* data, std::size_t n) -> ssize_t {
    static int call = 0;
    if (++call > 1) {
      errno = EIO;
      return -1;
    }
    return ::read(fd, data, n > 3 ? 3 : n);
  };
  const OsCallsOverride swapped(calls);
  ReadAt result;
  EXPECT_EQ(read_text(file, 1, 6, &result), "bcd");
  EXPECT_EQ(result.error, EIO);
}

}  // namespace
}  // namespace recio
