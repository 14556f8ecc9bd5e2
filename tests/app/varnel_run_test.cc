// Whole runs of the built program in a temporary directory: its answers on
// standard input, then the exact bytes of standard output, standard error,
// the exit status and the files it leaves.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/program.h"

namespace varnel::testing {
namespace {

const std::string kVarnel = VARNEL_BINARY;
const std::string kModelTool = VARNEL_MODEL_TOOL;
const std::string kGolden = std::string(VARNEL_SOURCE_DIR) + "/tests/golden/";

class VarnelRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("run"); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Runs the model tool in the test directory; the grid is 2 rows by 3
  // columns over the years given unless `args` say otherwise.
  void model(const std::vector<std::string>& args) {
    std::string command = kModelTool;
    for (const std::string& arg : args) command += " '" + arg + "'";
    command = "cd '" + dir_ + "' && " + command + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  ProgramResult run(const std::string& answers, const ProgramOptions& options = {}) {
    ProgramOptions in_dir = options;
    in_dir.cwd = dir_;
    return run_program(kVarnel, answers, in_dir);
  }

  std::string dir_;
};

// The answers of a run on m.dis and m.hds writing table.txt.
std::string answers(const std::string& years, const std::string& month) {
  return "m.dis\nm.hds\n" + years + "\ntable.txt\n" + month + "\n";
}

std::string at_line(int line) {
  return "At line " + std::to_string(line) + " of file varneldbf";
}

std::string at_unit(int line, int unit, const std::string& file) {
  return at_line(line) + " (unit = " + std::to_string(unit) + ", file = '" + file + "')\n";
}

// ---- Normal runs -----------------------------------------------------------

TEST_F(VarnelRun, WritesTheTableOfTheChosenMonth) {
  // Year 2001 shows rounding, the sign of zero, asterisks, infinities and NaN;
  // 2002 exact ties; in 2003 the month's third pair has KSTP 2, so nothing is
  // captured and the column is NaN.
  model({"--rows", "2", "--cols", "3", "--periods", "2", "--first-year", "2001",
         "--last-year", "2003", "--dis", "m.dis", "--heads", "m.hds",
         "--value", "2001:7:1=123.456", "--value", "2001:7:2=-0.001",
         "--value", "2001:7:3=1e30", "--value", "2001:7:4=inf",
         "--value", "2001:7:5=-inf", "--value", "2001:7:6=nan",
         "--value", "2002:7:1=1.125", "--value", "2002:7:2=1.375",
         "--value", "2002:7:3=-0.0", "--value", "2002:7:4=0.004",
         "--value", "2002:7:5=-1234567", "--value", "2002:7:6=1234567",
         "--kstp", "2003:7:3=2"});
  const ProgramResult result = run(answers("2001 2003", "7"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, read_file(kGolden + "three_years.console"));
  EXPECT_EQ(read_file(path("table.txt")), read_file(kGolden + "three_years.table"));
}

TEST_F(VarnelRun, OneYearGivesOneColumn) {
  model({"--rows", "1", "--cols", "2", "--first-year", "1999", "--dis", "m.dis", "--heads", "m.hds"});
  const ProgramResult result = run(answers("1999 1999", "12"));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.out.find("        1999        1999           1  [bgnyr, endyr,numyrs]\r\n"),
            std::string::npos);
  EXPECT_EQ(read_file(path("table.txt")),
            "      node  row  col   1999_12\r\n"
            "         1    1    1   1012.01\r\n"
            "         2    1    2   1012.02\r\n");
}

TEST_F(VarnelRun, FirstYearAfterTheLastWritesNoYearColumns) {
  // Three pairs suffice; the month is neither checked nor used.
  model({"--rows", "1", "--cols", "2", "--first-year", "2005", "--last-year", "2004",
         "--dis", "m.dis", "--heads", "m.hds"});
  const ProgramResult result = run(answers("2005 2004", "99"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.out.find("        2005        2004           0  [bgnyr, endyr,numyrs]\r\n"),
            std::string::npos);
  EXPECT_EQ(result.out.find("yr,mo:"), std::string::npos);
  EXPECT_EQ(read_file(path("table.txt")),
            "      node  row  col\r\n"
            "         1    1    1\r\n"
            "         2    1    2\r\n");
}

TEST_F(VarnelRun, TheCellCountIsEchoedInFull) {
  // 2147483647 layers of 100000 by 1 cells: the product needs 15 digits and
  // widens its field; a product of 10 digits still stands in 11 positions.
  struct Case { int line; const char* layers; const char* rows; const char* echo; };
  const Case kCases[] = {
      {__LINE__, "2147483647", "100000", " nlay*nrows*ncols =  214748364700000  nodes\r\n"},
      {__LINE__, "2147483647", "2", " nlay*nrows*ncols =   4294967294  nodes\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    model({"--layers", c.layers, "--rows", c.rows, "--cols", "1", "--first-year", "2001",
           "--last-year", "2000", "--dis", "m.dis", "--heads", "m.hds"});
    const ProgramResult result = run(answers("2001 2000", "1"));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find(c.echo), std::string::npos) << result.out;
  }
}

TEST_F(VarnelRun, TheCellCountIsTheExactProductOfThe32BitValues) {
  // Grids without cells (rows below 1) whose product needs more than 64 bits;
  // the run goes on to the empty heads file.
  struct Case { int line; const char* grid; const char* nodes; };
  const Case kCases[] = {
      {__LINE__, "2147483647 -3 2147483647", "-13835058042397261827"},
      {__LINE__, "-2147483648 -2147483648 2147483647", "9903520309671356180765605888"},
      {__LINE__, "-2147483648 -1 -2147483648", "-4611686018427387904"},
      {__LINE__, "5 0 -7", "          0"},  // no sign on a zero
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    write_file(path("m.dis"), std::string(c.grid) +
                                  " 2 4 2\n1.0\nsteady 1.0\ntransient 1.0\nskip\nskip\n"
                                  "31.0 3 1.0 SS 20010101\n31.0 3 1.0 TR 20010201\n");
    ::unlink(path("empty.hds").c_str());
    const ProgramResult result = run("m.dis\nempty.hds\n2001 2000\ntable.txt\n1\n");
    EXPECT_EQ(result.err, at_unit(148, 10, "empty.hds") + "Runtime error: End of file\n");
    EXPECT_NE(result.out.find(std::string(" nlay*nrows*ncols =  ") + c.nodes + "  nodes\r\n"),
              std::string::npos) << result.out;
  }
}

TEST_F(VarnelRun, YearsOnTwoLinesReadLikeOneLine) {
  model({"--rows", "1", "--cols", "1", "--first-year", "2001", "--last-year", "2002",
         "--dis", "m.dis", "--heads", "m.hds"});
  // The rest of the line that holds the last year is passed over.
  const ProgramResult result = run("m.dis\nm.hds\n2001\n2002 ignored\ntable.txt\n7\n");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(read_file(path("table.txt")),
            "      node  row  col   2001_07   2002_07\r\n"
            "         1    1    1   1007.01   1107.01\r\n");
}

TEST_F(VarnelRun, ANameFollowedByBlanksOnlyIsUsed) {
  model({"--rows", "1", "--cols", "1", "--dis", "m.dis", "--heads", "m.hds"});
  const std::string out_name(128, 'o');
  const ProgramResult result = run("m.dis\nm.hds\n2001 2001\n" + out_name + "   \r\n7\n");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find(" output file: " + out_name + "\r\n"), std::string::npos);
  EXPECT_NE(result.out.find(" Write computed heads to file " + out_name + "\r\n"), std::string::npos);
  EXPECT_EQ(read_file(path(out_name)).substr(0, 20), "      node  row  col");
}

