// bench/floor.cc: the least a whole varnel run has to cost on this machine,
// measured in three parts that varnel cannot avoid:
//   read   pread of the captured record pairs only (one header and one array
//          record for each year's chosen month), straight from the heads file
//          at their offsets, into one reused buffer;
//   touch  first touch of a block the size of the year table (cells x years
//          x 4 bytes), 2 MiB-aligned and advised onto huge pages;
//   write  a new file of the table's size written in 1 MiB writes.
// Formatting the numbers is not part of the floor: it is the work varnel is
// there to do, and bench/run-models shows how far a run stays above this sum.
//
// The offsets follow the heads file layout written by varnel_model without
// record splitting: 3 leading record pairs, then 12 month groups of 3 pairs
// per year, every pair the same size. Each captured pair is checked (record
// markers, KSTP 3 and its KPER) so that a model of another layout is refused
// instead of timed.
//
// Prints one line: "read=S touch=S write=S floor=S", seconds.
//
// With --ahead it times the cold floor instead, and prints "read=S write=S
// floor=S": read, the bytes a scan of the heads file cannot do without
// (every header record with the leading marker of the array record after it,
// and every captured pair whole), each range asked for ahead at once
// (POSIX_FADV_WILLNEED, with the kernel's own read-ahead off), then read in
// file order, the headers one small pread each; write, the table as above.
// Meant to run right after the heads file was evicted from the page cache;
// what it times is then how fast the device delivers what a run must read
// when the requests never wait on one another, and the table written.
//
// Standard C++ and POSIX only; exit status 0 done, 1 a file failed, 2 bad
// options.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int kStatusFailed = 1;
constexpr int kStatusUsage = 2;

constexpr std::int64_t kLeadingPairs = 3;
constexpr std::int64_t kPairsPerMonth = 3;
constexpr std::int64_t kPairsPerYear = 36;
constexpr std::int64_t kHeaderBytes = 52;
constexpr std::int64_t kMarkerBytes = 4;
constexpr std::int64_t kHeaderRecordBytes = kHeaderBytes + 2 * kMarkerBytes;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kSmallPage = 4096;
constexpr std::size_t kWriteChunk = std::size_t{1} << 20;
constexpr std::int64_t kLineFixedBytes = 22;  // cell, row, column, CR LF
constexpr std::int64_t kFieldBytes = 10;

constexpr const char kHelp[] =
    R"(usage: varnel_floor --heads PATH --rows N --cols N --years N --month M --table PATH

Times the unavoidable parts of a varnel run on a model written by varnel_model
(without --split): reading the captured record pairs of month M for N years
from PATH, first-touching a year-table-sized block on huge pages, and writing
a table-sized file (rows x cols + 1 lines of 22 + 10 x years bytes) to the
table PATH in 1 MiB writes. The table file is replaced, then removed after
timing. Prints "read=S touch=S write=S floor=S" in seconds.

With --ahead, times the cold floor: every header record (with the array
record's leading marker after it) and every captured pair, all asked for ahead
at once with the kernel's read-ahead off, then read in file order; and the
table written as above. Prints "read=S write=S floor=S". Evict PATH from the
page cache first to time the device.
)";

struct Options {
  std::string heads_path;
  std::string table_path;
  std::int64_t rows = 0;
  std::int64_t cols = 0;
  std::int64_t years = 0;
  std::int64_t month = 0;
  bool ahead = false;
};

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "varnel_floor: %s (see --help)\n", message.c_str());
  std::exit(kStatusUsage);
}

// Ends the run; `error` is the errno of the failed call, 0 for a file whose
// content is not what the options describe.
[[noreturn]] void fail(const std::string& what, int error) {
  if (error != 0) {
    std::fprintf(stderr, "varnel_floor: %s: %s\n", what.c_str(), std::strerror(error));
  } else {
    std::fprintf(stderr, "varnel_floor: %s\n", what.c_str());
  }
  std::exit(kStatusFailed);
}

