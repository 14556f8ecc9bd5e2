// Binary read statements and the record framing: markers, subrecords, the
// ways a file can end, passing over, and the prefetch of a forward scan.
#include "recio/binary_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "recio/binary/framing.h"
#include "recio/binary/prefetch.h"
#include "recio/sys/os.h"
#include "recio/connect.h"
#include "recio/sys/stream.h"
#include "recio/units/units.h"
#include "tests/support/frames.h"
#include "tests/support/memory_stream.h"
#include "tests/support/program.h"

namespace recio {
namespace {

using varnel::testing::attach_memory;
using varnel::testing::Frames;
using varnel::testing::header_payload;
using varnel::testing::MemoryStream;
using varnel::testing::Payload;

// An array record's data: element i holds i / 2.
std::string array_payload(std::int64_t elements) {
  Payload p;
  for (std::int64_t i = 0; i < elements; ++i) p.f64(static_cast<double>(i) / 2);
  return p.str();
}

std::string header(std::int32_t kper, std::int32_t ncol = 44, std::int32_t nrow = 25) {
  return header_payload(3, kper, 1.0, 2.0, "HEAD", ncol, nrow, 1);
}

// One statement of a script: a header record read (its eight items), or an
// array record read with a table of ncols by nrows.
struct Statement {
  bool array = false;
  std::int64_t ncols = 0;
  std::int64_t nrows = 0;
  bool pass = false;  // an array passed over whatever the script's `skip` says
};
const Statement kHeader{};
Statement array(std::int64_t ncols, std::int64_t nrows) { return {true, ncols, nrows}; }
Statement passed(std::int64_t ncols, std::int64_t nrows) { return {true, ncols, nrows, true}; }

const char* name_of(WalkError error) {
  switch (error) {
    case WalkError::kNone: return "ok";
    case WalkError::kEndOfFile: return "end-of-file";
    case WalkError::kBadMarker: return "bad-marker";
    case WalkError::kCutShort: return "cut-short";
    case WalkError::kShortRecord: return "short-record";
    case WalkError::kOs: return "os";
  }
  return "?";
}

// Runs statements over `stream` until one fails, as the program would, and
// spells out what each found: "H<kper>" for a header, "A" for an array (whose
// values must be those of array_payload when read), or the failure's name.
// With `skip`, array records are passed over instead of read.
// With `ahead`, the reader looks ahead as a unit's does.
std::string run_script(Stream& stream, const std::vector<Statement>& script, bool skip,
                       Prefetch* ahead = nullptr) {
  BinaryState state;
  std::string transcript;
  for (const Statement& s : script) {
    RecordReader reader(stream, state, nullptr, ahead);
    const bool pass = skip || s.pass;
    WalkStatus status = reader.begin();
    std::int32_t kstp = 0, kper = 0, ncol = 0, nrow = 0, ilay = 0;
    double pertim = 0, totim = 0;
    char text[16];
    std::vector<double> table;
    if (status.ok() && !s.array) {
      for (auto [item, bytes] : std::initializer_list<std::pair<void*, std::int64_t>>{
               {&kstp, 4}, {&kper, 4}, {&pertim, 8}, {&totim, 8}, {text, 16},
               {&ncol, 4}, {&nrow, 4}, {&ilay, 4}}) {
        if (status = reader.take(item, bytes); !status.ok()) break;
      }
    } else if (status.ok() && s.ncols > 0 && s.nrows > 0) {
      const std::int64_t run = s.ncols * 8;
      table.assign(static_cast<std::size_t>(s.ncols * s.nrows), -1.0);
      for (std::int64_t row = 0; row < s.nrows && status.ok(); ++row) {
        status = pass ? reader.pass(run) : reader.take(table.data() + row * s.ncols, run);
      }
    }
    if (status.ok()) status = reader.finish();
    if (!transcript.empty()) transcript += ' ';
    if (!status.ok()) {
      transcript += name_of(status.error);
      break;
    }
    if (s.array) {
      transcript += 'A';
      for (std::size_t i = 0; !pass && i < table.size(); ++i) {
        if (table[i] != static_cast<double>(i) / 2) {
          transcript += "(wrong value)";
          break;
        }
      }
    } else {
      transcript += "H" + std::to_string(kper);
      if (kstp != 3 || pertim != 1.0 || totim != 2.0 || std::memcmp(text, "HEAD            ", 16) != 0 ||
          ilay != 1) {
        transcript += "(wrong header)";
      }
    }
  }
  return transcript;
}

// The same bytes behind four kinds of stream.
enum class Source { kMemory, kMemoryNoSeek, kFile, kPipe };

std::string run_on(Source source, const std::string& bytes, const std::vector<Statement>& script,
                   bool skip, Prefetch* ahead = nullptr) {
  switch (source) {
    case Source::kMemory:
    case Source::kMemoryNoSeek: {
      MemoryStream stream(bytes, source == Source::kMemory);
      return run_script(stream, script, skip, ahead);
    }
    case Source::kFile: {
      const std::string path = varnel::testing::make_temp_dir("binary") + "/heads.bin";
      varnel::testing::write_file(path, bytes);
      const int fd = ::open(path.c_str(), O_RDONLY);
      if (fd < 0) return "cannot open";
      std::unique_ptr<Stream> stream = make_stream(fd);
      std::string transcript = run_script(*stream, script, skip, ahead);
      stream->close();
      return transcript;
    }
    case Source::kPipe: {
      signal(SIGPIPE, SIG_IGN);
      int fds[2];
      if (::pipe(fds) != 0) return "cannot pipe";
      std::thread writer([&bytes, fd = fds[1]] {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
          const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
          if (n <= 0) break;  // the reader stopped: EPIPE
          sent += static_cast<std::size_t>(n);
        }
        ::close(fd);
      });
      std::unique_ptr<Stream> stream = make_stream(fds[0]);
      std::string transcript = run_script(*stream, script, skip, ahead);
      stream->close();
      writer.join();
      return transcript;
    }
  }
  return "?";
}

struct Scenario {
  int line;
  std::string file;
  std::vector<Statement> script;
  std::string want;
};

std::vector<Scenario> scenarios() {
  const std::string data = array_payload(44 * 25);  // 8800 bytes
  const std::string h1 = header(1), h2 = header(2);
  const Frames pair = Frames{}.record(h1).record(data);
  const std::size_t data_start = Frames{}.record(h1).size() + 4;
  return {
      {__LINE__, Frames{}.record(h1).record(h2).str(), {kHeader, kHeader}, "H1 H2"},
      {__LINE__, pair.str(), {kHeader, array(44, 25)}, "H1 A"},
      // The 8 data bytes the items leave, and the trailing marker, are passed over.
      {__LINE__, Frames{}.record(h1 + "12345678").record(h2).str(), {kHeader, kHeader}, "H1 H2"},
      {__LINE__, Frames{}.record(h1.substr(0, 48)).record(h2).str(), {kHeader}, "short-record"},
      // Subrecords of -4000, -4000 and 800 bytes read as one record; the runs
      // of 352 bytes cross their boundaries.
      {__LINE__, Frames{}.record(h1).split(data, {4000, 4000, 800}).record(h2).str(),
       {kHeader, array(44, 25), kHeader}, "H1 A H2"},
      {__LINE__, Frames{}.split(h1 + "tail", {30, 20, 6}).record(h2).str(), {kHeader, kHeader},
       "H1 H2"},
      // Trailing markers are never compared with their leading markers.
      {__LINE__, Frames{}.piece(52, h1, 999).piece(-4000, data.substr(0, 4000), 1)
                     .piece(4800, data.substr(4000), -7).str(),
       {kHeader, array(44, 25)}, "H1 A"},
      {__LINE__, Frames{}.record(h1).str(), {kHeader, kHeader}, "H1 end-of-file"},
      {__LINE__, "", {kHeader}, "end-of-file"},
      {__LINE__, Frames{}.record(h1).raw("\x34\x00").str(), {kHeader, kHeader}, "H1 bad-marker"},
      {__LINE__, pair.cut(data_start + 100), {kHeader, array(44, 25)}, "H1 cut-short"},
      {__LINE__, Frames{}.record(h1).split(data, {4000, 4000, 800}).cut(data_start + 4100),
       {kHeader, array(44, 25)}, "H1 cut-short"},
      // The file ends inside the second subrecord's leading marker.
      {__LINE__, Frames{}.record(h1).split(data, {4000, 4800}).cut(data_start + 4006),
       {kHeader, array(44, 25)}, "H1 bad-marker"},
      // The record is shorter than the table.
      {__LINE__, Frames{}.record(h1).record(data.substr(0, 800)).record(h2).str(),
       {kHeader, array(44, 25)}, "H1 short-record"},
      {__LINE__, Frames{}.record(h1).split(data.substr(0, 800), {400, 400}).record(h2).str(),
       {kHeader, array(44, 25)}, "H1 short-record"},
      // A grid without columns or rows takes nothing and passes the record over.
      {__LINE__, Frames{}.record(header(1, 0, 25)).record("0123456789abcdef").record(h2).str(),
       {kHeader, array(0, 25), kHeader}, "H1 A H2"},
      {__LINE__, Frames{}.record(h1).record("").record(h2).str(), {kHeader, array(44, 0), kHeader},
       "H1 A H2"},
      // Data missing from the end is no failure while no item needs it.
      {__LINE__, Frames{}.piece(100, h1, 100).str(), {kHeader, kHeader}, "H1 end-of-file"},
      {__LINE__, Frames{}.record(h1).piece(100000, data, 0).str(), {kHeader, array(44, 25), kHeader},
       "H1 A end-of-file"},
      // A record whose last subrecord is missing.
      {__LINE__, Frames{}.piece(-52, h1, 52).str(), {kHeader}, "end-of-file"},
  };
}

TEST(BinaryRecords, ReadAndSkipMeetTheSameFramingOnEveryStream) {
  for (const Scenario& s : scenarios()) {
    SCOPED_TRACE(s.line);
    for (Source source : {Source::kMemory, Source::kMemoryNoSeek, Source::kFile, Source::kPipe}) {
      SCOPED_TRACE(static_cast<int>(source));
      EXPECT_EQ(run_on(source, s.file, s.script, false), s.want);
      EXPECT_EQ(run_on(source, s.file, s.script, true), s.want) << "skipping the tables";
    }
  }
}

TEST(BinaryRecords, ShortRecordLeavesTheUnitAtTheNextRecord) {
  MemoryStream stream(Frames{}.record("abcdef").record("next").str());
  BinaryState state;
  RecordReader reader(stream, state);
  ASSERT_TRUE(reader.begin().ok());
  char item[8];
  EXPECT_EQ(reader.take(item, 8).error, WalkError::kShortRecord);
  EXPECT_FALSE(state.inside_record);
  EXPECT_EQ(stream.position(), 14);  // behind the trailing marker
}

TEST(BinaryRecords, MarkerOfMostNegativeValueSaysTwoGigabytesAndContinues) {
  MemoryStream stream(varnel::testing::le32(INT32_MIN) + "abcd");
  BinaryState state;
  RecordReader reader(stream, state);
  ASSERT_TRUE(reader.begin().ok());
  EXPECT_EQ(state.left, std::int64_t{2147483648});
  EXPECT_TRUE(state.continued);
  char item[4];
  ASSERT_TRUE(reader.take(item, 4).ok());
  EXPECT_EQ(std::string(item, 4), "abcd");
  // Skipping the rest goes past the end of the file: the next marker is missing.
  EXPECT_EQ(reader.finish().error, WalkError::kEndOfFile);
}

TEST(BinaryRecords, TableRunsGoStraightIntoTheTable) {
  const std::string data = array_payload(44 * 25);
  MemoryStream stream(Frames{}.split(data, {4000, 4000, 800}).str());
  BinaryState state;
  RecordReader reader(stream, state);
  std::vector<double> table(44 * 25);
  ASSERT_TRUE(reader.begin().ok());
  for (int row = 0; row < 25; ++row) ASSERT_TRUE(reader.take(table.data() + row * 44, 44 * 8).ok());
  ASSERT_TRUE(reader.finish().ok());
  const auto* first = reinterpret_cast<const std::byte*>(table.data());
  const auto* last = first + table.size() * sizeof(double);
  std::size_t data_reads = 0;
  for (std::size_t i = 0; i < stream.reads().size(); ++i) {
    if (stream.reads()[i] == 4) continue;  // a leading marker
    ++data_reads;
    EXPECT_GE(stream.read_targets()[i], first);
    EXPECT_LE(stream.read_targets()[i] + stream.reads()[i], last);
  }
  EXPECT_EQ(data_reads, 25u + 2u);  // one per run, two more where a run is split
}

TEST(BinaryRecords, PassingOverSeeksOrReadsInPiecesOfAtMost4096) {
  const std::string data = array_payload(2000);  // 16000 bytes
  const std::string file = Frames{}.record(data).record("next").str();
  for (bool seekable : {true, false}) {
    SCOPED_TRACE(seekable);
    MemoryStream stream(file, seekable);
    BinaryState state;
    RecordReader reader(stream, state);
    ASSERT_TRUE(reader.begin().ok());
    ASSERT_TRUE(reader.pass(8000).ok());
    ASSERT_TRUE(reader.finish().ok());
    const auto& reads = stream.reads();
    if (seekable) {
      EXPECT_EQ(reads, std::vector<std::size_t>{4});  // the marker alone
    } else {
      EXPECT_EQ(*std::max_element(reads.begin(), reads.end()), kDiscardPiece);
    }
    ASSERT_TRUE(reader.begin().ok());
    char next[4];
    ASSERT_TRUE(reader.take(next, 4).ok());
    EXPECT_EQ(std::string(next, 4), "next");
  }
}

TEST(BinaryRecords, FailedReadsAreReportedByWhatTheyRead) {
  const std::string file = Frames{}.record(header(1)).record("abcdefgh").str();
  struct Case {
    int line;
    std::int64_t fail_from;
    bool seekable;
    bool next;  // go on to the next record's marker
    WalkError want;
  };
  const Case kCases[] = {
      {__LINE__, 0, true, false, WalkError::kBadMarker},  // the leading marker
      {__LINE__, 4, true, false, WalkError::kOs},         // the data of the header
      {__LINE__, 60, true, true, WalkError::kBadMarker},  // the next leading marker
      // Passing the rest over: a seek never reads, reading and discarding does.
      {__LINE__, 20, true, false, WalkError::kNone},
      {__LINE__, 20, false, false, WalkError::kOs},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    MemoryStream stream(file, c.seekable);
    stream.set_read_limit(16);
    stream.fail_reads_from(c.fail_from, EIO);
    BinaryState state;
    RecordReader reader(stream, state);
    char item[16];
    WalkStatus status = reader.begin();
    if (status.ok()) status = reader.take(item, 16);
    if (status.ok()) status = reader.finish();
    if (status.ok() && c.next) status = reader.begin();
    EXPECT_EQ(status.error, c.want);
    if (c.want == WalkError::kOs) {
      EXPECT_EQ(status.os_error, EIO);
    }
  }
}

// Passing over bytes meets what reading them would meet at that moment,
// whatever the size noted when the stream was made says: the file may have
// grown since or been cut, and a device or a file that reads as empty has no
// size to trust.
struct FakeStatus {
  int fd = -1;
  FileKind kind = FileKind::kRegular;
};
FakeStatus& fake_status() {
  static FakeStatus fake;
  return fake;
}
const OsCalls kSystemCalls = os();
int fstat_faked(int fd, FileStatus* status) {
  const int result = kSystemCalls.fstat(fd, status);
  if (result == 0 && fd == fake_status().fd) {
    status->kind = fake_status().kind;
    status->size = 0;
  }
  return result;
}

TEST(BinaryRecords, PassingOverMeetsWhatAReadWouldMeetNow) {
  const std::string data = array_payload(44 * 25);
  const Frames file = Frames{}.record(header(1)).record(data).record(header(2));
  const std::size_t data_start = Frames{}.record(header(1)).size() + 4;
  enum class Change { kNone, kGrows, kCut, kDevice, kReadsEmpty };
  struct Case {
    int line;
    Change change;
    std::string bytes;  // the file when its stream is made
    std::string want;
  };
  const Case kCases[] = {
      // Written on while it is read: the rest arrives before it is needed.
      {__LINE__, Change::kGrows, file.cut(data_start + 100), "H1 A H2"},
      // Cut inside the array after the stream noted its size.
      {__LINE__, Change::kCut, file.str(), "H1 cut-short"},
      // Its status says a block device of no size, or a regular file of none.
      {__LINE__, Change::kDevice, file.str(), "H1 A H2"},
      {__LINE__, Change::kReadsEmpty, file.str(), "H1 A H2"},
      {__LINE__, Change::kReadsEmpty, file.cut(data_start + 100), "H1 cut-short"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const std::string path = varnel::testing::make_temp_dir("pass") + "/heads.bin";
    varnel::testing::write_file(path, c.bytes);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    OsCalls calls = os();
    if (c.change == Change::kDevice || c.change == Change::kReadsEmpty) {
      fake_status() = {fd, c.change == Change::kDevice ? FileKind::kOther : FileKind::kRegular};
      calls.fstat = fstat_faked;
    }
    const OsCallsOverride faked(calls);
    std::unique_ptr<Stream> stream = make_stream(fd);
    if (c.change == Change::kGrows) varnel::testing::write_file(path, file.str());
    if (c.change == Change::kCut) {
      ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(data_start + 100)), 0);
    }
    EXPECT_EQ(run_script(*stream, {kHeader, array(44, 25), kHeader}, /*skip=*/true), c.want);
    stream->close();
    fake_status() = {};
  }
}

