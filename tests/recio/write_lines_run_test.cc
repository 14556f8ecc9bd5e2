// Lines written by one call inside a run, as a program writes its table: when
// a system write or the close fails anywhere along the lines, when the file
// reaches a size limit, when the unit is a pipe, a named pipe or the console,
// and whatever threads and processors the system gives, the run ends as one
// statement per line ends it: the same report and status, the same bytes at
// the far end and the same system writes in the same order. When a failure
// ends the run while lines are being built, every line worker has stopped
// before the report is written and the units are closed.
//
// Each run is a child process that starts a run, writes a header line and the
// lines (by write_lines() or by statements) and closes the unit. Its standard
// error is a memory file, so that every step can see whether the report has
// been written yet; the system-call table logs every write and close, and its
// exit entry hands the report and the log to the test.
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "recio/pipeline/record_pipeline.h"
#include "recio/connect.h"
#include "recio/run.h"
#include "recio/sys/os.h"
#include "recio/sys/stream.h"
#include "recio/units/units.h"
#include "recio/write.h"
#include "recio/write_lines.h"
#include "tests/support/child.h"
#include "tests/support/memory_stream.h"
#include "tests/support/program.h"

// Present when a sanitizer runtime is linked in.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace recio {
namespace {

using varnel::testing::attach_stream;
using varnel::testing::ChildResult;
using varnel::testing::make_temp_dir;
using varnel::testing::read_file;
using varnel::testing::run_in_child;

constexpr Location kOpenAt{"varneldbf", 177};
constexpr Location kAt{"varneldbf", 183};
constexpr Location kCloseAt{"varneldbf", 186};
constexpr int kUnit = 11;
// Cell lines of 122 characters: 8594 fill the 1 MiB buffer of a file once
// (1048468 bytes); the first chunk is what the buffer takes after the header
// (22 characters) and the first line: 8593 lines.
constexpr char kFormat[] = "(i10,2i5,10f10.2)";
constexpr std::size_t kLength = 122;
constexpr std::size_t kHeader = 22;
constexpr std::size_t kWhole = kOutputFileBufferSize / kLength;

// ------------------------------------------------------------ what a run saw

// Kept by the child; the main thread alone writes `log`, the line workers
// note themselves in `workers`.
struct Watch {
  std::atomic<pid_t> workers[64] = {};
  std::atomic<int> worker_count{0};
  std::atomic<int> built_after_report{0};  // item calls that met the report
  std::atomic<std::size_t> lines_built{0};
  int alive_after_report = 0;  // system calls after the report that met a worker
  pid_t main_thread = 0;
  int saved_err = -1;
  pid_t reader = -1;  // a named pipe's reader, waited for at the end
  std::string pipe_path;
  std::string log;
};
Watch* watch = nullptr;

pid_t thread_id() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// The report is in standard error, a memory file, once it has been written.
bool reported() {
  struct stat status {};
  return ::fstat(2, &status) == 0 && status.st_size > 0;
}

bool worker_alive() {
  for (int i = 0; i < watch->worker_count.load(); ++i) {
    const std::string task = "/proc/self/task/" + std::to_string(watch->workers[i].load());
    if (::access(task.c_str(), F_OK) == 0) return true;
  }
  return false;
}

void note_thread() {
  const pid_t self = thread_id();
  if (self == watch->main_thread) return;
  const int count = watch->worker_count.load();
  for (int i = 0; i < count; ++i) {
    if (watch->workers[i].load() == self) return;
  }
  const int at = watch->worker_count.fetch_add(1);
  if (at < 64) watch->workers[at].store(self);
}

// Where a step stands to the report: '*' after it (checked for workers).
char mark() {
  if (!reported()) return ' ';
  if (worker_alive()) ++watch->alive_after_report;
  return '*';
}

// Cell lines: the node number, its row and column, then ten heads.
struct Heads {
  std::vector<float> heads;
};
Heads make_heads(std::size_t lines) {
  std::mt19937 random(static_cast<unsigned>(lines));
  Heads made{std::vector<float>(lines * 10)};
  for (float& head : made.heads) head = static_cast<float>(random() % 2000000) / 997.0f - 900.0f;
  return made;
}

class Cells final : private Heads, public LineItems {
 public:
  explicit Cells(std::size_t lines)
      : Heads(make_heads(lines)),
        LineItems(3, heads.data(), 10, static_cast<std::ptrdiff_t>(lines)),
        lines_(lines) {}
  Cells(const Cells&) = delete;