// A name is never cut to another one: the answer's read refuses it, before
// anything is opened or created.
TEST_F(VarnelRun, ANameLongerThanItsValueIsRefused) {
  model({"--rows", "1", "--cols", "1", "--dis", "m.dis", "--heads", "m.hds"});
  struct Case { int line; std::string answers; int at; int length; };
  const Case kCases[] = {
      {__LINE__, std::string(128, 'd') + "x\n", 89, 128},
      {__LINE__, "m.dis\n" + std::string(200, 'h') + " x\n", 121, 200},
      {__LINE__, "m.dis\nm.hds\n2001 2001\n" + std::string(148, 'o') + "\n7\n", 130, 128},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const ProgramResult result = run(c.answers);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, at_unit(c.at, 5, "stdin") + "Runtime error: File name longer than " +
                              std::to_string(c.length) + " characters\n");
    // Only the model's own two files.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) files += entry.exists();
    EXPECT_EQ(files, 2U);
  }
}

// Answers saved by an editor that marks its encoding: a UTF-8 mark is passed
// over, UTF-16, marked or not, ends the run at the first answer, before any
// file is made.
TEST_F(VarnelRun, AnEncodingMarkAtTheStartOfTheAnswers) {
  model({"--rows", "1", "--cols", "2", "--dis", "m.dis", "--heads", "m.hds"});
  const ProgramResult plain = run(answers("2001 2001", "7"));
  const std::string table = read_file(path("table.txt"));
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  ASSERT_EQ(std::remove(path("table.txt").c_str()), 0);

  const ProgramResult marked = run("\xEF\xBB\xBF" + answers("2001 2001", "7"));
  EXPECT_EQ(marked.exit_code, 0) << marked.err;
  EXPECT_EQ(marked.out, plain.out);
  EXPECT_EQ(read_file(path("table.txt")), table);
  ASSERT_EQ(std::remove(path("table.txt").c_str()), 0);

  // What Windows PowerShell 5.1's > writes: UTF-16, little-endian, marked;
  // and UTF-16 as editors save it without a mark, in either byte order.
  std::string utf16;
  for (char c : answers("2001 2001", "7")) utf16 += std::string{c, '\0'};
  const std::string big_endian = std::string(1, '\0') + utf16.substr(0, utf16.size() - 1);
  for (const std::string& input : {"\xFF\xFE" + utf16, "\xFE\xFF" + utf16.substr(0, utf16.size() - 1), utf16, big_endian}) {
    const ProgramResult result = run(input);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, at_unit(89, 5, "stdin") +
                              "Runtime error: Standard input is UTF-16 text: save the answers "
                              "as UTF-8 or ANSI\n");
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) files += entry.exists();
    EXPECT_EQ(files, 2U);  // the model's own two files
  }
  // A mark only at the very start: elsewhere, and cut short, the bytes are a name's.
  for (const std::string& name : {std::string("\xEF\xBBx.dis"), std::string("\xFFx.dis")}) {
    const ProgramResult result = run(name + "\n");
    EXPECT_EQ(result.err, at_unit(94, 11, name) + "Runtime error: End of file\n");
    EXPECT_TRUE(std::filesystem::exists(path(name)));
  }
}