// Passing over bytes of a file reads the last of them to see that they are
// there; when that read fails, the pass still only moves the position, as
// before, and the failure is met by the read that needs the bytes after them.
std::int64_t& failing_reads_from() {
  static std::int64_t offset = -1;
  return offset;
}
ByteCount read_failing_from(int fd, void* data, std::size_t n) {
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (failing_reads_from() >= 0 && at >= failing_reads_from()) {
    errno = EIO;
    return -1;
  }
  return ::read(fd, data, n);
}
ByteCount read_at_failing_from(int fd, void* data, std::size_t n, std::int64_t offset, ReadWait) {
  if (failing_reads_from() >= 0 && offset >= failing_reads_from()) {
    errno = EIO;
    return -1;
  }
  return ::pread(fd, data, n, static_cast<off_t>(offset));
}

TEST(BinaryRecords, AFailedReadOfThePassedOverBytesIsMetWhereAReadNeedsThem) {
  const Frames file = Frames{}.record(header(1)).record(array_payload(2000)).record(header(2));
  const std::int64_t array_end = static_cast<std::int64_t>(
      Frames{}.record(header(1)).size() + 4 + 2000 * 8);
  const std::string path = varnel::testing::make_temp_dir("pass") + "/heads.bin";
  varnel::testing::write_file(path, file.str());
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::unique_ptr<Stream> stream = make_stream(fd);
  ASSERT_GT(stream->buffer_space().size, 0u);
  OsCalls calls = os();
  calls.read = read_failing_from;
  calls.read_at = read_at_failing_from;
  const OsCallsOverride failing(calls);
  failing_reads_from() = array_end - 1;  // the array's last byte on
  EXPECT_EQ(run_script(*stream, {kHeader, array(2000, 1), kHeader}, /*skip=*/true),
            "H1 A bad-marker");
  failing_reads_from() = -1;
  stream->close();
}