  static std::int32_t integer(std::size_t line, std::size_t j) {
    const auto node = static_cast<std::int32_t>(line + 1);
    return j == 0 ? node : j == 1 ? node / 300 + 1 : node % 300 + 1;
  }
  void integers(std::size_t first, std::size_t count, std::int32_t* out,
                std::size_t column) const override {
    if (watch != nullptr) {
      note_thread();
      if (reported()) ++watch->built_after_report;
    }
    for (std::size_t j = 0; j < 3; ++j) {
      for (std::size_t i = 0; i < count; ++i) out[i + j * column] = integer(first + i, j);
    }
    if (watch != nullptr) {
      watch->lines_built += count;
      if (reported()) ++watch->built_after_report;  // the report came during the build
    }
  }
  std::size_t lines() const { return lines_; }

 private:
  std::size_t lines_;
};

// ------------------------------------------------------------ the runs

enum class Target : std::uint8_t { kFile, kPipe, kNamedPipe, kConsole };
enum class Threads : std::uint8_t { kAsMany, kNone, kOneProcessor };

// A fault of the system calls on the unit's descriptor.
struct Fault {
  enum Kind : std::uint8_t { kNone, kWritesFailFrom, kBytesLimit, kCloseFails } kind = kNone;
  std::size_t at = 0;  // the first failing write (from 1), or the bytes that fit
  int error = 0;
};

struct Outcome {
  int status = -1;
  std::string report;
  std::string log;    // one line per write and close of the unit's descriptor
  std::string bytes;  // what reached the far end
  int built_after_report = 0;
  int alive_after_report = 0;
  int workers = 0;
  std::size_t lines_built = 0;
};

Fault fault;
std::size_t writes_seen = 0;
std::size_t bytes_taken = 0;  // by a descriptor that cannot tell its position

ByteCount faulty_write(int fd, const void* data, std::size_t n) {
  const char at = mark();
  ++writes_seen;
  std::size_t room = n;
  if (fault.kind == Fault::kWritesFailFrom && writes_seen >= fault.at) room = 0;
  if (fault.kind == Fault::kBytesLimit) {
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    const std::size_t offset = position >= 0 ? static_cast<std::size_t>(position) : bytes_taken;
    room = offset >= fault.at ? 0 : std::min(n, fault.at - offset);
  }
  ByteCount result = -1;
  int error = fault.error;
  if (room > 0) {
    result = ::write(fd, data, room);
    error = errno;
  }
  if (result > 0) bytes_taken += static_cast<std::size_t>(result);
  watch->log += at + std::to_string(n) + (result >= 0 ? " -> " + std::to_string(result)
                                                      : " fails " + std::to_string(error)) + "\n";
  errno = error;
  return result;
}

int faulty_close(int fd) {
  const char at = mark();
  const int result = ::close(fd);
  const bool fails = fault.kind == Fault::kCloseFails;
  watch->log += at + std::string(fails ? "close fails\n" : "close\n");
  if (!fails) return result;
  errno = fault.error;
  return -1;
}

int no_thread(ThreadBody, void*, std::size_t, ThreadHandle*) { return EAGAIN; }

// The end of the child: its report, then the log, on the real standard error.
void noted_exit(int status) {
  if (watch->reader > 0) {
    // A writer that comes and goes: the reader's end, also when the unit
    // never opened the pipe for writing.
    const int fd = ::open(watch->pipe_path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    ::waitpid(watch->reader, nullptr, 0);
  }
  mark();
  std::string out;
  char buffer[4096];
  ::lseek(2, 0, SEEK_SET);
  for (ssize_t got; (got = ::read(2, buffer, sizeof buffer)) > 0;) out.append(buffer, got);
  out += '\x01' + watch->log + '\x01' + std::to_string(watch->built_after_report.load()) + ' ' +
         std::to_string(watch->alive_after_report) + ' ' +
         std::to_string(watch->worker_count.load()) + ' ' +
         std::to_string(watch->lines_built.load());
  for (std::string_view rest = out; !rest.empty();) {
    const ssize_t put = ::write(watch->saved_err, rest.data(), rest.size());
    if (put <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(put));
  }
  ::_exit(status);
}

// Copies the named pipe at `path` to standard output, in a process of its
// own, until a writer has come and gone. Returns once the reader holds the
// pipe open, so that the unit's first write finds it there.
pid_t start_reader(const std::string& path) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid != 0) {
    ::close(ready[1]);
    char byte = 0;
    (void)::read(ready[0], &byte, 1);
    ::close(ready[0]);
    return pid;
  }
  ::alarm(120);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ::close(ready[1]);
  char buffer[65536];
  for (;;) {
    pollfd in{fd, POLLIN, 0};
    if (::poll(&in, 1, -1) < 0 && errno != EINTR) ::_exit(1);
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) ::_exit(0);
    if (got < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      ::_exit(1);
    }
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = ::write(1, buffer + put, static_cast<std::size_t>(got - put));
      if (n <= 0) ::_exit(1);
      put += n;
    }
  }
}

