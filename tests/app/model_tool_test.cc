// The sample-model tool writes exactly the bytes its help text promises: the
// discretization lines, the header and array records of every pair, their
// framing, and the layout that tests use to pick offsets.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Result of one run of the tool. A run that never started, because the pipe could not be made,
// keeps the default status of -1.
struct ToolRun {
  int status = -1;  // exit status, or -1 when the tool did not exit normally
  std::string out;  // standard output
};

// Runs the tool with `args`, no shell in between; standard error is dropped.
ToolRun run_tool(const std::vector<std::string>& args) {
  // The pipe carries the child's standard output back to the parent. Without a pipe there is
  // nothing to read, so the default result is returned at once.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    // In the child, standard output now goes to the pipe's write end and standard error to
    // /dev/null. This keeps the tool's messages out of the test log, and `out` holds standard
    // output alone.
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 2);
    ::close(pipe_fds[0]);
    // The argument pointers point into the child's copy of `args`. They stay valid until execv
    // replaces the process, and the list must end in a null pointer.
    std::vector<char*> argv;
    // execv takes non-const char pointers, so the tool's path is copied into a writable array
    // instead of pointing at the literal.
    static char tool[] = VARNEL_MODEL_TOOL;
    argv.push_back(tool);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(tool, argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  // The parent closed its own write end just before this. Without that, read would never see end
  // of file, because a write end would stay open after the child exits.
  ToolRun run;
  // Output is gathered in 4096-byte reads until read returns 0 at end of file, or a negative value
  // on error.
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, n);
  ::close(pipe_fds[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  // A child that failed to exec exits with 127, which shows up as status 127. A child killed by a
  // signal gives -1.
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return run;
}

// Reads the whole file as bytes. A file that cannot be opened yields an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Byte builders for the expected files.
std::string le32(std::int32_t v) {
  // Bytes are taken by shifting the unsigned value, so the result is little-endian on any host. A
  // negative value gives its two's-complement bytes, e.g. -16 gives F0 FF FF FF.
  const auto u = static_cast<std::uint32_t>(v);
  std::string s(4, '\0');
  for (int b = 0; b < 4; ++b) s[b] = static_cast<char>(u >> (8 * b));
  return s;
}
// The double's bit pattern goes out least significant byte first, matching le32.
std::string le64(double v) {
  const auto u = std::bit_cast<std::uint64_t>(v);
  std::string s(8, '\0');
  for (int b = 0; b < 8; ++b) s[b] = static_cast<char>(u >> (8 * b));
  return s;
}
// One plain record: the data length as a 4-byte marker before and after the data. An empty string
// gives 8 bytes, two zero markers.
std::string framed(const std::string& data) {
  const auto n = static_cast<std::int32_t>(data.size());
  return le32(n) + data + le32(n);
}
// Builds the 52 data bytes of a double-precision header: 4 + 4 + 8 + 8 + 16 + 4 + 4 + 4. The
// column count comes before the row count, and the last field is fixed at 1.
std::string header_data(std::int32_t kstp, std::int32_t kper, double pertim,
                        double totim, std::int32_t ncol, std::int32_t nrow) {
  return le32(kstp) + le32(kper) + le64(pertim) + le64(totim) + "            HEAD" +
         le32(ncol) + le32(nrow) + le32(1);
}
// Packs the heads one after another, 8 bytes each, in the order given.
std::string reals(std::initializer_list<double> values) {
  std::string s;
  for (double v : values) s += le64(v);
  return s;
}

// Each char goes through unsigned char before widening. A byte such as 0xF0 would otherwise
// sign-extend and set the upper bits.
std::int32_t decode_le32(const std::string& s, std::size_t at) {
  std::uint32_t u = 0;
  for (int b = 0; b < 4; ++b) u |= std::uint32_t{static_cast<unsigned char>(s[at + b])} << (8 * b);
  return static_cast<std::int32_t>(u);
}
// Inverse of le64: rebuilds the 64-bit pattern from 8 little-endian bytes and reinterprets it as a
// double.
double decode_real(const std::string& s, std::size_t at) {
  std::uint64_t u = 0;
  for (int b = 0; b < 8; ++b) u |= std::uint64_t{static_cast<unsigned char>(s[at + b])} << (8 * b);
  return std::bit_cast<double>(u);
}

// One record of a heads file: where it starts and its joined data.
struct Record {
  // Offset of the record's first leading marker in the file. The layout test compares it with the
  // offsets the tool prints.
  std::size_t start = 0;
  std::string data;
};

// Walks the framing of a whole file; trailing markers must repeat the leading.
std::vector<Record> records_of(const std::string& file) {
  // A negative leading marker means another subrecord of the same record follows. The data of all
  // its subrecords is joined into one Record. Example: markers -16, -16, 8 give one Record of 40
  // bytes, and the offset moves by 24 + 24 + 16 = 64.
  std::vector<Record> out;
  std::size_t at = 0;
  while (at < file.size()) {
    Record r{at, {}};
    std::int32_t marker;
    do {
      marker = decode_le32(file, at);
      // The marker is widened to 64 bits before abs. This makes the magnitude of the most negative
      // 32-bit value representable.
      const std::size_t n = static_cast<std::size_t>(std::abs(static_cast<std::int64_t>(marker)));
      r.data += file.substr(at + 4, n);
      // The trailing marker must equal the leading one, sign included. A mismatch is reported with
      // the record's start.
      EXPECT_EQ(decode_le32(file, at + 4 + n), marker) << "record at " << r.start;
      // The step covers the data plus its two 4-byte markers.
      at += n + 8;
    } while (marker < 0);
    out.push_back(r);
  }
  // The walk must land exactly on the end of the file. A partial record at the end fails here.
  EXPECT_EQ(at, file.size());
  return out;
}

class ModelToolTest : public testing::Test {
 protected:
  std::string path(const std::string& name) const {
    // Each test gets its own prefix, built from the test's name under gtest's temporary directory.
    // Files from different tests cannot collide, but calls within one test reuse the same names.
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return testing::TempDir() + "model_tool_" + info->name() + "_" + name;
  }
  // Writes a heads file with `args` added and returns its bytes.
  std::string heads(std::vector<std::string> args) {
    // Every call in a test writes to the same path, so each call overwrites the previous heads
    // file.
    const std::string file = path("heads");
    args.insert(args.end(), {"--heads", file});
    // A failing run is recorded as a failure, but the test goes on and reads whatever is at the
    // path.
    EXPECT_EQ(run_tool(args).status, 0);
    return read_file(file);
  }
};

// With one pair, the file is exactly two plain records: 60 bytes of header record and 4 + 16 + 4
// bytes of array record.
TEST_F(ModelToolTest, TinyGridLeadingPairIsSpelledOut) {
  const std::string file = heads({"--rows", "1", "--cols", "2", "--pairs", "1"});
  // Steady step 1 of 3: KSTP 1, KPER 1, a third of the steady period's day
  // gone; heads 1 + cell/100.
  const std::string want = framed(header_data(1, 1, 1.0 / 3, 1.0 / 3, 2, 1)) +
                           framed(reals({1.01, 1.02}));
  EXPECT_EQ(file, want);
}

TEST_F(ModelToolTest, PairsCarryTheirGroupsHeaderFieldsAndHeads) {
  const std::string file = heads({"--rows", "1", "--cols", "2", "--first-year", "2001",
                                  "--last-year", "2002"});
  const std::vector<Record> recs = records_of(file);
  // Three steady steps, plus 12 months of 3 steps for each of the two years. That makes 75 pairs,
  // each one header record and one array record.
  ASSERT_EQ(recs.size(), 2u * (3 + 36 * 2));
  // Times are days: the steady period takes 1, every month its own days.
  struct Case { int line; int pair; std::int32_t kstp, kper; double pertim, totim, head2; };
  // The heads in the cases follow a pattern. Steady step s gives s + cell/100. A month's last step
  // gives 1000 + 100 × (year − 2001) + month + cell/100. Earlier steps are negated, with 10000 ×
  // step added, e.g. -21001.02 for January's step 2. Pair 24 is 3 leading pairs + 6 months × 3 +
  // 3. Its total time is 1 steady day + 181 days of January to June + 31.
  const Case kCases[] = {
      {__LINE__, 3, 3, 1, 1.0, 1.0, 3.02},                        // the steady period's last step
      {__LINE__, 4, 1, 2, 31.0 / 3, 1 + 31.0 / 3, -11001.02},     // 2001, January, step 1
      {__LINE__, 5, 2, 2, 62.0 / 3, 1 + 62.0 / 3, -21001.02},     // step 2
      {__LINE__, 6, 3, 2, 31.0, 32.0, 1001.02},                   // step 3: the one varnel takes
      {__LINE__, 24, 3, 8, 31.0, 1 + 181 + 31.0, 1007.02},        // 2001, July, step 3
      {__LINE__, 60, 3, 20, 31.0, 1 + 365 + 181 + 31.0, 1107.02}, // 2002, July, step 3
      {__LINE__, 75, 3, 25, 31.0, 1 + 730 + 0.0, 1112.02},        // 2002, December: the last
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    // Pair p's header is record 2(p − 1) and its array the record after it.
    const std::string& h = recs[2 * (c.pair - 1)].data;
    EXPECT_EQ(h, header_data(c.kstp, c.kper, c.pertim, c.totim, 2, 1));
    const std::string& a = recs[2 * (c.pair - 1) + 1].data;
    // Two cells of 8 bytes; the second cell's head starts at byte 8.
    ASSERT_EQ(a.size(), 16u);
    EXPECT_EQ(decode_real(a, 8), c.head2);
  }
}

TEST_F(ModelToolTest, LayersStepsGridsAndPrecisionOfRealModels) {
  // One year, a grid of 1 row and 2 columns. Each case names one pair: its
  // header's KSTP, KPER and layer, and its second head.
  struct Case {
    int line;
    std::vector<std::string> args;
    std::size_t pairs;
    int pair;
    std::int32_t kstp, kper, layer;
    double head2;
  };
  // With two saved layers every step writes two pairs, so the steady steps fill pairs 1 to 6 and
  // January's step 3 is pairs 11 and 12. The last case saves three layers of one step per period,
  // so each period has 3 pairs, and pair 5 is layer 2 of period 2.
  const Case kCases[] = {
      // Two layers: pairs 1 and 2 are steady step 1; pair 12 is layer 2 of
      // January's last step, 20 above layer 1.
      {__LINE__, {"--saved-layers", "2"}, 2 * (3 + 36), 2, 1, 1, 2, 21.02},
      {__LINE__, {"--saved-layers", "2"}, 2 * (3 + 36), 12, 3, 2, 2, 1021.02},
      // Four steps a month: pair 7 is January's last step, pair 8 February's first.
      {__LINE__, {"--steps", "4"}, 3 + 48, 7, 4, 2, 1, 1001.02},
      {__LINE__, {"--steps", "4"}, 3 + 48, 8, 1, 3, 1, -11002.02},
      {__LINE__, {"--steps", "2"}, 3 + 24, 5, 2, 2, 1, 1001.02},
      // A steady period of one step: January is pairs 2 to 4.
      {__LINE__, {"--steady-steps", "1"}, 1 + 36, 2, 1, 2, 1, -11001.02},
      {__LINE__, {"--steady-steps", "1"}, 1 + 36, 4, 3, 2, 1, 1001.02},
      // No steady period, months from October: stress period 1 is October
      // 2001, and January 2002 is stress period 4.
      {__LINE__, {"--steady-steps", "0", "--start-month", "10"}, 36, 3, 3, 1, 1, 1010.02},
      {__LINE__, {"--steady-steps", "0", "--start-month", "10"}, 36, 12, 3, 4, 1, 1101.02},
      // Heads saved at the last step of each stress period only.
      {__LINE__, {"--save-last"}, 1 + 12, 1, 3, 1, 1, 3.02},
      {__LINE__, {"--save-last"}, 1 + 12, 2, 3, 2, 1, 1001.02},
      {__LINE__, {"--save-last"}, 1 + 12, 13, 3, 13, 1, 1012.02},
      {__LINE__, {"--save-last", "--steps", "1", "--saved-layers", "3"}, 3 * (1 + 12), 5, 1, 2, 2, 1021.02},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args = {"--rows", "1", "--cols", "2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::vector<Record> recs = records_of(heads(args));
    ASSERT_EQ(recs.size(), 2 * c.pairs);
    const std::string& h = recs[2 * (c.pair - 1)].data;
    // Offsets in the 52-byte header: KSTP at 0, KPER at 4, and the layer field at 48 after the two
    // times, the 16-byte text and the column and row counts.
    ASSERT_EQ(h.size(), 52u);
    EXPECT_EQ(decode_le32(h, 0), c.kstp);
    EXPECT_EQ(decode_le32(h, 4), c.kper);
    EXPECT_EQ(decode_le32(h, 48), c.layer);
    EXPECT_EQ(decode_real(recs[2 * (c.pair - 1) + 1].data, 8), c.head2);
  }

  // Arrays of another grid than the discretization file's: the headers name it.
  const std::vector<Record> other =
      records_of(heads({"--rows", "1", "--cols", "2", "--array-rows", "2", "--array-cols", "3", "--pairs", "1"}));
  // The header names the array grid, 3 columns and 2 rows, and the array holds its 6 cells rather
  // than the 2 of the discretization grid.
  EXPECT_EQ(other[0].data, header_data(1, 1, 1.0 / 3, 1.0 / 3, 3, 2));
  EXPECT_EQ(other[1].data.size(), 6u * 8);

  // Single precision: 44-byte headers with 4-byte times, 4-byte heads.
  const std::vector<Record> single = records_of(heads({"--rows", "1", "--cols", "2", "--single", "--pairs", "1"}));
  // A float's bits go through le32, so single-precision values come out as 4 little-endian bytes.
  // The header then shrinks to 4 + 4 + 4 + 4 + 16 + 4 + 4 + 4 = 44 bytes.
  const auto f32 = [](float v) { return le32(std::bit_cast<std::int32_t>(v)); };
  const float third = static_cast<float>(1.0 / 3);
  EXPECT_EQ(single[0].data, le32(1) + le32(1) + f32(third) + f32(third) + "            HEAD" + le32(2) +
                                le32(1) + le32(1));
  EXPECT_EQ(single[1].data, f32(1.01f) + f32(1.02f));
}

// On a 1 × 1 grid each pair takes 76 bytes: a 60-byte header record plus 8 data bytes and two
// markers. The cases show that --pairs caps the count, but 1000 still yields the 39 of a single
// year, and a last year before the first leaves only the 3 leading pairs.
TEST_F(ModelToolTest, PairCountFollowsTheYearRangeAndLimits) {
  struct Case { int line; std::vector<std::string> args; std::size_t pairs; };
  const Case kCases[] = {
      {__LINE__, {"--first-year", "2001", "--last-year", "2003"}, 3 + 36 * 3},
      {__LINE__, {"--first-year", "2001", "--last-year", "2000"}, 3},
      {__LINE__, {"--first-year", "2001", "--last-year", "2003", "--leading-only"}, 3},
      {__LINE__, {"--first-year", "2001", "--pairs", "10"}, 10},
      {__LINE__, {"--first-year", "2001", "--pairs", "0"}, 0},
      {__LINE__, {"--first-year", "2001", "--pairs", "1000"}, 39},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args = {"--rows", "1", "--cols", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(heads(args).size(), c.pairs * (60 + 16));
  }
}

// Cells are numbered across rows, 202 in all. Cell c holds 1 + (c mod 100)/100, so cell 100 gives
// 1.0 and cell 101 gives 1.01 again.
TEST_F(ModelToolTest, CellValuesRepeatEveryHundredCells) {
  const std::vector<Record> recs =
      records_of(heads({"--rows", "2", "--cols", "101", "--pairs", "1"}));
  ASSERT_EQ(recs.size(), 2u);
  const std::string& a = recs[1].data;
  ASSERT_EQ(a.size(), 202u * 8);
  struct Case { int line; std::size_t cell; double head; };
  const Case kCases[] = {
      {__LINE__, 1, 1.01}, {__LINE__, 99, 1.99}, {__LINE__, 100, 1.0},
      {__LINE__, 101, 1.01}, {__LINE__, 102, 1.02},  // row 2, column 1
      {__LINE__, 202, 1.02},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(decode_real(a, 8 * (c.cell - 1)), c.head);
  }
}

// The cases show two kinds of address. In --value the fields are year, month and cell, aimed at
// that month's step-3 pair. In --kstp the third field picks the pair within the month.
// --leading-kstp addresses a leading pair by its number.
TEST_F(ModelToolTest, OverridesChangeOnlyTheirPairAndCell) {
  const std::vector<Record> recs = records_of(heads(
      {"--rows", "1", "--cols", "3", "--value", "2001:7:1=inf", "--value", "2001:7:2=-0.0",
       "--value", "2001:7:3=123.456", "--value", "2001:8:3=nan", "--kstp", "2001:7:3=4",
       "--kstp", "2001:7:1=3", "--leading-kstp", "2=9"}));
  ASSERT_EQ(recs.size(), 2u * 39);
  auto kstp = [&](int pair) { return decode_le32(recs[2 * (pair - 1)].data, 0); };
  auto head = [&](int pair, int cell) {
    return decode_real(recs[2 * (pair - 1) + 1].data, 8 * (cell - 1));
  };
  EXPECT_EQ(kstp(1), 1);
  EXPECT_EQ(kstp(2), 9);
  EXPECT_EQ(kstp(22), 3);  // July, pair 1
  EXPECT_EQ(kstp(23), 2);
  EXPECT_EQ(kstp(24), 4);  // July, pair 3
  // Pair 24 is July's step 3 in 2001: 3 leading pairs + 18 + 3.
  EXPECT_EQ(head(24, 1), std::numeric_limits<double>::infinity());
  // -0.0 compares equal to 0.0, so its bit pattern is checked instead: only the sign bit is set.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(head(24, 2)), std::uint64_t{1} << 63);
  EXPECT_EQ(head(24, 3), 123.456);
  EXPECT_EQ(head(22, 1), -11007.01);  // pairs 1 and 2 keep their values
  // NaN never compares equal, so isnan is used. Pair 27 is August's step 3.
  EXPECT_TRUE(std::isnan(head(27, 3)));
  EXPECT_EQ(head(27, 2), 1008.02);
}

// --header-bytes pads the header with zero bytes or truncates it, and 0 leaves an empty record of
// two zero markers. --array-extra appends zero bytes, and --array-short drops bytes from the end:
// 8 − 3 leaves 5.
TEST_F(ModelToolTest, HeaderAndArrayLengthsFollowTheFramingOptions) {
  const std::string full = header_data(1, 1, 1.0 / 3, 1.0 / 3, 1, 1);
  struct Case { int line; std::vector<std::string> args; std::string header, array; };
  const Case kCases[] = {
      {__LINE__, {"--header-bytes", "60"}, full + std::string(8, '\0'), reals({1.01})},
      {__LINE__, {"--header-bytes", "48"}, full.substr(0, 48), reals({1.01})},
      {__LINE__, {"--header-bytes", "0"}, "", reals({1.01})},
      {__LINE__, {"--array-extra", "3"}, full, reals({1.01}) + std::string(3, '\0')},
      {__LINE__, {"--array-short", "3"}, full, reals({1.01}).substr(0, 5)},
      {__LINE__, {"--array-short", "8"}, full, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args = {"--rows", "1", "--cols", "1", "--pairs", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(heads(args), framed(c.header) + framed(c.array));
  }
}

// The array record is cut into subrecords of at most the split size. Every subrecord but the last
// has a negative marker. With 40 data bytes: 16 gives -16, -16, 8; 20 gives -20, 20; 40 gives one
// plain record. The header record is not split here, and --bad-trailer writes each trailing marker
// as the bitwise complement of its leading one.
TEST_F(ModelToolTest, SplitArrayRecordsHaveNegativeLeadingMarkers) {
  const std::string values = reals({1.01, 1.02, 1.03, 1.04, 1.05});
  const std::string header = framed(header_data(1, 1, 1.0 / 3, 1.0 / 3, 5, 1));
  auto piece = [&](std::int32_t marker, std::size_t at, std::size_t n, bool bad) {
    return le32(marker) + values.substr(at, n) + le32(bad ? ~marker : marker);
  };
  struct Case { int line; std::vector<std::string> args; std::string want; };
  const Case kCases[] = {
      {__LINE__, {"--split", "16"},
       header + piece(-16, 0, 16, false) + piece(-16, 16, 16, false) + piece(8, 32, 8, false)},
      {__LINE__, {"--split", "20"}, header + piece(-20, 0, 20, false) + piece(20, 20, 20, false)},
      {__LINE__, {"--split", "40"}, header + piece(40, 0, 40, false)},
      {__LINE__, {"--split", "16", "--bad-trailer"},
       le32(52) + header.substr(4, 52) + le32(~52) + piece(-16, 0, 16, true) +
           piece(-16, 16, 16, true) + piece(8, 32, 8, true)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args = {"--rows", "1", "--cols", "5", "--pairs", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(heads(args), c.want);
  }
  // A record of no data is still one subrecord.
  EXPECT_EQ(heads({"--rows", "0", "--cols", "5", "--pairs", "1", "--split", "16"}),
            framed(header_data(1, 1, 1.0 / 3, 1.0 / 3, 5, 0)) + framed(""));
}

TEST_F(ModelToolTest, LayoutOffsetsMatchTheRecordsWritten) {
  // Split 0 adds no option; split 24 cuts each 48-byte array of the 2 × 3 grid into -24 and 24
  // subrecords. The printed offsets must still point at each record's first marker.
  for (const char* split : {"0", "24"}) {
    SCOPED_TRACE(split);
    std::vector<std::string> args = {"--rows", "2", "--cols", "3", "--first-year", "2001",
                                     "--header-bytes", "56", "--print-layout"};
    if (std::string(split) != "0") args.insert(args.end(), {"--split", split});
    const std::string file = path("heads");
    args.insert(args.end(), {"--heads", file});
    const ToolRun run = run_tool(args);
    ASSERT_EQ(run.status, 0);
    const std::vector<Record> recs = records_of(read_file(file));
    std::istringstream lines(run.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "# pair group kstp kper header array end");
    std::size_t n = 0;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::size_t pair, header, array, end;
      std::string group;
      std::int32_t kstp, kper;
      fields >> pair >> group >> kstp >> kper >> header >> array >> end;
      // Guards the index below, so a layout line with no matching records stops the test instead
      // of reading past the vector.
      ASSERT_LT(2 * n + 1, recs.size());
      EXPECT_EQ(pair, n + 1);
      EXPECT_EQ(header, recs[2 * n].start);
      EXPECT_EQ(array, recs[2 * n + 1].start);
      // A pair ends where the next header starts; the last pair ends at the file's size.
      EXPECT_EQ(end, 2 * n + 2 < recs.size() ? recs[2 * n + 2].start : read_file(file).size());
      EXPECT_EQ(kstp, decode_le32(recs[2 * n].data, 0));
      EXPECT_EQ(kper, decode_le32(recs[2 * n].data, 4));
      ++n;
    }
    // Every pair in the file must have had a layout line.
    EXPECT_EQ(2 * n, recs.size());
  }
  // On a 1 × 1 grid the pairs are 76 bytes apart. The array record starts 60 bytes into its pair,
  // after the header record. Leading pairs are named lead:n and later ones year:month:step.
  const ToolRun run = run_tool({"--rows", "1", "--cols", "1", "--pairs", "6", "--print-layout"});
  EXPECT_EQ(run.out,
            "# pair group kstp kper header array end\n"
            "1 lead:1 1 1 0 60 76\n"
            "2 lead:2 2 1 76 136 152\n"
            "3 lead:3 3 1 152 212 228\n"
            "4 2001:01:1 1 2 228 288 304\n"
            "5 2001:01:2 2 2 304 364 380\n"
            "6 2001:01:3 3 2 380 440 456\n");
}

// Pairs of the 3 × 4 grid take 60 + 4 + 96 + 4 = 164 bytes. The middle cut of 164 + 60 + 4 + 100 =
// 328 ends the file exactly after the second pair.
TEST_F(ModelToolTest, CutEndsTheFileAtTheOffset) {
  const std::vector<std::string> base = {"--rows", "3", "--cols", "4", "--first-year", "2001"};
  const std::string full = heads(base);
  for (const std::size_t cut : {std::size_t{0}, std::size_t{2}, std::size_t{164 + 60 + 4 + 100},
                                full.size() - 1, full.size(), full.size() + 10}) {
    SCOPED_TRACE(cut);
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--cut-at", std::to_string(cut)});
    // substr clamps at the end, so a cut past the file's size must leave the whole file.
    EXPECT_EQ(heads(args), full.substr(0, cut));
  }
}

TEST_F(ModelToolTest, DiscretizationFileLines) {
  const std::string file = path("dis");
  // The first line gives layers, rows, columns and stress periods, then the time unit (4 unless
  // --time-unit says otherwise) and a fixed 2. Each period line gives its length, steps,
  // multiplier, SS or TR, and start date.
  const std::string want =
      "2 3 4 4 4 2\n"
      "1.0\n"
      "steady 1.0\n"
      "transient 1.0\n"
      "100.0 row widths\n"
      "100.0 column widths\n"
      "1.0 3 1.0 SS 20040101\n"
      "31.0 3 1.0 TR 20040101\n"
      "29.0 3 1.0 TR 20040201\n"  // 2004 is a leap year
      "31.0 3 1.0 TR 20040301\n";
  ASSERT_EQ(run_tool({"--layers", "2", "--rows", "3", "--cols", "4", "--periods", "4",
                      "--first-year", "2004", "--dis", file}).status, 0);
  EXPECT_EQ(read_file(file), want);

  std::string crlf;
  // Each newline becomes CR LF and every other byte is kept, giving what --crlf must write.
  for (char c : want) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_EQ(run_tool({"--layers", "2", "--rows", "3", "--cols", "4", "--periods", "4",
                      "--first-year", "2004", "--dis", file, "--crlf"}).status, 0);
  EXPECT_EQ(read_file(file), crlf);

  // By default every stress period the heads file holds is listed: here a
  // water year from November, with no steady period.
  ASSERT_EQ(run_tool({"--rows", "3", "--cols", "4", "--steady-steps", "0", "--start-month", "11",
                      "--first-year", "2003", "--steps", "2", "--dis", file}).status, 0);
  const std::string water = read_file(file);
  // A water year from November with no steady period has 12 monthly periods, each of 2 steps.
  EXPECT_TRUE(water.starts_with("1 3 4 12 4 2\n")) << water;
  EXPECT_NE(water.find("100.0 column widths\n30.0 2 1.0 TR 20031101\n31.0 2 1.0 TR 20031201\n"
                       "31.0 2 1.0 TR 20040101\n29.0 2 1.0 TR 20040201\n"), std::string::npos);
  EXPECT_TRUE(water.ends_with("\n30.0 2 1.0 TR 20040901\n31.0 2 1.0 TR 20041001\n")) << water;

  // Negative rows and zero periods are accepted and written back as given, leaving no period
  // lines.
  ASSERT_EQ(run_tool({"--rows", "-1", "--cols", "0", "--periods", "0", "--dis", file}).status, 0);
  EXPECT_EQ(read_file(file),
            "1 -1 0 0 4 2\n1.0\nsteady 1.0\ntransient 1.0\n100.0 row widths\n"
            "100.0 column widths\n");
}

TEST_F(ModelToolTest, DiscretizationFileOfOtherCalendars) {
  // 2001 alone (2001 and 2002 where said), no steady period: the grid line
  // and the first stress-period lines.
  struct Case { int line; std::vector<std::string> args; std::string want; };
  // Period lengths come from the calendar. Three months from January give 31 + 28 + 31 = 90 days.
  // Time unit 1 counts seconds, so 31 × 86400 = 2678400. Average months are 365.25 / 12 = 30.4375
  // days, or 2629800 seconds. With 0 months per period, one period spans both years: 730 days.
  const Case kCases[] = {
      {__LINE__, {"--months-per-period", "3"},
       "1 1 2 4 4 2\n" "90.0 3 1.0 TR 20010101\n91.0 3 1.0 TR 20010401\n92.0 3 1.0 TR 20010701\n"},
      {__LINE__, {"--date-day", "last"}, "1 1 2 12 4 2\n" "31.0 3 1.0 TR 20010131\n28.0 3 1.0 TR 20010228\n"},
      {__LINE__, {"--date-day", "15", "--time-unit", "1"},
       "1 1 2 12 1 2\n" "2678400.0 3 1.0 TR 20010115\n2419200.0 3 1.0 TR 20010215\n"},
      {__LINE__, {"--months-per-period", "3", "--date-day", "last", "--daily-steps"},
       "1 1 2 4 4 2\n" "90.0 90 1.0 TR 20010331\n91.0 91 1.0 TR 20010630\n"},
      // A year from the 15th runs to the 15th: 2004's leap day falls in the
      // second.
      {__LINE__, {"--months-per-period", "12", "--date-day", "15", "--steps", "12", "--first-year", "2003",
                  "--last-year", "2004"},
       "1 1 2 2 4 2\n" "365.0 12 1.0 TR 20030115\n366.0 12 1.0 TR 20040115\n"},
      {__LINE__, {"--average-months"}, "1 1 2 12 4 2\n" "30.4375 3 1.0 TR 20010101\n30.4375 3 1.0 TR 20010201\n"},
      {__LINE__, {"--average-months", "--time-unit", "1"}, "1 1 2 12 1 2\n" "2629800.0 3 1.0 TR 20010101\n"},
      {__LINE__, {"--months-per-period", "12", "--time-unit", "5", "--steps", "12"},
       "1 1 2 1 5 2\n" "0.9993155373 12 1.0 TR 20010101\n"},  // 365 / 365.25
      {__LINE__, {"--months-per-period", "12", "--time-unit", "5", "--steps", "12", "--average-months"},
       "1 1 2 1 5 2\n" "1.0 12 1.0 TR 20010101\n"},
      {__LINE__, {"--months-per-period", "0", "--time-unit", "0", "--steps", "24", "--last-year", "2002"},
       "1 1 2 1 0 2\n" "730.0 24 1.0 TR 20010101\n"},
  };
  const std::string file = path("dis");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args = {"--rows", "1", "--cols", "2", "--steady-steps", "0", "--dis", file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(run_tool(args).status, 0);
    const std::string dis = read_file(file);
    // The comparison keeps the grid line and, after "column widths\n" (14 bytes), as many period
    // bytes as the expected text still holds.
    const std::size_t grid_end = dis.find('\n') + 1;
    const std::size_t periods = dis.find("column widths\n") + 14;
    EXPECT_EQ(dis.substr(0, grid_end) + dis.substr(periods, c.want.size() - grid_end), c.want);
  }
}

// Each step is 365/12 days long. Pair k's period time is k × 365/12, and its total time is that
// plus the 14 days counted from 1 January to the 15th. The first pair's record ends at 60 + 4 + 16
// + 4 = 84.
TEST_F(ModelToolTest, StepsOfLongerPeriodsAreWrittenForTheMonthOfTheirMiddle) {
  // A year of 12 equal steps from 15 January 2001: step 2's middle is 1
  // March (Feb has 28 days), and steps 4 and 5 both fall in May.
  const std::vector<std::string> args = {"--rows", "1", "--cols", "2", "--steady-steps", "0",
                                         "--months-per-period", "12", "--date-day", "15", "--steps", "12"};
  std::vector<std::string> layout_args = args;
  layout_args.push_back("--print-layout");
  const ToolRun layout = run_tool(layout_args);
  ASSERT_EQ(layout.status, 0);
  EXPECT_NE(layout.out.find("\n1 2001:01:1 1 1 0 60 84\n2 2001:03:2 2 1 84 144 168\n3 2001:04:3 3 1 "),
            std::string::npos) << layout.out;
  const std::vector<Record> recs = records_of(heads(args));
  ASSERT_EQ(recs.size(), 2u * 12);
  struct Case { int line; int pair; double pertim, head2; };
  const Case kCases[] = {
      {__LINE__, 1, 365.0 / 12, 1001.02},       // January's only step
      {__LINE__, 2, 2 * 365.0 / 12, 1003.02},   // March's only step
      {__LINE__, 4, 4 * 365.0 / 12, -11005.02}, // May's first step of two
      {__LINE__, 5, 5 * 365.0 / 12, 1005.02},   // and its last
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const std::string& h = recs[2 * (c.pair - 1)].data;
    EXPECT_EQ(h, header_data(c.pair, 1, c.pertim, 14 + c.pertim, 2, 1));
    EXPECT_EQ(decode_real(recs[2 * (c.pair - 1) + 1].data, 8), c.head2);
  }
  // Daily steps: 365 pairs, the last of each month its month's.
  const std::vector<Record> days = records_of(heads({"--rows", "1", "--cols", "2", "--steady-steps", "0",
                                                      "--months-per-period", "12", "--daily-steps"}));
  ASSERT_EQ(days.size(), 2u * 365);
  // Day n is pair n, so the index 30 is the 31st day, 31 January, and 364 the year's last.
  EXPECT_EQ(decode_real(days[2 * 30 + 1].data, 8), 1001.02);     // 31 January
  EXPECT_EQ(decode_real(days[2 * 31 + 1].data, 8), -11002.02);   // 1 February
  EXPECT_EQ(decode_real(days[2 * 364 + 1].data, 8), 1012.02);    // 31 December
}

TEST_F(ModelToolTest, BadOptionsFailWithStatusTwo) {
  // Every option set here must fail with status 2, after --heads is appended. These include a cell
  // number past the 12 cells of the grid and a grid whose single array record would pass 2 GB.
  const std::vector<std::vector<std::string>> kBad = {
      {"--cols", "4"},                                     // no rows
      {"--rows", "3", "--cols", "4", "--bogus"},
      {"--rows", "3", "--cols", "x"},
      {"--rows", "3", "--cols", "4", "--value", "2002:1:1=5"},   // year outside the range
      {"--rows", "3", "--cols", "4", "--value", "2001:13:1=5"},
      {"--rows", "3", "--cols", "4", "--value", "2001:1:13=5"},  // cell past the grid
      {"--rows", "3", "--cols", "4", "--value", "2001:1:1=5x"},
      {"--rows", "3", "--cols", "4", "--kstp", "2001:1:4=3"},
      {"--rows", "3", "--cols", "4", "--leading-kstp", "0=3"},
      {"--rows", "3", "--cols", "4", "--steady-steps", "0", "--leading-kstp", "1=3"},
      {"--rows", "3", "--cols", "4", "--start-month", "13"},
      {"--rows", "3", "--cols", "4", "--start-month", "10", "--value", "2001:9:1=5"},  // before the model
      {"--rows", "3", "--cols", "4", "--array-short", "97"},
      {"--rows", "3", "--cols", "4", "--split", "0"},
      {"--rows", "50000", "--cols", "50000"},             // one record over 2 GB
      {"--rows", "3", "--cols", "4", "--months-per-period", "5"},
      {"--rows", "3", "--cols", "4", "--daily-steps"},     // monthly periods
      {"--rows", "3", "--cols", "4", "--months-per-period", "3", "--value", "2001:1:1=5"},
      {"--rows", "3", "--cols", "4", "--time-unit", "2"},
      {"--rows", "3", "--cols", "4", "--date-day", "29"},
  };
  for (const auto& args : kBad) {
    SCOPED_TRACE(testing::PrintToString(args));
    std::vector<std::string> with_file = args;
    with_file.insert(with_file.end(), {"--heads", path("heads")});
    EXPECT_EQ(run_tool(with_file).status, 2);
  }
  // A heads path in a directory that does not exist fails with status 1, apart from the status 2
  // of bad options.
  EXPECT_EQ(run_tool({"--rows", "1", "--cols", "1", "--heads", path("none/heads")}).status, 1);
  const ToolRun help = run_tool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--print-layout"), std::string::npos);
}

TEST_F(ModelToolTest, CommittedSampleIsWhatTheScriptMakes) {
  const std::string dir = path("sample");
  // The directory may remain from an earlier run, so EEXIST counts as success.
  ASSERT_EQ(::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST, true);
  const std::string script = std::string(VARNEL_SOURCE_DIR) + "/examples/make-sample";
  // The script is run with the tool's path and the output directory as its two arguments, each in
  // single quotes.
  const std::string command =
      "bash '" + script + "' '" VARNEL_MODEL_TOOL "' '" + dir + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const char* name : {"sample.dis", "sample.hds"}) {
    SCOPED_TRACE(name);
    const std::string made = read_file(dir + "/" + name);
    // An empty file would pass the comparison against a missing committed copy, because read_file
    // gives an empty string for both.
    EXPECT_FALSE(made.empty());
    EXPECT_EQ(made, read_file(std::string(VARNEL_SOURCE_DIR) + "/examples/" + name));
  }
}

}  // namespace