std::int64_t integer_option(std::string_view name, std::string_view text,
                            std::int64_t low, std::int64_t high) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc{} || ptr != end || value < low ||
      value > high) {
    usage_error(std::string(name) + ": expected an integer from " +
                std::to_string(low) + " to " + std::to_string(high) +
                ", got '" + std::string(text) + "'");
  }
  return value;
}

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--help") {
      std::fputs(kHelp, stdout);
      std::exit(0);
    }
    if (name == "--ahead") {
      o.ahead = true;
      continue;
    }
    if (i + 1 >= argc) usage_error(std::string(name) + " needs a value");
    const std::string_view value = argv[++i];
    if (name == "--heads") {
      o.heads_path = value;
    } else if (name == "--table") {
      o.table_path = value;
    } else if (name == "--rows") {
      o.rows = integer_option(name, value, 1, 1 << 20);
    } else if (name == "--cols") {
      o.cols = integer_option(name, value, 1, 1 << 20);
    } else if (name == "--years") {
      o.years = integer_option(name, value, 1, 70);
    } else if (name == "--month") {
      o.month = integer_option(name, value, 1, 12);
    } else {
      usage_error("unknown option " + std::string(name));
    }
  }
  if (o.heads_path.empty() || o.table_path.empty() || o.rows == 0 ||
      o.cols == 0 || o.years == 0 || o.month == 0) {
    usage_error("--heads, --table, --rows, --cols, --years and --month are all needed");
  }
  return o;
}

std::int32_t decode_le32(const unsigned char* p) {
  const std::uint32_t u = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                          std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  return static_cast<std::int32_t>(u);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// An anonymous mapping of at least `bytes`, starting on a 2 MiB boundary and
// advised onto huge pages. Nothing in it is touched yet. Never unmapped: the
// process ends soon after.
unsigned char* map_huge(std::size_t bytes) {
  const std::size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) fail("mmap", errno);
  const auto address = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (address + kHugePage - 1) / kHugePage * kHugePage;
  auto* block = reinterpret_cast<unsigned char*>(aligned);
  // Without huge pages the block still works, only slower: no failure here.
  (void)madvise(block, size, MADV_HUGEPAGE);
  return block;
}

// ------------------------------------------------------------------ parts