// Two runs on one output file: the run writing it holds it from its OPEN to
// its end, and a second run ends at its OPEN without cutting a byte. The
// test holds the file as a first run would.
TEST_F(VarnelRun, AnOutputFileAnotherRunHoldsIsRefusedUntouched) {
  model({"--rows", "1", "--cols", "1", "--dis", "m.dis", "--heads", "m.hds"});
  write_file(path("table.txt"), "the first run's table\n");
  const int held = open(path("table.txt").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const ProgramResult second = run(answers("2001 2001", "7"));
  EXPECT_EQ(second.exit_code, 2);
  EXPECT_EQ(second.err, at_line(177) + " (unit = 11)\nRuntime error: Output file 'table.txt' is "
                                       "in use by another run or program\n");
  EXPECT_NE(second.out.find("Write computed heads to file table.txt\r\n"), std::string::npos);
  EXPECT_EQ(read_file(path("table.txt")), "the first run's table\n");
  close(held);

  const ProgramResult after = run(answers("2001 2001", "7"));
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_EQ(read_file(path("table.txt")).substr(0, 20), "      node  row  col");
  // The input files are not held: a held heads file is read.
  const int heads = open(path("m.hds").c_str(), O_RDONLY);
  ASSERT_EQ(flock(heads, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(run(answers("2001 2001", "7")).exit_code, 0);
  close(heads);
}

TEST_F(VarnelRun, OutputNamingTheDiscretizationFileIsRefused) {
  model({"--rows", "1", "--cols", "1", "--dis", "m.dis", "--heads", "m.hds"});
  const std::string dis_before = read_file(path("m.dis"));
  symlink("m.dis", path("link.dis").c_str());
  ASSERT_EQ(link(path("m.dis").c_str(), path("hard.dis").c_str()), 0);
  for (const char* name : {"m.dis", "link.dis", "hard.dis", "./m.dis  "}) {
    SCOPED_TRACE(name);
    const ProgramResult result = run(std::string("m.dis\nm.hds\n2001 2001\n") + name + "\n7\n");
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err,
              at_line(177) + " (unit = 11)\nRuntime error: Output file is the discretization file\n");
    EXPECT_EQ(read_file(path("m.dis")), dis_before);
  }
}

TEST_F(VarnelRun, AnExistingLongerOutputFileKeepsNothingOld) {
  model({"--rows", "1", "--cols", "1", "--dis", "m.dis", "--heads", "m.hds"});
  write_file(path("table.txt"), std::string(5000, 'x'));
  const ProgramResult result = run(answers("2001 2001", "7"));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(read_file(path("table.txt")),
            "      node  row  col   2001_07\r\n"
            "         1    1    1   1007.01\r\n");
}

TEST_F(VarnelRun, MoreThanSeventyYearsEndsAtTheFirstCellLine) {
  // 71 years: the header goes on in a second record through the format's
  // first fields again; the first cell line's 71st value meets the integer
  // field of the restarted format.
  model({"--rows", "1", "--cols", "2", "--first-year", "1930", "--last-year", "2000",
         "--dis", "m.dis", "--heads", "m.hds"});
  const ProgramResult result = run(answers("1930 2000", "1"));
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err, at_unit(183, 11, "table.txt") +
                            "Runtime error: Expected INTEGER for item 74 in formatted transfer, got REAL\n"
                            "(i10,2i5,70f10.2)\n"
                            " ^\n");
  std::string header = "      node  row  col";
  for (int year = 1930; year < 2000; ++year) header += "   " + std::to_string(year) + "_01";
  std::string first_cell = "         1    1    1";
  for (int year = 0; year < 70; ++year) {
    first_cell += "   " + std::to_string(1001 + 100 * year) + ".01";
  }
  EXPECT_EQ(read_file(path("table.txt")), header + "\r\n   2000_01\r\n" + first_cell + "\r\n");
}

TEST_F(VarnelRun, LabelsSeventyTwoAndThreeAreCutToTheShortFields) {
  // Labels 71 to 73 start the second header record: 71 in the A10 field,
  // 72 and 73 cut to their first five characters by the A5 fields.
  model({"--rows", "1", "--cols", "1", "--first-year", "1901", "--last-year", "1975",
         "--dis", "m.dis", "--heads", "m.hds"});
  const ProgramResult result = run(answers("1901 1975", "2"));
  EXPECT_EQ(result.exit_code, 2);
  const std::string table = read_file(path("table.txt"));
  const std::size_t second = table.find("\r\n") + 2;
  EXPECT_EQ(second, 720u + 2u);
  EXPECT_EQ(table.substr(second, table.find("\r\n", second) - second),
            "   1971_02   19   19   1974_02   1975_02");
}

// ---- Command-line arguments ------------------------------------------------

TEST_F(VarnelRun, HelpAndVersionPrintAndEndWithoutARun) {
  struct Case { int line; std::string arg; std::string out_start; };
  const Case kCases[] = {
      {__LINE__, "--help", "usage: varnel\n       varnel --help | --version\n"},
      {__LINE__, "--version", "varnel " VARNEL_VERSION "\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    ProgramOptions options;
    options.args = {c.arg, "ignored"};
    const ProgramResult result = run("m.dis\n", options);  // no question is asked
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.substr(0, c.out_start.size()), c.out_start);
  }
  // Text that cannot be written is reported, with the status of a report.
  const std::string command = "'" + kVarnel + "' --help > /dev/full 2> '" + path("err") + "'";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  EXPECT_EQ(read_file(path("err")), "varnel: standard output: No space left on device\n");
  ProgramOptions options;
  options.args = {"--help"};
  EXPECT_EQ(run("", options).out,
            "usage: varnel\n"
            "       varnel --help | --version\n"
            "\n"
            "Extracts the computed heads of one month of every simulated year from a\n"
            "flow model's heads file and writes them as a text table: a line per grid\n"
            "cell, a column per year.\n"
            "\n"
            "It asks five questions on standard input, one answer per line:\n"
            "  1. the discretization file's path\n"
            "  2. the heads file's path\n"
            "  3. the first and last simulated year; the first must be the model's\n"
            "     first simulated year (the file is read from its start)\n"
            "  4. the output file's path (an existing file is replaced)\n"
            "  5. the month, 1 to 12\n"
            "\n"
            "Example, answering from a here-document:\n"
            "  varnel <<'EOF'\n"
            "  model.dis\n"
            "  model.hds\n"
            "  2001 2010\n"
            "  table.txt\n"
            "  7\n"
            "  EOF\n"
            "\n"
            "varnel-info shows what a heads file holds and what varnel would take\n"
            "from it; varnel-extract writes the same table from a heads file of any\n"
            "layout, by its dates and headers, from its command line.\n"
            "Manual pages: varnel(1), varnel-info(1), varnel-extract(1).\n");
}

TEST_F(VarnelRun, OtherArgumentsAreIgnored) {
  model({"--rows", "1", "--cols", "2", "--dis", "m.dis", "--heads", "m.hds"});
  const ProgramResult plain = run(answers("2001 2001", "7"));
  const std::string table = read_file(path("table.txt"));
  ProgramOptions options;
  options.args = {"-h", "x", "--help"};  // only a first --help or --version counts
  const ProgramResult with_args = run(answers("2001 2001", "7"), options);
  EXPECT_EQ(with_args.exit_code, 0);
  EXPECT_EQ(with_args.out, plain.out);
  EXPECT_EQ(read_file(path("table.txt")), table);
}

// ---- Ways of opening the output file --------------------------------------

TEST_F(VarnelRun, OutputNamingTheHeadsFileIsRefused) {
  model({"--rows", "1", "--cols", "1", "--dis", "m.dis", "--heads", "m.hds"});
  const std::string heads_before = read_file(path("m.hds"));
  symlink("m.hds", path("link.hds").c_str());
  for (const char* name : {"m.hds", "link.hds", "./m.hds"}) {
    SCOPED_TRACE(name);
    const ProgramResult result = run(std::string("m.dis\nm.hds\n2001 2001\n") + name + "\n7\n");
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, at_line(177) + " (unit = 11)\nRuntime error: File already opened in another unit\n");
    EXPECT_EQ(read_file(path("m.hds")), heads_before);
  }
}

