// Whole runs of varnel-info: its verdict on heads files of many layouts and
// damages, each checked against what varnel itself does with the file; its
// listing and CSV form; and its output failing.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/program.h"

namespace varnel::testing {
namespace {

const std::string kVarnel = VARNEL_BINARY;
const std::string kInfo = VARNEL_INFO_BINARY;
const std::string kModelTool = VARNEL_MODEL_TOOL;
const std::string kSource = VARNEL_SOURCE_DIR;

constexpr int kFirstYear = 2001;

std::string quoted(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += " '" + arg + "'";
  return text;
}

// The numbers a pattern's groups match in `text`, or nothing.
std::optional<std::vector<int>> numbers(const std::string& text, const std::string& pattern) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(pattern))) return std::nullopt;
  std::vector<int> values;
  for (std::size_t i = 1; i < match.size(); ++i) values.push_back(std::stoi(match[i].str()));
  return values;
}

// The two lines after the line that introduces varnel's report.
std::string predicted_report(const std::string& out) {
  const std::string lead = "ends with this report from varnel:\n";
  const std::size_t at = out.find(lead);
  if (at == std::string::npos) return "";
  const std::size_t start = at + lead.size();
  const std::size_t first = out.find('\n', start);
  const std::size_t second = out.find('\n', first + 1);
  return out.substr(start, second + 1 - start);
}

class VarnelInfo : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("info"); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // The model tool in the test directory: m.dis and m.hds, a grid of 3 rows
  // and 4 columns over 2001 to 2003, 40 stress periods, with `extra` options.
  void model(const std::vector<std::string>& extra) {
    const std::string command = "cd '" + dir_ + "' && " + kModelTool +
                                " --rows 3 --cols 4 --first-year 2001 --last-year 2003 --periods 40"
                                " --dis m.dis --heads m.hds" + quoted(extra) + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  void shell(const std::string& command) {
    ASSERT_EQ(std::system(("cd '" + dir_ + "' && " + command).c_str()), 0) << command;
  }

  ProgramResult info(const std::vector<std::string>& args, const std::string& input = "") {
    ProgramOptions options;
    options.cwd = dir_;
    options.args = args;
    return run_program(kInfo, input, options);
  }

  ProgramResult varnel(const std::string& heads, int first, int last, int month = 7) {
    ProgramOptions options;
    options.cwd = dir_;
    return run_program(kVarnel,
                       "m.dis\n" + heads + "\n" + std::to_string(first) + " " + std::to_string(last) +
                           "\ntable.txt\n" + std::to_string(month) + "\n",
                       options);
  }

  std::string dir_;
};

// Whether every head of the table is the one the model tool wrote for the
// month and year of its column's label, at the cell of its row and column
// in arrays of `array_columns` columns: 1000 + 100 x (year - 2001) + month,
// plus the cell number mod 100 in hundredths.
bool columns_hold_their_labels(const std::string& table, int array_columns) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < table.size();) {
    const std::size_t end = table.find("\r\n", at);
    if (end == std::string::npos) return false;
    lines.push_back(table.substr(at, end - at));
    at = end + 2;
  }
  if (lines.size() < 2) return false;
  std::vector<std::pair<int, int>> labels;  // year, month
  for (std::size_t at = 20; at + 10 <= lines[0].size(); at += 10) {
    labels.emplace_back(std::stoi(lines[0].substr(at + 3, 4)), std::stoi(lines[0].substr(at + 8, 2)));
  }
  if (labels.empty()) return false;
  for (std::size_t l = 1; l < lines.size(); ++l) {
    const std::string& line = lines[l];
    const int row = std::stoi(line.substr(10, 5));
    const int col = std::stoi(line.substr(15, 5));
    const int cell = (row - 1) * array_columns + col;
    for (std::size_t j = 0; j < labels.size(); ++j) {
      const double head = std::strtod(line.substr(20 + 10 * j, 10).c_str(), nullptr);
      const double want = 1000 + 100 * (labels[j].first - kFirstYear) + labels[j].second + (cell % 100) / 100.0;
      if (!(std::fabs(head - want) < 0.005)) return false;
    }
  }
  return true;
}