// ---------------------------------------------------------------- prefetch

struct Advice {
  std::int64_t offset = 0;
  std::int64_t length = 0;
  FileAdvice advice = FileAdvice::kNormal;
};
std::vector<Advice>& advice_log() {
  static std::vector<Advice> log;
  return log;
}
int log_advice(int, std::int64_t offset, std::int64_t length, FileAdvice advice) {
  advice_log().push_back({offset, length, advice});
  return 0;
}
int refuse_advice(int fd, std::int64_t offset, std::int64_t length, FileAdvice advice) {
  log_advice(fd, offset, length, advice);
  return EINVAL;
}

// Reads of a file that is not in memory: every read waits for the device.
ByteCount read_from_the_device(int fd, void* data, std::size_t n, std::int64_t offset, ReadWait wait) {
  if (wait == ReadWait::kCachedOnly) {
    errno = EAGAIN;
    return -1;
  }
  return ::pread(fd, data, n, static_cast<off_t>(offset));
}
// The calls of a scan of a file not in memory, its advice logged.
OsCalls cold_calls() {
  OsCalls calls = os();
  calls.advise_file = log_advice;
  calls.read_at = read_from_the_device;
  return calls;
}

// A scan of `pairs` record pairs that reads the array of every `every`-th
// pair and passes over the others, then `more` headers.
std::vector<Statement> scan(int pairs, int every, int more = 0) {
  std::vector<Statement> script;
  for (int pair = 0; pair < pairs; ++pair) {
    script.push_back(kHeader);
    script.push_back(pair % every == every - 1 ? array(44, 25) : passed(44, 25));
  }
  script.insert(script.end(), static_cast<std::size_t>(more), kHeader);
  return script;
}