TEST_F(VarnelRun, AReadOnlyOutputFileFailsAtTheFirstWrite) {
  model({"--rows", "1", "--cols", "1", "--dis", "m.dis", "--heads", "m.hds"});
  write_file(path("table.txt"), "old contents\n");
  chmod(path("table.txt").c_str(), 0444);
  for (const char* name : {"m.dis", "m.hds"}) chmod(path(name).c_str(), 0444);
  ProgramOptions options;
  options.user = 65534;  // root would ignore the permission bits
  const ProgramResult result = run(answers("2001 2001", "7"), options);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err,
            at_unit(179, 11, "table.txt") + "Runtime error: Cannot write to file opened for READ\n");
  EXPECT_EQ(read_file(path("table.txt")), "old contents\n");
}

// A table that reaches a size limit part-way: the cell line at which the file
// stops growing is reported, and the file keeps every byte up to the limit.
TEST_F(VarnelRun, ATableThatCannotGrowEndsAtACellLine) {
  model({"--rows", "300", "--cols", "230", "--first-year", "2001", "--last-year", "2001",
         "--dis", "m.dis", "--heads", "m.hds"});
  const ProgramResult whole = run(answers("2001 2001", "7"));
  ASSERT_EQ(whole.exit_code, 0);
  const std::string table = read_file(path("table.txt"));
  ASSERT_EQ(table.size(), 69001U * 32);  // past the second 1 MiB write
  ProgramOptions options;
  options.file_size_limit = 1500000;
  const ProgramResult cut = run(answers("2001 2001", "7"), options);
  EXPECT_EQ(cut.exit_code, 2);
  EXPECT_EQ(cut.out, whole.out);
  EXPECT_EQ(cut.err, at_unit(183, 11, "table.txt") + "Runtime error: File too large\n");
  EXPECT_EQ(read_file(path("table.txt")), table.substr(0, 1500000));
}

// The location at which a file that cannot grow past `limit` bytes stops a
// table of `records` lines of `length` bytes (the header, then the cells),
// written one statement per line through a buffer of 8192 bytes: the buffer
// is written out when the next line does not fit, and at the close. 0: the
// table fits.
int location_meeting_limit(std::size_t records, std::size_t length, std::size_t limit) {
  std::size_t start = 0;  // of the bytes in the buffer
  std::size_t held = 0;
  for (std::size_t record = 0; record < records; ++record) {
    if (held > 0 && held + length > 8192) {
      if (start + held > limit) return record == 0 ? 179 : 183;
      start += held;
      held = 0;
    }
    held += length;
  }
  return start + held > limit ? 186 : 0;
}

// The table reaches its file in writes of 1 MiB, but a failure is reported at
// the statement at which writes of 8192 bytes would meet it. Lines of 42
// bytes: 195 fill 8190 bytes, 24966 fill 1048572. The small table ends in
// the 1 MiB buffer, its last 8192-byte flush point at 2925 lines (122850
// bytes); the large one writes 1 MiB once and ends in the stretch of 8190
// bytes that begins at 24960 lines (1048320 bytes), across that write.
TEST_F(VarnelRun, AWriteFailureIsReportedWhereAnEightKilobyteBufferMeetsIt) {
  struct Case {
    int line;
    const char* cols;  // of 3 rows
    std::size_t limit;
    int at;  // the location reported; 0: none
  };
  const Case kCases[] = {
      {__LINE__, "1000", 5000, 183},    // before the first flush point
      {__LINE__, "1000", 8190, 183},    // the first 8190 bytes are written
      {__LINE__, "1000", 60000, 183},
      {__LINE__, "1000", 122849, 183},  // just before the last flush point
      {__LINE__, "1000", 122850, 186},  // at it: the rest is the close's
      {__LINE__, "1000", 126041, 186},
      {__LINE__, "1000", 126042, 0},    // the whole table
      {__LINE__, "8333", 1048319, 183},
      {__LINE__, "8333", 1048320, 186},  // the 1 MiB write fails, the close's part
      {__LINE__, "8333", 1048571, 186},
      {__LINE__, "8333", 1048572, 186},  // after the 1 MiB write
      {__LINE__, "8333", 1049999, 186},
  };
  std::string cols;
  ProgramResult whole;
  std::string table;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    if (cols != c.cols) {
      cols = c.cols;
      model({"--rows", "3", "--cols", cols, "--first-year", "2001", "--last-year", "2002",
             "--dis", "m.dis", "--heads", "m.hds"});
      ::unlink(path("table.txt").c_str());
      whole = run(answers("2001 2002", "7"));
      ASSERT_EQ(whole.exit_code, 0);
      table = read_file(path("table.txt"));
    }
    const std::size_t records = 1 + 3 * std::stoul(cols);
    ASSERT_EQ(table.size(), records * 42);
    EXPECT_EQ(c.at, location_meeting_limit(records, 42, c.limit));
    ::unlink(path("table.txt").c_str());
    ProgramOptions options;
    options.file_size_limit = c.limit;
    const ProgramResult cut = run(answers("2001 2002", "7"), options);
    EXPECT_EQ(cut.out, whole.out);
    if (c.at == 0) {
      EXPECT_EQ(cut.exit_code, 0) << cut.err;
    } else {
      EXPECT_EQ(cut.exit_code, 2);
      EXPECT_EQ(cut.err, at_unit(c.at, 11, "table.txt") + "Runtime error: File too large\n");
    }
    EXPECT_EQ(read_file(path("table.txt")), table.substr(0, c.limit));
  }
}

// ---- Failures: one report and status per case -------------------------------

