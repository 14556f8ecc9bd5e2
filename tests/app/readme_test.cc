// The README's examples, run: the console of the sample run, the first lines
// of its table, varnel-info on the sample, a table with dry cells and the
// Python that reads it, a missing output directory, a run of more than 70
// years, varnel-extract's worked examples and the pandas that reads a
// series, each compared with what the built programs give today.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/program.h"

namespace varnel::testing {
namespace {

const std::string kVarnel = VARNEL_BINARY;
const std::string kInfo = VARNEL_INFO_BINARY;
const std::string kExtract = VARNEL_EXTRACT_BINARY;
const std::string kModelTool = VARNEL_MODEL_TOOL;
const std::string kSource = VARNEL_SOURCE_DIR;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The lines of the README's fenced block whose first line is `first`, that
// line left out.
std::vector<std::string> readme_block(const std::string& first) {
  const std::string readme = read_file(kSource + "/README.md");
  const std::size_t start = readme.find("```\n" + first + "\n");
  if (start == std::string::npos) return {};
  const std::size_t body = start + 4 + first.size() + 1;
  return lines_of(readme.substr(body, readme.find("```", body) - body));
}

// The lines of the README's fenced block that holds the line `held`.
std::vector<std::string> readme_block_holding(const std::string& held) {
  const std::string readme = read_file(kSource + "/README.md");
  for (std::size_t fence = readme.find("```"); fence != std::string::npos;) {
    const std::size_t body = readme.find('\n', fence) + 1;
    const std::size_t end = readme.find("\n```", body - 1);
    if (end == std::string::npos) break;
    const std::vector<std::string> lines = lines_of(readme.substr(body, end + 1 - body));
    for (const std::string& line : lines) {
      if (line == held) return lines;
    }
    fence = readme.find("```", readme.find('\n', end + 4));
  }
  return {};
}

// Runs the model tool in `dir`: m.dis and m.hds, a grid of 2 rows and 3
// columns, the years and `extra` as given.
void make_model(const std::string& dir, const std::string& years, const std::string& extra) {
  const std::string command = "cd '" + dir + "' && '" + kModelTool +
                              "' --rows 2 --cols 3 --dis m.dis --heads m.hds " + years + " " +
                              extra + " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

ProgramResult run_varnel_in(const std::string& dir, const std::string& answers) {
  ProgramOptions options;
  options.cwd = dir;
  return run_program(kVarnel, answers, options);
}

TEST(Readme, TheConsoleOfTheSampleRunIsVarnels) {
  // In the README the operator's answers follow their questions, and the
  // echo lines of the names leave out their trailing blanks.
  std::vector<std::string> shown;
  bool answer = false;
  for (const std::string& line : readme_block("$ ./build/dev/app/varnel")) {
    if (!answer) shown.push_back(line);
    answer = line.rfind(" Enter ", 0) == 0;
  }
  ASSERT_FALSE(shown.empty());

  const std::string dir = make_temp_dir("readme");
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/examples' '" + dir + "/build' && cp '" + kSource +
                         "'/examples/sample.* '" + dir + "/examples/'").c_str()),
            0);
  ProgramOptions options;
  options.cwd = dir;
  const ProgramResult result =
      run_program(kVarnel, read_file(kSource + "/examples/answers.txt"), options);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::vector<std::string> console;
  for (std::string line : lines_of(result.out)) {
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    if (line.size() > 1 && line.ends_with("  ")) line.erase(line.find_last_not_of(' ') + 1);
    console.push_back(line);
  }
  EXPECT_EQ(shown, console);

  const std::vector<std::string> table = lines_of(read_file(dir + "/build/sample-table.txt"));
  const std::vector<std::string> table_shown = readme_block("      node  row  col   2001_07   2002_07   2003_07");
  ASSERT_EQ(table_shown.size(), 1u);
  ASSERT_GE(table.size(), 2u);
  EXPECT_EQ(table[0], "      node  row  col   2001_07   2002_07   2003_07\r");
  EXPECT_EQ(table[1], table_shown[0] + "\r");
}

