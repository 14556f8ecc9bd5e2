// Record layouts learned from write statements, records built from them, and
// runs of records built ahead on worker threads: each gives exactly what one
// statement per record gives, on the stream and when the file fails. The
// tests that build records run on every editing path this processor runs.
#include "recio/format/record_layout.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "recio/connect.h"
#include "recio/edit/edit.h"
#include "recio/pipeline/record_pipeline.h"
#include "recio/statement/built_records.h"
#include "recio/run.h"
#include "recio/sys/os.h"
#include "recio/units/units.h"
#include "recio/write.h"
#include "tests/support/child.h"
#include "tests/support/memory_stream.h"
#include "tests/support/program.h"

namespace recio {

// A path as test listings show a parameter: its name.
void PrintTo(EditPath path, std::ostream* out) { *out << edit_path_name(path); }

namespace {

using varnel::testing::attach_memory;
using varnel::testing::ChildResult;
using varnel::testing::make_temp_dir;
using varnel::testing::MemoryStream;
using varnel::testing::read_file;
using varnel::testing::run_in_child;

constexpr Location kAt{"varneldbf", 183};
constexpr Location kOpenAt{"varneldbf", 177};
constexpr int kUnit = 11;

// The items of `count` records as columns: record r's j-th integer is
// integers[r + j * count], its k-th real reals[r + k * count].
struct Table {
  std::size_t count = 0;
  std::string kinds;  // 'I' or 'F' per item, in list order
  std::vector<std::int32_t> integers;
  std::vector<float> reals;
};

Table make_table(std::size_t count, std::string kinds, unsigned seed) {
  std::mt19937 random(seed);
  const std::int32_t kEdges[] = {0, -1, 9999999, -9999999, 10000000, 99999999, 100000000,
                                 std::numeric_limits<std::int32_t>::min()};
  const float kSpecials[] = {std::numeric_limits<float>::quiet_NaN(),
                             -std::numeric_limits<float>::infinity(), -0.0f, 0.125f, 1e30f,
                             -9999999.0f, -0.004f};
  Table table{count, std::move(kinds), {}, {}};
  for (const char kind : table.kinds) {
    for (std::size_t r = 0; r < count; ++r) {
      if (kind == 'I') {
        auto value = static_cast<std::int32_t>(random() % 100000);
        if (random() % 4 == 0) value = -value;
        if (random() % 50 == 0) value = kEdges[random() % std::size(kEdges)];
        table.integers.push_back(value);
      } else {
        float value = static_cast<float>(random() % 1000000) / 1000.0f - 200.0f;
        if (random() % 50 == 0) value = kSpecials[random() % std::size(kSpecials)];
        table.reals.push_back(value);
      }
    }
  }
  return table;
}

// The items of record r through the statement calls.
void write_record_items(const Table& table, std::size_t r) {
  std::size_t integer = 0;
  std::size_t real = 0;
  for (const char kind : table.kinds) {
    if (kind == 'I') {
      write_integer_item(table.integers[r + integer++ * table.count]);
    } else {
      write_real_item(table.reals[r + real++ * table.count]);
    }
  }
}

// Record r as one statement on the unit, learning into `layout` if given.
void write_record(const Table& table, std::string_view format, std::size_t r,
                  RecordLayout* layout = nullptr) {
  begin_formatted_write(kUnit, format, kAt);
  if (layout != nullptr) learn_record_layout(*layout);
  write_record_items(table, r);
  end_write();
}

// The records built from `layout`; nothing is written past them.
std::string built(const RecordLayout& layout, const Table& table) {
  const std::size_t length = table.count * layout.length();
  std::string out(length + 32, '?');
  const char* end = layout.build(out.data(), table.count, table.integers.data(),
                                 static_cast<std::ptrdiff_t>(table.count), table.reals.data(),
                                 static_cast<std::ptrdiff_t>(table.count));
  EXPECT_EQ(end, out.data() + length);
  EXPECT_EQ(out.substr(length), std::string(32, '?'));
  out.resize(length);
  return out;
}

// Forces each editing path this processor runs in turn.
class OnEveryEditPath : public testing::TestWithParam<EditPath> {
 protected:
  void SetUp() override { force_edit_path(GetParam()); }
  void TearDown() override { force_edit_path(runnable_edit_paths().back()); }
};

std::string path_name(const testing::TestParamInfo<EditPath>& info) {
  return edit_path_name(info.param);
}

class RecordLayoutTest : public OnEveryEditPath {
 protected:
  void SetUp() override {
    OnEveryEditPath::SetUp();
    out_ = attach_memory(kUnit, "", Form::kFormatted, true, Action::kWrite, "out.txt");
  }
  void TearDown() override {
    close_unit(kUnit, kAt);
    OnEveryEditPath::TearDown();
  }
  MemoryStream* out_ = nullptr;
};
INSTANTIATE_TEST_SUITE_P(Paths, RecordLayoutTest, testing::ValuesIn(runnable_edit_paths()),
                         path_name);

TEST_P(RecordLayoutTest, BuildsWhatTheStatementsWrite) {
  struct Case { int line; const char* format; const char* kinds; };
  const Case kCases[] = {
      {__LINE__, "(i10,2i5,70f10.2)", "IIIFFFFFFFFFF"},
      {__LINE__, "(i10,2i5,70f10.2)", "III"},
      {__LINE__, "(i10,2i5,70f10.2)", "IIIFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
      {__LINE__, "('<',i3,2x,f8.3,'|',i12,f16.6,1x)", "IFIF"},
      {__LINE__, "(i1,i2,i3,i4,i7,i8,f9.0,f12.5,f20.8,f5.1,f7.3)", "IIIIIIFFFFF"},
      {__LINE__, "(2(i6,f10.2),'end')", "IFIF"},
      {__LINE__, "(i8.3,i6.0,f10.2,f30.12)", "IIFF"},
      {__LINE__, "(i1)", "I"},  // records shorter than a stretch's copy
      {__LINE__, "(f8.2)", "F"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const Table table = make_table(37, c.kinds, static_cast<unsigned>(c.line));
    const std::size_t start = out_->bytes().size();
    RecordLayout layout;
    write_record(table, c.format, 0, &layout);
    for (std::size_t r = 1; r < table.count; ++r) write_record(table, c.format, r);
    ASSERT_FALSE(layout.empty());
    EXPECT_EQ(built(layout, table), out_->bytes().substr(start));
  }
}

TEST_P(RecordLayoutTest, NothingIsLearnedWhenARecordCannotBeBuiltAgain) {
  struct Case { int line; const char* format; const char* kinds; };
  const Case kCases[] = {
      {__LINE__, "(i0,f8.2)", "IF"},     // widths that follow the value
      {__LINE__, "(i4,f0.2)", "IF"},
      {__LINE__, "(i4)", "II"},          // a second record after the reversion
      {__LINE__, "(i4,f6.1)", "IFIF"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const Table table = make_table(1, c.kinds, 3);
    const std::size_t start = out_->bytes().size();
    write_record(table, c.format, 0);
    const std::string plain = out_->bytes().substr(start);
    RecordLayout layout;
    write_record(table, c.format, 0, &layout);
    EXPECT_TRUE(layout.empty());
    EXPECT_EQ(out_->bytes().substr(start + plain.size()), plain);  // learning changes nothing
  }
  // A text item.
  RecordLayout layout;
  begin_formatted_write(kUnit, "(a5,i3)", kAt);
  learn_record_layout(layout);
  write_text_item("abc");
  write_integer_item(7);
  end_write();
  EXPECT_TRUE(layout.empty());
}

// ------------------------------------------------------ records built ahead

// Records of a table through a learned layout, for the pipeline.
class TableRecords final : public RecordSource {
 public:
  TableRecords(const RecordLayout& layout, const Table& table, std::size_t first)
      : layout_(layout), table_(table), first_(first) {}
  void build(std::size_t first, std::size_t count, char* out) const override {
    const std::size_t r = first_ + first;
    layout_.build(out, count, table_.integers.data() + r,
                  static_cast<std::ptrdiff_t>(table_.count), table_.reals.data() + r,
                  static_cast<std::ptrdiff_t>(table_.count));
  }

 private:
  const RecordLayout& layout_;
  const Table& table_;
  const std::size_t first_;
};

constexpr char kCellFormat[] = "(i10,2i5,70f10.2)";

// Opens the table's file on the unit, writes its header line and its first
// cell line through the statements, learning that line's layout into
// `layout` when given.
void start_table(const std::string& path, const Table& table, RecordLayout* layout) {
  open_unit(kUnit, path, Form::kFormatted, kOpenAt);
  begin_formatted_write(kUnit, "(a)", kAt);
  write_text_item("      node  row  col");
  end_write();
  write_record(table, kCellFormat, 0, layout);
}

// A header line, then every record of `table` on a file: by statements alone
// when `workers` is negative, else record 0 by a statement that learns and the
// rest built ahead by that many workers.
void write_table(const std::string& path, const Table& table, int workers) {
  RecordLayout layout;
  start_table(path, table, workers < 0 ? nullptr : &layout);
  if (workers < 0) {
    for (std::size_t r = 1; r < table.count; ++r) write_record(table, kCellFormat, r);
  } else {
    write_records_by_pipeline(kUnit, TableRecords(layout, table, 1), layout.length(),
                              table.count - 1, kAt, static_cast<unsigned>(workers));
  }
  close_unit(kUnit, {"varneldbf", 186});
}

// Tables of one record after the first; of a first chunk (what the 1 MiB
// buffer still takes after the header and the first record: 8593 records of
// 122 characters); of a first and a whole chunk (8594 more); and of a short
// last chunk after those.
class RecordPipelineOnEveryPath : public OnEveryEditPath {};
INSTANTIATE_TEST_SUITE_P(Paths, RecordPipelineOnEveryPath,
                         testing::ValuesIn(runnable_edit_paths()), path_name);

TEST_P(RecordPipelineOnEveryPath, WritesTheFileTheStatementsWrite) {
  const std::string dir = make_temp_dir("pipeline");
  for (const std::size_t count : {2, 8594, 17188, 20011}) {
    SCOPED_TRACE(count);
    const Table table = make_table(count, "IIIFFFFFFFFFF", 5);
    write_table(dir + "/statements.txt", table, -1);
    const std::string expected = read_file(dir + "/statements.txt");
    ASSERT_EQ(expected.size(), 22 + table.count * 122);
    for (const int workers : {0, 1, 3}) {
      SCOPED_TRACE(workers);
      write_table(dir + "/built.txt", table, workers);
      EXPECT_EQ(read_file(dir + "/built.txt"), expected);
    }
  }
}

// Without memory to build chunks in, nothing is written and the caller's
// statements write the table.
TEST(RecordPipeline, WithoutMemoryToBuildInItLeavesTheRecordsToTheStatements) {
#ifdef VARNEL_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
  const std::string dir = make_temp_dir("pipeline");
  const Table table = make_table(20011, "IIIFFFFFFFFFF", 9);
  write_table(dir + "/statements.txt", table, -1);
  const std::string path = dir + "/built.txt";
  const ChildResult result = run_in_child([&] {
    RecordLayout layout;
    start_table(path, table, &layout);
    // Room for small allocations only, not for a 1 MiB chunk or a stack.
    std::string status = read_file("/proc/self/status");
    const std::size_t at = status.find("VmSize:");
    const rlim_t used = std::stoull(status.substr(at + 7)) * 1024;
    const rlimit limit{used + (256 << 10), used + (256 << 10)};
    ::setrlimit(RLIMIT_AS, &limit);
    if (!write_records_by_pipeline(kUnit, TableRecords(layout, table, 1), layout.length(),
                                   table.count - 1, kAt, 3)) {
      std::printf("by statements\n");
      for (std::size_t r = 1; r < table.count; ++r) write_record(table, kCellFormat, r);
    }
    close_unit(kUnit, {"varneldbf", 186});
    std::exit(0);
  });
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "by statements\n");
  EXPECT_EQ(read_file(path), read_file(dir + "/statements.txt"));
}

// A file that cannot grow past 1.5 MB fails at the same record with the same
// report and keeps the same bytes, whoever builds the records. The child
// starts a run as a program does: its end joins the workers.
TEST(RecordPipeline, AFailedWriteIsReportedAfterTheSameRecords) {
  const std::string dir = make_temp_dir("pipeline");
  const Table table = make_table(20011, "IIIFFFFFFFFFF", 7);
  write_table(dir + "/whole.txt", table, -1);
  const std::string whole = read_file(dir + "/whole.txt");
  constexpr rlim_t kLimit = 1500000;
  for (const int workers : {-1, 0, 3}) {
    SCOPED_TRACE(workers);
    const std::string path = dir + "/cut" + std::to_string(workers) + ".txt";
    const ChildResult result = run_in_child([&] {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{kLimit, kLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      start_run();
      write_table(path, table, workers);
    });
    EXPECT_EQ(result.exit_code, kExitRuntimeError);
    EXPECT_EQ(result.err, "At line 183 of file varneldbf (unit = 11, file = '" + path + "')\n" +
                              kErrorLabel + "File too large\n");
    EXPECT_EQ(read_file(path), whole.substr(0, kLimit));
  }
}

// ------------------------------------- threads refused, and the stop at the end

// Lets the first `threads_allowed` threads asked for start, then refuses.
int threads_allowed = 0;
int threads_asked = 0;
const auto kPlatformStartThread = os().start_thread;
int some_threads(ThreadBody body, void* argument, std::size_t stack_bytes, ThreadHandle* thread) {
  if (++threads_asked > threads_allowed) return EAGAIN;
  return kPlatformStartThread(body, argument, stack_bytes, thread);
}

// With fewer threads than asked for, or none, the ones there are (or the
// calling thread) build every record.
TEST(RecordPipeline, BuildsWithTheThreadsTheSystemGives) {
  const std::string dir = make_temp_dir("pipeline");
  const Table table = make_table(20011, "IIIFFFFFFFFFF", 11);
  write_table(dir + "/statements.txt", table, -1);
  const std::string expected = read_file(dir + "/statements.txt");
  OsCalls calls = os();
  calls.start_thread = some_threads;
  for (const int allowed : {0, 1, 2}) {
    SCOPED_TRACE(allowed);
    threads_allowed = allowed;
    threads_asked = 0;
    {
      OsCallsOverride some(calls);
      write_table(dir + "/built.txt", table, 3);
    }
    EXPECT_EQ(threads_asked, allowed + 1);  // no more asked after a refusal
    EXPECT_EQ(read_file(dir + "/built.txt"), expected);
  }
}

// The threads of this process.
std::size_t threads_now() {
  std::size_t count = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  while (const dirent* entry = ::readdir(tasks)) count += entry->d_name[0] != '.' ? 1 : 0;
  ::closedir(tasks);
  return count;
}

// What the records' source and the unit's system writes saw around a stop
// made at the second system write, as the end of a run would make it.
struct StopWatch {
  std::atomic<int> pieces_built{0};
  int writes = 0;
  std::size_t bytes_written = 0;
  std::size_t threads_while_building = 0;
  std::size_t threads_after_stop = 0;
  int pieces_at_stop = 0;
};
StopWatch watch;

ByteCount stopping_write(int fd, const void* data, std::size_t n) {
  if (++watch.writes == 1) watch.threads_while_building = threads_now();
  if (watch.writes == 2) {
    stop_pipeline();
    stop_pipeline();  // again: nothing more
    watch.threads_after_stop = threads_now();
    watch.pieces_at_stop = watch.pieces_built.load();
  }
  const ssize_t written = ::write(fd, data, n);
  if (written > 0) watch.bytes_written += static_cast<std::size_t>(written);
  return written;
}

class CountedRecords final : public RecordSource {
 public:
  explicit CountedRecords(const RecordSource& source) : source_(source) {}
  void build(std::size_t first, std::size_t count, char* out) const override {
    source_.build(first, count, out);
    watch.pieces_built.fetch_add(1);
  }

 private:
  const RecordSource& source_;
};

// Stopped in the middle of a run of records (workers waiting for slots, 24
// chunks and 6 slots), the workers are gone when the stop returns, no piece
// is built after it and no record reaches the unit after the chunk in hand.
TEST(RecordPipeline, AStopJoinsTheWorkersAndEndsTheRecords) {
  stop_pipeline();  // nothing being built: nothing to do
  const std::string dir = make_temp_dir("pipeline");
  const Table table = make_table(200000, "IIIFFFFFFFFFF", 13);
  write_table(dir + "/statements.txt", table, -1);
  const std::string expected = read_file(dir + "/statements.txt");
  // A sanitizer's runtime starts a helper thread of its own with the first
  // thread: it is there before the count.
  std::thread([] {}).join();
  const std::size_t threads_before = threads_now();

  const std::string path = dir + "/stopped.txt";
  RecordLayout layout;
  start_table(path, table, &layout);
  OsCalls calls = os();
  calls.write = stopping_write;
  {
    OsCallsOverride stopping(calls);
    EXPECT_TRUE(write_records_by_pipeline(kUnit, CountedRecords(TableRecords(layout, table, 1)),
                                          layout.length(), table.count - 1, kAt, 3));
  }
  const int pieces_after = watch.pieces_built.load();
  close_unit(kUnit, {"varneldbf", 186});

  EXPECT_GT(watch.threads_while_building, threads_before);
  EXPECT_EQ(watch.threads_after_stop, threads_before);
  EXPECT_EQ(pieces_after, watch.pieces_at_stop);
  EXPECT_EQ(watch.writes, 2);
  const std::string written = read_file(path);
  EXPECT_EQ(written.size(), watch.bytes_written);
  EXPECT_LT(written.size(), expected.size());
  EXPECT_EQ(written, expected.substr(0, written.size()));
}

}  // namespace
}  // namespace recio