struct FailureCase {
  const char* name;
  std::vector<std::string> model_args;  // for the tool; empty: no model
  std::string dis;                      // written as m.dis when not empty
  std::string heads;                    // written as m.hds when not empty
  std::string answers;
  std::string err;
  int status = 2;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

const std::vector<std::string> kSmallModel = {"--rows", "2", "--cols", "3", "--first-year", "2001",
                                              "--last-year", "2002", "--dis", "m.dis",
                                              "--heads", "m.hds"};

std::vector<std::string> small_model(std::vector<std::string> extra) {
  std::vector<std::string> args = kSmallModel;
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Where the small model's bytes lie, for the cuts below. Every record is a
// 4-byte leading marker, its data and a 4-byte trailing marker. A header has
// 52 data bytes, an array one 8-byte head per cell of the 2 x 3 grid, so a
// pair of them takes 60 + 56 = 116 bytes and pair n (from 1) starts at
// (n - 1) x 116. With --split 16 the array's 48 bytes are 3 subrecords of 16,
// 24 bytes each with their markers, and a pair takes 60 + 72 = 132 bytes.
// Pairs 1 to 3 are the leading ones; pair 10 is the first of March in the
// first year, which the scan passes over; pair 5 is read by the scan.
constexpr std::int64_t kMarker = 4;
constexpr std::int64_t kHeaderRecord = kMarker + 52 + kMarker;
constexpr std::int64_t kArrayData = 2 * 3 * 8;
constexpr std::int64_t kArrayRecord = kMarker + kArrayData + kMarker;
constexpr std::int64_t kSubrecord = kMarker + 16 + kMarker;
constexpr std::int64_t pair_at(std::int64_t n) { return (n - 1) * (kHeaderRecord + kArrayRecord); }
constexpr std::int64_t split_pair_at(std::int64_t n) {
  return (n - 1) * (kHeaderRecord + kArrayData / 16 * kSubrecord);
}
// The array record of pair n, and its data.
constexpr std::int64_t array_at(std::int64_t n) { return pair_at(n) + kHeaderRecord; }
constexpr std::int64_t split_array_at(std::int64_t n) { return split_pair_at(n) + kHeaderRecord; }

// The model tool's arguments that end the heads file at `offset`, after `extra`.
std::vector<std::string> cut_at(std::int64_t offset, std::vector<std::string> extra = {}) {
  extra.insert(extra.end(), {"--cut-at", std::to_string(offset)});
  return extra;
}

// A well-formed discretization file of 2 rows, 3 columns and 1 period, with
// `tail` in place of its stress-period line.
std::string dis_with_period(const std::string& tail) {
  return "1 2 3 1 4 2\n1.0\nsteady 1.0\ntransient 1.0\nskip\nskip\n" + tail;
}

const std::string kEndOfFile = "Runtime error: End of file\n";
const std::string kStdin = "stdin";

class VarnelFailure : public VarnelRun, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(VarnelFailure, EndsWithItsReport) {
  const FailureCase& c = GetParam();
  if (!c.model_args.empty()) model(c.model_args);
  if (!c.dis.empty()) write_file(path("m.dis"), c.dis);
  if (!c.heads.empty()) write_file(path("m.hds"), c.heads);
  const ProgramResult result = run(c.answers);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.exit_code, c.status);
  // No run that fails before the table is opened leaves a table behind.
  struct stat status;
  EXPECT_NE(stat(path("table.txt").c_str(), &status), 0);
}

const FailureCase kFailures[] = {
    // Input ending at each question.
    {"NoDiscretizationName", {}, "", "", "", at_unit(89, 5, kStdin) + kEndOfFile},
    {"NoHeadsName", small_model({}), "", "", "m.dis\n", at_unit(121, 5, kStdin) + kEndOfFile},
    {"NoYears", small_model({}), "", "", "m.dis\nm.hds\n", at_unit(124, 5, kStdin) + kEndOfFile},
    {"OneYearOnly", small_model({}), "", "", "m.dis\nm.hds\n2001\n", at_unit(124, 5, kStdin) + kEndOfFile},
    {"NoOutputName", small_model({}), "", "", "m.dis\nm.hds\n2001 2002\n",
     at_unit(130, 5, kStdin) + kEndOfFile},
    {"NoMonth", small_model({}), "", "", "m.dis\nm.hds\n2001 2002\ntable.txt\n",
     at_unit(154, 5, kStdin) + kEndOfFile},
    {"YearNotAnInteger", small_model({}), "", "", "m.dis\nm.hds\n2001 20o2\ntable.txt\n7\n",
     at_unit(124, 5, kStdin) + "Runtime error: Bad integer for item 2 in list input\n"},
    // The month check.
    {"MonthZero", small_model({}), "", "", answers("2001 2002", "0"),
     at_line(156) + "\nRuntime error: Index '0' of dimension 1 of array 'chmon' below lower bound of 1\n"},
    {"MonthThirteen", small_model({}), "", "", answers("2001 2002", "13"),
     at_line(156) + "\nRuntime error: Index '13' of dimension 1 of array 'chmon' above upper bound of 12\n"},
    // Opening the discretization file.
    {"MissingDiscretizationFileIsCreatedEmpty", {}, "", "", "absent.dis\n",
     at_unit(94, 11, "absent.dis") + kEndOfFile},
    {"BlankDiscretizationName", {}, "", "", "   \n",
     at_line(90) + " (unit = 11)\nRuntime error: File '' does not exist\n"},
    {"DiscretizationNameIsADirectory", {}, "", "", ".\n",
     at_line(90) + " (unit = 11)\nRuntime error: '.' is a directory\n"},
    // The discretization file.
    {"GridLineTooShort", {}, "1 2 3\n", "", "m.dis\n", at_unit(94, 11, "m.dis") + kEndOfFile},
    {"GridLineNotIntegers", {}, "1 2 x 1 4 2\n", "", "m.dis\n",
     at_unit(94, 11, "m.dis") + "Runtime error: Bad integer for item 3 in list input\n"},
    {"NoFirstReal", {}, "1 2 3 1 4 2\n", "", "m.dis\n", at_unit(110, 11, "m.dis") + kEndOfFile},
    {"BadFirstReal", {}, "1 2 3 1 4 2\n1.0x\n", "", "m.dis\n",
     at_unit(110, 11, "m.dis") + "Runtime error: Bad real number in item 1 of list input\n"},
    {"BadToken", {}, "1 2 3 1 4 2\n1.0\n'steady'x 1.0\n", "", "m.dis\n",
     at_unit(111, 11, "m.dis") + "Runtime error: Invalid string input in item 1\n"},
    {"NoSecondToken", {}, "1 2 3 1 4 2\n1.0\nsteady 1.0\n", "", "m.dis\n",
     at_unit(112, 11, "m.dis") + kEndOfFile},
    {"NoLinesToPassOver", {}, "1 2 3 1 4 2\n1.0\nsteady 1.0\ntransient 1.0\n", "", "m.dis\n",
     at_unit(113, 11, "m.dis") + kEndOfFile},
    {"SecondPassedLineWithoutLineEnd", {}, "1 2 3 1 4 2\n1.0\nsteady 1.0\ntransient 1.0\nskip\nskip", "",
     "m.dis\n", at_unit(114, 11, "m.dis") + kEndOfFile},
    {"NoStressPeriodLine", {}, dis_with_period(""), "", "m.dis\n", at_unit(116, 11, "m.dis") + kEndOfFile},
    {"BadStressPeriodLine", {}, dis_with_period("31.0 x 1.0 SS 20010101\n"), "", "m.dis\n",
     at_unit(116, 11, "m.dis") + "Runtime error: Bad integer for item 2 in list input\n"},
    // The heads file.
    {"EmptyHeadsFile", {}, dis_with_period("31.0 3 1.0 SS 20010101\n"), "", "m.dis\nabsent.hds\n2001 2001\nt\n",
     at_unit(148, 10, "absent.hds") + kEndOfFile},
    // 36 bytes into the first array's data, and 2 bytes into its leading marker.
    {"HeadsEndInsideLeadingArray", small_model(cut_at(array_at(1) + kMarker + 36)), "", "",
     answers("2001 2002", "7"),
     at_unit(149, 10, "m.hds") + "Runtime error: Unformatted file structure has been corrupted\n"},
    {"HeadsEndInsideLeadingMarker", small_model(cut_at(array_at(1) + 2)), "", "",
     answers("2001 2002", "7"),
     at_unit(149, 10, "m.hds") + "Runtime error: Corrupt unformatted sequential file\n"},
    {"LeadingHeaderTooShort", small_model({"--header-bytes", "48"}), "", "", answers("2001 2002", "7"),
     at_unit(148, 10, "m.hds") + "Runtime error: I/O past end of record on unformatted file\n"},
    {"ArrayTooShort", small_model({"--array-short", "8"}), "", "", answers("2001 2002", "7"),
     at_unit(149, 10, "m.hds") + "Runtime error: I/O past end of record on unformatted file\n"},
    {"HeadsEndAfterTheLeadingPairs", small_model({"--leading-only"}), "", "", answers("2001 2002", "7"),
     at_unit(162, 10, "m.hds") + kEndOfFile},
    {"HeadsOnePairShort", small_model({"--pairs", "74"}), "", "", answers("2001 2002", "7"),
     at_unit(162, 10, "m.hds") + kEndOfFile},
    // Pair 10 is passed over, not captured: its data, cut 12 bytes in, is
    // found cut all the same.
    {"HeadsEndInsideScanArray", small_model(cut_at(array_at(10) + kMarker + 12)), "", "",
     answers("2001 2002", "7"), at_unit(163, 10, "m.hds") + "Runtime error: Unformatted file structure has been corrupted\n"},
    // Passed-over array records made of subrecords of 16 bytes: the framing
    // is followed through every subrecord all the same. Pair 10's array is
    // cut 2 bytes into its second subrecord's data, or into its marker.
    {"HeadsEndInsideAPassedOverSubrecord",
     small_model(cut_at(split_array_at(10) + kSubrecord + kMarker + 2, {"--split", "16"})), "", "",
     answers("2001 2002", "7"), at_unit(163, 10, "m.hds") + "Runtime error: Unformatted file structure has been corrupted\n"},
    {"HeadsEndInsideAPassedOverSubrecordMarker",
     small_model(cut_at(split_array_at(10) + kSubrecord + 2, {"--split", "16"})), "", "",
     answers("2001 2002", "7"), at_unit(163, 10, "m.hds") + "Runtime error: Corrupt unformatted sequential file\n"},
    {"PassedOverSplitArrayTooShort", small_model({"--split", "16", "--array-short", "8"}), "", "",
     answers("2001 2002", "7"), at_unit(149, 10, "m.hds") + "Runtime error: I/O past end of record on unformatted file\n"},
    // 2 bytes into the leading marker of pair 5's header, the scan's second.
    {"ScanHeaderCutInItsMarker", small_model(cut_at(pair_at(5) + 2)), "", "",
     answers("2001 2002", "7"),
     at_unit(162, 10, "m.hds") + "Runtime error: Corrupt unformatted sequential file\n"},
};

INSTANTIATE_TEST_SUITE_P(Catalogue, VarnelFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// The offsets the cuts are computed from are where the model tool puts each
// pair's records, with and without subrecords.
TEST_F(VarnelRun, TheSmallModelsRecordsLieWhereTheCutsAssume) {
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "whole");
    std::string command = "cd '" + dir_ + "' && '" + kModelTool + "'";
    const std::vector<std::string> subrecords = {"--split", "16"};
    for (const std::string& arg : small_model(split ? subrecords : std::vector<std::string>{})) {
      command += " '" + arg + "'";
    }
    ASSERT_EQ(std::system((command + " --print-layout >layout.txt").c_str()), 0) << command;
    std::istringstream layout(read_file(path("layout.txt")));
    std::string line;
    std::getline(layout, line);  // the column names
    std::int64_t pairs = 0;
    std::int64_t n, kstp, kper, header, array, end;
    std::string group;
    while (layout >> n >> group >> kstp >> kper >> header >> array >> end) {
      SCOPED_TRACE(n);
      ++pairs;
      EXPECT_EQ(header, split ? split_pair_at(n) : pair_at(n));
      EXPECT_EQ(array, split ? split_array_at(n) : array_at(n));
      EXPECT_EQ(end, split ? split_pair_at(n + 1) : pair_at(n + 1));
      if (n == 10) {
        EXPECT_EQ(group, "2001:03:1");
      }
    }
    EXPECT_EQ(pairs, 3 + 2 * 36);
  }
}