// `pairs` pairs of header(kper) and array record, kper from `first`; with
// `longer`, both records carry data the items do not take.
Frames& add_pairs(Frames& file, int pairs, int first, bool longer = false, bool split = false) {
  const std::string data = array_payload(44 * 25);
  for (int kper = first; kper < first + pairs; ++kper) {
    file.record(longer ? header(kper) + "12345678" : header(kper));
    if (split) {
      file.split(data, {4000, 4800});
    } else {
      file.record(longer ? data + std::string(16, 'x') : data);
    }
  }
  return file;
}

TEST(Prefetch, NeverChangesWhatTheScanMeets) {
  Frames plain;
  add_pairs(plain, 60, 1);
  Frames changing;
  add_pairs(changing, 20, 1);
  add_pairs(changing, 20, 21, /*longer=*/true);
  add_pairs(changing, 10, 41, false, /*split=*/true);
  add_pairs(changing, 20, 51);
  const std::size_t pair = Frames{}.record(header(1)).size() + Frames{}.record(array_payload(1100)).size();
  const std::size_t header_bytes = Frames{}.record(header(1)).size();
  struct Case {
    int line;
    std::string file;
    std::vector<Statement> script;
    std::string ends;  // how the scan ends
  };
  const Case kCases[] = {
      // Record sizes change part-way, and again, and back.
      {__LINE__, changing.str(), scan(70, 6), "H70 A"},
      // The file ends inside a predicted window: in an array read, in one
      // passed over, in a header's data and in a leading marker.
      {__LINE__, plain.cut(41 * pair + header_bytes + 100), scan(60, 6), "H42 cut-short"},
      {__LINE__, plain.cut(40 * pair + header_bytes + 100), scan(60, 6), "H41 cut-short"},
      {__LINE__, plain.cut(40 * pair + 20), scan(60, 6), "H40 A cut-short"},
      {__LINE__, plain.cut(40 * pair + 2), scan(60, 6), "H40 A bad-marker"},
      // Its predicted windows lie past the end of the file.
      {__LINE__, plain.str(), scan(60, 6, 1), "H60 A end-of-file"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    for (Source source : {Source::kFile, Source::kPipe}) {
      SCOPED_TRACE(static_cast<int>(source));
      const std::string without = run_on(source, c.file, c.script, false);
      ASSERT_TRUE(without.ends_with(c.ends)) << without.substr(without.size() - 40);
      advice_log().clear();
      {
        const OsCallsOverride logged(cold_calls());
        Prefetch ahead;
        EXPECT_EQ(run_on(source, c.file, c.script, false, &ahead), without);
      }
      const auto asks = std::count_if(advice_log().begin(), advice_log().end(),
                                      [](const Advice& a) { return a.advice == FileAdvice::kWillNeed; });
      if (source == Source::kPipe) {
        EXPECT_TRUE(advice_log().empty());  // a pipe is read as it comes
        continue;
      }
      EXPECT_GT(asks, 60);
      ASSERT_FALSE(advice_log().empty());
      EXPECT_EQ(advice_log().front().advice, FileAdvice::kRandom);
      // Every case runs into the end of the file with starts asked for past it.
      EXPECT_TRUE(std::any_of(advice_log().begin(), advice_log().end(), [&](const Advice& a) {
        return a.advice == FileAdvice::kWillNeed && a.offset >= static_cast<std::int64_t>(c.file.size());
      }));
    }
  }
}

TEST(Prefetch, TurnsTheSystemsReadAheadBackOnWhereThePatternBreaks) {
  Frames file;
  add_pairs(file, 10, 1);
  add_pairs(file, 10, 11, /*longer=*/true);
  advice_log().clear();
  OsCalls calls = os();
  calls.advise_file = log_advice;
  const OsCallsOverride logged(calls);
  Prefetch ahead;
  run_on(Source::kFile, file.str(), scan(20, 4), false, &ahead);
  std::vector<FileAdvice> turns;
  for (const Advice& a : advice_log()) {
    if (a.advice != FileAdvice::kWillNeed) turns.push_back(a.advice);
  }
  EXPECT_EQ(turns, (std::vector<FileAdvice>{FileAdvice::kRandom, FileAdvice::kNormal, FileAdvice::kRandom}));
}

TEST(Prefetch, AskedForTheNextArrayReadWhole) {
  Frames file;
  add_pairs(file, 30, 1);
  const std::int64_t pair = static_cast<std::int64_t>(file.size() / 30);
  advice_log().clear();
  const OsCallsOverride logged(cold_calls());
  Prefetch ahead;
  run_on(Source::kFile, file.str(), scan(30, 5), false, &ahead);
  std::vector<std::int64_t> whole;  // pairs whose array record was asked for whole
  for (const Advice& a : advice_log()) {
    if (a.advice == FileAdvice::kWillNeed && a.length > 8192) whole.push_back(a.offset / pair);
  }
  // Arrays 4, 9, 14, ... are read: from the second on, the next is asked
  // for, the last time past the end of the file.
  EXPECT_EQ(whole, (std::vector<std::int64_t>{14, 19, 24, 29, 34}));
}

// A file whose bytes are all in memory is asked for nothing ahead; from the
// first read that has to wait for the device on, the records ahead are.
TEST(Prefetch, AsksOnlyOnceAReadHasWaited) {
  Frames file;
  add_pairs(file, 40, 1);
  const std::int64_t pair = static_cast<std::int64_t>(file.size() / 40);
  static std::int64_t cold_from = 0;  // bytes from here on are not in memory
  OsCalls calls = os();
  calls.advise_file = log_advice;
  calls.read_at = [](int fd, void* data, std::size_t n, std::int64_t offset, ReadWait wait) -> ByteCount {
    if (wait == ReadWait::kCachedOnly && offset + static_cast<std::int64_t>(n) > cold_from) {
      errno = EAGAIN;
      return -1;
    }
    return ::pread(fd, data, n, static_cast<off_t>(offset));
  };
  const OsCallsOverride logged(calls);
  const auto asked_from = [&] {
    std::int64_t first = -1;
    for (const Advice& a : advice_log()) {
      if (a.advice == FileAdvice::kWillNeed && first < 0) first = a.offset;
    }
    return first;
  };
  const std::string without = run_on(Source::kFile, file.str(), scan(40, 5), false);
  for (const std::int64_t cold_pair : {std::int64_t{40}, std::int64_t{20}}) {
    SCOPED_TRACE(cold_pair);
    cold_from = cold_pair * pair;
    advice_log().clear();
    Prefetch ahead;
    EXPECT_EQ(run_on(Source::kFile, file.str(), scan(40, 5), false, &ahead), without);
    if (cold_pair == 40) {
      EXPECT_EQ(asked_from(), -1);  // all in memory
    } else {
      EXPECT_GT(asked_from(), cold_from - pair);  // nothing before the first wait
    }
  }
}

TEST(Prefetch, ARefusedRequestEndsThePrefetchAndChangesNothing) {
  Frames file;
  add_pairs(file, 30, 1);
  const std::string without = run_on(Source::kFile, file.str(), scan(30, 5), false);
  advice_log().clear();
  OsCalls calls = os();
  calls.advise_file = refuse_advice;
  const OsCallsOverride refused(calls);
  Prefetch ahead;
  EXPECT_EQ(run_on(Source::kFile, file.str(), scan(30, 5), false, &ahead), without);
  EXPECT_EQ(advice_log().size(), 1u);
}

// ---------------------------------------------------------------- statements

class BinaryStatementTest : public ::testing::Test {
 protected:
  static constexpr int kUnit = 43;
  void TearDown() override { close_unit(kUnit, {}); }
};

TEST_F(BinaryStatementTest, ReadsHeaderItemsAndTableRecordByRecord) {
  const std::string data = array_payload(44 * 25);
  attach_memory(kUnit,
                Frames{}.record(header(1) + "extra").split(data, {4000, 4000, 800})
                    .record(header(2)).record(data).record(header(3)).str(),
                Form::kBinary);
  const Location where{"varneldbf", 162};
  std::int32_t kstp = 0, kper = 0, ncol = 0, nrow = 0, ilay = 0;
  double pertim = 0, totim = 0;
  char text[16];
  std::vector<double> table(44 * 25, -1);
  const auto read_header = [&] {
    begin_binary_read(kUnit, where);
    read_binary_item(&kstp, 4);
    read_binary_item(&kper, 4);
    read_binary_item(&pertim, 8);
    read_binary_item(&totim, 8);
    read_binary_item(text, 16);
    read_binary_item(&ncol, 4);
    read_binary_item(&nrow, 4);
    read_binary_item(&ilay, 4);
    end_binary_read();
  };
  read_header();
  EXPECT_EQ(kper, 1);
  EXPECT_EQ(std::string(text, 16), "HEAD            ");
  EXPECT_EQ(ncol, 44);
  EXPECT_EQ(nrow, 25);

  begin_binary_read(kUnit, where);
  read_binary_table(table.data(), ncol, nrow);
  end_binary_read();
  for (std::size_t i = 0; i < table.size(); ++i) ASSERT_EQ(table[i], static_cast<double>(i) / 2);

  read_header();
  EXPECT_EQ(kper, 2);
  begin_binary_read(kUnit, where);
  skip_binary_table(ncol, nrow);
  end_binary_read();
  read_header();
  EXPECT_EQ(kper, 3);
  EXPECT_FALSE(find_unit(kUnit)->binary_state().inside_record);
}

TEST_F(BinaryStatementTest, StatementWithoutItemsPassesOverOneRecord) {
  attach_memory(kUnit, Frames{}.split("abcdefgh", {3, 5}).record("xy").str(), Form::kBinary,
                /*seekable=*/false);
  const Location where{"varneldbf", 148};
  begin_binary_read(kUnit, where);
  end_binary_read();
  char item[2];
  begin_binary_read(kUnit, where);
  read_binary_item(item, 2);
  end_binary_read();
  EXPECT_EQ(std::string(item, 2), "xy");
}

}  // namespace
}  // namespace recio
