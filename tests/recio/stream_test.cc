// Streams: buffering, reads and writes that move fewer bytes or are
// interrupted, seeks, and failures kept for the caller.
#include "recio/sys/stream.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "recio/sys/os.h"
#include "tests/support/program.h"

namespace recio {
namespace {

using varnel::testing::make_temp_dir;
using varnel::testing::read_file;
using varnel::testing::write_file;

// System calls seen through the os() table, by size requested.
struct CallLog {
  std::vector<std::size_t> reads;
  std::vector<std::size_t> writes;
  int seeks = 0;
  int interrupt_reads = 0;       // this many reads fail with EINTR first
  int interrupt_writes = 0;      // this many writes fail with EINTR first
  std::size_t write_limit = 0;   // when non-zero, a write moves at most this much
  int fail_writes_with = 0;      // when non-zero, every write fails with it
  std::size_t good_writes = 0;   // ... but for this many writes first
};
CallLog log_;

ByteCount logged_read(int fd, void* data, std::size_t n) {
  log_.reads.push_back(n);
  if (log_.interrupt_reads > 0) {
    --log_.interrupt_reads;
    errno = EINTR;
    return -1;
  }
  return ::read(fd, data, n);
}
ByteCount logged_write(int fd, const void* data, std::size_t n) {
  log_.writes.push_back(n);
  if (log_.fail_writes_with != 0 && log_.writes.size() > log_.good_writes) {
    errno = log_.fail_writes_with;
    return -1;
  }
  if (log_.interrupt_writes > 0) {
    --log_.interrupt_writes;
    errno = EINTR;
    return -1;
  }
  if (log_.write_limit != 0 && n > log_.write_limit) n = log_.write_limit;
  return ::write(fd, data, n);
}
const auto kPlatformReadAt = os().read_at;
ByteCount logged_read_at(int fd, void* data, std::size_t n, std::int64_t offset, ReadWait wait) {
  log_.reads.push_back(n);
  return kPlatformReadAt(fd, data, n, offset, wait);
}
const auto kPlatformSeek = os().seek;
std::int64_t logged_seek(int fd, std::int64_t offset, Whence from) {
  ++log_.seeks;
  return kPlatformSeek(fd, offset, from);
}

OsCalls logged_calls() {
  OsCalls calls = os();
  calls.read = logged_read;
  calls.read_at = logged_read_at;
  calls.write = logged_write;
  calls.seek = logged_seek;
  return calls;
}

std::string pattern(std::size_t n) {
  std::string text(n, '\0');
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return text;
}

std::span<std::byte> bytes_of(std::string& text) {
  return std::as_writable_bytes(std::span<char>(text.data(), text.size()));
}
std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

class StreamTest : public testing::Test {
 protected:
  void SetUp() override {
    log_ = CallLog{};
    dir_ = make_temp_dir("stream");
  }
  // A file of `contents`, opened read-write; the stream owns the descriptor.
  std::unique_ptr<Stream> open_file(std::string_view contents) {
    path_ = dir_ + "/data";
    write_file(path_, contents);
    const int fd = ::open(path_.c_str(), O_RDWR);
    EXPECT_GE(fd, 3);
    return make_stream(fd);
  }
  std::string dir_;
  std::string path_;
};

TEST_F(StreamTest, SmallReadsAreServedFromOneReadAhead) {
  const std::string file = pattern(100000);
  auto stream = open_file(file);
  OsCallsOverride calls(logged_calls());

  std::string got(4, '\0');
  ASSERT_EQ(stream->read(bytes_of(got)).value, 4);
  EXPECT_EQ(got, file.substr(0, 4));
  EXPECT_EQ(log_.reads, std::vector<std::size_t>{8192});

  std::string rest(8188, '\0');  // exactly the rest of the window
  ASSERT_EQ(stream->read(bytes_of(rest)).value, 8188);
  EXPECT_EQ(rest, file.substr(4, 8188));
  EXPECT_EQ(log_.reads.size(), 1U);
  EXPECT_EQ(log_.seeks, 0);

  // The next small read refills the window from offset 8192.
  std::string next(10, '\0');
  ASSERT_EQ(stream->read(bytes_of(next)).value, 10);
  EXPECT_EQ(next, file.substr(8192, 10));
  EXPECT_EQ(log_.reads, (std::vector<std::size_t>{8192, 8192}));
  EXPECT_EQ(log_.seeks, 0);
}

// A walk from record to record reads a few bytes of each window and moves
// on: after such a move a refill reads about twice what was used, and
// reading on from the end of a window fills the whole buffer again.
TEST_F(StreamTest, AWindowLeftAfterAFewBytesIsRefilledWithLess) {
  const std::string file = pattern(100000);
  auto stream = open_file(file);
  OsCallsOverride calls(logged_calls());

  std::string got(68, '\0');
  ASSERT_EQ(stream->read(bytes_of(got)).value, 68);
  for (const std::int64_t at : {30000, 60000}) {
    ASSERT_EQ(stream->seek(at, Whence::kStart).value, at);
    ASSERT_EQ(stream->read(bytes_of(got)).value, 68);
    EXPECT_EQ(got, file.substr(static_cast<std::size_t>(at), 68));
  }
  std::string rest(600, '\0');  // past the small window: reads on
  ASSERT_EQ(stream->read(bytes_of(rest)).value, 600);
  EXPECT_EQ(rest, file.substr(60068, 600));
  EXPECT_EQ(log_.reads, (std::vector<std::size_t>{8192, 512, 512, 8192}));
}

// A read at an offset first takes the bytes in memory only; the stream
// tells that its reads wait once that fails, or where the system cannot
// tell, but not for a window cut short by the end of the file.
TEST_F(StreamTest, ReadsWaitOnceAReadFindsBytesNotInMemory) {
  const std::string file = pattern(20000);
  static int cached_only_error = 0;  // how a read of bytes in memory only fails; 0: it does not
  OsCalls calls = os();
  calls.read_at = [](int fd, void* data, std::size_t n, std::int64_t offset, ReadWait wait) -> ByteCount {
    if (wait == ReadWait::kCachedOnly && cached_only_error != 0) {
      errno = cached_only_error;
      return -1;
    }
    return ::pread(fd, data, n, static_cast<off_t>(offset));
  };
  struct Case {
    int line;
    int error;
    std::int64_t at;
    bool waits;
  };
  const Case kCases[] = {
      {__LINE__, 0, 10000, false},
      {__LINE__, 0, 19990, false},  // the end of the file cuts the window short
      {__LINE__, EAGAIN, 10000, true},
      {__LINE__, ENOTSUP, 10000, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    auto stream = open_file(file);
    cached_only_error = c.error;
    const OsCallsOverride reads(calls);
    std::string got(4, '\0');
    ASSERT_EQ(stream->read(bytes_of(got)).value, 4);
    EXPECT_FALSE(stream->reads_wait());
    ASSERT_EQ(stream->seek(c.at, Whence::kStart).value, c.at);
    ASSERT_EQ(stream->read(bytes_of(got)).value, 4);
    EXPECT_EQ(got, file.substr(static_cast<std::size_t>(c.at), 4));
    EXPECT_EQ(stream->reads_wait(), c.waits);
  }
}

TEST_F(StreamTest, LargeReadTakesReadAheadThenOneDirectRead) {
  const std::string file = pattern(100000);
  auto stream = open_file(file);
  OsCallsOverride calls(logged_calls());

  std::string head(4, '\0');
  ASSERT_EQ(stream->read(bytes_of(head)).value, 4);
  std::string record(80000, '\0');
  ASSERT_EQ(stream->read(bytes_of(record)).value, 80000);
  EXPECT_EQ(record, file.substr(4, 80000));
  // 8188 bytes came from the window, the other 71812 straight from the file.
  EXPECT_EQ(log_.reads, (std::vector<std::size_t>{8192, 71812}));

  // Short at the end of the file, then nothing.
  std::string tail(30000, '\0');
  EXPECT_EQ(stream->read(bytes_of(tail)).value, 100000 - 80004);
  EXPECT_EQ(tail.substr(0, 19996), file.substr(80004));
  EXPECT_EQ(stream->read(bytes_of(tail)).value, 0);
}

TEST_F(StreamTest, SeekCostsNoSystemCallAndMayPassTheEnd) {
  const std::string file = pattern(20000);
  auto stream = open_file(file);
  OsCallsOverride calls(logged_calls());

  EXPECT_EQ(stream->seek(1000000, Whence::kEnd).value, 1020000);
  EXPECT_EQ(stream->tell().value, 1020000);
  EXPECT_EQ(log_.seeks, 0);
  std::string got(4, '\0');
  const IoResult past = stream->read(bytes_of(got));
  EXPECT_FALSE(past.failed());
  EXPECT_EQ(past.value, 0);

  // Back inside the file: the descriptor is moved once, then read from.
  EXPECT_EQ(stream->seek(-20000 - 1000000 + 15000, Whence::kCurrent).value, 15000);
  ASSERT_EQ(stream->read(bytes_of(got)).value, 4);
  EXPECT_EQ(got, file.substr(15000, 4));

  const IoResult before_start = stream->seek(-1, Whence::kStart);
  EXPECT_EQ(before_start.error, EINVAL);
  EXPECT_EQ(stream->tell().value, 15004);
  EXPECT_EQ(stream->size().value, 20000);
}

TEST_F(StreamTest, LargeWriteGoesStraightThroughSmallWriteWaitsForFlush) {
  auto stream = open_file("");
  OsCallsOverride calls(logged_calls());

  const std::string big = pattern(6000);
  ASSERT_EQ(stream->write(bytes_of(big)).value, 6000);
  EXPECT_EQ(log_.writes, std::vector<std::size_t>{6000});

  const std::string small = pattern(100);
  ASSERT_EQ(stream->write(bytes_of(small)).value, 100);
  EXPECT_EQ(log_.writes.size(), 1U);
  EXPECT_EQ(read_file(path_), big);
  EXPECT_EQ(stream->size().value, 6100);

  ASSERT_FALSE(stream->flush().failed());
  EXPECT_EQ(log_.writes, (std::vector<std::size_t>{6000, 100}));
  EXPECT_EQ(read_file(path_), big + small);
  EXPECT_EQ(log_.seeks, 0);
}

TEST_F(StreamTest, SmallWritesFillTheBufferBeforeOneSystemWrite) {
  auto stream = open_file("");
  OsCallsOverride calls(logged_calls());

  std::string expected;
  for (int i = 0; i < 100; ++i) {  // 100 records of 100 bytes: 10000 bytes
    const std::string record = pattern(100 + i).substr(i);
    expected += record;
    ASSERT_EQ(stream->write(bytes_of(record)).value, 100);
  }
  // The 82nd record no longer fits in the 8192-byte window.
  EXPECT_EQ(log_.writes, std::vector<std::size_t>{8100});
  ASSERT_FALSE(stream->close().failed());
  EXPECT_EQ(log_.writes, (std::vector<std::size_t>{8100, 1900}));
  EXPECT_EQ(read_file(path_), expected);
}

// The address space left to the process: mappings beyond it are refused; 0: any.
std::size_t address_space = 0;
std::size_t mapped_now = 0;
const OsCalls kSystemCalls = os();
// A block aligned beyond a page is mapped with `alignment` to spare, then trimmed.
void* limited_mapping(std::size_t n, std::size_t alignment) {
  const std::size_t spare = alignment > static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) ? alignment : 0;
  if (address_space != 0 && mapped_now + n + spare > address_space) {
    errno = ENOMEM;
    return nullptr;
  }
  void* mapped = kSystemCalls.map_memory(n, alignment);
  if (mapped != nullptr) mapped_now += n;
  return mapped;
}
int limited_unmapping(void* address, std::size_t n) {
  mapped_now -= n;
  return kSystemCalls.unmap_memory(address, n);
}

// A buffer larger than the window of 8192 bytes only saves system writes, and
// is taken only while the system would give as much again, so that it never
// takes the room the rest of the run needs. Otherwise the stream has the
// window and writes as it does. A large block is mapped with a huge page to
// spare, for its alignment, and then trimmed: the 1 MiB buffer needs 4 MiB
// of address space for a moment.
TEST_F(StreamTest, ALargeBufferIsTakenOnlyWithRoomToSpare) {
  struct Case {
    int line;
    std::size_t address_space;
    std::size_t size;
    std::vector<std::size_t> writes_before_close, writes;
  };
  const Case kCases[] = {
      {__LINE__, 0, kOutputFileBufferSize, {}, {10000}},
      {__LINE__, 4 * kOutputFileBufferSize, kOutputFileBufferSize, {}, {10000}},
      {__LINE__, 4 * kOutputFileBufferSize - 1, kFileBufferSize, {8100}, {8100, 1900}},
      {__LINE__, kFileBufferSize, kFileBufferSize, {8100}, {8100, 1900}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    log_ = CallLog{};
    path_ = dir_ + "/table";
    write_file(path_, "");
    const int fd = ::open(path_.c_str(), O_RDWR);
    ASSERT_GE(fd, 3);
    OsCalls calls = logged_calls();
    address_space = c.address_space;
    mapped_now = 0;
    calls.map_memory = limited_mapping;
    calls.unmap_memory = limited_unmapping;
    OsCallsOverride system(calls);
    auto stream = make_stream(fd, kOutputFileBufferSize);
    EXPECT_EQ(stream->buffer_space().size, c.size);
    std::string expected;
    for (int i = 0; i < 100; ++i) {  // 100 records of 100 bytes
      const std::string record = pattern(100 + i).substr(i);
      expected += record;
      ASSERT_EQ(stream->write(bytes_of(record)).value, 100);
    }
    EXPECT_EQ(log_.writes, c.writes_before_close);
    ASSERT_FALSE(stream->close().failed());
    EXPECT_EQ(log_.writes, c.writes);
    EXPECT_EQ(read_file(path_), expected);
  }
}

// Records handed over in bulk make exactly the system writes that one
// write() per record makes, in every case: records that fill the buffer
// exactly or leave a remainder, records above half the buffer (which bypass
// it when it is empty), a buffer already holding bytes, a position moved by
// a seek, short system writes, a write that fails part-way (after which the
// same bytes are owed), and records handed over in several calls that each
// promise more, whose whole buffers go out straight from the caller.
TEST_F(StreamTest, RecordsInBulkMakeTheSameSystemWritesAsOneAtATime) {
  struct Case {
    int line;
    std::size_t lead;    // bytes written before the records
    std::size_t length;  // of a record
    std::size_t count;
    std::size_t per_call;     // records per call; 0: all in one
    std::size_t write_limit;  // a system write moves at most this much; 0: all
    std::size_t good_writes;  // writes before ENOSPC; 0: none fails
    std::size_t old_file;     // bytes of the file, passed by a seek, before the lead
  };
  const Case kCases[] = {
      {__LINE__, 0, 100, 300, 0, 0, 0, 0},      {__LINE__, 37, 100, 300, 0, 0, 0, 0},
      {__LINE__, 0, 1024, 40, 0, 0, 0, 0},      {__LINE__, 0, 5000, 5, 0, 0, 0, 0},
      {__LINE__, 37, 5000, 5, 0, 0, 0, 0},      {__LINE__, 0, 8192, 3, 0, 0, 0, 0},
      {__LINE__, 0, 1, 20000, 0, 0, 0, 0},      {__LINE__, 37, 122, 900, 0, 1000, 0, 0},
      {__LINE__, 37, 122, 900, 0, 0, 3, 0},     {__LINE__, 0, 5000, 5, 0, 0, 2, 0},
      {__LINE__, 0, 100, 400, 81, 0, 0, 0},     {__LINE__, 37, 100, 400, 81, 0, 0, 0},
      {__LINE__, 0, 100, 400, 50, 0, 0, 0},     {__LINE__, 0, 100, 400, 200, 0, 0, 0},
      {__LINE__, 0, 1024, 40, 8, 0, 2, 0},      {__LINE__, 0, 1024, 40, 8, 1000, 0, 0},
      {__LINE__, 37, 122, 900, 67, 0, 3, 0},    {__LINE__, 0, 1024, 40, 8, 0, 0, 3000},
      {__LINE__, 0, 1024, 40, 8, 0, 1, 3000},   {__LINE__, 0, 1024, 40, 8, 1000, 3, 0},
      {__LINE__, 0, 1024, 40, 8, 1000, 12, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const std::string records = pattern(c.length * c.count);
    const auto run = [&](bool bulk) {
      auto stream = open_file(std::string(c.old_file, 'o'));
      stream->seek(0, Whence::kEnd);
      stream->write(bytes_of(std::string_view(records).substr(0, c.lead)));
      log_ = CallLog{};
      log_.write_limit = c.write_limit;
      log_.fail_writes_with = c.good_writes != 0 ? ENOSPC : 0;
      log_.good_writes = c.good_writes;
      IoResult result;
      {
        OsCallsOverride calls(logged_calls());
        const std::size_t step = (bulk ? (c.per_call != 0 ? c.per_call : c.count) : 1) * c.length;
        for (std::size_t at = 0; at < records.size() && !result.failed(); at += step) {
          const std::span<const std::byte> some =
              bytes_of(std::string_view(records).substr(at, step));
          result = bulk ? stream->write_pieces(some, c.length, at + step < records.size())
                        : stream->write(some);
        }
      }
      const std::vector<std::size_t> writes = log_.writes;
      const int seeks = log_.seeks;
      EXPECT_FALSE(stream->close().failed());  // what was owed arrives
      return std::make_tuple(writes, seeks, result.error, read_file(path_));
    };
    EXPECT_EQ(run(true), run(false));
  }
}

TEST_F(StreamTest, WrittenBytesAreReadBackAfterSeekingBack) {
  auto stream = open_file(pattern(50));
  const std::string text = "0123456789";
  ASSERT_EQ(stream->seek(20, Whence::kStart).value, 20);
  ASSERT_EQ(stream->write(bytes_of(text)).value, 10);
  ASSERT_EQ(stream->seek(15, Whence::kStart).value, 15);
  std::string got(20, '\0');
  ASSERT_EQ(stream->read(bytes_of(got)).value, 20);
  EXPECT_EQ(got, pattern(50).substr(15, 5) + text + pattern(50).substr(30, 5));
}

TEST_F(StreamTest, FlushRetriesInterruptionsAndContinuesAfterShortWrites) {
  auto stream = open_file("");
  const std::string text = pattern(3000);
  log_.interrupt_writes = 2;
  log_.write_limit = 1000;
  OsCallsOverride calls(logged_calls());

  ASSERT_EQ(stream->write(bytes_of(text)).value, 3000);
  ASSERT_FALSE(stream->flush().failed());
  EXPECT_EQ(log_.writes, (std::vector<std::size_t>{3000, 3000, 3000, 2000, 1000}));
  EXPECT_EQ(read_file(path_), text);
}

// Every system read, into the window, straight into the caller's bytes or on
// an unbuffered stream, is made again after an interruption.
TEST_F(StreamTest, ReadsRetryInterruptions) {
  const std::string file = pattern(20000);
  struct Case {
    int line;
    bool pipe;
    std::size_t wanted;
    std::vector<std::size_t> reads;
  };
  const Case kCases[] = {
      {__LINE__, false, 10, {8192, 8192, 8192}},
      {__LINE__, false, 6000, {6000, 6000, 6000}},
      {__LINE__, true, 10, {10, 10, 10}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    std::unique_ptr<Stream> stream;
    int ends[2] = {-1, -1};
    if (c.pipe) {
      ASSERT_EQ(pipe(ends), 0);
      ASSERT_EQ(::write(ends[1], file.data(), 100), 100);
      stream = make_stream(ends[0]);
    } else {
      stream = open_file(file);
    }
    log_ = CallLog{};
    log_.interrupt_reads = 2;
    OsCallsOverride calls(logged_calls());
    std::string got(c.wanted, '\0');
    const IoResult read = stream->read(bytes_of(got));
    EXPECT_FALSE(read.failed());
    EXPECT_EQ(read.value, static_cast<std::int64_t>(c.wanted));
    EXPECT_EQ(got, file.substr(0, c.wanted));
    EXPECT_EQ(log_.reads, c.reads);
    EXPECT_FALSE(stream->close().failed());
    if (ends[1] >= 0) ::close(ends[1]);
  }
}

TEST_F(StreamTest, FailedFlushFailsTheCloseAndKeepsTheDescriptor) {
  auto stream = open_file("");
  const int fd = stream->fd();
  const std::string text = pattern(100);
  ASSERT_EQ(stream->write(bytes_of(text)).value, 100);
  {
    log_.fail_writes_with = ENOSPC;
    OsCallsOverride calls(logged_calls());
    EXPECT_EQ(stream->flush().error, ENOSPC);
    EXPECT_EQ(stream->close().error, ENOSPC);
  }
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
  // The bytes are still owed; once the file takes them, they all arrive.
  ASSERT_FALSE(stream->close().failed());
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(read_file(path_), text);
}

TEST_F(StreamTest, TruncateFlushesThenCutsAndKeepsThePosition) {
  auto stream = open_file(pattern(100));
  ASSERT_EQ(stream->seek(10, Whence::kStart).value, 10);
  ASSERT_EQ(stream->write(bytes_of(std::string_view("XYZ"))).value, 3);
  ASSERT_FALSE(stream->truncate(13).failed());
  EXPECT_EQ(read_file(path_), pattern(10) + "XYZ");
  EXPECT_EQ(stream->tell().value, 13);
  EXPECT_EQ(stream->size().value, 13);
  ASSERT_EQ(stream->write(bytes_of(std::string_view("!"))).value, 1);
  ASSERT_FALSE(stream->close().failed());
  EXPECT_EQ(read_file(path_), pattern(10) + "XYZ!");
}

TEST(UnbufferedStream, PipeDeliversWhatIsThereAndCannotSeek) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  auto reader = make_stream(ends[0]);
  auto writer = make_stream(ends[1]);
  ASSERT_EQ(writer->write(bytes_of(std::string_view("abc"))).value, 3);
  std::string got(10, '\0');
  EXPECT_EQ(reader->read(bytes_of(got)).value, 3);  // fewer than asked: not the end
  EXPECT_EQ(got.substr(0, 3), "abc");
  EXPECT_EQ(reader->seek(0, Whence::kStart).error, ESPIPE);
  EXPECT_EQ(reader->size().value, 0);
  EXPECT_FALSE(writer->flush().failed());
  EXPECT_FALSE(writer->close().failed());
  EXPECT_EQ(reader->read(bytes_of(got)).value, 0);
  EXPECT_FALSE(reader->close().failed());
}

TEST(UnbufferedStream, TruncatingATerminalFailsWithBadDescriptor) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminal";
  }
  const int terminal = ::open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  auto stream = make_stream(terminal);
  EXPECT_EQ(stream->truncate(0).error, EBADF);
  EXPECT_FALSE(stream->close().failed());
  ::close(master);
}

TEST(UnbufferedStream, StandardDescriptorsStayOpenAfterClose) {
  for (int fd : {0, 1, 2}) {
    SCOPED_TRACE(fd);
    auto stream = make_stream(fd);
    EXPECT_FALSE(stream->close().failed());
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
  }
}

}  // namespace
}  // namespace recio