// A heads file that cannot seek: records passed over are read and discarded
// instead, with the same results, and a FIFO whose writer stops early ends
// the run as the file cut at the same byte does.
TEST_F(VarnelRun, AHeadsFifoGivesWhatTheHeadsFileGives) {
  signal(SIGPIPE, SIG_IGN);
  struct Case {
    int line;
    std::vector<std::string> damage;
  };
  const Case kCases[] = {
      {__LINE__, {}},
      {__LINE__, {"--split", "16"}},
      {__LINE__, {"--header-bytes", "60", "--array-extra", "5"}},  // the rests are passed over
      {__LINE__, {"--array-short", "8"}},
      {__LINE__, {"--split", "16", "--array-short", "8"}},
      {__LINE__, {"--leading-only"}},
      {__LINE__, {"--pairs", "74"}},
      {__LINE__, cut_at(array_at(10) + kMarker + 12)},
      {__LINE__, cut_at(split_array_at(10) + kSubrecord + 2, {"--split", "16"})},
  };
  const auto rename = [](std::string text) {
    for (std::size_t at = text.find("m.hds"); at != std::string::npos; at = text.find("m.hds", at)) {
      text[at] = 'p';
    }
    return text;
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    model(small_model(c.damage));
    const ProgramResult from_file = run(answers("2001 2002", "7"));
    const std::string file_table = from_file.exit_code == 0 ? read_file(path("table.txt")) : "";
    ::unlink(path("table.txt").c_str());

    ASSERT_EQ(::mkfifo(path("p.hds").c_str(), 0600), 0);
    const std::string heads = read_file(path("m.hds"));
    std::thread writer([&heads, fifo = path("p.hds")] {
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      for (std::size_t sent = 0; fd >= 0 && sent < heads.size();) {
        const ssize_t n = ::write(fd, heads.data() + sent, heads.size() - sent);
        if (n <= 0) break;  // the program has ended: EPIPE
        sent += static_cast<std::size_t>(n);
      }
      if (fd >= 0) ::close(fd);
    });
    ProgramOptions bounded;
    bounded.time_limit = 20;
    const ProgramResult from_fifo = run("m.dis\np.hds\n2001 2002\ntable.txt\n7\n", bounded);
    writer.join();
    ::unlink(path("p.hds").c_str());

    EXPECT_EQ(from_fifo.exit_code, from_file.exit_code);
    EXPECT_EQ(from_fifo.err, rename(from_file.err));
    EXPECT_EQ(from_fifo.out, rename(from_file.out));
    if (from_file.exit_code == 0) {
      EXPECT_EQ(read_file(path("table.txt")), file_table);
    }
    ::unlink(path("table.txt").c_str());
  }
}