// ---- The verdict against varnel's own runs -------------------------------

// A heads file and the bytes changed in it. Offsets: a pair of the model is
// a header record of 60 bytes and an array record of 8 + 96, 164 bytes in
// all; pair n's header marker stands at 164 (n - 1), its array marker 60
// bytes later.
constexpr int kPairBytes = 164;
constexpr int marker_of(int pair, bool array) { return kPairBytes * (pair - 1) + (array ? 60 : 0); }

struct Mutation {
  int offset;
  std::string bytes;
};

struct FileCase {
  const char* name;
  std::vector<std::string> model;     // model tool options
  std::vector<Mutation> mutations;    // then these bytes are written over
  std::string heads = "m.hds";        // the heads file given to both programs
  bool with_dis = true;
  int verdict;
  int array_columns = 4;              // the columns of the file's arrays
  const char* says = "";              // a line the verdict holds
};

std::ostream& operator<<(std::ostream& out, const FileCase& c) { return out << c.name; }

class VarnelInfoVerdict : public VarnelInfo, public ::testing::WithParamInterface<FileCase> {};

TEST_P(VarnelInfoVerdict, IsWhatVarnelDoes) {
  const FileCase& c = GetParam();
  model(c.model);
  for (const Mutation& m : c.mutations) {
    std::fstream file(path("m.hds"), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(m.offset);
    file.write(m.bytes.data(), static_cast<std::streamsize>(m.bytes.size()));
  }
  if (c.heads == "later.hds") {
    // The three leading pairs, then years 2002 and 2003.
    shell("{ head -c " + std::to_string(marker_of(4, false)) + " m.hds; tail -c +" +
          std::to_string(marker_of(4 + 36, false) + 1) + " m.hds; } > later.hds");
  }
  if (c.heads == "empty.hds") shell(": > empty.hds");

  std::vector<std::string> args = {c.heads};
  if (c.with_dis) args.push_back("m.dis");
  const ProgramResult result = info(args);
  ASSERT_EQ(result.exit_code, c.verdict) << result.out << result.err;
  EXPECT_EQ(result.out.rfind("Verdict " + std::to_string(c.verdict) + ": ", 0), 0u) << result.out;
  EXPECT_NE(result.out.find(c.says), std::string::npos) << result.out;
  EXPECT_EQ(result.err, "");

  // The first year the verdict gives (the model's own without the
  // discretization file), and the years that read through.
  const auto answer = numbers(result.out, R"(Answer: first year (\d+), last year (\d+) or earlier)");
  const auto counted = numbers(result.out, R"(last year at most (\d+) after it)");
  const int first = answer ? (*answer)[0] : kFirstYear;
  const auto whole = numbers(result.out, R"(An answer from (\d+) to (\d+) or earlier)");

  if (c.verdict == 0) {
    ASSERT_TRUE(answer || counted) << result.out;
    const int last = answer ? (*answer)[1] : first + (*counted)[0];
    for (const int month : {1, 7, 12}) {
      SCOPED_TRACE(month);
      const ProgramResult run = varnel(c.heads, first, last, month);
      ASSERT_EQ(run.exit_code, 0) << run.err;
      EXPECT_TRUE(columns_hold_their_labels(read_file(path("table.txt")), c.array_columns));
    }
  }
  if (c.verdict == 1) {
    ASSERT_TRUE(whole) << result.out;
    bool all_months_right = true;
    for (int month = 1; month <= 12; ++month) {
      const ProgramResult run = varnel(c.heads, (*whole)[0], (*whole)[1], month);
      ASSERT_EQ(run.exit_code, 0) << run.err;
      all_months_right = all_months_right && columns_hold_their_labels(read_file(path("table.txt")), c.array_columns);
    }
    EXPECT_FALSE(all_months_right);
  }
  // Every verdict names the report varnel ends with when it reads further
  // than the file goes, and the answer that reaches it.
  const std::string report = predicted_report(result.out);
  ASSERT_NE(report, "") << result.out;
  int reaching = first;
  if (const auto later = numbers(result.out, R"(An answer whose last year is (\d+) or later)")) {
    reaching = (*later)[0];
  } else if (const auto more = numbers(result.out, R"(An answer of more than (\d+) years?)")) {
    reaching = first + (*more)[0];
  } else {
    EXPECT_NE(result.out.find("  Every answer "), std::string::npos) << result.out;
  }
  const ProgramResult failing = varnel(c.heads, first, reaching);
  EXPECT_EQ(failing.exit_code, 2);
  EXPECT_EQ(failing.err, report);
  if (reaching > first) {
    EXPECT_EQ(varnel(c.heads, first, reaching - 1).exit_code, 0);
  }
}

std::string le32(std::int32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
  return bytes;
}

const FileCase kFiles[] = {
    {.name = "Fits", .model = {}, .mutations = {}, .verdict = 0,
     .says = "  Answer: first year 2001, last year 2003 or earlier.\n"},
    {.name = "FitsWithoutTheDiscretizationFile", .model = {}, .mutations = {}, .with_dis = false, .verdict = 0,
     .says = "whether it is varnel's grid, and which years the pairs belong to, cannot be known"},
    {.name = "SubrecordsAndTrailersBreakNothing", .model = {"--split", "40", "--bad-trailer"}, .mutations = {},
     .verdict = 0},
    {.name = "PairsLeftOverAfterTheLastYear", .model = {"--pairs", "80"}, .mutations = {}, .verdict = 0,
     .says = "An answer whose last year is 2003 or later"},
    {.name = "CutForLaterYears", .model = {}, .mutations = {}, .heads = "later.hds", .verdict = 0,
     .says = "  Answer: first year 2002, last year 2003 or earlier.\n"},
    {.name = "TwoLayersEachStep", .model = {"--layers", "2", "--saved-layers", "2"}, .mutations = {}, .verdict = 1,
     .says = "  Pair 2: it is time step 1 of stress period 1, as pair 1 is (layers 1 and 2"},
    {.name = "FourStepsAMonth", .model = {"--steps", "4"}, .mutations = {}, .verdict = 1,
     .says = "  Pair 7: it is time step 4 of stress period 2"},
    {.name = "TwoStepsAMonth", .model = {"--steps", "2"}, .mutations = {}, .verdict = 1},
    {.name = "ArraysOfAnotherGrid", .model = {"--array-rows", "5", "--array-cols", "6"}, .mutations = {},
     .verdict = 1, .array_columns = 6,
     .says = "  Pair 1: its header names a grid of 6 columns and 5 rows, where the discretization file's grid"},
    {.name = "AMonthMissed", .model = {"--kstp", "2002:7:3=2"}, .mutations = {}, .verdict = 1,
     .says = "        7     60      2     20      1  20020701  NaN (KSTP 2, not 3)\n"},
    {.name = "HeaderLength308", .model = {}, .mutations = {{marker_of(30, false), le32(308)}}, .verdict = 2},
    {.name = "MarkerMadeNegative", .model = {}, .mutations = {{marker_of(30, false) + 3, "\x80"}}, .verdict = 2},
    {.name = "ArrayMarkerShortWithoutTheDiscretizationFile", .model = {},
     .mutations = {{marker_of(30, true), le32(32)}}, .with_dis = false, .verdict = 2,
     .says = "  Pair 30, array record at byte 4816: the record holds 32 bytes, fewer than the 96"},
    {.name = "CutInTheLastYear", .model = {"--cut-at", std::to_string(marker_of(100, true) + 20)},
     .mutations = {}, .verdict = 2,
     .says = "Verdict 2: the file is damaged at pair 100; varnel ends with a report for an answer of more than 2 years"},
    {.name = "CutInALeadingPair", .model = {"--cut-at", "200"}, .mutations = {}, .verdict = 2},
    {.name = "ArraysSmallerThanTheGrid", .model = {"--array-rows", "2"}, .mutations = {}, .verdict = 2},
    {.name = "SinglePrecision", .model = {"--single"}, .mutations = {}, .verdict = 2,
     .says = "  Its first record holds 44 bytes: the header of a heads file saved in single precision"},
    {.name = "DiscretizationFileAsHeads", .model = {}, .mutations = {}, .heads = "m.dis", .verdict = 2,
     .says = "  It begins with text, \"1 3 4 40 4 2\": it is a text file, not a binary record file.\n"},
    {.name = "Empty", .model = {}, .mutations = {}, .heads = "empty.hds", .verdict = 2,
     .says = "  The file is empty."},
};

INSTANTIATE_TEST_SUITE_P(Files, VarnelInfoVerdict, ::testing::ValuesIn(kFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Listing and CSV --------------------------------------------------------

TEST_F(VarnelInfo, ListsTheSample) {
  ProgramOptions options;
  options.cwd = kSource;
  options.args = {"examples/sample.hds", "examples/sample.dis"};
  const ProgramResult result = run_program(kInfo, "", options);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, read_file(kSource + "/tests/golden/sample.info"));
}

TEST_F(VarnelInfo, APipeIsReadThrough) {
  model({});
  const ProgramResult from_file = info({"m.hds", "m.dis"});
  const ProgramResult from_pipe = info({"-", "m.dis"}, read_file(path("m.hds")));
  EXPECT_EQ(from_pipe.exit_code, 0) << from_pipe.err;
  // Only the file's name and size differ.
  const std::string named = std::regex_replace(from_file.out, std::regex("m\\.hds(, \\d+ bytes)?"), "-");
  EXPECT_EQ(from_pipe.out, named);
}

TEST_F(VarnelInfo, CsvKeepsEveryByteOfTheText) {
  model({"--split", "40"});
  // Pair 1's text: a leading '=', NUL, ESC, a quote, a backslash, and a byte
  // that is no UTF-8.
  std::fstream file(path("m.hds"), std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(4 + 24);
  file.write("=B\0\x1b\"\\\xff" "CDEFGHIJK", 16);
  file.close();
  const ProgramResult result = info({"--csv", "m.hds", "m.dis"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < result.out.size();) {
    const std::size_t end = result.out.find('\n', at);
    lines.push_back(result.out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 1u + 111u);
  EXPECT_EQ(lines[0], "pair,kstp,kper,time1,time2,text,int1,int2,int3,header_offset,header_bytes,"
                      "header_pieces,array_offset,array_bytes,array_pieces,grid,date,role,captured");
  EXPECT_EQ(lines[1], R"(1,1,1,0.3333333333,0.3333333333,"\x3DB\x00\x1B""\x5C\xFFCDEFGHIJK",4,3,1,0,52,1,60,96,3,yes,"20010101",lead:1,0)");
  // Pair 24 is July's third of 2001; a pair is 60 + 96 + 3 x 8 = 180 bytes.
  EXPECT_EQ(lines[24], R"(24,3,8,31,213,"            HEAD",4,3,1,4140,52,1,4200,96,3,yes,"20010701",1:07:3,1)");
  EXPECT_EQ(lines[111], R"(111,3,37,31,1096,"            HEAD",4,3,1,19800,52,1,19860,96,3,yes,"20031201",3:12:3,1)");
}

TEST_F(VarnelInfo, HelpVersionAndWrongArguments) {
  model({});
  struct Case { int line; std::vector<std::string> args; int status; std::string out_start; std::string err_start; };
  const Case kCases[] = {
      {__LINE__, {"--help"}, 0, "usage: varnel-info [--all] [--csv] HEADS [DIS]\n", ""},
      {__LINE__, {"--version"}, 0, "varnel-info " VARNEL_VERSION "\n", ""},
      {__LINE__, {}, 2, "", "varnel-info: no heads file named\nusage: varnel-info"},
      {__LINE__, {"--wide", "m.hds"}, 2, "", "varnel-info: unknown option --wide\n"},
      {__LINE__, {"absent.hds"}, 2, "", "varnel-info: absent.hds: No such file or directory\n"},
      // It creates nothing: a missing discretization file is not made.
      {__LINE__, {"m.hds", "absent.dis"}, 2, "", "varnel-info: absent.dis: No such file or directory\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const ProgramResult result = info(c.args);
    EXPECT_EQ(result.exit_code, c.status);
    EXPECT_EQ(result.out.substr(0, c.out_start.size()), c.out_start);
    EXPECT_EQ(result.err.substr(0, c.err_start.size()), c.err_start);
  }
  EXPECT_NE(std::system(("test -e '" + path("absent.dis") + "'").c_str()), 0);
}

// ---- Output that cannot be written ------------------------------------------

TEST_F(VarnelInfo, OutputThatCannotBeWrittenFails) {
  // Thirty years: more CSV than a pipe holds.
  shell(kModelTool + " --rows 3 --cols 4 --first-year 2001 --last-year 2030 --dis m.dis --heads m.hds");
  struct Case { int line; std::string command; std::string message; };
  const std::string run = "'" + kInfo + "'";
  const Case kCases[] = {
      {__LINE__, run + " m.hds m.dis > /dev/full", "No space left on device"},
      {__LINE__, run + " --csv m.hds m.dis > /dev/full", "No space left on device"},
      {__LINE__, run + " --help > /dev/full", "No space left on device"},
      {__LINE__, run + " m.hds m.dis >&-", "Bad file descriptor"},
      {__LINE__, "trap '' PIPE; { " + run + " --csv m.hds m.dis; echo $? > status; } | head -c 1 > /dev/null",
       "Broken pipe"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    write_file(path("case.sh"),
               "rm -f status err\n{ " + c.command + "; } 2> err\ns=$?\ntest -e status || echo $s > status\n");
    shell("sh case.sh");
    EXPECT_EQ(read_file(path("status")), "2\n");
    EXPECT_EQ(read_file(path("err")), "varnel-info: standard output: " + c.message + "\n");
  }
}

// ---- Memory ------------------------------------------------------------------

// The peak resident memory, in KiB, of a run of varnel-info with `args`.
long peak_kib(const std::string& dir, const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::freopen("/dev/null", "w", stdout);
    std::vector<char*> argv = {const_cast<char*>(kInfo.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(kInfo.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return -1;
  return usage.ru_maxrss;
}

TEST_F(VarnelInfo, MemoryDoesNotGrowWithThePairs) {
#ifdef VARNEL_SANITIZED
  GTEST_SKIP() << "the sanitizers keep freed memory for a while, so the peak is theirs";
#endif
  // 2 x (3 + 36 x 834) = 60,054 pairs of 1 head, whose headers alternate
  // between two layers: every pair is a run of its own.
  shell(kModelTool + " --rows 1 --cols 1 --saved-layers 2 --first-year 1 --last-year 834 --heads big.hds");
  shell(kModelTool + " --rows 1 --cols 1 --saved-layers 2 --first-year 1 --last-year 1 --heads small.hds");
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--csv"}}) {
    std::vector<std::string> small = options, big = options;
    small.push_back("small.hds");
    big.push_back("big.hds");
    const long base = peak_kib(dir_, small);
    const long peak = peak_kib(dir_, big);
    ASSERT_GT(base, 0);
    EXPECT_LT(peak, base + 2048) << "a file of 78 pairs: " << base << " KiB, of 60,054: " << peak << " KiB";
  }
}

}  // namespace
}  // namespace varnel::testing