// How one run writes its lines: where to, with which threads, meeting which
// fault, how many.
struct LineRun {
  Target target = Target::kFile;
  Threads threads = Threads::kAsMany;
  Fault fault;
  std::size_t lines = 30000;
};

// One run in a child: the header line, then the lines by write_lines() when
// `by_call`, else one statement per line; then CLOSE and the normal end.
Outcome run_lines(const LineRun& run, const Cells& items, bool by_call, const std::string& dir) {
  const std::string path =
      dir + (run.target == Target::kNamedPipe ? "/table.pipe" : "/table.txt");
  ::unlink(path.c_str());
  if (run.target == Target::kNamedPipe) ::mkfifo(path.c_str(), 0600);
  const ChildResult child = run_in_child([&] {
    ::alarm(120);
    if (run.threads == Threads::kOneProcessor) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(0, &one);
      if (::sched_setaffinity(0, sizeof one, &one) != 0) ::_exit(125);
    }
    watch = new Watch;
    watch->main_thread = thread_id();
    watch->saved_err = ::dup(2);
    if (__sanitizer_set_report_fd != nullptr) {
      __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(watch->saved_err)));
    }
    const int report = ::memfd_create("report", 0);
    ::dup2(report, 2);
    ::close(report);
    if (run.target == Target::kNamedPipe) {
      watch->pipe_path = path;
      watch->reader = start_reader(path);
    }
    fault = run.fault;
    OsCalls& calls = os();
    calls.write = faulty_write;
    calls.close = faulty_close;
    calls.exit = noted_exit;
    if (run.threads == Threads::kNone) calls.start_thread = no_thread;

    start_run();
    int unit = kUnit;
    switch (run.target) {
      case Target::kFile:
      case Target::kNamedPipe:
        open_unit(kUnit, path, Form::kFormatted, kOpenAt);
        break;
      case Target::kPipe:
        attach_stream(kUnit, make_stream(::dup(1)), Form::kFormatted, Action::kWrite, "pipe");
        break;
      case Target::kConsole:
        unit = 6;
        break;
    }
    begin_formatted_write(unit, "(a)", kAt);
    write_text_item("      node  row  col");
    end_write();
    if (by_call) {
      write_lines(unit, kFormat, items.lines(), items, kAt);
    } else {
      for (std::size_t line = 0; line < items.lines(); ++line) {
        begin_formatted_write(unit, kFormat, kAt);
        for (std::size_t j = 0; j < 3; ++j) write_integer_item(Cells::integer(line, j));
        write_real_items(items.reals() + line, 10, items.real_stride());
        end_write();
      }
    }
    if (unit != 6) close_unit(unit, kCloseAt);
    end_run();
  });
  Outcome outcome;
  outcome.status = child.exit_code;
  const std::size_t log_at = child.err.find('\x01');
  const std::size_t counts_at = child.err.find('\x01', log_at + 1);
  if (counts_at == std::string::npos) {
    ADD_FAILURE() << "the child ended without its log (status " << child.exit_code
                  << ", signal " << child.signal << "):\n"
                  << child.err;
    return outcome;
  }
  outcome.report = child.err.substr(0, log_at);
  outcome.log = child.err.substr(log_at + 1, counts_at - log_at - 1);
  std::sscanf(child.err.c_str() + counts_at + 1, "%d %d %d %zu", &outcome.built_after_report,
              &outcome.alive_after_report, &outcome.workers, &outcome.lines_built);
  outcome.bytes = run.target == Target::kFile ? read_file(path) : child.out;
  return outcome;
}