// Where pair `pair` (from 0) of a heads file of single-subrecord records starts.
std::size_t pair_offset(const std::string& heads, int pair) {
  std::size_t at = 0;
  for (int record = 0; record < 2 * pair && at + 4 <= heads.size(); ++record) {
    std::int32_t length = 0;
    std::memcpy(&length, heads.data() + at, 4);
    at += 8 + static_cast<std::size_t>(length);
  }
  return at;
}

TEST_F(VarnelRun, RecordSizesChangingPartWayGiveTheSameTable) {
  const std::vector<std::string> grid = {"--rows", "30", "--cols", "40", "--first-year", "2001",
                                         "--last-year", "2004", "--dis", "m.dis", "--heads", "m.hds"};
  model(grid);
  const std::string plain = read_file(path("m.hds"));
  const ProgramResult want = run(answers("2001 2004", "7"));
  ASSERT_EQ(want.exit_code, 0) << want.err;
  const std::string want_table = read_file(path("table.txt"));
  std::vector<std::string> longer = grid;
  longer.insert(longer.end(), {"--header-bytes", "60", "--array-extra", "5"});
  model(longer);
  const std::string padded = read_file(path("m.hds"));
  // Plain pairs, then longer ones from the middle of the second year, then
  // plain ones again for the last year.
  const int change = 3 + 36 + 20, back = 3 + 36 * 3;
  write_file(path("m.hds"), plain.substr(0, pair_offset(plain, change)) +
                                padded.substr(pair_offset(padded, change),
                                              pair_offset(padded, back) - pair_offset(padded, change)) +
                                plain.substr(pair_offset(plain, back)));
  ::unlink(path("table.txt").c_str());
  const ProgramResult got = run(answers("2001 2004", "7"));
  EXPECT_EQ(got.exit_code, 0) << got.err;
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(read_file(path("table.txt")), want_table);
}

// The heads file changes while the run waits for the month: what the scan
// meets is what the file holds then, not what it held when it was opened.
TEST(VarnelConversation, TheScanReadsTheHeadsFileAsItIsWhenTheMonthIsGiven) {
  struct Case {
    int line;
    bool grows;  // else: cut inside an array record of the second year
    std::string err;
  };
  const Case kCases[] = {
      {__LINE__, true, ""},
      {__LINE__, false,
       at_unit(163, 10, "m.hds") + "Runtime error: Unformatted file structure has been corrupted\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const std::string dir = make_temp_dir("change");
    const std::string command = "cd '" + dir + "' && " + kModelTool +
                                " --rows 20 --cols 30 --first-year 2001 --last-year 2002"
                                " --dis m.dis --heads m.hds >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string heads = read_file(dir + "/m.hds");
    const std::size_t cut = pair_offset(heads, 3 + 36 + 10) + 68 + 100;  // 100 bytes into an array
    if (c.grows) write_file(dir + "/m.hds", heads.substr(0, cut));
    Conversation talk(kVarnel, dir);
    talk.send("m.dis\nm.hds\n2001 2002\ntable.txt\n");
    ASSERT_TRUE(talk.wait_for(" Enter month(1-12): \r\n"));
    if (c.grows) {
      write_file(dir + "/m.hds", heads);
    } else {
      ASSERT_EQ(::truncate((dir + "/m.hds").c_str(), static_cast<off_t>(cut)), 0);
    }
    talk.send("7\n");
    const ProgramResult result = talk.finish();
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_code, c.err.empty() ? 0 : 2);
  }
}