TEST(Readme, VarnelInfoOnTheSampleShowsWhatTheReadmeShows) {
  const std::vector<std::string> shown =
      readme_block("$ ./build/dev/app/varnel-info examples/sample.hds examples/sample.dis");
  ASSERT_FALSE(shown.empty());
  ProgramOptions options;
  options.cwd = kSource;
  options.args = {"examples/sample.hds", "examples/sample.dis"};
  const ProgramResult result = run_program(kInfo, "", options);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(lines_of(result.out), shown);
}

// A model that marks cell 2 dry in July of 2001 and 2002.
std::string dry_cell_table() {
  const std::string dir = make_temp_dir("readme-dry");
  make_model(dir, "--first-year 2001 --last-year 2003",
             "--value 2001:7:2=1e30 --value 2002:7:2=1e30");
  const ProgramResult result = run_varnel_in(dir, "m.dis\nm.hds\n2001 2003\ntable.txt\n7\n");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return dir;
}

TEST(Readme, TheDryCellsTableIsVarnels) {
  const std::vector<std::string> shown =
      readme_block_holding("         2    1    2********************   1207.02");
  ASSERT_EQ(shown.size(), 3u);
  const std::vector<std::string> table = lines_of(read_file(dry_cell_table() + "/table.txt"));
  ASSERT_GE(table.size(), shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(table[i], shown[i] + "\r");
}

// The first python3 that has pandas and numpy: the one on PATH, or the
// system's; empty when neither has them.
std::string python_with_pandas() {
  for (const char* candidate : {"python3", "/usr/bin/python3"}) {
    const std::string probe =
        std::string(candidate) + " -c 'import numpy, pandas' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return candidate;
  }
  return "";
}

// The README's Python that reads a table (of path "table.txt"), as it stands.
std::string readme_python_reader() {
  std::string script;
  for (const std::string& line : readme_block_holding("import numpy as np")) script += line + "\n";
  return script;
}

// Runs `script` with `python` in `dir`: its standard output, or its error
// as a test failure.
std::string run_python(const std::string& python, const std::string& dir, const std::string& script) {
  write_file(dir + "/read.py", script);
  ProgramOptions options;
  options.cwd = dir;
  options.args = {"-c", python + " read.py"};
  const ProgramResult result = run_program("/bin/sh", "", options);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return result.out;
}

// The Python that reads the table, where an interpreter with pandas and numpy
// is at hand: asterisks and NaN come out as no value, the rest as numbers.
TEST(Readme, ThePythonReaderTakesAsterisksAsNoValue) {
  const std::string python = python_with_pandas();
  if (python.empty()) GTEST_SKIP() << "no python3 with pandas and numpy (Debian: python3-pandas)";
  std::string script = readme_python_reader();
  ASSERT_NE(script, "");
  const std::string dir = dry_cell_table();
  script +=
      "print(list(table.columns))\n"
      "print(int(table.isna().sum().sum()), heads.shape, int(np.isnan(heads).sum()))\n"
      "print(table.iloc[0].tolist())\n";
  EXPECT_EQ(run_python(python, dir, script),
            "['node', 'row', 'col', '2001_07', '2002_07', '2003_07']\n"
            "2 (6, 6) 2\n"
            "[1.0, 1.0, 1.0, 1007.01, 1107.01, 1207.01]\n");
}

// The same Python on every kind of table varnel-extract writes: it reads
// the fixed table into the frame and the array that pandas makes of the CSV
// of the same run, column names and every value alike (no value as NaN).
TEST(Readme, ThePythonReaderReadsEveryTableOfVarnelExtract) {
  const std::string python = python_with_pandas();
  if (python.empty()) GTEST_SKIP() << "no python3 with pandas and numpy (Debian: python3-pandas)";
  std::string script = readme_python_reader();
  ASSERT_NE(script, "");
  script +=
      "csv = pd.read_csv('table.csv')\n"
      "print(list(table.columns) == list(csv.columns), list(table.columns)[:5], table.shape)\n"
      "frame = table.to_numpy(dtype=float)\n"
      "print(int(np.isnan(frame).sum()), int(np.isinf(frame).sum()),\n"
      "      int(np.isnan(heads).sum()), int(np.isinf(heads).sum()))\n"
      "# The CSV leaves infinities empty, as it leaves dry cells.\n"
      "frame[np.isinf(frame)] = np.nan\n"
      "heads[np.isinf(heads)] = np.nan\n"
      "values = csv.to_numpy(dtype=float)\n"
      "print(np.array_equal(frame, values, equal_nan=True), np.array_equal(heads, values, equal_nan=True))\n";
  struct Case {
    int line;
    std::string model;  // beyond the grid of 2 by 3, the files and the years
    std::string args;   // beyond HEADS DIS
    std::string shown;     // the first line the script prints
    std::string no_value;  // fields of NaN and of infinities
  };
  const Case cases[] = {
      {__LINE__, "--last-year 2003", "--month 7",
       "True ['node', 'row', 'col', '2001_07', '2002_07'] (6, 6)", "0 0"},
      {__LINE__, "--last-year 2002 --layers 3 --saved-layers 3", "--month 1,7 --layer all",
       "True ['node', 'row', 'col', 'lay', '2001_01'] (18, 8)", "0 0"},
      {__LINE__, "--first-year 1930 --last-year 2004", "--month 12",
       "True ['node', 'row', 'col', '1930_12', '1931_12'] (6, 78)", "0 0"},
      // No value: 1e30 and -1e30 (asterisks), NaN, a month the file lacks
      // (2003, 6 cells); and two infinities.
      {__LINE__,
       "--last-year 2002 --value 2001:7:1=1e30 --value 2001:7:2=nan --value 2001:7:3=inf "
       "--value 2001:7:4=-inf --value 2002:7:5=-1e30",
       "--month 7 --years 2001-2003 --allow-missing --precision double",
       "True ['node', 'row', 'col', '2001_07', '2002_07'] (6, 6)", "9 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string dir = make_temp_dir("readme-extract-python");
    make_model(dir, c.model, "");
    for (const char* output : {"-o table.txt", "--csv -o table.csv"}) {
      const std::string command =
          "cd '" + dir + "' && '" + kExtract + "' m.hds m.dis " + c.args + " " + output + " 2>/dev/null";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    EXPECT_EQ(run_python(python, dir, script),
              c.shown + "\n" + c.no_value + " " + c.no_value + "\nTrue True\n");
  }
}

TEST(Readme, AMissingOutputDirectoryIsReportedAsShown) {
  const std::vector<std::string> shown =
      readme_block_holding("Runtime error: File 'out/table.txt' does not exist");
  ASSERT_EQ(shown.size(), 2u);
  const std::string dir = make_temp_dir("readme-nodir");
  make_model(dir, "--first-year 2001 --last-year 2002", "");
  const ProgramResult result =
      run_varnel_in(dir, "m.dis\nm.hds\n2001 2002\nout/table.txt\n7\n");
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err, shown[0] + "\n" + shown[1] + "\n");
}

// 150 years: the header runs over three lines and the table ends after the
// first cell's line, as the README tells.
TEST(Readme, MoreThanSeventyYearsLeaveWhatTheReadmeSays) {
  const std::vector<std::string> shown = readme_block_holding(
      "Runtime error: Expected INTEGER for item 74 in formatted transfer, got REAL");
  ASSERT_FALSE(shown.empty());
  const std::string dir = make_temp_dir("readme-years");
  make_model(dir, "--first-year 2001 --last-year 2150", "");
  write_file(dir + "/table.txt", std::string(100000, 'x'));  // replaced all the same
  const ProgramResult result = run_varnel_in(dir, "m.dis\nm.hds\n2001 2150\ntable.txt\n7\n");
  EXPECT_EQ(result.exit_code, 2);
  std::string report;
  for (const std::string& line : shown) report += line + "\n";
  EXPECT_EQ(result.err, report);

  const auto label = [](int year) { return "   " + std::to_string(year) + "_07"; };
  const auto labels = [&](int first, int last) {
    std::string text;
    for (int year = first; year <= last; ++year) text += label(year);
    return text;
  };
  // 73 labels a continued line, the second and third cut to five characters.
  const auto continued = [&](int first, int last) {
    return label(first) + label(first + 1).substr(0, 5) + label(first + 2).substr(0, 5) +
           labels(first + 3, last);
  };
  const std::string written = read_file(dir + "/table.txt");
  EXPECT_TRUE(written.ends_with("\r\n"));
  const std::vector<std::string> table = lines_of(written);
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[0], "      node  row  col" + labels(2001, 2070) + "\r");
  EXPECT_EQ(table[1], continued(2071, 2143) + "\r");
  EXPECT_EQ(table[2], continued(2144, 2150) + "\r");
  EXPECT_EQ(table[3].size(), 20u + 70u * 10u + 1u);  // cell 1 and the first 70 years
  EXPECT_EQ(table[3].substr(0, 30), "         1    1    1   1007.01");
}

// Runs every command of a worked example of varnel-extract in turn in one
// directory, its standard output and error (a file's CR LF shown as a line
// end) against the lines that follow it; the first command is the model
// tool's. The directory, for what the example leaves.
std::string run_worked_example(const std::vector<std::string>& block) {
  const std::string tool_command = "$ build/dev/tools/varnel_model ";
  EXPECT_EQ(block.empty() ? std::string() : block[0].substr(0, tool_command.size()), tool_command);
  const std::string dir = make_temp_dir("readme-extract");
  const std::string bin = kExtract.substr(0, kExtract.rfind('/'));
  std::size_t n = 0;
  while (n < block.size()) {
    if (block[n].rfind("$ ", 0) != 0) {
      ADD_FAILURE() << block[n];
      break;
    }
    std::string command = block[n].substr(2);
    if (n == 0) command = "'" + kModelTool + "' " + block[n].substr(tool_command.size());
    std::string shown;
    for (++n; n < block.size() && block[n].rfind("$ ", 0) != 0; ++n) shown += block[n] + "\n";
    ProgramOptions options;
    options.cwd = dir;
    options.args = {"-c", "PATH='" + bin + "':\"$PATH\" " + command + " 2>&1 | tr -d '\\r'"};
    const ProgramResult result = run_program("/bin/sh", "", options);
    EXPECT_EQ(result.out, shown) << command;
  }
  return dir;
}

TEST(Readme, TheVarnelExtractExampleGivesWhatItShows) {
  const std::vector<std::string> block = readme_block_holding("$ cat july.txt");
  ASSERT_FALSE(block.empty());
  run_worked_example(block);
}

TEST(Readme, TheSeriesExampleGivesWhatItShows) {
  const std::vector<std::string> block = readme_block_holding("$ cat july.csv");
  ASSERT_FALSE(block.empty());
  run_worked_example(block);
}

// The pandas that reads the series of the example, where an interpreter
// with pandas is at hand: dates parsed into the index, a row per month.
TEST(Readme, ThePandasReaderParsesTheSeriesDates) {
  std::string python;
  for (const char* candidate : {"python3", "/usr/bin/python3"}) {
    if (std::system((std::string(candidate) + " -c 'import pandas' >/dev/null 2>&1").c_str()) == 0) {
      python = candidate;
      break;
    }
  }
  if (python.empty()) GTEST_SKIP() << "no python3 with pandas";
  const std::vector<std::string> code =
      readme_block_holding("series = pd.read_csv(\"series.csv\", parse_dates=[\"date\"], index_col=\"date\")");
  ASSERT_FALSE(code.empty());
  const std::string dir = run_worked_example(readme_block_holding("$ cat july.csv"));
  std::string script;
  for (const std::string& line : code) script += line + "\n";
  script +=
      "print(series.index.dtype, series.index[1].date(), list(series.columns))\n"
      "print(monthly.shape, str(monthly.index[6]), monthly.iloc[6].tolist())\n";
  write_file(dir + "/read.py", script);
  ProgramOptions options;
  options.cwd = dir;
  options.args = {"-c", python + " read.py"};
  const ProgramResult result = run_program("/bin/sh", "", options);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out,
            "datetime64[ns] 2001-01-31 ['kper', 'kstp', 'totim', 'shallow', 'deep, east']\n"
            "(36, 2) 2001-07 [1007.02, 1047.06]\n");
}

}  // namespace
}  // namespace varnel::testing
