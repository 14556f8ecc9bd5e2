// Whole runs of the built program at the edges of its resources: tables too
// large to count or to allocate, record lengths at the end of the marker
// range, a heads file beyond 4 GiB, an output device that is full, and what
// the run leaves in its directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child.h"
#include "tests/support/frames.h"
#include "tests/support/program.h"

namespace varnel::testing {
namespace {

const std::string kVarnel = VARNEL_BINARY;
const std::string kModelTool = VARNEL_MODEL_TOOL;

constexpr char kSizeCheckReport[] =
    "Runtime error: Integer overflow when calculating the amount of memory to allocate\n";

// A discretization file of one stress period for the given grid.
std::string discretization(int rows, int cols) {
  return "1 " + std::to_string(rows) + " " + std::to_string(cols) +
         " 1 4 2\n1.0\nsteady 1.0\ntransient 1.0\n100.0 row widths\n100.0 column widths\n"
         "1.0 3 1.0 SS 20010101\n";
}

std::map<std::string, std::string> directory(const std::string& dir) {
  std::map<std::string, std::string> files;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return files;
  while (const dirent* entry = readdir(d)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") files[name] = read_file(dir + "/" + name);
  }
  closedir(d);
  return files;
}

class Limits : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("limits"); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  ProgramResult run(const std::string& answers, ProgramOptions options = {}) {
    options.cwd = dir_;
    return run_program(kVarnel, answers, options);
  }
  void model(const std::string& args) {
    const std::string command = "cd '" + dir_ + "' && " + kModelTool + " " + args + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  std::string dir_;
};

// ---- Size check and allocation ----------------------------------------------

TEST_F(Limits, TablesPastTheSizeCheckEndTheRunBeforeAnyMemoryIsTaken) {
  struct Case {
    int line;
    int rows, cols;
    std::string answers;
  };
  const Case kCases[] = {
      // 2,500,000,000 cells: the count of the first table passes 2147483647.
      {__LINE__, 50000, 50000, "m.dis\n"},
      // eheads: 1,000,000 cells x 1100 years x 4 bytes passes 4294967295.
      {__LINE__, 1000, 1000, "m.dis\nm.hds\n2001 3100\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    write_file(path("m.dis"), discretization(c.rows, c.cols));
    const ProgramResult result = run(c.answers);
    EXPECT_EQ(result.err, kSizeCheckReport);
    EXPECT_EQ(result.exit_code, 2);
  }
}

TEST_F(Limits, ATableBeyondTheAddressSpaceLimitIsAnOperatingSystemError) {
#ifdef VARNEL_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
  // heads alone needs 800,000,000 bytes; the process may have 256 MiB.
  write_file(path("m.dis"), discretization(10000, 10000));
  const std::string dir = dir_;
  ChildOptions options;
  options.input = "m.dis\n";
  const ChildResult result = run_in_child(
      [&] {
        const rlimit limit{256u << 20, 256u << 20};
        if (chdir(dir.c_str()) != 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(100);
        execl(kVarnel.c_str(), kVarnel.c_str(), static_cast<char*>(nullptr));
        _exit(101);
      },
      options);
  EXPECT_EQ(result.err, "Operating system error: Cannot allocate memory\n"
                        "Allocation would exceed memory limit\n");
  EXPECT_EQ(result.exit_code, 1);
}

// ---- The heads file -----------------------------------------------------------

TEST_F(Limits, ARecordAnnouncedAtTheMostNegativeMarkerThatTheFileCutsShort) {
  // -2147483648 announces 2,147,483,648 data bytes and a further subrecord;
  // the file ends 20 bytes into the first header's data.
  model("--rows 1 --cols 1 --dis m.dis");
  write_file(path("m.hds"), Frames{}.raw(le32(INT32_MIN)).raw(std::string(20, '\1')).str());
  const ProgramResult result = run("m.dis\nm.hds\n2001 2001\ntable.txt\n7\n");
  EXPECT_EQ(result.err,
            "At line 148 of file varneldbf (unit = 10, file = 'm.hds')\n"
            "Runtime error: Unformatted file structure has been corrupted\n");
  EXPECT_EQ(result.exit_code, 2);
}

// Writes a heads file of one year for a 1 x 1 grid as a sparse file: every
// array record holds `array_bytes` data bytes, of which only the first 8 (the
// head) are written; the rest are holes. The first leading array record is
// made longer so that the head of `captured_pair` (1-based) straddles the
// offset 4 GiB. Returns the file's size.
std::int64_t write_sparse_heads(const std::string& file, std::int64_t array_bytes,
                                int captured_pair, double head) {
  constexpr std::int64_t kHeaderRecord = 4 + 52 + 4;
  constexpr std::int64_t kFourGiB = std::int64_t{1} << 32;
  const std::int64_t pair_bytes = kHeaderRecord + 4 + array_bytes + 4;
  // The head's first byte lies 4 bytes before 4 GiB.
  const std::int64_t wanted = kFourGiB - 4;
  const std::int64_t plain = (captured_pair - 1) * pair_bytes + kHeaderRecord + 4;
  const std::int64_t first_extra = wanted - plain;
  EXPECT_GE(first_extra, 0);

  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  std::int64_t at = 0;
  const auto put = [&](const std::string& bytes, std::int64_t offset) {
    EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
  };
  constexpr int kPairs = 3 + 36;
  for (int pair = 1; pair <= kPairs; ++pair) {
    const bool leading = pair <= 3;
    const int kstp = leading ? pair : (pair - 4) % 3 + 1;
    const std::string header = header_payload(kstp, pair, 10.0, 10.0 * pair, "            HEAD", 1, 1, 1);
    put(Frames{}.record(header).str(), at);
    at += kHeaderRecord;
    const std::int64_t length = array_bytes + (pair == 1 ? first_extra : 0);
    const std::string marker = le32(static_cast<std::int32_t>(length));
    put(marker, at);
    put(Payload{}.f64(pair == captured_pair ? head : -1.0).str(), at + 4);
    put(marker, at + 4 + length);
    at += 4 + length + 4;
  }
  close(fd);
  return at;
}

TEST_F(Limits, AHeadsFileBeyondFourGibibytesIsReadAcrossTheBoundary) {
  // The third pair of July is pair 3 + 18 + 3 = 24 of the file.
  model("--rows 1 --cols 1 --dis m.dis");
  const std::int64_t size = write_sparse_heads(path("m.hds"), 150'000'000, 24, 1234.5);
  ASSERT_GT(size, std::int64_t{1} << 32);
  const ProgramResult big = run("m.dis\nm.hds\n2001 2001\nbig.txt\n7\n");
  ASSERT_EQ(big.err, "");
  ASSERT_EQ(big.exit_code, 0);
  unlink(path("m.hds").c_str());

  // The same heads in a file of small records gives the same table.
  model("--rows 1 --cols 1 --heads m.hds --value 2001:7:1=1234.5");
  const ProgramResult small = run("m.dis\nm.hds\n2001 2001\nsmall.txt\n7\n");
  ASSERT_EQ(small.exit_code, 0);
  EXPECT_EQ(read_file(path("big.txt")), read_file(path("small.txt")));
  EXPECT_NE(read_file(path("big.txt")).find("   1234.50\r\n"), std::string::npos);
}

// ---- The output file and the directory ---------------------------------------

TEST_F(Limits, AFullDeviceFailsTheFirstTableWrite) {
  model("--rows 2 --cols 3 --dis m.dis --heads m.hds");
  const ProgramResult result = run("m.dis\nm.hds\n2001 2001\n/dev/full\n7\n");
  EXPECT_EQ(result.err,
            "At line 179 of file varneldbf (unit = 11, file = '/dev/full')\n"
            "Runtime error: No space left on device\n");
  EXPECT_EQ(result.exit_code, 2);
}

// A file-size limit as a shell sets it, with the signal of a file grown too
// large at its default action: the run does not die of the signal but ends
// with the report of the write that failed, where a buffer of 8192 bytes meets
// the limit, and the table keeps every byte up to it.
TEST_F(Limits, AFileSizeLimitEndsInTheReportOfTheFailedWrite) {
  model("--rows 100 --cols 50 --dis m.dis --heads m.hds");
  const std::string answers = "m.dis\nm.hds\n2001 2001\ntable.txt\n7\n";
  const ProgramResult whole = run(answers);
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  const std::string table = read_file(path("table.txt"));
  ASSERT_EQ(table.size(), 5001u * 32);  // lines of 32 bytes: 256 fill 8192
  for (const std::uint64_t limit : {8u << 10, 16u << 10, 100u << 10}) {
    SCOPED_TRACE(limit);
    unlink(path("table.txt").c_str());
    ProgramOptions options;
    options.file_size_limit = limit;
    const ProgramResult cut = run(answers, options);
    EXPECT_EQ(cut.signal, 0);
    EXPECT_EQ(cut.exit_code, 2);
    EXPECT_EQ(cut.out, whole.out);
    EXPECT_EQ(cut.err, "At line 183 of file varneldbf (unit = 11, file = 'table.txt')\n"
                       "Runtime error: File too large\n");
    EXPECT_EQ(read_file(path("table.txt")), table.substr(0, limit));
  }
}

TEST_F(Limits, ARunWritesNothingButItsTable) {
  model("--rows 2 --cols 3 --dis m.dis --heads m.hds");
  write_file(path("table.txt"), "an earlier table\n");
  const auto before = directory(dir_);

  // Ended by the month check, before the output file is opened: nothing changes.
  const ProgramResult failed = run("m.dis\nm.hds\n2001 2001\ntable.txt\n13\n");
  EXPECT_EQ(failed.exit_code, 2);
  EXPECT_EQ(directory(dir_), before);

  // A normal run changes the table and nothing else.
  const ProgramResult done = run("m.dis\nm.hds\n2001 2001\ntable.txt\n7\n");
  EXPECT_EQ(done.exit_code, 0);
  auto after = directory(dir_);
  EXPECT_NE(after["table.txt"], before.at("table.txt"));
  after["table.txt"] = before.at("table.txt");
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace varnel::testing