// Whether a log line is a write that put bytes into the file after the report.
bool wrote_after_report(std::string_view log) {
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t end = log.find('\n', at);
    const std::string_view line = log.substr(at, end - at);
    if (line[0] == '*' && line.find(" -> ") != std::string_view::npos &&
        line.substr(line.find(" -> ") + 4) != "0") {
      return true;
    }
    at = end + 1;
  }
  return false;
}

// The first line at which two logs differ, with its number; empty when
// they are the same.
std::string first_difference(std::string_view got, std::string_view want) {
  std::size_t line = 1;
  for (;;) {
    const std::size_t got_end = got.find('\n');
    const std::size_t want_end = want.find('\n');
    const std::string_view a = got.substr(0, got_end);
    const std::string_view b = want.substr(0, want_end);
    if (a != b || (got_end == std::string_view::npos) != (want_end == std::string_view::npos)) {
      return "line " + std::to_string(line) + ": '" + std::string(a) + "' for '" +
             std::string(b) + "'";
    }
    if (got_end == std::string_view::npos) return "";
    got.remove_prefix(got_end + 1);
    want.remove_prefix(want_end + 1);
    ++line;
  }
}

// The run by write_lines(), with each of `threads`, ends as the run by
// statements: the same status, report, bytes and system calls; no line is
// built and no worker is left once the report is written, and nothing
// reaches the unit after it. Returns the statements' run.
Outcome expect_as_statements(LineRun run, const Cells& items, const std::string& dir,
                             std::initializer_list<Threads> threads = {Threads::kAsMany}) {
  const Outcome want = run_lines(run, items, false, dir);
  EXPECT_FALSE(wrote_after_report(want.log));
  for (const Threads way : threads) {
    SCOPED_TRACE(static_cast<int>(way));
    run.threads = way;
    const Outcome got = run_lines(run, items, true, dir);
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.report, want.report);
    EXPECT_EQ(first_difference(got.log, want.log), "");
    EXPECT_TRUE(got.bytes == want.bytes)
        << "bytes: " << got.bytes.size() << " for " << want.bytes.size();
    EXPECT_EQ(got.built_after_report, 0);
    EXPECT_EQ(got.alive_after_report, 0);
    if (way == Threads::kNone) {
      EXPECT_EQ(got.workers, 0);
    }
  }
  return want;
}

std::string report_at(const Location& where, const std::string& file, const char* message) {
  return "At line " + std::to_string(where.line) + " of file varneldbf (unit = 11, file = '" +
         file + "')\nRuntime error: " + message + "\n";
}

// ------------------------------------------------------------ the tests

class WriteLinesRun : public testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("lines-run"); }
  std::string dir_;
};

// Tables around the chunk sizes: the first line alone, two, a first chunk
// and one line less or more, a first and a whole chunk and one less or more;
// on a file and on a pipe (no buffer: chunks of 1 MiB of lines, one system
// write each line).
TEST_F(WriteLinesRun, TablesAroundTheChunkSizesAreTheStatementsTables) {
  struct Case { int line; Target target; std::size_t lines; };
  constexpr std::size_t kPipeChunk = (std::size_t{1} << 20) / kLength;
  const Case kCases[] = {
      {__LINE__, Target::kFile, 1},
      {__LINE__, Target::kFile, 2},
      {__LINE__, Target::kFile, 8593},
      {__LINE__, Target::kFile, 8594},  // the first line and a first chunk of 8593
      {__LINE__, Target::kFile, 8595},
      {__LINE__, Target::kFile, 8594 + kWhole - 1},
      {__LINE__, Target::kFile, 8594 + kWhole},
      {__LINE__, Target::kFile, 8594 + kWhole + 1},
      {__LINE__, Target::kPipe, 2},
      {__LINE__, Target::kPipe, 1 + kPipeChunk},
      {__LINE__, Target::kPipe, 2 + kPipeChunk},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const Cells items(c.lines);
    const Outcome got = expect_as_statements({c.target, Threads::kAsMany, {}, c.lines}, items, dir_);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.bytes.size(), kHeader + c.lines * kLength);
  }
}