// Reads every captured pair whole (header record and array record, markers
// included) and checks that it is the pair varnel would capture.
double time_read(const Options& o) {
  const std::int64_t cells = o.rows * o.cols;
  const std::int64_t array_bytes = cells * 8;
  const std::int64_t pair_bytes = kHeaderRecordBytes + array_bytes + 2 * kMarkerBytes;
  const auto start = std::chrono::steady_clock::now();
  const int fd = open(o.heads_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(o.heads_path, errno);
  unsigned char* buffer = map_huge(static_cast<std::size_t>(pair_bytes));
  for (std::int64_t y = 0; y < o.years; ++y) {
    // Pairs counted from 0: the third pair of the month's group.
    const std::int64_t pair = kLeadingPairs + kPairsPerYear * y +
                              kPairsPerMonth * (o.month - 1) + 2;
    std::int64_t done = 0;
    while (done < pair_bytes) {
      const ssize_t got = pread(fd, buffer + done,
                                static_cast<std::size_t>(pair_bytes - done),
                                static_cast<off_t>(pair * pair_bytes + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) fail(o.heads_path, errno);
      if (got == 0) fail(o.heads_path + ": ends before the captured pairs", 0);
      done += got;
    }
    const unsigned char* array = buffer + kHeaderRecordBytes;
    const bool matches =
        decode_le32(buffer) == kHeaderBytes &&
        decode_le32(buffer + kMarkerBytes) == 3 &&
        // KPER: stress period 1 is the steady one, then one a month.
        decode_le32(buffer + 2 * kMarkerBytes) == 1 + 12 * y + o.month &&
        decode_le32(array) == array_bytes &&
        decode_le32(array + kMarkerBytes + array_bytes) == array_bytes;
    if (!matches) {
      fail(o.heads_path + ": pair " + std::to_string(pair + 1) +
               " is not the captured pair of year " + std::to_string(y + 1) +
               " of this grid",
           0);
    }
  }
  close(fd);
  return seconds_since(start);
}

// Asks for every range a scan must read, all at once and with the kernel's
// own read-ahead off, then reads them in file order: each header record and
// the leading marker after it with one pread, and each captured pair whole.
double time_read_ahead(const Options& o) {
  const std::int64_t cells = o.rows * o.cols;
  const std::int64_t array_bytes = cells * 8;
  const std::int64_t pair_bytes = kHeaderRecordBytes + array_bytes + 2 * kMarkerBytes;
  const std::int64_t pairs = kLeadingPairs + kPairsPerYear * o.years;
  const std::int64_t head_bytes = kHeaderRecordBytes + kMarkerBytes;
  auto captured = [&](std::int64_t pair) {
    const std::int64_t in_scan = pair - kLeadingPairs;
    return in_scan >= 0 &&
           in_scan % kPairsPerYear == kPairsPerMonth * (o.month - 1) + 2;
  };
  const auto start = std::chrono::steady_clock::now();
  const int fd = open(o.heads_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(o.heads_path, errno);
  unsigned char* buffer = map_huge(static_cast<std::size_t>(pair_bytes));
  (void)posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  for (std::int64_t pair = 0; pair < pairs; ++pair) {
    const std::int64_t length = captured(pair) ? pair_bytes : head_bytes;
    (void)posix_fadvise(fd, static_cast<off_t>(pair * pair_bytes),
                        static_cast<off_t>(length), POSIX_FADV_WILLNEED);
  }
  for (std::int64_t pair = 0; pair < pairs; ++pair) {
    const std::int64_t length = captured(pair) ? pair_bytes : head_bytes;
    std::int64_t done = 0;
    while (done < length) {
      const ssize_t got = pread(fd, buffer + done, static_cast<std::size_t>(length - done),
                                static_cast<off_t>(pair * pair_bytes + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) fail(o.heads_path, errno);
      if (got == 0) fail(o.heads_path + ": ends before the pairs a scan reads", 0);
      done += got;
    }
    const bool framed = decode_le32(buffer) == kHeaderBytes &&
                        decode_le32(buffer + kHeaderRecordBytes) == array_bytes;
    if (!framed) {
      fail(o.heads_path + ": pair " + std::to_string(pair + 1) +
               " is not framed as a pair of this grid",
           0);
    }
  }
  close(fd);
  return seconds_since(start);
}

double time_touch(const Options& o) {
  const auto bytes = static_cast<std::size_t>(o.rows * o.cols * o.years * 4);
  const auto start = std::chrono::steady_clock::now();
  unsigned char* block = map_huge(bytes);
  for (std::size_t at = 0; at < bytes; at += kSmallPage) block[at] = 1;
  return seconds_since(start);
}

double time_write(const Options& o) {
  const std::int64_t line = kLineFixedBytes + kFieldBytes * o.years;
  const std::int64_t total = (o.rows * o.cols + 1) * line;
  // Blank lines of the table's width; what the bytes are does not change the
  // cost, only how many and in what pieces.
  static char chunk[kWriteChunk];
  for (std::size_t at = 0; at < kWriteChunk; ++at) {
    const auto column = static_cast<std::int64_t>(at) % line;
    chunk[at] = column == line - 2 ? '\r' : column == line - 1 ? '\n' : ' ';
  }
  if (unlink(o.table_path.c_str()) != 0 && errno != ENOENT) {
    fail(o.table_path, errno);
  }
  const auto start = std::chrono::steady_clock::now();
  const int fd = open(o.table_path.c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail(o.table_path, errno);
  std::int64_t done = 0;
  while (done < total) {
    const std::int64_t want = std::min<std::int64_t>(kWriteChunk, total - done);
    const ssize_t put = write(fd, chunk, static_cast<std::size_t>(want));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) fail(o.table_path, errno);
    done += put;
  }
  if (close(fd) != 0) fail(o.table_path, errno);
  const double elapsed = seconds_since(start);
  unlink(o.table_path.c_str());
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  if (options.ahead) {
    const double read = time_read_ahead(options);
    const double write = time_write(options);
    std::printf("read=%.6f write=%.6f floor=%.6f\n", read, write, read + write);
    return 0;
  }
  const double read = time_read(options);
  const double touch = time_touch(options);
  const double write = time_write(options);
  std::printf("read=%.6f touch=%.6f write=%.6f floor=%.6f\n", read, touch,
              write, read + touch + write);
  return 0;
}