// The discretization file is deleted while the run waits for the output
// file's name, and new files are made: where the file system gives a freed
// file serial number to the next new file (ext4 does), one of them takes the
// deleted file's identity unless the run still holds that file. The new file
// is not the discretization file: the table is written to it.
TEST(VarnelConversation, ANewFileInPlaceOfADeletedDiscretizationFileIsWritten) {
  const std::string dir = make_temp_dir("reuse");
  const std::string command = "cd '" + dir + "' && " + kModelTool +
                              " --rows 1 --cols 1 --dis m.dis --heads m.hds >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  Conversation talk(kVarnel, dir);
  talk.send("m.dis\nm.hds\n2001 2001\n");
  ASSERT_TRUE(talk.wait_for(" Enter output filename: \r\n"));
  struct stat dis {};
  ASSERT_EQ(::stat((dir + "/m.dis").c_str(), &dis), 0);
  ASSERT_EQ(::unlink((dir + "/m.dis").c_str()), 0);
  std::string name;
  for (int i = 0; i < 8; ++i) {
    name = "new" + std::to_string(i) + ".txt";
    write_file(dir + "/" + name, "");
    struct stat made {};
    ASSERT_EQ(::stat((dir + "/" + name).c_str(), &made), 0);
    if (made.st_ino == dis.st_ino) break;
  }
  talk.send(name + "\n7\n");
  const ProgramResult result = talk.finish();
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(read_file(dir + "/" + name),
            "      node  row  col   2001_07\r\n"
            "         1    1    1   1007.01\r\n");
}

// Feeds `bytes` to the FIFO at `path` from another thread, then closes it.
std::thread fifo_writer(const std::string& path, std::string bytes) {
  return std::thread([path, bytes = std::move(bytes)] {
    const int fd = ::open(path.c_str(), O_WRONLY);
    for (std::size_t sent = 0; fd >= 0 && sent < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    if (fd >= 0) ::close(fd);
  });
}

TEST_F(VarnelRun, ADiscretizationFifoThatEndsEarlyEndsLikeTheFile) {
  signal(SIGPIPE, SIG_IGN);
  ASSERT_EQ(::mkfifo(path("p.dis").c_str(), 0600), 0);
  std::thread writer = fifo_writer(path("p.dis"), "1 2 3 1 4 2\n1.0\nsteady 1.0\n");
  ProgramOptions bounded;
  bounded.time_limit = 20;
  const ProgramResult result = run("p.dis\n", bounded);
  writer.join();
  EXPECT_EQ(result.err, at_unit(112, 11, "p.dis") + "Runtime error: End of file\n");
  EXPECT_EQ(result.exit_code, 2);
}

// A FIFO as the output file gets the table; a reader that goes away ends
// the run at the write that finds it gone.
TEST_F(VarnelRun, AnOutputFifoGetsTheTableUntilItsReaderGoesAway) {
  signal(SIGPIPE, SIG_IGN);  // the program inherits it: EPIPE, not the signal
  model({"--rows", "300", "--cols", "230", "--first-year", "2001", "--last-year", "2001",
         "--dis", "m.dis", "--heads", "m.hds"});
  const ProgramResult whole = run(answers("2001 2001", "7"));
  ASSERT_EQ(whole.exit_code, 0);
  const std::string table = read_file(path("table.txt"));
  ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0600), 0);
  const std::string run_answers = "m.dis\nm.hds\n2001 2001\nout.fifo\n7\n";
  ProgramOptions bounded;
  bounded.time_limit = 20;
  struct Case {
    int line;
    std::size_t read;  // bytes the reader takes before it goes away
  };
  for (const Case& c : {Case{__LINE__, table.size() + 1}, Case{__LINE__, 100}}) {
    SCOPED_TRACE(c.line);
    std::string got;
    std::thread reader([&got, &c, fifo = path("out.fifo")] {
      const int fd = ::open(fifo.c_str(), O_RDONLY);
      char buffer[65536];
      while (fd >= 0 && got.size() < c.read) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, c.read - got.size()));
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
      }
      if (fd >= 0) ::close(fd);
    });
    const ProgramResult result = run(run_answers, bounded);
    reader.join();
    if (c.read > table.size()) {
      EXPECT_EQ(result.exit_code, 0) << result.err;
      EXPECT_EQ(got, table);
    } else {
      EXPECT_EQ(result.exit_code, 2) << "signal " << result.signal;
      EXPECT_EQ(result.err, at_unit(183, 11, "out.fifo") + "Runtime error: Broken pipe\n");
      EXPECT_EQ(got, table.substr(0, c.read));
    }
  }
}

// ---- The console as a conversation ------------------------------------------

TEST(VarnelConversation, EachQuestionIsAnsweredAfterItsPromptArrives) {
  const std::string dir = make_temp_dir("talk");
  const std::string command = "cd '" + dir + "' && " + kModelTool +
                              " --rows 1 --cols 1 --dis m.dis --heads m.hds >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  Conversation talk(kVarnel, dir);
  const std::pair<const char*, const char*> kTurns[] = {
      {" Enter discretization file pathname: \r\n", "m.dis\n"},
      {" Enter unformatted heads file pathname: \r\n", "m.hds\n"},
      {" Enter first and last year of simulation (YYYY): \r\n", "2001 2001\n"},
      {" Enter output filename: \r\n", "table.txt\n"},
      {" Enter month(1-12): \r\n", "7\n"},
  };
  for (const auto& [prompt, answer] : kTurns) {
    SCOPED_TRACE(prompt);
    ASSERT_TRUE(talk.wait_for(prompt));
    talk.send(answer);
  }
  const ProgramResult result = talk.finish();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(read_file(dir + "/table.txt"),
            "      node  row  col   2001_07\r\n"
            "         1    1    1   1007.01\r\n");
}

}  // namespace
}  // namespace varnel::testing