// Faults of the file's system calls, with the threads the system gives, with
// none, and on one processor. 30000 lines reach the file in writes of
// 1048490 bytes (the header and 8594 lines), 1048468 and 1048468 (8594 lines
// each, chunks built ahead) while the lines are written, and 514596 at the
// close; a failure is reported at the statement at which a buffer of 8192
// bytes would meet it, so only the last 6344 bytes (from 3653678 on) are the
// close's. A close that fails after every byte is written is not reported.
TEST_F(WriteLinesRun, AFailureOfTheFileEndsTheRunAsTheStatementsEndIt) {
  constexpr std::size_t kLines = 30000;
  constexpr std::size_t kTable = kHeader + kLines * kLength;
  const Cells items(kLines);
  const Outcome whole = expect_as_statements({Target::kFile, Threads::kAsMany, {}, kLines},
                                             items, dir_);
  ASSERT_EQ(whole.bytes.size(), kTable);
  ASSERT_EQ(whole.log, " 1048490 -> 1048490\n 1048468 -> 1048468\n 1048468 -> 1048468\n"
                       " 514596 -> 514596\n close\n");
  const std::string path = dir_ + "/table.txt";
  struct Case {
    int line;
    Fault fault;
    int at;            // the location reported; 0: none
    const char* what;  // the report's message
    std::size_t kept;  // bytes of the table kept
  };
  const Case kCases[] = {
      // Every write from the n-th on fails, writing nothing.
      {__LINE__, {Fault::kWritesFailFrom, 1, ENOSPC}, 183, "No space left on device", 0},
      {__LINE__, {Fault::kWritesFailFrom, 2, ENOSPC}, 183, "No space left on device", 1048490},
      {__LINE__, {Fault::kWritesFailFrom, 3, ENOSPC}, 183, "No space left on device", 2096958},
      {__LINE__, {Fault::kWritesFailFrom, 4, ENOSPC}, 183, "No space left on device", 3145426},
      // The file cannot grow past a size: inside the header and the first
      // line, inside each chunk, at a chunk's end and one byte after it, at the
      // last of the statements' flush points and after it, a byte short.
      {__LINE__, {Fault::kBytesLimit, 0, EFBIG}, 183, "File too large", 0},
      {__LINE__, {Fault::kBytesLimit, 100, EFBIG}, 183, "File too large", 100},
      {__LINE__, {Fault::kBytesLimit, 500000, EFBIG}, 183, "File too large", 500000},
      {__LINE__, {Fault::kBytesLimit, 1048490, EFBIG}, 183, "File too large", 1048490},
      {__LINE__, {Fault::kBytesLimit, 1048491, EFBIG}, 183, "File too large", 1048491},
      {__LINE__, {Fault::kBytesLimit, 1600000, EFBIG}, 183, "File too large", 1600000},
      {__LINE__, {Fault::kBytesLimit, 2096958, EFBIG}, 183, "File too large", 2096958},
      {__LINE__, {Fault::kBytesLimit, 3000000, EFBIG}, 183, "File too large", 3000000},
      {__LINE__, {Fault::kBytesLimit, 3145426, EFBIG}, 183, "File too large", 3145426},
      {__LINE__, {Fault::kBytesLimit, 3653677, EFBIG}, 183, "File too large", 3653677},
      {__LINE__, {Fault::kBytesLimit, 3653678, EFBIG}, 186, "File too large", 3653678},
      {__LINE__, {Fault::kBytesLimit, kTable - 1, EFBIG}, 186, "File too large", kTable - 1},
      {__LINE__, {Fault::kBytesLimit, kTable, EFBIG}, 0, "", kTable},
      // The close itself fails after every byte is written.
      {__LINE__, {Fault::kCloseFails, 0, EIO}, 0, "", kTable},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const Outcome want =
        expect_as_statements({Target::kFile, Threads::kAsMany, c.fault, kLines}, items, dir_,
                             {Threads::kAsMany, Threads::kNone, Threads::kOneProcessor});
    if (c.at == 0) {
      EXPECT_EQ(want.status, 0);
      EXPECT_EQ(want.report, "");
    } else {
      EXPECT_EQ(want.status, kExitRuntimeError);
      EXPECT_EQ(want.report, report_at({"varneldbf", c.at}, path, c.what));
    }
    EXPECT_TRUE(want.bytes == whole.bytes.substr(0, c.kept)) << want.bytes.size();
  }
}

