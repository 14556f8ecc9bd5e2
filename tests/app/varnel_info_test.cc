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
  // and 4 columns over 2001 to 2003, with `extra` options.
  void model(const std::vector<std::string>& extra) {
    const std::string command = "cd '" + dir_ + "' && " + kModelTool +
                                " --rows 3 --cols 4 --first-year 2001 --last-year 2003"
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

  ProgramResult varnel(const std::string& heads, int first, int last, int month = 7,
                       const std::string& dis = "m.dis") {
    return varnel_answers(dis + "\n" + heads + "\n" + std::to_string(first) + " " + std::to_string(last) +
                          "\ntable.txt\n" + std::to_string(month) + "\n");
  }

  ProgramResult varnel_answers(const std::string& answers) {
    ProgramOptions options;
    options.cwd = dir_;
    return run_program(kVarnel, answers, options);
  }

  std::string dir_;
};

// The table's lines, without their CR LF; nothing when a line end is not CR LF.
std::optional<std::vector<std::string>> table_lines(const std::string& table) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < table.size();) {
    const std::size_t end = table.find("\r\n", at);
    if (end == std::string::npos) return std::nullopt;
    lines.push_back(table.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Whether every head of the table is the one the model tool wrote for the
// month and year of its column's label, at the cell of its row and column
// in arrays of `array_columns` columns: 1000 + 100 x (year - the model's
// first year) + month, plus 20 for each layer above the first (the same in
// every column), plus the cell number mod 100 in hundredths.
bool columns_hold_their_labels(const std::string& table, int array_columns, int first_year = kFirstYear) {
  const auto lines = table_lines(table);
  if (!lines || lines->size() < 2) return false;
  std::vector<std::pair<int, int>> labels;  // year, month
  const std::string& header = (*lines)[0];
  for (std::size_t at = 20; at + 10 <= header.size(); at += 10) {
    labels.emplace_back(std::stoi(header.substr(at + 3, 4)), std::stoi(header.substr(at + 8, 2)));
  }
  if (labels.empty()) return false;
  std::optional<double> layer_part;
  for (std::size_t l = 1; l < lines->size(); ++l) {
    const std::string& line = (*lines)[l];
    const int row = std::stoi(line.substr(10, 5));
    const int col = std::stoi(line.substr(15, 5));
    const int cell = (row - 1) * array_columns + col;
    for (std::size_t j = 0; j < labels.size(); ++j) {
      const double head = std::strtod(line.substr(20 + 10 * j, 10).c_str(), nullptr);
      const double want = 1000 + 100 * (labels[j].first - first_year) + labels[j].second + (cell % 100) / 100.0;
      if (!layer_part) layer_part = head - want;
      if (!(std::fabs(head - want - *layer_part) < 0.005)) return false;
      if (!(std::fabs(*layer_part) < 0.005 || std::fabs(*layer_part - 20) < 0.005 ||
            std::fabs(*layer_part - 40) < 0.005)) {
        return false;
      }
    }
  }
  return true;
}

// The year and month whose heads the table's column `label` holds (layer 1),
// from cell 1's value; nothing for a steady step's, a NaN or another value.
std::optional<std::pair<int, int>> column_holds(const std::string& table, const std::string& label,
                                                int first_year) {
  const auto lines = table_lines(table);
  if (!lines || lines->size() < 2) return std::nullopt;
  const std::size_t at = (*lines)[0].find(label);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t field = (at + label.size()) - 10;
  const double head = std::strtod((*lines)[1].substr(field, 10).c_str(), nullptr);
  if (!(head >= 1000)) return std::nullopt;
  const long n = std::lround(head - 1000 - 0.01);
  return std::pair<int, int>{first_year + static_cast<int>(n / 100), static_cast<int>(n % 100)};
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
  const auto answer = numbers(result.out, R"(Answer: first year (\d+), last year (\d+))");
  const int first = answer ? (*answer)[0] : kFirstYear;
  const auto whole = numbers(result.out, R"(An answer from (\d+) to (\d+) or earlier)");

  if (c.verdict == 0) {
    ASSERT_TRUE(answer) << result.out;
    const int last = (*answer)[1];
    for (int month = 1; month <= 12; ++month) {
      SCOPED_TRACE(month);
      const ProgramResult run = varnel(c.heads, first, last, month);
      ASSERT_EQ(run.exit_code, 0) << run.err;
      EXPECT_TRUE(columns_hold_their_labels(read_file(path("table.txt")), c.array_columns));
    }
  }
  if (c.verdict == 3) {
    // The answer it gives on the condition that the calendar is varnel's,
    // which the model tool's is: from the model's first year.
    const auto most = numbers(result.out, R"(a last year at most (\d+) after it)");
    ASSERT_TRUE(most) << result.out;
    for (int month = 1; month <= 12; ++month) {
      SCOPED_TRACE(month);
      const ProgramResult run = varnel(c.heads, kFirstYear, kFirstYear + (*most)[0], month);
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
  if (result.out.find("ends at the table's first cell line") != std::string::npos) return;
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

// Pair n's header data start 4 bytes after its marker: KSTP, KPER, the two
// times, then the text at 24.
constexpr int kper_of(int pair) { return marker_of(pair, false) + 8; }
constexpr int text_of(int pair) { return marker_of(pair, false) + 4 + 24; }

// Years 2002 and 2003 numbered as runs of their own joined to the first:
// their month groups carry KPER 2 to 13 again.
std::vector<Mutation> periods_starting_again_each_year() {
  std::vector<Mutation> bytes;
  for (int pair = 40; pair <= 111; ++pair) bytes.push_back({kper_of(pair), le32(2 + (pair - 40) % 36 / 3)});
  return bytes;
}

const FileCase kFiles[] = {
    {.name = "Fits", .model = {}, .mutations = {}, .verdict = 0,
     .says = "  Answer: first year 2001, last year 2003 or earlier.\n"},
    {.name = "WithoutTheDiscretizationFileTheMonthsAreNotKnown", .model = {}, .mutations = {}, .with_dis = false,
     .verdict = 3, .says = "whether it is varnel's grid, and which years the pairs belong to, cannot be known"},
    {.name = "DiscretizationFileListingTooFewPeriods", .model = {"--periods", "2"}, .mutations = {}, .verdict = 3,
     .says = "pair 9 is in stress period 3, which the discretization file does not list (it lists 2).\n"},
    {.name = "SubrecordsAndTrailersBreakNothing", .model = {"--split", "40", "--bad-trailer"}, .mutations = {},
     .verdict = 0},
    {.name = "PairsLeftOverAfterTheLastYear", .model = {"--pairs", "80"}, .mutations = {}, .verdict = 0,
     .says = "An answer whose last year is 2003 or later"},
    {.name = "CutForLaterYears", .model = {}, .mutations = {}, .heads = "later.hds", .verdict = 0,
     .says = "  Answer: first year 2002, last year 2003 or earlier.\n"},
    // What makes no column wrong is a remark under verdict 0.
    {.name = "LongerHeaderRecords", .model = {"--header-bytes", "60"}, .mutations = {}, .verdict = 0,
     .says = "  - pair 1 (byte 0): its header record holds 60 bytes, not 52"},
    {.name = "LongerArrayRecords", .model = {"--array-extra", "16"}, .mutations = {}, .verdict = 0,
     .says = "its array record holds 112 bytes, where an array of the grid holds 96"},
    {.name = "RowsAndColumnsSwapped", .model = {"--array-rows", "4", "--array-cols", "3"}, .mutations = {},
     .verdict = 0, .says = "Rows and columns look swapped in the discretization file"},
    {.name = "StressPeriodsStartingAgainEachYear", .model = {}, .mutations = periods_starting_again_each_year(),
     .verdict = 0, .says = "  - pair 40 (byte 6396): its stress period 2 follows stress period 13"},
    {.name = "AStepOutOfOrderInAPairNotTaken", .model = {"--kstp", "2001:7:1=2"}, .mutations = {}, .verdict = 0,
     .says = "  - pair 22 (byte 3444): KSTP 2 where varnel counts pair 1 of its month group"},
    {.name = "DrawdownArrays", .model = {}, .mutations = {{text_of(1), "        DRAWDOWN"}}, .verdict = 0,
     .says = "its header's text is \"        DRAWDOWN\", not HEAD"},
    // Columns that hold another month, layer or cells, or none.
    {.name = "TwoLayersEachStep", .model = {"--layers", "2", "--saved-layers", "2"}, .mutations = {},
     .verdict = 1, .says = "  - 2 layers are saved at each time step (layers 1 to 2)"},
    {.name = "FourStepsAMonth", .model = {"--steps", "4"}, .mutations = {}, .verdict = 1,
     .says = "  - the months have 4 time steps saved"},
    {.name = "TwoStepsAMonth", .model = {"--steps", "2"}, .mutations = {}, .verdict = 1},
    {.name = "ArraysOfAnotherGrid", .model = {"--array-rows", "5", "--array-cols", "6"}, .mutations = {},
     .verdict = 1, .array_columns = 6,
     .says = "holds an array of 6 columns and 5 rows (240 bytes) taken as the grid's cells"},
    {.name = "AMonthMissed", .model = {"--kstp", "2002:7:3=2"}, .mutations = {}, .verdict = 1,
     .says = "        7     60      2     20      1  20020701  NaN (KSTP 2, not 3)\n"},
    {.name = "AColumnOfTheSteadyPeriod", .model = {"--steady-steps", "6", "--leading-kstp", "6=3"}, .mutations = {}, .verdict = 1,
     .says = "  - the column labelled 2001_01 holds the steady stress period: pair 6"},
    // Damaged files and files that are no heads files.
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
     .says = "  It begins with text, \"1 3 4 37 4 2\": it is a text file, not a binary record file.\n"},
    {.name = "Empty", .model = {}, .mutations = {}, .heads = "empty.hds", .verdict = 2,
     .says = "  The file is empty."},
    {.name = "EmptyWithoutTheDiscretizationFile", .model = {}, .mutations = {}, .heads = "empty.hds",
     .with_dis = false, .verdict = 2,
     .says = "  Without the discretization file, varnel's grid, and which years the pairs belong to, cannot be known.\n"},
};

INSTANTIATE_TEST_SUITE_P(Files, VarnelInfoVerdict, ::testing::ValuesIn(kFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A catalogue of calendars and layouts ----------------------------------

// Models as real models leave them, each checked against the tables varnel
// writes with the answer varnel-info gives: every column of every month for
// verdict 0, a wrong column for verdict 1, and the month that varnel-info
// says a wrong column holds.
struct Calendar {
  int line;
  int start_month = 1, steady = 3, steps = 3, layers = 1;
  bool save_last = false;
  int first = 2001, last = 2002;
  int verdict;
  const char* says = "";
  int answer_first = 0;  // the answer of verdict 0, when not the model's first year
};

const Calendar kCalendars[] = {
    {.line = __LINE__, .verdict = 0},
    {.line = __LINE__, .start_month = 2, .verdict = 1, .says = "  - the months start in February"},
    {.line = __LINE__, .start_month = 3, .verdict = 1},
    {.line = __LINE__, .start_month = 4, .verdict = 1},
    {.line = __LINE__, .start_month = 5, .verdict = 1},
    {.line = __LINE__, .start_month = 6, .verdict = 1,
     .says = "  So the column labelled 2001_07 holds December 2001 (pair 24, header record at byte 1932).\n"},
    {.line = __LINE__, .start_month = 7, .verdict = 1},
    {.line = __LINE__, .start_month = 8, .verdict = 1},
    {.line = __LINE__, .start_month = 9, .verdict = 1},
    {.line = __LINE__, .start_month = 10, .first = 1995, .last = 1997, .verdict = 1,
     .says = "  So the column labelled 1995_07 holds April 1996 (pair 24"},
    {.line = __LINE__, .start_month = 11, .verdict = 1},
    {.line = __LINE__, .start_month = 12, .verdict = 1},
    {.line = __LINE__, .steady = 0, .verdict = 1, .says = "  So the column labelled 2001_07 holds August 2001 (pair 24"},
    {.line = __LINE__, .steady = 1, .verdict = 1,
     .says = "  - the steady first period has 1 time step saved (1 pair); varnel passes over 3 pairs"},
    {.line = __LINE__, .start_month = 10, .steady = 1, .verdict = 1},
    // December's pairs taken for the leading ones: a fit from the next year.
    {.line = __LINE__, .start_month = 12, .steady = 0, .verdict = 0,
     .says = "  Answer: first year 2002, last year 2002.\n", .answer_first = 2002},
    {.line = __LINE__, .steps = 1, .verdict = 2, .says = "  The file holds 27 whole record pairs; one year takes 39.\n"},
    {.line = __LINE__, .steps = 1, .last = 2004, .verdict = 1},
    {.line = __LINE__, .steps = 2, .verdict = 1},
    {.line = __LINE__, .steps = 4, .verdict = 1, .says = "  - the months have 4 time steps saved"},
    {.line = __LINE__, .steady = 1, .steps = 4, .layers = 2, .verdict = 1},
    {.line = __LINE__, .layers = 2, .verdict = 1},
    {.line = __LINE__, .layers = 3, .verdict = 1, .says = "  - 3 layers are saved at each time step (layers 1 to 3)"},
    {.line = __LINE__, .save_last = true, .last = 2004, .verdict = 1,
     .says = "  - heads are saved only at the last time step of each stress period"},
    {.line = __LINE__, .steps = 1, .save_last = true, .last = 2004, .verdict = 1},
    {.line = __LINE__, .layers = 3, .save_last = true, .verdict = 0,
     .says = "  The file saves 3 layers a time step; the table holds layer 3 alone.\n"},
    {.line = __LINE__, .steady = 1, .layers = 3, .save_last = true, .verdict = 0},
    {.line = __LINE__, .steady = 1, .steps = 1, .layers = 3, .save_last = true, .verdict = 1},
    {.line = __LINE__, .start_month = 4, .layers = 3, .save_last = true, .verdict = 1},
    {.line = __LINE__, .first = 1950, .last = 2018, .verdict = 0},
    {.line = __LINE__, .first = 1950, .last = 2019, .verdict = 0},
    {.line = __LINE__, .first = 1950, .last = 2020, .verdict = 0,
     .says = "  Answer: first year 1950, last year 2019 or earlier.\n"},
    {.line = __LINE__, .first = 1950, .last = 2021, .verdict = 0,
     .says = "(varnel-extract m.hds m.dis --month 7 --years 2020-2021)"},
    {.line = __LINE__, .start_month = 7, .first = 1950, .last = 2021, .verdict = 1},
};

TEST_F(VarnelInfo, CatalogueOfCalendars) {
  for (const Calendar& c : kCalendars) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> options = {"--start-month", std::to_string(c.start_month), "--steady-steps",
                                        std::to_string(c.steady), "--steps", std::to_string(c.steps),
                                        "--layers", std::to_string(c.layers), "--saved-layers",
                                        std::to_string(c.layers)};
    if (c.save_last) options.push_back("--save-last");
    shell(kModelTool + " --rows 1 --cols 2 --first-year " + std::to_string(c.first) + " --last-year " +
          std::to_string(c.last) + " --dis m.dis --heads m.hds" + quoted(options));
    const ProgramResult result = info({"m.hds", "m.dis"});
    ASSERT_EQ(result.exit_code, c.verdict) << result.out << result.err;
    EXPECT_EQ(result.out.rfind("Verdict " + std::to_string(c.verdict) + ": ", 0), 0u) << result.out;
    EXPECT_NE(result.out.find(c.says), std::string::npos) << result.out;

    if (c.verdict == 0) {
      const auto answer = numbers(result.out, R"(Answer: first year (\d+), last year (\d+))");
      ASSERT_TRUE(answer) << result.out;
      if (c.answer_first == 0) {
        EXPECT_EQ((*answer)[0], c.first);
        EXPECT_EQ((*answer)[1], c.first + std::min(c.last - c.first, 69));
      } else {
        EXPECT_EQ((*answer)[0], c.answer_first);
      }
      for (int month = 1; month <= 12; ++month) {
        SCOPED_TRACE(month);
        const ProgramResult run = varnel("m.hds", (*answer)[0], (*answer)[1], month);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(columns_hold_their_labels(read_file(path("table.txt")), 2, c.first));
      }
      continue;
    }
    if (c.verdict == 2) continue;
    // Verdict 1 ends with the command line that reads the file as it is.
    const std::string verdict = result.out.substr(0, result.out.find("\n\nHeads file: ") + 1);
    const std::string last_line = verdict.substr(verdict.rfind('\n', verdict.size() - 2) + 1);
    EXPECT_EQ(last_line, std::string("    varnel-extract m.hds m.dis --month 7") +
                             (c.layers > 1 ? " --layer 1" : "") + "\n")
        << result.out;
    auto whole = numbers(result.out, R"(An answer from (\d+) to (\d+) or earlier runs)");
    if (!whole) {
      const auto one = numbers(result.out, R"(An answer of (\d+) alone runs)");
      ASSERT_TRUE(one) << result.out;
      whole = std::vector<int>{(*one)[0], (*one)[0]};
    }
    bool some_column_wrong = false;
    for (int month = 1; month <= 12 && !some_column_wrong; ++month) {
      const ProgramResult run = varnel("m.hds", (*whole)[0], (*whole)[1], month);
      ASSERT_EQ(run.exit_code, 0) << run.err;
      some_column_wrong = !columns_hold_their_labels(read_file(path("table.txt")), 2, c.first);
    }
    EXPECT_TRUE(some_column_wrong) << result.out;
    // The month a wrong column holds, as varnel writes it.
    std::smatch said;
    const std::string out = result.out;
    if (c.layers == 1 &&
        std::regex_search(out, said, std::regex(R"(the column labelled (\d+)_(\d+) holds ([A-Z][a-z]+) (\d+) \(pair)"))) {
      const int year = std::stoi(said[1].str()), month = std::stoi(said[2].str());
      const ProgramResult run = varnel("m.hds", (*whole)[0], (*whole)[1], month);
      ASSERT_EQ(run.exit_code, 0) << run.err;
      const auto holds = column_holds(read_file(path("table.txt")), said[1].str() + "_" + said[2].str(), c.first);
      ASSERT_TRUE(holds) << said[0];
      static const std::vector<std::string> kNames = {"January", "February", "March", "April", "May", "June", "July",
                                                      "August", "September", "October", "November", "December"};
      EXPECT_EQ(kNames[static_cast<std::size_t>(holds->second - 1)], said[3].str()) << year;
      EXPECT_EQ(holds->first, std::stoi(said[4].str()));
    }
  }
}

// ---- What varnel checks before and beside the heads file --------------------

// varnel's report for the answers `answers`, and varnel-info's for `args`:
// the report varnel-info foresees is the one varnel ends with.
TEST_F(VarnelInfo, ForeseesVarnelsChecksOfNamesGridsAndTheDiscretizationFile) {
  model({});
  const std::string long_dir = std::string(120, 'd');
  shell("mkdir -p " + long_dir + "/" + long_dir + " adir && cp m.hds " + long_dir + "/" + long_dir + "/m.hds");
  const std::string long_heads = long_dir + "/" + long_dir + "/m.hds";
  shell("cp m.dis " + long_dir + "/m.dis");
  const std::string long_dis = long_dir + "/" + std::string(10, '.') + "/" + long_dir.substr(0, 0) + "m.dis";
  write_file(path("big.dis"), "1 23171 23171 37 4 2\n");
  write_file(path("huge.dis"), "1 2147483647 2147483647 37 4 2\n");
  write_file(path("periods.dis"), "1 3 4 600000000 4 2\n");
  // Stress period 3's time steps are no integer.
  shell("sed '9s/ 3 / x /' m.dis > bad.dis");
  struct Case {
    int line;
    std::vector<std::string> args;
    std::string answers;  // varnel's, or empty: no varnel run
    std::string says;
  };
  const std::string years = "2001 2003\ntable.txt\n7\n";
  const Case kCases[] = {
      {__LINE__, {"m.hds", "big.dis"}, "big.dis\n",
       "Verdict 2: varnel ends with a report, whatever years it is given: its table of one array of the grid"
       " (23171 columns, 23171 rows) fails its size check.\n"},
      {__LINE__, {"m.hds", "huge.dis"}, "huge.dis\n", "(2147483647 columns, 2147483647 rows)"},
      {__LINE__, {long_heads, "m.dis"}, "m.dis\n" + long_heads + "\n" + years,
       "the heads file's name is longer than the 200 characters varnel takes"},
      {__LINE__, {"m.hds", std::string(130, 'x') + ".dis"}, std::string(130, 'x') + ".dis\n",
       "the discretization file's name is longer than the 128 characters varnel takes"},
      {__LINE__, {"adir", "m.dis"}, "m.dis\nadir\n" + years, "the heads file is a folder"},
      {__LINE__, {"m.hds", "bad.dis"}, "bad.dis\n",
       "reads the line of stress period 3: its length, time steps, multiplier, SS or TR and date word"
       " YYYYMMDD (items 1 to 5), from line 9 of bad.dis on;"},
      {__LINE__, {"m.hds", "periods.dis"}, "periods.dis\n", "The tables of 600000000 stress periods fail"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const ProgramResult result = info(c.args);
    EXPECT_EQ(result.exit_code, 2) << result.out << result.err;
    EXPECT_EQ(result.out.rfind("Verdict 2: ", 0), 0u) << result.out;
    EXPECT_NE(result.out.find(c.says), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("-9223"), std::string::npos) << result.out;
    const ProgramResult run = varnel_answers(c.answers);
    EXPECT_EQ(run.exit_code, 2);
    // The report: on standard output after the verdict's lines, or varnel's
    // own on standard error when it comes from reading the discretization file.
    if (result.err.empty()) {
      EXPECT_NE(result.out.find("ends with this report from varnel:\n" + run.err), std::string::npos)
          << result.out << run.err;
    } else {
      EXPECT_EQ(result.err, run.err);
    }
  }
}

// A sparse heads file of 11 years of a grid of 10000 by 10000 cells: the
// table of captured heads passes varnel's size check for 10 years only.
TEST_F(VarnelInfo, TheYearsAnAnswerMaySpanPassVarnelsSizeCheck) {
  shell(kModelTool + " --rows 10000 --cols 10000 --first-year 2001 --last-year 2011 --dis m.dis --pairs 0"
        " --heads /dev/null");
  {
    constexpr std::int64_t kArray = std::int64_t{10000} * 10000 * 8;
    std::ofstream file(path("m.hds"), std::ios::binary);
    for (int pair = 1; pair <= 3 + 36 * 11; ++pair) {
      const int kstp = pair <= 3 ? pair : (pair - 4) % 3 + 1;
      const int kper = pair <= 3 ? 1 : 2 + (pair - 4) / 3;
      std::string header = le32(52) + le32(kstp) + le32(kper) + std::string(16, '\0') + "            HEAD" +
                           le32(10000) + le32(10000) + le32(1) + le32(52);
      file.write(header.data(), static_cast<std::streamsize>(header.size()));
      file.write(le32(static_cast<std::int32_t>(kArray)).data(), 4);
      file.seekp(kArray, std::ios::cur);
      file.write(le32(static_cast<std::int32_t>(kArray)).data(), 4);
    }
  }
  const ProgramResult result = info({"m.hds", "m.dis"});
  shell("rm m.hds");
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("  Answer: first year 2001, last year 2010 or earlier.\n"), std::string::npos) << result.out;
  const ProgramResult run = varnel("m.hds", 2001, 2011);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(result.out.find("An answer of more than 10 years ends with this report from varnel, before the heads"
                            " file is opened:\n" + run.err), std::string::npos) << result.out << run.err;
}

TEST_F(VarnelInfo, TakesNamesAndFilesAsVarnelDoes) {
  model({});
  // A trailing blank is trimmed, as varnel's file name values are.
  const ProgramResult blank = info({"m.hds ", "m.dis "});
  EXPECT_EQ(blank.exit_code, 0) << blank.out << blank.err;
  EXPECT_NE(blank.out.find("\nHeads file: m.hds, 18204 bytes\n"), std::string::npos) << blank.out;
  // Either order of the two files.
  const ProgramResult swapped = info({"m.dis", "m.hds"});
  EXPECT_EQ(swapped.exit_code, 0) << swapped.out << swapped.err;
  EXPECT_EQ(swapped.out.rfind("Verdict 0: ", 0), 0u) << swapped.out;
  EXPECT_NE(swapped.out.find("\n  The files were named in the other order: varnel-info takes m.hds as the heads"
                             " file and m.dis as the discretization file"), std::string::npos) << swapped.out;
  // Without a discretization file, a first header naming 2^30 by 2^30 cells.
  std::fstream file(path("m.hds"), std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(4 + 40);
  file.write(le32(1 << 30).data(), 4);
  file.write(le32(1 << 30).data(), 4);
  file.close();
  const ProgramResult huge = info({"m.hds"});
  EXPECT_EQ(huge.exit_code, 2) << huge.out << huge.err;
  EXPECT_EQ(huge.out.rfind("Verdict 2: varnel ends with a report, whatever years it is given: its table of one"
                           " array of the grid (1073741824 columns, 1073741824 rows) fails its size check.\n", 0),
            0u) << huge.out;
  EXPECT_NE(huge.out.find("\nRecord pairs: 111\n"), std::string::npos) << huge.out;
}

TEST_F(VarnelInfo, AStreamIsReadNoFurtherThanAnyAnswerReads) {
  model({});
  // Endless input whose first four bytes claim a record of 175,704,697 bytes.
  write_file(path("case.sh"), "yes | '" + kInfo + "' - m.dis > out 2> err; echo $? > status\n");
  shell("timeout 60 sh case.sh");
  EXPECT_EQ(read_file(path("status")), "2\n");
  EXPECT_EQ(read_file(path("err")).rfind("varnel-info: the heads stream's pair 1 has a header record at byte 0"
                                         " that claims 175704697 bytes", 0), 0u);
  // 72 years through a pipe: the pairs of 70 are read.
  shell(kModelTool + " --rows 1 --cols 2 --first-year 1950 --last-year 2021 --dis long.dis --heads long.hds");
  const ProgramResult piped = info({"-", "long.dis"}, read_file(path("long.hds")));
  EXPECT_EQ(piped.exit_code, 0) << piped.out << piped.err;
  EXPECT_NE(piped.out.find("  Answer: first year 1950, last year 2019 or earlier.\n"), std::string::npos);
  EXPECT_NE(piped.out.find("varnel-info read it no further than pair 2523, the pairs of 70 years"),
            std::string::npos) << piped.out;
}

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
                      "header_pieces,array_offset,array_bytes,array_pieces,grid,date,role,captured,month");
  EXPECT_EQ(lines[1], R"(1,1,1,0.3333333333,0.3333333333,"\x3DB\x00\x1B""\x5C\xFFCDEFGHIJK",4,3,1,0,52,1,60,96,3,yes,"20010101",lead:1,0,)");
  // Pair 24 is July's third of 2001; a pair is 60 + 96 + 3 x 8 = 180 bytes.
  EXPECT_EQ(lines[24], R"(24,3,8,31,213,"            HEAD",4,3,1,4140,52,1,4200,96,3,yes,"20010701",1:07:3,1,2001-07)");
  EXPECT_EQ(lines[111], R"(111,3,37,31,1096,"            HEAD",4,3,1,19800,52,1,19860,96,3,yes,"20031201",3:12:3,1,2003-12)");
}

TEST_F(VarnelInfo, HelpVersionAndWrongArguments) {
  model({});
  struct Case { int line; std::vector<std::string> args; int status; std::string out_start; std::string err_start; };
  const Case kCases[] = {
      {__LINE__, {"--help"}, 0, "usage: varnel-info [--all] [--csv] [--date-word first-day|last-day|month] HEADS [DIS]\n", ""},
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

// ---- Out of memory ------------------------------------------------------------

TEST_F(VarnelInfo, RunningOutOfMemoryIsItsOwnFailureNotAVerdict) {
#ifdef VARNEL_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#endif
  // --all keeps every pair it lists: 216,006 pairs of alternating layers
  // take more than 20 MB of address space.
  shell(kModelTool + " --rows 1 --cols 1 --layers 2 --saved-layers 2 --first-year 1 --last-year 3000 --heads big.hds");
  write_file(path("case.sh"), "ulimit -v 20000; '" + kInfo + "' --all big.hds > /dev/null 2> err; echo $? > status\n");
  shell("sh case.sh");
  EXPECT_EQ(read_file(path("status")), "2\n");
  EXPECT_EQ(read_file(path("err")), "varnel-info: out of memory\n");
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
