// Whole runs of varnel-extract's series: the heads at wells of the model
// tool's files, row by row against what the tool wrote (its heads encode
// the year, month, time step, layer and cell; its times are recomputed
// here as it computes them); the rows the selections keep; wells files as
// spreadsheets save them; and the wells that cannot be taken, none of which
// leaves a file behind.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/program.h"

namespace varnel::testing {
namespace {

const std::string kExtract = VARNEL_EXTRACT_BINARY;
const std::string kModelTool = VARNEL_MODEL_TOOL;

constexpr int kStatusData = 2;
constexpr int kStatusUsage = 64;

std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = text.find(separator, at);
    parts.push_back(text.substr(at, end - at));
    if (end == std::string::npos) return parts;
    at = end + separator.size();
  }
}

// The lines of a text whose every line ends in CR LF.
std::vector<std::string> crlf_lines(const std::string& text) {
  EXPECT_TRUE(text.empty() || text.ends_with("\r\n"));
  std::vector<std::string> lines = split(text, "\r\n");
  lines.pop_back();
  return lines;
}

// A head in hundredths as two decimals: -110705 is "-1107.05".
std::string hundredths(long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%ld.%02ld", value < 0 ? "-" : "", std::labs(value) / 100,
                std::labs(value) % 100);
  return text;
}

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
int month_days(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

// A model of the tool: from January 2001, `steps` steps a month, with a
// steady period of 3 steps.
struct Model {
  int steps = 3;
  bool single = false;
};

struct Cell {
  int layer, row, col;
};
constexpr int kCols = 4;

// One saved time step of a monthly period: step `step` of month `month`.
struct Step {
  int year = 2001, month = 1, step = 1;
};

// The line the series holds for `s` of `m` at `cells`, all of whose layers
// the file saves, with "<totim>" for the total time.
std::string expected_line(const Model& m, const Step& s, const std::vector<Cell>& cells) {
  const int yi = s.year - 2001;
  const int days = month_days(s.year, s.month);
  // The day the step ends: the last of its days, or the one it ends in.
  const int end_day = (days * s.step + m.steps - 1) / m.steps;
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", s.year, s.month, end_day);
  std::string line = std::string(date) + "," + std::to_string(2 + 12 * yi + s.month - 1) + "," +
                     std::to_string(s.step) + ",<totim>";
  for (const Cell& c : cells) {
    const int cell = (c.row - 1) * kCols + c.col;
    const long base = 100 * (1000 + 100 * yi + s.month + 20 * (c.layer - 1)) + cell % 100;
    line += "," + hundredths(s.step == m.steps ? base : -(1000000L * s.step + base));
  }
  return line;
}

// The total time the tool writes for step `s`, as it computes it.
double tool_total_time(const Model& m, const Step& s) {
  long before = 0;  // days from 2001-01-01 to the month's first day
  for (int y = 2001; y < s.year; ++y) before += leap(y) ? 366 : 365;
  for (int month = 1; month < s.month; ++month) before += month_days(s.year, month);
  const double days = month_days(s.year, s.month);
  return 1.0 + static_cast<double>(before) + days * s.step / static_cast<double>(m.steps);
}

// Every line of `series` against the steps and cells expected: the total
// time reads back as the tool's value, exactly, and everything else is
// the text expected.
void check_series(const std::string& series, const std::string& header, const Model& m,
                  const std::vector<Step>& steps, const std::vector<Cell>& cells) {
  const std::vector<std::string> lines = crlf_lines(series);
  ASSERT_EQ(lines.size(), steps.size() + 1) << series.substr(0, 600);
  EXPECT_EQ(lines[0], header);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 2));
    const Step& s = steps[i];
    std::vector<std::string> got = split(lines[i + 1], ",");
    ASSERT_GE(got.size(), 4u) << lines[i + 1];
    const double want = m.single ? static_cast<float>(tool_total_time(m, s)) : tool_total_time(m, s);
    EXPECT_EQ(m.single ? std::strtof(got[3].c_str(), nullptr) : std::strtod(got[3].c_str(), nullptr), want)
        << got[3];
    EXPECT_LE(std::count_if(got[3].begin(), got[3].end(), [](char c) { return c >= '0' && c <= '9'; }),
              m.single ? 9 : 17)
        << got[3];
    got[3] = "<totim>";
    std::string line;
    for (const std::string& field : got) line += (line.empty() ? "" : ",") + field;
    EXPECT_EQ(line, expected_line(m, s, cells));
  }
}