// A file that cannot grow past a random size, 40 times: the lines end where
// the statements end them, with the same report, and every byte up to the
// limit is kept. 20000 lines make two writes of about 1 MiB in the lines and
// one at the close.
TEST_F(WriteLinesRun, AFileSizeLimitAnywhereKeepsEveryByteUpToIt) {
  constexpr std::size_t kLines = 20000;
  constexpr std::size_t kTable = kHeader + kLines * kLength;
  const Cells items(kLines);
  const std::string whole = expect_as_statements({Target::kFile, Threads::kAsMany, {}, kLines},
                                                 items, dir_).bytes;
  ASSERT_EQ(whole.size(), kTable);
  const std::string path = dir_ + "/table.txt";
  std::mt19937 random(1801);
  for (int i = 0; i < 40; ++i) {
    const std::size_t limit = random() % kTable;
    SCOPED_TRACE(limit);
    const Outcome want = expect_as_statements(
        {Target::kFile, Threads::kAsMany, {Fault::kBytesLimit, limit, EFBIG}, kLines}, items,
        dir_);
    EXPECT_EQ(want.status, kExitRuntimeError);
    EXPECT_TRUE(want.report == report_at(kAt, path, "File too large") ||
                want.report == report_at(kCloseAt, path, "File too large"))
        << want.report;
    EXPECT_TRUE(want.bytes == whole.substr(0, limit)) << want.bytes.size();
  }
}

// A pipe (the unit's stream unbuffered: one system write a line, chunks of
// 8594 lines built ahead), a named pipe and the console get the bytes the
// statements give them, also when the writes fail from the first line, the
// first line built ahead, either side of the first chunk's end or the last
// line on (the header is write 1, line n write n + 2).
TEST_F(WriteLinesRun, APipeANamedPipeAndTheConsoleGetWhatTheStatementsGive) {
  constexpr std::size_t kLines = 20000;
  const Cells items(kLines);
  const Target kTargets[] = {Target::kPipe, Target::kNamedPipe, Target::kConsole};
  const std::size_t kFailsFrom[] = {0, 2, 3, 8596, 8597, kLines + 1};
  for (const Target target : kTargets) {
    for (const std::size_t from : kFailsFrom) {
      SCOPED_TRACE(testing::Message() << "target " << static_cast<int>(target) << ", from " << from);
      const Fault fault =
          from == 0 ? Fault{} : Fault{Fault::kWritesFailFrom, from, EPIPE};
      const Outcome want = expect_as_statements({target, Threads::kAsMany, fault, kLines}, items,
                                                dir_, {Threads::kAsMany, Threads::kNone});
      const std::size_t lines_kept = from == 0 ? kLines : from - 2;
      EXPECT_EQ(want.bytes.size(), kHeader + lines_kept * kLength);
      EXPECT_EQ(want.status, from == 0 ? 0 : kExitRuntimeError);
      EXPECT_EQ(want.report.find("Runtime error: Broken pipe\n") != std::string::npos, from != 0)
          << want.report;
    }
  }
}

// A write that fails while workers are building the chunks after it (200000
// lines: 24 chunks, a few slots ahead): the workers build nothing once the
// report is written and are gone before the unit is closed, on two
// processors and on one. Much is never built.
TEST_F(WriteLinesRun, AFailureWhileLinesAreBuiltStopsTheWorkersBeforeTheReport) {
  if (default_record_workers() == 0) GTEST_SKIP() << "lines are built ahead with workers only";
  constexpr std::size_t kLines = 200000;
  const Cells items(kLines);
  for (const Threads threads : {Threads::kAsMany, Threads::kOneProcessor}) {
    SCOPED_TRACE(static_cast<int>(threads));
    const LineRun run{Target::kFile, threads, {Fault::kWritesFailFrom, 2, ENOSPC}, kLines};
    const Outcome got = run_lines(run, items, true, dir_);
    EXPECT_EQ(got.status, kExitRuntimeError);
    EXPECT_EQ(got.report, report_at(kAt, dir_ + "/table.txt", "No space left on device"));
    EXPECT_GT(got.workers, 0);
    EXPECT_GT(got.lines_built, 1048468 / kLength);  // the second chunk at least
    EXPECT_LT(got.lines_built, kLines / 2);
    EXPECT_EQ(got.built_after_report, 0);
    EXPECT_EQ(got.alive_after_report, 0);
    EXPECT_FALSE(wrote_after_report(got.log));
    EXPECT_EQ(got.bytes.size(), 1048490u);
  }
}

}  // namespace
}  // namespace recio