std::vector<Step> every_step(int first_year, int last_year, int steps, const std::vector<int>& months = {}) {
  std::vector<Step> out;
  for (int year = first_year; year <= last_year; ++year) {
    for (int month = 1; month <= 12; ++month) {
      if (!months.empty() && std::find(months.begin(), months.end(), month) == months.end()) continue;
      for (int step = 1; step <= steps; ++step) out.push_back({year, month, step});
    }
  }
  return out;
}

class Series : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("series"); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // The tool's m.dis and m.hds of 3 rows by 4 columns over 2001 and 2002.
  void model(const std::vector<std::string>& extra) {
    std::string command = "cd '" + dir_ + "' && " + kModelTool +
                          " --rows 3 --cols 4 --first-year 2001 --last-year 2002 --dis m.dis --heads m.hds";
    for (const std::string& arg : extra) command += " '" + arg + "'";
    ASSERT_EQ(std::system((command + " >/dev/null").c_str()), 0) << command;
  }

  ProgramResult extract(const std::vector<std::string>& args) {
    ProgramOptions options;
    options.cwd = dir_;
    options.args = {"m.hds", "m.dis"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    return run_program(kExtract, "", options);
  }

  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};

// ---- Series, value by value --------------------------------------------------

TEST_F(Series, WellsOfSeveralLayersAsASpreadsheetSavesThem) {
  model({"--layers", "3", "--saved-layers", "3"});
  // A byte-order mark, CR LF, the columns in another order beside one more,
  // a quoted name holding a comma and a quote, a blank line.
  write_file(path("wells.csv"),
             "\xEF\xBB\xBF" "Col,layer,note,row,Name\r\n"
             "2,1,\"by the road, north\",1,P1\r\n"
             "4,3,,3,\"Well \"\"B\"\", deep\"\r\n"
             "\r\n"
             "1,2,,2,P3\r\n");
  const ProgramResult r = extract({"--wells", "wells.csv", "--cell", "3,2,4", "-o", "series.csv"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "varnel-extract: m.hds: 72 time steps of 4 wells, layers 1, 2, 3\n");
  check_series(read_file(path("series.csv")), "date,kper,kstp,totim,P1,\"Well \"\"B\"\", deep\",P3,3_2_4", {},
               every_step(2001, 2002, 3), {{1, 1, 2}, {3, 3, 4}, {2, 2, 1}, {3, 2, 4}});
  EXPECT_EQ(files(), (std::vector<std::string>{"m.dis", "m.hds", "series.csv", "wells.csv"}));
}

TEST_F(Series, LayoutsOfTheFileGiveTheSameSeries) {
  struct Case {
    const char* name;
    std::vector<std::string> tool;
    Model model;
  };
  const std::vector<Case> cases = {
      {"one step a month", {"--steps", "1"}, {1, false}},
      {"single precision", {"--single"}, {3, true}},
      {"records in subrecords of 24 bytes", {"--split", "24"}, {3, false}},
      {"array records longer than the grid", {"--array-extra", "16", "--steps", "2"}, {2, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    dir_ = make_temp_dir("series");
    model(c.tool);
    const ProgramResult r = extract({"--cell", "1,1,1", "--cell", "1,3,4", "--cell", "1,2,3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    check_series(r.out, "date,kper,kstp,totim,1_1_1,1_3_4,1_2_3", c.model, every_step(2001, 2002, c.model.steps),
                 {{1, 1, 1}, {1, 3, 4}, {1, 2, 3}});
  }
}

TEST_F(Series, SelectionsKeepTheRowsTheyWouldTakeAsColumns) {
  model({"--layers", "2", "--saved-layers", "2"});
  const Model m;
  struct Case {
    std::vector<std::string> args;
    std::vector<Step> rows;
  };
  const std::vector<Case> cases = {
      {{"--month", "7"}, {{2001, 7, 3}, {2002, 7, 3}}},
      {{"--month", "12,1", "--years", "2002"}, {{2002, 1, 3}, {2002, 12, 3}}},
      {{"--month", "2", "--step", "1"}, {{2001, 2, 1}, {2002, 2, 1}}},
      {{"--years", "2002-2002"}, every_step(2002, 2002, 3)},
      {{"--step", "2", "--years", "2001"}, [] {
         std::vector<Step> rows;
         for (int month = 1; month <= 12; ++month) rows.push_back({2001, month, 2});
         return rows;
       }()},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--cell", "2,3,1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args[2] + " " + args[3]);
    const ProgramResult r = extract(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    check_series(r.out, "date,kper,kstp,totim,2_3_1", m, c.rows, {{2, 3, 1}});
  }
}

TEST_F(Series, SteadyStepsComeFirstAndUndated) {
  model({"--last-year", "2001", "--value", "2001:3:1=1e30", "--value", "2001:4:1=-999"});
  const ProgramResult r = extract({"--cell", "1,1,1", "--steady", "--dry", "-999"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> lines = crlf_lines(r.out);
  ASSERT_EQ(lines.size(), 1u + 3 + 36);
  // Steady step i of 3: total time i / 3 days, head i + 0.01.
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    const std::vector<std::string> got = split(lines[static_cast<std::size_t>(i)], ",");
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], "");
    EXPECT_EQ(got[1] + "," + got[2], "1," + std::to_string(i));
    EXPECT_EQ(std::strtod(got[3].c_str(), nullptr), i / 3.0) << got[3];
    EXPECT_EQ(got[4], std::to_string(i) + ".01");
  }
  EXPECT_EQ(lines[4], "2001-01-11,2,1,11.333333333333334,-11001.01");
  // Dry values are left empty: the last steps of March and April.
  EXPECT_EQ(lines[3 + 9], "2001-03-31,4,3,91,");
  EXPECT_EQ(lines[3 + 12], "2001-04-30,5,3,121,");
  EXPECT_EQ(r.err, "varnel-extract: m.hds: 39 time steps of 1 well, layer 1\n"
                   "varnel-extract: 3 time steps not dated: stress period 1 is steady: the steps of steady "
                   "periods are not dated\n");
}

TEST_F(Series, AStepWhoseEndTheFileCannotTellIsUndated) {
  // Without a time unit, the last stress period's span is not known: no
  // later date word tells where it ends.
  model({"--last-year", "2001"});
  std::string dis = read_file(path("m.dis"));
  ASSERT_EQ(dis.substr(0, dis.find('\n')), "1 3 4 13 4 2");
  write_file(path("m.dis"), "1 3 4 13 0 2" + dis.substr(dis.find('\n')));
  const ProgramResult r = extract({"--cell", "1,1,1", "--month", "11,12"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "date,kper,kstp,totim,1_1_1\r\n2001-11-30,12,3,335,1011.01\r\n,13,3,366,1012.01\r\n");
  EXPECT_EQ(r.err, "varnel-extract: m.hds: 2 time steps of 1 well, layer 1\n"
                   "varnel-extract: 1 time step not dated: where the steps of stress period 13 end cannot be "
                   "told: its span in days is not known (time unit ITMUNI 0)\n");
}

// ---- Wells that cannot be taken ------------------------------------------------

TEST_F(Series, WellsThatCannotBeTakenAreNamedAndNothingIsWritten) {
  model({"--layers", "3", "--saved-layers", "2"});
  struct Case {
    std::string wells;                   // the wells file's text
    std::vector<std::string> args;       // after --wells wells.csv
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"name,layer,row\nP1,1,1\n", {}, kStatusUsage,
       "wells.csv, line 1: the header row names no column col; it must name name, layer, row and col"},
      {"name,layer,row,col,Name\nP1,1,1,1,x\n", {}, kStatusUsage, "wells.csv, line 1: two columns are named name"},
      {"", {}, kStatusUsage, "wells.csv, line 1: no header row: it must name the columns name, layer, row and col"},
      {"name,layer,row,col\r\n", {}, kStatusUsage, "wells.csv, line 1: no well under the header row"},
      {"name,layer,row,col\nP1,1,1,1\nP2,2,3,4\n\"P1\",2,2,2\n", {}, kStatusUsage,
       "wells.csv, line 4: well P1 is named twice (first on line 2)"},
      {"name,layer,row,col\nP1,1,4,1\n", {}, kStatusUsage,
       "wells.csv, line 2: well P1 (layer 1, row 4, col 1) lies outside the grid of 3 layers, 3 rows and 4 columns"},
      {"name,layer,row,col\nP1,1,1,1\nP2,4,1,1\n", {}, kStatusUsage,
       "wells.csv, line 3: well P2 (layer 4, row 1, col 1) lies outside the grid of 3 layers, 3 rows and 4 columns"},
      {"name,layer,row,col\nP1,1,0,1\n", {}, kStatusUsage,
       "wells.csv, line 2: well P1 (layer 1, row 0, col 1) lies outside the grid of 3 layers, 3 rows and 4 columns"},
      {"name,layer,row,col\nP1,1,1,x\n", {}, kStatusUsage, "wells.csv, line 2: well P1: col 'x' is not a whole number"},
      {"name,layer,row,col\nP1,1,1,2.5\n", {}, kStatusUsage,
       "wells.csv, line 2: well P1: col '2.5' is not a whole number"},
      {"name,layer,row,col\n,1,1,1\n", {}, kStatusUsage, "wells.csv, line 2: a well with no name"},
      {"name,layer,row,col\nP1,1,1\n", {}, kStatusUsage,
       "wells.csv, line 2: 3 fields; the columns name, layer, row and col need 4"},
      {"name,layer,row,col\n\"P1,1,1,1\n", {}, kStatusUsage,
       "wells.csv, line 2: a quoted field is not closed before the file ends"},
      {"name,layer,row,col\r\n\r\nP\"1,1,1,1\r\n", {}, kStatusUsage,
       "wells.csv, line 3: a quote inside a field that does not begin with one"},
      {"name,layer,row,col\n\"P1\"x,1,1,1\n", {}, kStatusUsage,
       "wells.csv, line 2: a quote inside a field that does not begin with one"},
      {"name,layer,row,col\n1_1_1,1,1,1\n", {"--cell", "1,1,1"}, kStatusUsage,
       "--cell 1,1,1: well 1_1_1 is named twice (first wells.csv, line 2)"},
      {"name,layer,row,col\nP1,1,1,1\n", {"--cell", "1,1,5"}, kStatusUsage,
       "--cell 1,1,5: well 1_1_5 (layer 1, row 1, col 5) lies outside the grid of 3 layers, 3 rows and 4 columns"},
      {"name,layer,row,col\nP1,1,1,1\nP3,3,1,1\n", {}, kStatusData,
       "m.hds: holds no heads of layer 3, where well P3 (wells.csv, line 3) lies; layers saved: 1, 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    write_file(path("wells.csv"), c.wells);
    write_file(path("s.csv"), "the old series\n");
    std::vector<std::string> args = {"--wells", "wells.csv", "-o", "s.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult r = extract(args);
    EXPECT_EQ(r.exit_code, c.status);
    EXPECT_EQ(r.err, "varnel-extract: " + c.message + "\n");
    EXPECT_EQ(read_file(path("s.csv")), "the old series\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"m.dis", "m.hds", "s.csv", "wells.csv"}));
  }
}

TEST_F(Series, BadCommandLinesGetTheUsage) {
  model({});
  write_file(path("wells.csv"), "name,layer,row,col\nP1,1,1,1\n");
  const std::vector<std::vector<std::string>> cases = {
      {"--cell", "1,1"},
      {"--cell", "0,1,1"},
      {"--cell", "1,1,1", "--layer", "1"},
      {"--cell", "1,1,1", "--allow-missing"},
      {"--month", "7", "--steady"},
      {"--wells"},
      {"--wells", "wells.csv", "-o", "wells.csv"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
    const ProgramResult r = extract(args);
    EXPECT_EQ(r.exit_code, kStatusUsage);
    EXPECT_NE(r.err.find("usage: varnel-extract HEADS DIS --month M"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(read_file(path("wells.csv")), "name,layer,row,col\nP1,1,1,1\n");
}

}  // namespace
}  // namespace varnel::testing
