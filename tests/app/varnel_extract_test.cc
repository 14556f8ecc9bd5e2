// Whole runs of varnel-extract: the heads of many layouts of the model tool,
// checked value by value against what the tool wrote (its heads encode the
// year, month, layer and cell); its table byte for byte against varnel's on
// files that fit varnel's layout; a calendar the tool cannot write (a stress
// period running over several months); CSV; and the failures, each with
// its message and exit status, none of which leaves a table behind.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/frames.h"
#include "tests/support/program.h"

namespace varnel::testing {
namespace {

// Paths of the built programs and of the source tree, given as macros at build time; every run
// below starts one of these programs.
const std::string kExtract = VARNEL_EXTRACT_BINARY;
const std::string kVarnel = VARNEL_BINARY;
const std::string kModelTool = VARNEL_MODEL_TOOL;
const std::string kSource = VARNEL_SOURCE_DIR;

// The exit status expected when a file, its data or the output cannot be used; 64 is the status
// for a command line refused with the usage text.
constexpr int kStatusData = 2;
constexpr int kStatusUsage = 64;

// Wraps each argument in single quotes with a space before it, so the result can be added to a
// shell command or printed after a failed case.
std::string quoted(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += " '" + arg + "'";
  return text;
}

// The lines of a text whose every line ends in CR LF; a text that does not
// end so gets a last line "<no CR LF>".
std::vector<std::string> crlf_lines(const std::string& text) {
  // The text after the last CR LF is never returned: "a\r\nb" gives {"a", "<no CR LF>"}, so a
  // count or a comparison of lines fails, not passes on a bare LF. An empty text gives no lines.
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back("<no CR LF>");
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// A head in hundredths as two decimals: -110705 is "-1107.05".
std::string hundredths(long value) {
  // The sign is written on its own because integer division truncates toward zero: -5 / 100 is 0,
  // so "%ld" alone would lose it; with labs on both parts, -5 becomes "-0.05".
  char text[32];
  std::snprintf(text, sizeof text, "%s%ld.%02ld", value < 0 ? "-" : "", std::labs(value) / 100,
                std::labs(value) % 100);
  return text;
}

// Pads on the left only; a text wider than `width` comes back whole, not cut, so a value that
// overflows its field makes the line longer and the comparison fails.
std::string right(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// One column of a table, labelled YYYY_MM in the header.
struct Column {
  int year;
  int month;
};

// What a run should have taken from a model of the tool.
struct Expected {
  // Subtracted from each column's year by tool_head; the 75-year case sets it to 1930. `layers`
  // lists the layers in the order their blocks of lines follow one another, and `layer_column`
  // adds the "  lay" header and a layer field of width 5 on every line.
  int first_year = 2001;  // the model's
  std::vector<Column> columns;
  std::vector<int> layers = {1};
  bool layer_column = false;
  int step_below = 0;  // q: step q of a month with more steps; 0: its last step
};

// Years run in the outer loop and months in the order given: years_of(2001, 2002, {1, 12}) gives
// 2001_01, 2001_12, 2002_01, 2002_12.
std::vector<Column> years_of(int first, int last, const std::vector<int>& months) {
  std::vector<Column> columns;
  for (int year = first; year <= last; ++year) {
    for (const int month : months) columns.push_back({year, month});
  }
  return columns;
}

// The head the tool wrote, in hundredths.
long tool_head(const Expected& e, const Column& column, int layer, int cell) {
  // For July 2002 of a model from 2001, layer 1, cell 3: 100 * (1000 + 100 * 1 + 7 + 0) + 3 =
  // 110703, shown as "1107.03"; layer 2 adds 20 to the middle sum (1127.03). The % 1000 and % 100
  // keep the year offset and the cell below their places.
  const long base = 100 * (1000 + 100 * ((column.year - e.first_year) % 1000) + column.month +
                           20 * (layer - 1)) +
                    cell % 100;
  // With a step asked for, the value turns negative and carries q in its millions: step 1 of March
  // 2001, cell 1, gives -(1000000 + 100301) = -1100301, shown as "-11003.01".
  return e.step_below == 0 ? base : -(1000000L * e.step_below + base);
}

// Every line of a table of `rows` by `cols` cells against the tool's heads.
void check_table(const std::string& table, const Expected& e, int rows, int cols) {
  // The ASSERT stops at the first wrong line, and the message shows only the first 400 bytes of
  // the table.
  const std::vector<std::string> lines = crlf_lines(table);
  const std::size_t cells = static_cast<std::size_t>(rows) * cols;
  // One header line, then one line per cell in each layer.
  ASSERT_EQ(lines.size(), 1 + cells * e.layers.size()) << table.substr(0, 400);
  std::string header = "      node  row  col";
  if (e.layer_column) header += "  lay";
  // Each label is 10 characters, three blanks and YYYY_MM, the same width as a value field.
  for (const Column& c : e.columns) {
    char label[16];
    std::snprintf(label, sizeof label, "   %4d_%02d", c.year, c.month);
    header += label;
  }
  EXPECT_EQ(lines[0], header);
  std::size_t n = 1;
  for (const int layer : e.layers) {
    // `n` moves with `cell` and is not reset between layers, so layer 2's lines follow straight
    // after layer 1's.
    for (int cell = 1; cell <= static_cast<int>(cells); ++cell, ++n) {
      // Row and column come from the node, counted row by row: with 4 columns, cell 6 is (6 - 1) /
      // 4 + 1 = row 2 and (6 - 1) % 4 + 1 = column 2.
      std::string want = right(std::to_string(cell), 10) + right(std::to_string((cell - 1) / cols + 1), 5) +
                         right(std::to_string((cell - 1) % cols + 1), 5);
      if (e.layer_column) want += right(std::to_string(layer), 5);
      for (const Column& c : e.columns) want += right(hundredths(tool_head(e, c, layer, cell)), 10);
      ASSERT_EQ(lines[n], want) << "line " << n;
    }
  }
}

// Each test gets its own temporary directory. Tests that run several cases swap dir_ for a new
// one, and path, model, extract, varnel and files all read dir_ at each call, so they follow it.
class Extract : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("extract"); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // The model tool in the test directory: m.dis and m.hds of `rows` by
  // `cols` cells over 2001 to 2003 unless `extra` says otherwise.
  void model(const std::vector<std::string>& extra, int rows = 3, int cols = 4) {
    // The tool runs in the test directory and its output is thrown away. m.dis and m.hds are
    // replaced on every call, so a test may call model again to start over on the same names.
    const std::string command = "cd '" + dir_ + "' && " + kModelTool + " --rows " + std::to_string(rows) +
                                " --cols " + std::to_string(cols) +
                                " --first-year 2001 --last-year 2003 --dis m.dis --heads m.hds" + quoted(extra) +
                                " >/dev/null";
    // The command goes with the failure so the failing tool call can be read.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // `options` is taken by value, and its cwd and args are always overwritten; callers set only
  // other fields, such as a file size limit, a time limit or a user. Standard input is empty.
  ProgramResult extract(const std::vector<std::string>& args, ProgramOptions options = {}) {
    options.cwd = dir_;
    options.args = args;
    return run_program(kExtract, "", options);
  }

  // Feeds varnel its answers on standard input in the order it asks: DIS, heads, first and last
  // year, the table's name, the month. The table is always varnel.txt, which the byte-for-byte
  // tests compare against.
  ProgramResult varnel(int first, int last, int month, const std::string& dis = "m.dis",
                       const std::string& heads = "m.hds") {
    ProgramOptions options;
    options.cwd = dir_;
    return run_program(kVarnel,
                       dis + "\n" + heads + "\n" + std::to_string(first) + " " + std::to_string(last) +
                           "\nvarnel.txt\n" + std::to_string(month) + "\n",
                       options);
  }

  // The files of the test directory, by name.
  std::vector<std::string> files() const {
    // Only the top level of the directory, directories included, sorted, so tests can compare
    // against a sorted list and see any stray or temporary file left behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};

// ---- Layouts, value by value ---------------------------------------------

struct LayoutCase {
  // `name` goes to SCOPED_TRACE. The grid defaults to model's own 3 by 4.
  const char* name;
  std::vector<std::string> tool;  // beyond the grid, the years and the files
  std::vector<std::string> args;  // beyond HEADS DIS
  Expected expected;
  int rows = 3, cols = 4;
};

// Builds an Expected whose defaults match the struct's own, so a case names only what differs.
Expected expect(std::vector<Column> columns, std::vector<int> layers = {1}, bool layer_column = false,
                int step_below = 0, int first_year = 2001) {
  Expected e;
  e.first_year = first_year;
  e.columns = std::move(columns);
  e.layers = std::move(layers);
  e.layer_column = layer_column;
  e.step_below = step_below;
  return e;
}

TEST_F(Extract, EveryLayoutGivesTheHeadsOfItsMonths) {
  const std::vector<int> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // In "three layers saved, all" the months are given as 12,1 but expected as {1, 12}: the columns
  // follow month order, not the order typed. In the October calendar, July without years gives
  // 2002 to 2004.
  const std::vector<LayoutCase> cases = {
      {"varnel's layout", {}, {"--month", "7"}, expect(years_of(2001, 2003, {7}))},
      {"three layers saved, the second", {"--layers", "3", "--saved-layers", "3"}, {"--month", "7", "--layer", "2"},
       expect(years_of(2001, 2003, {7}), {2})},
      {"three layers saved, all", {"--layers", "3", "--saved-layers", "3"}, {"--month", "12,1", "--layer=all"},
       expect(years_of(2001, 2003, {1, 12}), {1, 2, 3}, true)},
      {"one step a month, no steady period", {"--steps", "1", "--steady-steps", "0"}, {"--month", "all"},
       expect(years_of(2001, 2003, all))},
      {"heads saved at each period's end", {"--steps", "4", "--save-last"}, {"--month", "2"},
       expect(years_of(2001, 2003, {2}))},
      {"a calendar from October: every year whose July it holds", {"--start-month", "10"}, {"--month", "7"},
       expect(years_of(2002, 2004, {7}))},
      {"a calendar from October, years named", {"--start-month", "10"}, {"--month", "10-12", "--years", "2001-2003"},
       expect(years_of(2001, 2003, {10, 11, 12}))},
      {"single precision, second layer", {"--single", "--saved-layers", "2"}, {"--month", "7", "--layer", "2"},
       expect(years_of(2001, 2003, {7}), {2})},
      {"time step 1 of 3", {}, {"--month", "3", "--step", "1"}, expect(years_of(2001, 2003, {3}), {1}, false, 1)},
      {"time step 2 of 4, single precision", {"--steps", "4", "--single"}, {"--month", "11", "--step", "2"},
       expect(years_of(2001, 2003, {11}), {1}, false, 2)},
      {"75 years, every one on the cell's line", {"--first-year", "1930", "--last-year", "2004"}, {"--month", "1"},
       expect(years_of(1930, 2004, {1}), {1}, false, 0, 1930), 1, 2},
      {"records in subrecords", {"--split", "24"}, {"--month", "5"}, expect(years_of(2001, 2003, {5}))},
      {"array records longer than the grid", {"--array-extra", "16"}, {"--month", "9"},
       expect(years_of(2001, 2003, {9}))},
      {"one year", {"--last-year", "2001"}, {"--month", "6"}, expect(years_of(2001, 2001, {6}))},
  };
  // Each case gets a fresh directory, so the tool's files and files() see only that case.
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    dir_ = make_temp_dir("extract");
    model(c.tool, c.rows, c.cols);
    std::vector<std::string> args = {"m.hds", "m.dis", "-o", "table.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult r = extract(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // With -o the table goes to the file and nothing goes to standard output.
    EXPECT_EQ(r.out, "");
    check_table(read_file(path("table.txt")), c.expected, c.rows, c.cols);
    // No temporary file or other leftover beside the table.
    EXPECT_EQ(files(), (std::vector<std::string>{"m.dis", "m.hds", "table.txt"}));
  }
}

TEST_F(Extract, SummaryTellsWhatWasTaken) {
  // Two saved layers, two steps a month, single precision. The 150 pairs of the summary are 36
  // months times 2 steps times 2 layers, 144, plus the 6 steady pairs it says were passed over.
  model({"--saved-layers", "2", "--single", "--steps", "2"});
  const ProgramResult r = extract({"m.hds", "m.dis", "--month", "7", "--layer", "2", "-o", "t.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err,
            "varnel-extract: m.hds: 150 record pairs, single precision, layers 1, 2; "
            "6 pairs of steady periods passed over\n"
            "varnel-extract: months: date words name each monthly period's month\n"
            "varnel-extract: took layer 2, month 07, years 2001-2003: 3 pairs, each month's last saved "
            "time step (KSTP 2)\n");

  // A month whose last pair says KSTP 2: the later of its two pairs of KSTP 2.
  model({"--kstp", "2002:7:3=2"});
  const ProgramResult kstp = extract({"m.hds", "m.dis", "--month", "7", "--csv"});
  ASSERT_EQ(kstp.exit_code, 0) << kstp.err;
  EXPECT_EQ(crlf_lines(kstp.out)[1], "1,1,1,1007.01,1107.01,1207.01");
  // The summary counts the years by the KSTP of the step taken: one year with 2, two years with 3.
  EXPECT_NE(kstp.err.find(": 3 pairs, each month's last saved time step (KSTP 2 in 1, 3 in 2)\n"),
            std::string::npos)
      << kstp.err;
}

// Both an omitted -o and "-o -" must give exactly the bytes the same run writes to a file.
TEST_F(Extract, StandardOutputTakesTheTable) {
  model({});
  const ProgramResult to_file = extract({"m.hds", "m.dis", "--month", "4", "-o", "t.txt"});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"m.hds", "m.dis", "--month", "4"},
        std::vector<std::string>{"m.hds", "m.dis", "--month", "4", "-o", "-"}}) {
    const ProgramResult r = extract(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, read_file(path("t.txt")));
  }
}

// ---- The same bytes as varnel ---------------------------------------------

TEST_F(Extract, TableIsVarnelsOnFilesOfItsLayout) {
  // `first`, `last` and `month` are varnel's answers; the grid defaults to 2 by 3.
  struct Case {
    const char* name;
    std::vector<std::string> tool;
    int first, last, month;
    int rows = 2, cols = 3;
  };
  // The edited values cover large and tiny numbers, negative zero, 1e30, infinities, NaN and
  // two-decimal ties, so the formatting of both programs is compared. "seventy years" is the most
  // years whose values fit on a cell's one line of varnel's table.
  const std::vector<Case> cases = {
      {"edited values",
       {"--value", "2001:7:1=123.456", "--value", "2001:7:2=-0.001", "--value", "2001:7:3=1e30", "--value",
        "2001:7:4=inf", "--value", "2001:7:5=-inf", "--value", "2001:7:6=nan", "--value", "2002:7:1=1.125",
        "--value", "2002:7:2=1.375", "--value", "2002:7:3=-0.0", "--value", "2002:7:4=0.004", "--value",
        "2002:7:5=-1234567", "--value", "2002:7:6=1234567.891", "--value", "2003:7:1=0.1"},
       2001, 2003, 7},
      {"one year, December", {"--last-year", "2001"}, 2001, 2001, 12},
      {"seventy years", {"--first-year", "1931", "--last-year", "2000"}, 1931, 2000, 1, 1, 2},
      {"many cells", {"--last-year", "2002"}, 2001, 2002, 2, 37, 41},
      {"split records", {"--split", "20"}, 2001, 2003, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    dir_ = make_temp_dir("extract");
    model(c.tool, c.rows, c.cols);
    // varnel writes varnel.txt in the same directory from the same model.
    ASSERT_EQ(varnel(c.first, c.last, c.month).exit_code, 0);
    const ProgramResult r = extract({"m.hds", "m.dis", "--month", std::to_string(c.month), "-o", "table.txt"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string table = read_file(path("table.txt"));
    EXPECT_FALSE(table.empty());
    // EXPECT_TRUE over == gives a short failure message, not a dump of two whole tables.
    EXPECT_TRUE(table == read_file(path("varnel.txt")));
  }
}

TEST_F(Extract, TableIsVarnelsOnTheSample) {
  for (const char* name : {"sample.dis", "sample.hds"}) {
    std::filesystem::copy_file(kSource + "/examples/" + name, path(name));
  }
  ASSERT_EQ(varnel(2001, 2003, 7, "sample.dis", "sample.hds").exit_code, 0);
  const ProgramResult r = extract({"sample.hds", "sample.dis", "--month", "7", "-o", "table.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(read_file(path("table.txt")) == read_file(path("varnel.txt")));
}

TEST_F(Extract, DoublePrecisionEditsTheFilesOwnValues) {
  // The model is double precision (no --single), 2 by 3 cells, with six edited values for July
  // 2001.
  model({"--value", "2001:7:1=1234567.891", "--value", "2001:7:2=-0.004", "--value", "2001:7:3=2.675",
         "--value", "2001:7:4=nan", "--value", "2001:7:5=-inf", "--value", "2001:7:6=1e30"},
        2, 3);
  // `single` uses the default precision, `twice` asks for double; each takes only 2001.
  const ProgramResult single = extract({"m.hds", "m.dis", "--month", "7", "--years", "2001"});
  const ProgramResult twice = extract({"m.hds", "m.dis", "--month", "7", "--years", "2001", "--precision", "double"});
  ASSERT_EQ(single.exit_code, 0) << single.err;
  ASSERT_EQ(twice.exit_code, 0) << twice.err;
  const std::vector<std::string> a = crlf_lines(single.out), b = crlf_lines(twice.out);
  ASSERT_EQ(a.size(), 7u);
  ASSERT_EQ(b.size(), 7u);
  // 1234567.891 narrowed to a float is 1234567.875, the nearest multiple of 0.125, hence .88 in
  // single and .89 in double. -0.004 keeps its sign as "-0.00".
  const std::vector<std::string> want_single = {"1234567.88", "     -0.00", "      2.67", "       NaN",
                                                " -Infinity", "**********"};
  const std::vector<std::string> want_double = {"1234567.89", "     -0.00", "      2.67", "       NaN",
                                                " -Infinity", "**********"};
  // Only the value field, after the 20 characters of node, row and column, may differ between the
  // precisions; the place and header are the same.
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(a[i + 1].substr(20), want_single[i]) << i;
    EXPECT_EQ(b[i + 1].substr(20), want_double[i]) << i;
    EXPECT_EQ(a[i + 1].substr(0, 20), b[i + 1].substr(0, 20));
  }
  EXPECT_EQ(a[0], b[0]);
}

// Values whose two decimals differ between a double and the float it would
// be narrowed to, ties, and the texts of the values no field holds, in both
// precisions and as CSV. Worked out from the exact binary values.
TEST_F(Extract, DoublePrecisionRoundsTheDoublesOwnDigits) {
  // The text handed to the tool, then the field expected in single precision, in double, and in
  // CSV.
  struct Cell { const char* value; const char* single; const char* twice; const char* csv; };
  const Cell kCells[] = {
      {"0.125", "      0.12", "      0.12", "0.12"},  // exact ties in both: 2 is even
      {"1.005", "      1.00", "      1.00", "1.00"},  // 1.00499999999999989..., 1.00499999523...
      {"2.675", "      2.67", "      2.67", "2.67"},  // 2.67499999999999982..., 2.67499995231...
      {"-0.004", "     -0.00", "     -0.00", "-0.00"},
      {"2.005", "      2.01", "      2.00", "2.00"},  // the float is 2.00500011444091796875
      {"-1.115", "     -1.12", "     -1.11", "-1.11"},  // the float is -1.11500000953674316...
      {"1e30", "**********", "**********", ""},
      {"nan", "       NaN", "       NaN", ""},
      {"inf", "  Infinity", "  Infinity", ""},
  };
  // Cell i + 1 of July 2001 gets kCells[i], so the nine values fill the 3 by 3 grid in node order.
  std::vector<std::string> tool;
  for (std::size_t i = 0; i < std::size(kCells); ++i) {
    tool.push_back("--value");
    tool.push_back("2001:7:" + std::to_string(i + 1) + "=" + kCells[i].value);
  }
  model(tool, 3, 3);
  const std::vector<std::string> base = {"m.hds", "m.dis", "--month", "7", "--years", "2001"};
  std::vector<std::string> twice = base, csv = base;
  twice.insert(twice.end(), {"--precision", "double"});
  // The CSV run uses double precision, so its column is compared with `twice`, with the fixed
  // width dropped.
  csv.insert(csv.end(), {"--precision", "double", "--csv"});
  const ProgramResult a = extract(base), b = extract(twice), c = extract(csv);
  ASSERT_EQ(a.exit_code, 0) << a.err;
  ASSERT_EQ(b.exit_code, 0) << b.err;
  ASSERT_EQ(c.exit_code, 0) << c.err;
  const std::vector<std::string> single_lines = crlf_lines(a.out), double_lines = crlf_lines(b.out),
                                 csv_lines = crlf_lines(c.out);
  // A header and nine cells; a missing CR LF would show here as a marker line.
  ASSERT_EQ(single_lines.size(), 10u);
  ASSERT_EQ(double_lines.size(), 10u);
  ASSERT_EQ(csv_lines.size(), 10u);
  // The CSV header has no padding and a single year column.
  EXPECT_EQ(csv_lines[0], "node,row,col,2001_07");
  for (std::size_t i = 0; i < std::size(kCells); ++i) {
    SCOPED_TRACE(kCells[i].value);
    const std::string cell = std::to_string(i + 1);
    // Cell i + 1 lies in row i / 3 + 1 and column i % 3 + 1: i = 4 is cell 5, row 2, column 2.
    const std::string place = right(cell, 10) + right(std::to_string(i / 3 + 1), 5) +
                              right(std::to_string(i % 3 + 1), 5);
    EXPECT_EQ(single_lines[i + 1], place + kCells[i].single);
    EXPECT_EQ(double_lines[i + 1], place + kCells[i].twice);
    // A value with no number (1e30, NaN, infinity) is an empty field in CSV, even with no --dry
    // given.
    EXPECT_EQ(csv_lines[i + 1], cell + "," + std::to_string(i / 3 + 1) + "," +
                                    std::to_string(i % 3 + 1) + "," + kCells[i].csv);
  }
}

// ---- CSV ------------------------------------------------------------------

TEST_F(Extract, CsvLeavesDryCellsEmpty) {
  // Two saved layers over 2001 and 2002; the edits touch only layer 1 of July 2001, so layer 2
  // keeps the tool's heads.
  model({"--saved-layers", "2", "--last-year", "2002", "--value", "2001:7:1=1e30", "--value",
         "2001:7:2=-999.99", "--value", "2001:7:3=-1e31", "--value", "2001:7:4=nan", "--value",
         "2001:7:5=1.005", "--value", "2001:7:6=-0.001"},
        2, 3);
  // --dry -999.99 names one more value to leave empty; 1e30, -1e31 and NaN are left empty as well.
  const ProgramResult r =
      extract({"m.hds", "m.dis", "--month", "7", "--layer", "all", "--csv", "--dry", "-999.99", "-o", "t.csv"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> lines = crlf_lines(read_file(path("t.csv")));
  // A header and 6 cells times 2 layers.
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], "node,row,col,lay,2001_07,2002_07");
  EXPECT_EQ(lines[1], "1,1,1,1,,1107.01");
  EXPECT_EQ(lines[2], "2,1,2,1,,1107.02");
  EXPECT_EQ(lines[3], "3,1,3,1,,1107.03");
  EXPECT_EQ(lines[4], "4,2,1,1,,1107.04");
  // 1.005 rounds to 1.00 and -0.001 keeps its sign as -0.00; neither is taken as dry.
  EXPECT_EQ(lines[5], "5,2,2,1,1.00,1107.05");
  EXPECT_EQ(lines[6], "6,2,3,1,-0.00,1107.06");
  // The first line of layer 2: 1027.01 is layer 1's 1007.01 plus 20.
  EXPECT_EQ(lines[7], "1,1,1,2,1027.01,1127.01");
  EXPECT_EQ(lines[12], "6,2,3,2,1027.06,1127.06");
}

// A dry value is compared at the precision the file holds: in a
// single-precision file, -999.99 is the float nearest it, also when the table
// edits that float as a double.
TEST_F(Extract, DryValuesMatchAtThePrecisionOfTheFile) {
  // Each case is a file precision and an edit precision; `line` marks in the trace where the case
  // is written.
  struct Case {
    int line;
    bool single_file;
    const char* precision;
  };
  const Case cases[] = {
      {__LINE__, true, "single"},
      {__LINE__, true, "double"},
      {__LINE__, false, "single"},
      {__LINE__, false, "double"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The model is rewritten on each pass: one row of 2 cells, one year, cell 1 of July set to
    // -999.99.
    std::vector<std::string> tool = {"--last-year", "2001", "--value", "2001:7:1=-999.99"};
    if (c.single_file) tool.push_back("--single");
    model(tool, 1, 2);
    const ProgramResult r =
        extract({"m.hds", "m.dis", "--month", "7", "--csv", "--dry", "-999.99", "--precision", c.precision});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // In all four combinations cell 1 comes out empty and cell 2 keeps its head.
    EXPECT_EQ(crlf_lines(r.out), (std::vector<std::string>{"node,row,col,2001_07", "1,1,1,", "2,1,2,1007.02"}));
  }
}

// ---- Calendars the model tool cannot write ----------------------------------

// A model of one cell row of 2 cells: a steady period, then one stress
// period for the whole of 2001 (dated 1 January) of 12 monthly steps, each
// saved with heads month + cell / 100, and after each a pair of drawdown,
// which is passed over.
std::string year_period_heads() {
  // Every array holds two doubles, base + 0.01 and base + 0.02, one per cell; HEAD arrays take the
  // month as base, and the drawdown arrays its negative.
  Frames file;
  const auto array = [](double base) {
    Payload p;
    p.f64(base + 0.01).f64(base + 0.02);
    return p.str();
  };
  // The steady period's one pair, with base 0.
  file.record(header_payload(1, 1, 1.0, 1.0, "            HEAD", 2, 1, 1)).record(array(0));
  // The day of a 365-day year on which each month ends; step m's times are taken from its entry,
  // so step m ends in month m.
  constexpr int kMonthEnds[] = {31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
  for (int m = 1; m <= 12; ++m) {
    const double t = kMonthEnds[m - 1];
    file.record(header_payload(m, 2, t, t + 1, "            HEAD", 2, 1, 1)).record(array(m));
    // A drawdown pair after each head pair, which the run must skip; the summary counts them as
    // the 12 other records.
    file.record(header_payload(m, 2, t, t + 1, "        DRAWDOWN", 2, 1, 1)).record(array(-m));
  }
  return file.str();
}

// ITMUNI, the fifth number of the first line, is the parameter: the tests use 4 (days), 3 (hours),
// 0 (not defined) and 5 (years). Period 2 is 365.0 units long, 12 steps, dated 20010101.
std::string year_period_dis(int itmuni) {
  return "1 1 2 2 " + std::to_string(itmuni) +
         " 2\n1.0\nsteady 1.0\ntransient 1.0\n100.0 row widths\n100.0 column widths\n"
         "1.0 1 1.0 SS 20010101\n365.0 12 1.0 TR 20010101\n";
}

// In days, each monthly step of the yearly period falls in its own month, so --month all gives
// twelve columns of 2001.
TEST_F(Extract, StepsOfAPeriodOfSeveralMonthsGoToTheMonthTheyEndIn) {
  write_file(path("y.hds"), year_period_heads());
  write_file(path("y.dis"), year_period_dis(4));
  const ProgramResult r = extract({"y.hds", "y.dis", "--month", "all", "--csv"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "node,row,col,2001_01,2001_02,2001_03,2001_04,2001_05,2001_06,2001_07,2001_08,2001_09,"
            "2001_10,2001_11,2001_12\r\n"
            "1,1,1,1.01,2.01,3.01,4.01,5.01,6.01,7.01,8.01,9.01,10.01,11.01,12.01\r\n"
            "2,1,2,1.02,2.02,3.02,4.02,5.02,6.02,7.02,8.02,9.02,10.02,11.02,12.02\r\n");
  // The drawdown pairs are skipped and said so.
  EXPECT_NE(r.err.find("12 pairs of other records than HEAD passed over"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("months: stress periods of 12 months from 2001-01-01, steps placed by their middle"),
            std::string::npos)
      << r.err;

  // Hours: the same period is 365 hours, which end in January.
  write_file(path("y.dis"), year_period_dis(3));
  // In hours the whole period lasts 365 hours and ends in January, so February of 2001 has no
  // heads.
  const ProgramResult hours = extract({"y.hds", "y.dis", "--month", "2", "--years", "2001"});
  EXPECT_EQ(hours.exit_code, kStatusData);
  EXPECT_EQ(hours.err, "varnel-extract: y.hds: holds no heads of month 02 of 2001 in a transient stress period; "
                       "--allow-missing leaves its column without a value\n");
}

TEST_F(Extract, AYearlyPeriodWithoutATimeUnitCannotBePlacedUnlessTheDateWordsAreStated) {
  write_file(path("y.hds"), year_period_heads());
  write_file(path("y.dis"), year_period_dis(0));
  // With ITMUNI 0 and no later period to end it, period 2's span cannot be known, so no month can
  // be given its steps.
  const ProgramResult r = extract({"y.hds", "y.dis", "--month", "1", "--years", "2001", "--csv"});
  EXPECT_EQ(r.exit_code, kStatusData);
  EXPECT_EQ(r.err, "varnel-extract: y.hds: which month its heads belong to cannot be told: stress period 2's span "
                   "is not known: the time unit (ITMUNI 0) does not tell days and no later stress period's date "
                   "word tells where it ends (--date-word first-day, last-day or month states what the date "
                   "words mean)\n");

  // Stated as each period's month, the whole year is January.
  const ProgramResult stated =
      extract({"y.hds", "y.dis", "--month", "1", "--years", "2001", "--csv", "--date-word", "month"});
  ASSERT_EQ(stated.exit_code, 0) << stated.err;
  EXPECT_EQ(stated.out, "node,row,col,2001_01\r\n1,1,1,12.01\r\n2,1,2,12.02\r\n");

  // In years, a year's steps are its months.
  write_file(path("y.dis"), std::regex_replace(year_period_dis(5), std::regex("365.0 12"), "1.0 12"));
  const ProgramResult years = extract({"y.hds", "y.dis", "--month", "3", "--csv"});
  ASSERT_EQ(years.exit_code, 0) << years.err;
  EXPECT_EQ(years.out, "node,row,col,2001_03\r\n1,1,1,3.01\r\n2,1,2,3.02\r\n");
}

// ---- Files read by their headers -----------------------------------------

// The default model's pairs (3 x 4 cells, double precision) are 164 bytes:
// a header record of 4 + 52 + 4 bytes, an array record of 4 + 96 + 4.
constexpr std::size_t kPairBytes = 164;
// Where pair `pair`'s header data begins.
std::size_t header_of(int pair) { return static_cast<std::size_t>(pair - 1) * kPairBytes + 4; }

// Little-endian bytes of `value`; the unsigned cast keeps the two's complement bits of a negative
// value. 2 gives the bytes 02 00 00 00.
std::string le32(std::int32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xff);
  return bytes;
}

// The bytes of `text` at `offset`.
void patch(std::string& file, std::size_t offset, const std::string& bytes) { file.replace(offset, bytes.size(), bytes); }

TEST_F(Extract, PairsAreFollowedInFileOrderWhenKperStartsAgain) {
  // The default model: 3 by 4 cells, double precision, 2001 to 2003.
  model({});
  // From pair 40, the first of 2002, the stress periods are numbered from 2
  // again, as a second run joined to the first numbers them.
  std::string heads = read_file(path("m.hds"));
  // header_of(pair) + 4 is the stress period number, after KSTP. (pair - 40) % 36 / 3 renumbers
  // every 36 pairs as periods 2 to 13, three pairs each: pair 40 gets 2, pair 43 gets 3, pair 75
  // gets 13, pair 76 gets 2 again.
  for (int pair = 40; pair <= 111; ++pair) patch(heads, header_of(pair) + 4, le32(2 + (pair - 40) % 36 / 3));
  write_file(path("m.hds"), heads);
  const ProgramResult r = extract({"m.hds", "m.dis", "--month", "7", "-o", "t.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The table is the same as for the unedited file, as the pairs are read in file order.
  check_table(read_file(path("t.txt")), expect(years_of(2001, 2003, {7})), 3, 4);

  // Two pairs of one time step of one stress period: the one asked for
  // cannot be told, and neither takes the other's place.
  model({"--kstp", "2002:7:3=2"});
  const ProgramResult twice = extract({"m.hds", "m.dis", "--month", "7", "--step", "2"});
  EXPECT_EQ(twice.exit_code, kStatusData);
  // Asked for step 2 of July 2002, the run refuses and names both pairs.
  EXPECT_EQ(twice.err, "varnel-extract: m.hds: pairs 59 and 60 are both time step 2 of stress period 20, layer 1: "
                       "which of them to take cannot be told\n");
}

TEST_F(Extract, FilesVarnelReadsAreRead) {
  struct Case {
    const char* name;
    std::vector<std::string> tool;
    // A lambda without captures converts to this function pointer; nullptr leaves the tool's file
    // as it is.
    void (*change)(std::string& heads);
  };
  const Case kCases[] = {
      {"headers longer than 52 bytes", {"--header-bytes", "60"}, nullptr},
      {"headers naming the grid's rows as its columns",
       {},
       [](std::string& heads) {
         // At offset 40 the two numbers 3 and 4 are written in place of the grid's size as the
         // tool wrote it.
         for (int pair = 1; pair <= 111; ++pair) patch(heads, header_of(pair) + 40, le32(3) + le32(4));
       }},
      {"the text HEAD(SS)",
       {},
       [](std::string& heads) {
         // Offset 24, after the period number and the two times, is the 16-character text of each
         // header.
         for (int pair = 1; pair <= 111; ++pair) patch(heads, header_of(pair) + 24, "        HEAD(SS)");
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    model(c.tool);
    if (c.change != nullptr) {
      std::string heads = read_file(path("m.hds"));
      c.change(heads);
      write_file(path("m.hds"), heads);
    }
    const ProgramResult r = extract({"m.hds", "m.dis", "--month", "7", "-o", "t.txt"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    check_table(read_file(path("t.txt")), expect(years_of(2001, 2003, {7})), 3, 4);
  }

  // A discretization file that lists fewer stress periods than the file
  // holds: the months it lists are read, the later pairs passed over.
  model({"--periods", "30"});
  // 2003 is left out: with 30 periods listed, 2003's July is not among the months the DIS places.
  const ProgramResult r = extract({"m.hds", "m.dis", "--month", "7", "--years", "2001-2002", "-o", "t.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  check_table(read_file(path("t.txt")), expect(years_of(2001, 2002, {7})), 3, 4);
  EXPECT_NE(r.err.find("varnel-extract: 21 pairs from stress period 31 on, past the 30 stress periods m.dis lists, "
                       "passed over\n"),
            std::string::npos)
      << r.err;
}

TEST_F(Extract, TheTwoFilesAreTakenInEitherOrder) {
  model({});
  // DIS given first; the run tells the two apart by their content and says how it took them on the
  // first line of standard error.
  const ProgramResult r = extract({"m.dis", "m.hds", "--month", "7", "-o", "t.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  check_table(read_file(path("t.txt")), expect(years_of(2001, 2003, {7})), 3, 4);
  EXPECT_EQ(r.err.rfind("varnel-extract: took m.hds as the heads file and m.dis as the discretization file\n", 0),
            0u)
      << r.err;
}

// January in two stress periods: 3 steps from the 1st, then 1 step from the
// 16th. Time step 2 of January lies in the month's first period only.
TEST_F(Extract, AStepTheMonthsLastPeriodLacksIsTakenFromAnEarlierOneAndSaidSo) {
  // Time step 2 of January is in period 1 only; the month's last period, period 2, has only step
  // 1.
  Frames file;
  const auto array = [](double base) {
    Payload p;
    p.f64(base + 0.01).f64(base + 0.02);
    return p.str();
  };
  // Period 1's three steps have bases 1, 2 and 3; period 2's one step has base 4.
  for (int step = 1; step <= 3; ++step) {
    file.record(header_payload(step, 1, 5.0 * step, 5.0 * step, "            HEAD", 2, 1, 1)).record(array(step));
  }
  file.record(header_payload(1, 2, 16.0, 31.0, "            HEAD", 2, 1, 1)).record(array(4));
  write_file(path("j.hds"), file.str());
  // ITMUNI 4 (days): period 1 lasts 15 days from 1 January and period 2 lasts 16 days from 16
  // January, so both lie in January.
  write_file(path("j.dis"), "1 1 2 2 4 2\n1.0\nsteady 1.0\ntransient 1.0\n100.0 row widths\n100.0 column widths\n"
                            "15.0 3 1.0 TR 20010101\n16.0 1 1.0 TR 20010116\n");
  const ProgramResult r = extract({"j.hds", "j.dis", "--month", "1", "--step", "2", "--csv"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Step 2 comes from period 1 (base 2), and standard error says where it came from.
  EXPECT_EQ(r.out, "node,row,col,2001_01\r\n1,1,1,2.01\r\n2,1,2,2.02\r\n");
  EXPECT_NE(r.err.find("varnel-extract: the month's last stress period lacks time step 2; taken: 2001_01 from "
                       "stress period 1\n"),
            std::string::npos)
      << r.err;

  // Its last saved time step by default: the later period's.
  const ProgramResult last = extract({"j.hds", "j.dis", "--month", "1", "--csv"});
  ASSERT_EQ(last.exit_code, 0) << last.err;
  // Without --step, the month's last saved step is period 2's only step, base 4.
  EXPECT_EQ(last.out, "node,row,col,2001_01\r\n1,1,1,4.01\r\n2,1,2,4.02\r\n");
}

// ---- Failures -------------------------------------------------------------

TEST_F(Extract, MissingMonthsLayersAndStepsAreNamed) {
  // Two saved layers, so a run without --layer must refuse.
  model({"--saved-layers", "2"});
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each message follows "varnel-extract: "; the third case asks for 2004, past the model's last
  // year, and the fourth for step 4 of a model with fewer steps a month.
  const std::vector<Case> cases = {
      {{"--month", "7"},
       "m.hds: holds heads of layers 1, 2: choose one with --layer N, or all with --layer all"},
      {{"--month", "7", "--layer", "3"}, "m.hds: holds no heads of layer 3; layers found: 1, 2"},
      {{"--month", "7", "--layer", "1", "--years", "2002-2004"},
       "m.hds: holds no heads of month 07 of 2004 (layer 1) in a transient stress period; "
       "--allow-missing leaves its column without a value"},
      {{"--month", "7", "--layer", "2", "--step", "4"},
       "m.hds: holds no time step 4 of month 07 of 2001 (layer 2) in a transient stress period; "
       "--allow-missing leaves its column without a value"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"m.hds", "m.dis", "-o", "t.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult r = extract(args);
    EXPECT_EQ(r.exit_code, kStatusData) << c.message;
    EXPECT_EQ(r.err, "varnel-extract: " + c.message + "\n");
    // A refused run leaves no table and no other file.
    EXPECT_EQ(files(), (std::vector<std::string>{"m.dis", "m.hds"}));
  }
  // With --allow-missing the 2004 column has no value, and standard error names it.
  const ProgramResult allowed =
      extract({"m.hds", "m.dis", "--month", "7", "--layer", "1", "--years", "2003-2004", "--allow-missing", "--csv"});
  ASSERT_EQ(allowed.exit_code, 0) << allowed.err;
  // 2003's head, then an empty field for 2004.
  EXPECT_EQ(crlf_lines(allowed.out)[1], "1,1,1,1207.01,");
  EXPECT_NE(allowed.err.find("no value, missing from the file: 2004_07"), std::string::npos) << allowed.err;
}

// Pairs of the default model of 3 x 4 cells: a header record of 52 + 8
// bytes and an array record of 96 + 8, 164 bytes a pair.
TEST_F(Extract, DamagedFilesNameThePairAndTheByteOffset) {
  struct Case {
    const char* name;
    std::vector<std::string> tool;
    std::string message;
  };
  // With 164 bytes a pair, pair 6 starts at 820 and its array record at 880, so a cut at byte 900
  // falls in that array; pair 7 starts at 984, so a cut at 1000 falls in its header. A short array
  // of 8 bytes leaves 96 - 8 = 88; two rows of four doubles make 64 bytes.
  const std::vector<Case> cases = {
      {"cut in an array", {"--cut-at", "900"}, "m.hds: pair 6 (array record at byte 880): "},
      {"cut in a header", {"--cut-at", "1000"}, "m.hds: pair 7 (header record at byte 984): "},
      {"short array", {"--array-short", "8"},
       "m.hds: pair 1 (array record at byte 60): an array record of 88 bytes; the grid's heads need 96"},
      {"header of 40 bytes", {"--header-bytes", "40"},
       "m.hds: pair 1 (header record at byte 0): a header record of 40 bytes: a heads file's holds 52 bytes "
       "(double precision) or 44 (single)"},
      {"another grid", {"--array-rows", "2"},
       "m.hds: pair 1 (header record at byte 0): an array of 4 columns and 2 rows in 64 bytes; the "
       "discretization file's grid has 4 columns and 3 rows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    dir_ = make_temp_dir("extract");
    model(c.tool);
    // An old table that a failed run must leave as it was.
    write_file(path("t.txt"), "the old table\n");
    const ProgramResult r = extract({"m.hds", "m.dis", "--month", "7", "-o", "t.txt"});
    EXPECT_EQ(r.exit_code, kStatusData);
    // Only the start of the message is fixed; what follows the pair and offset may vary.
    EXPECT_EQ(r.err.rfind("varnel-extract: " + c.message, 0), 0u) << r.err;
    // The whole report is a single line ending in a newline.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(read_file(path("t.txt")), "the old table\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"m.dis", "m.hds", "t.txt"}));
  }
}

TEST_F(Extract, DiscretizationFileFailures) {
  model({});
  std::string dis = read_file(path("m.dis"));
  // "TR 2001-3-1" has the same 11 characters as "TR 20010301", so only the date word changes; the
  // run reports it as stress period 4's.
  const std::size_t at = dis.find("TR 20010301");
  ASSERT_NE(at, std::string::npos);
  write_file(path("bad.dis"), dis.substr(0, at) + "TR 2001-3-1" + dis.substr(at + 11));
  ProgramResult r = extract({"m.hds", "bad.dis", "--month", "7"});
  EXPECT_EQ(r.exit_code, kStatusData);
  EXPECT_EQ(r.err, "varnel-extract: m.hds: which month its heads belong to cannot be told: stress period 4's date "
                   "word '2001-3-1' is not a date YYYYMMDD (--date-word first-day, last-day or month states what "
                   "the date words mean)\n");

  // A DIS that ends after its first two lines; the message is checked only for the unit 11 and the
  // file's name.
  write_file(path("cut.dis"), "1 3 4 40 4 2\n1.0\n");
  r = extract({"m.hds", "cut.dis", "--month", "7"});
  EXPECT_EQ(r.exit_code, kStatusData);
  EXPECT_NE(r.err.find("varnel-extract (unit = 11, file = 'cut.dis')"), std::string::npos) << r.err;
}

TEST_F(Extract, MissingFilesAndFoldersAreNamedBeforeAnythingIsMade) {
  model({});
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Both missing inputs and an output whose folder is missing or which is a directory are named
  // before anything is made.
  const std::vector<Case> cases = {
      {{"none.hds", "m.dis"}, "none.hds: No such file or directory"},
      {{"m.hds", "none.dis"}, "none.dis: No such file or directory"},
      {{"m.hds", ".", "-o", "t.txt"}, ".: not a regular file"},
      {{"m.hds", "m.dis", "-o", "nowhere/t.txt"}, "nowhere/t.txt: its folder does not exist"},
      {{"m.hds", "m.dis", "-o", "."}, ".: a directory, not a file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--month", "7"});
    const ProgramResult r = extract(args);
    EXPECT_EQ(r.exit_code, kStatusData) << c.message;
    EXPECT_EQ(r.err, "varnel-extract: " + c.message + "\n");
    // Nothing was created, not even an empty table.
    EXPECT_EQ(files(), (std::vector<std::string>{"m.dis", "m.hds"}));
  }
}

TEST_F(Extract, FailedWriteKeepsTheOldTableAndLeavesNoTemporaryFile) {
  // 40 by 50 gives 2000 cells, a table well over the 5000-byte limit below.
  model({}, 40, 50);
  write_file(path("t.txt"), "the old table\n");
  ProgramOptions options;
  // A file size limit for the run, so writing the table fails partway with "File too large".
  options.file_size_limit = 5000;
  const ProgramResult r = extract({"m.hds", "m.dis", "--month", "7", "-o", "t.txt"}, options);
  EXPECT_EQ(r.exit_code, kStatusData) << r.err;
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  // The failed write leaves the old table as it was and no partial file beside it.
  EXPECT_EQ(read_file(path("t.txt")), "the old table\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"m.dis", "m.hds", "t.txt"}));

  const ProgramResult again = extract({"m.hds", "m.dis", "--month", "7", "-o", "t.txt"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  // Without the limit the same run succeeds: a header and 2000 cell lines.
  EXPECT_EQ(crlf_lines(read_file(path("t.txt"))).size(), 2001u);
}

// ---- The output file ------------------------------------------------------

// A named pipe and a device take the table where they are, and stay what
// they are: the pipe's reader gets the table, a device of no room fails the
// write. A symbolic link is followed to its target, also one not made yet,
// and stays a link; a relative target counts from the link's folder.
TEST_F(Extract, PipesDevicesAndLinksKeepWhatTheyAre) {
  model({});
  // The reference table, written to a plain file, against which the pipe's and the links' contents
  // are compared.
  ASSERT_EQ(extract({"m.hds", "m.dis", "--month", "7", "-o", "want.txt"}).exit_code, 0);
  const std::string want = read_file(path("want.txt"));
  // lstat, not stat, so a symbolic link is reported as a link and not as its target; 0 when
  // nothing is there.
  const auto kind_of = [this](const std::string& name) {
    struct stat status{};
    return lstat(path(name).c_str(), &status) == 0 ? status.st_mode & S_IFMT : 0;
  };

  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  std::string piped;
  // Opening a FIFO for reading blocks until a writer opens it, so the reader runs on its own
  // thread while the run writes.
  std::thread reader([&] { piped = read_file(path("pipe")); });
  ProgramOptions limited;
  // The run's time limit bounds how long it can block on the pipe.
  limited.time_limit = 60;
  const ProgramResult to_pipe = extract({"m.hds", "m.dis", "--month", "7", "-o", "pipe"}, limited);
  // If the run never opened the pipe, the reader would wait forever; opening and closing a writer
  // here gives it end of file so join returns. When the reader is already done, the non-blocking
  // open fails and nothing happens.
  if (const int release = open(path("pipe").c_str(), O_WRONLY | O_NONBLOCK); release >= 0) close(release);
  reader.join();
  EXPECT_EQ(to_pipe.exit_code, 0) << to_pipe.err;
  EXPECT_EQ(piped, want);
  EXPECT_EQ(kind_of("pipe"), S_IFIFO);

  // Device 1, 3 is the null device on Linux: it takes every write, and the run must succeed
  // without replacing it.
  ASSERT_EQ(mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  const ProgramResult to_null = extract({"m.hds", "m.dis", "--month", "7", "-o", "null"});
  EXPECT_EQ(to_null.exit_code, 0) << to_null.err;
  EXPECT_EQ(kind_of("null"), S_IFCHR);
  // Device 1, 7 is the full device on Linux: every write fails with ENOSPC, so the run must fail
  // and leave the device in place.
  ASSERT_EQ(mknod(path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  const ProgramResult to_full = extract({"m.hds", "m.dis", "--month", "7", "-o", "full"});
  EXPECT_EQ(to_full.exit_code, kStatusData);
  EXPECT_NE(to_full.err.find("No space left on device"), std::string::npos) << to_full.err;
  EXPECT_EQ(kind_of("full"), S_IFCHR);

  std::filesystem::create_directories(path("links"));
  std::filesystem::create_directories(path("tables"));
  write_file(path("tables/old.txt"), "the old table\n");
  // Relative targets count from links/, so "../tables/old.txt" names tables/old.txt; new.txt's
  // target does not exist yet.
  std::filesystem::create_symlink("../tables/old.txt", path("links/old.txt"));
  std::filesystem::create_symlink("../tables/new.txt", path("links/new.txt"));
  for (const char* name : {"old.txt", "new.txt"}) {
    SCOPED_TRACE(name);
    const ProgramResult r = extract({"m.hds", "m.dis", "--month", "7", "-o", std::string("links/") + name});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(kind_of(std::string("links/") + name), S_IFLNK);
    EXPECT_EQ(read_file(path(std::string("tables/") + name)), want);
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"full", "links", "m.dis", "m.hds", "null", "pipe", "tables",
                                               "want.txt"}));
  // Only old.txt and new.txt in tables: no temporary file left beside a link's target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("tables")), {}), 2);
}

// A replaced table keeps its mode; a new table is its owner's alone.
TEST_F(Extract, AReplacedTableKeepsItsMode) {
  model({});
  write_file(path("t.txt"), "the old table\n");
  // 0664 differs from the 0600 a new table gets, so keeping the mode is visible.
  ASSERT_EQ(chmod(path("t.txt").c_str(), 0664), 0);
  for (const char* name : {"t.txt", "new.txt"}) {
    const ProgramResult r = extract({"m.hds", "m.dis", "--month", "7", "-o", name});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  const auto mode_of = [this](const char* name) {
    struct stat status{};
    EXPECT_EQ(stat(path(name).c_str(), &status), 0);
    return status.st_mode & 07777;
  };
  EXPECT_EQ(mode_of("t.txt"), 0664u);
  EXPECT_EQ(mode_of("new.txt"), 0600u);
}

// A table the run may not open for writing, as varnel would not, is refused
// before anything is read, however writable its folder: another user's, or
// the run's own made read-only.
TEST_F(Extract, ATableTheRunMayNotWriteIsRefusedUntouched) {
  model({});
  // 65534, the usual user ID of nobody, under which the runs below go.
  constexpr uid_t kNobody = 65534;
  write_file(path("root.txt"), "the old table\n");
  // root.txt stays with the test's owner, writable by the owner alone, so nobody may not write it.
  ASSERT_EQ(chmod(path("root.txt").c_str(), 0644), 0);
  write_file(path("own.txt"), "the old table\n");
  // own.txt belongs to nobody but is made read-only, so even its owner may not open it for
  // writing.
  ASSERT_EQ(chown(path("own.txt").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(path("own.txt").c_str(), 0444), 0);
  ProgramOptions nobody;
  nobody.user = kNobody;
  for (const std::string name : {"root.txt", "own.txt"}) {
    const ProgramResult r = extract({"m.hds", "m.dis", "--month", "7", "-o", name}, nobody);
    EXPECT_EQ(r.exit_code, kStatusData) << name;
    EXPECT_EQ(r.err, "varnel-extract: " + name + ": Permission denied\n");
    // The table is left as it was and no file was made beside it.
    EXPECT_EQ(read_file(path(name)), "the old table\n");
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"m.dis", "m.hds", "own.txt", "root.txt"}));
}

// One writer at a time: a table that another run holds, as varnel holds its
// table from its OPEN to its end, is refused before anything is read or
// made. The test holds the table as that run would.
TEST_F(Extract, ATableAnotherRunHoldsIsRefusedUntouched) {
  model({});
  write_file(path("t.txt"), "the first run's table\n");
  const int held = open(path("t.txt").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  // An exclusive flock held by the test stands for the other run; LOCK_NB makes the test fail at
  // once if it cannot take it.
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const ProgramResult r = extract({"m.hds", "m.dis", "--month", "7", "-o", "t.txt"});
  // Closed only after the run has ended, so the lock is held through the whole run.
  close(held);
  EXPECT_EQ(r.exit_code, kStatusData);
  EXPECT_EQ(r.err, "varnel-extract: Output file 't.txt' is in use by another run or program\n");
  EXPECT_EQ(read_file(path("t.txt")), "the first run's table\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"m.dis", "m.hds", "t.txt"}));
}

// A run asked to stop while it writes the table ends by the signal and
// leaves things as they were: an old table untouched and no temporary file
// beside it, or no table where there was none (a new table is written in
// place). The signal is sent once the table is being written; a run that
// ends first is tried again.
TEST_F(Extract, ASignalWhileWritingLeavesThingsAsTheyWere) {
  // A large model, 100 by 100 cells over ten years, and every month in double precision below, so
  // the write lasts long enough for a signal to land during it.
  model({"--last-year", "2010", "--save-last", "--single"}, 100, 100);
  // `replacing`: an old table exists and the run writes beside it as a ".partial" file. Otherwise
  // the table is new and written in place, seen as t.txt with a size above zero.
  const auto writing = [this](bool replacing) {
    std::error_code error;
    for (const std::string& name : files()) {
      if (replacing ? name.ends_with(".partial")
                    : name == "t.txt" && std::filesystem::file_size(path(name), error) > 0 && !error) {
        return true;
      }
    }
    return false;
  };
  for (const bool replacing : {true, false}) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(std::string(replacing ? "replacing, signal " : "new table, signal ") + std::to_string(signal));
      bool landed = false;
      // Up to five attempts, each starting from a fresh old table or from none.
      for (int attempt = 0; attempt < 5 && !landed; ++attempt) {
        if (replacing) {
          write_file(path("t.txt"), "the old table\n");
        } else {
          std::remove(path("t.txt").c_str());
        }
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
          // No core file from SIGQUIT, so nothing new appears in the directory.
          const rlimit no_core{0, 0};
          setrlimit(RLIMIT_CORE, &no_core);
          // A signal ignored in this process would stay ignored across exec, so each is set back
          // to its default before the program starts.
          for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(s, SIG_DFL);
          const int null = open("/dev/null", O_WRONLY);
          // _exit, not exit, so the child runs none of the parent's exit handlers or test code.
          if (chdir(dir_.c_str()) != 0 || null < 0) _exit(127);
          dup2(null, 1);
          dup2(null, 2);
          execl(kExtract.c_str(), kExtract.c_str(), "m.hds", "m.dis", "--month", "all", "--precision", "double",
                "-o", "t.txt", static_cast<char*>(nullptr));
          _exit(127);
        }
        int status = 0;
        pid_t ended = 0;
        // Polls until the write has begun or the child has ended; `ended` stays 0 while it runs.
        while (!writing(replacing) && (ended = waitpid(pid, &status, WNOHANG)) == 0) {
        }
        // Still running once the write was seen: send the signal and reap the child.
        if (ended == 0) {
          kill(pid, signal);
          waitpid(pid, &status, 0);
        }
        // The run ended by itself before the signal; it must have succeeded, and the case is tried
        // again.
        if (WIFEXITED(status)) {
          ASSERT_EQ(WEXITSTATUS(status), 0);  // done before the signal came
          continue;
        }
        landed = true;
        EXPECT_EQ(WTERMSIG(status), signal);
        // After the signal, the old table is as it was and no ".partial" file is left; a new table
        // leaves no t.txt at all.
        if (replacing) {
          EXPECT_EQ(read_file(path("t.txt")), "the old table\n");
          EXPECT_EQ(files(), (std::vector<std::string>{"m.dis", "m.hds", "t.txt"}));
        } else {
          EXPECT_EQ(files(), (std::vector<std::string>{"m.dis", "m.hds"}));
        }
      }
      // Fails if all five attempts finished before the signal could land.
      EXPECT_TRUE(landed);
    }
  }
}

TEST_F(Extract, BadCommandLinesGetTheUsage) {
  model({});
  // Missing --month or DIS, an extra operand, months 13 and 0, --month without a value, years
  // reversed, layer 0, a step that is not a number, an unknown precision or dry value, a value
  // given to --csv, an unknown option, an output that names an input (also as ./m.dis), and "-" as
  // the heads file.
  const std::vector<std::vector<std::string>> cases = {
      {"m.hds", "m.dis"},
      {"m.hds", "--month", "7"},
      {"m.hds", "m.dis", "extra", "--month", "7"},
      {"m.hds", "m.dis", "--month", "13"},
      {"m.hds", "m.dis", "--month", "0,7"},
      {"m.hds", "m.dis", "--month"},
      {"m.hds", "m.dis", "--month", "7", "--years", "2003-2001"},
      {"m.hds", "m.dis", "--month", "7", "--layer", "0"},
      {"m.hds", "m.dis", "--month", "7", "--step", "x"},
      {"m.hds", "m.dis", "--month", "7", "--precision", "quad"},
      {"m.hds", "m.dis", "--month", "7", "--dry", "wet"},
      {"m.hds", "m.dis", "--month", "7", "--csv=yes"},
      {"m.hds", "m.dis", "--month", "7", "--frobnicate"},
      {"m.hds", "m.dis", "--month", "7", "-o", "m.hds"},
      {"m.hds", "m.dis", "--month", "7", "-o", "./m.dis"},
      {"-", "m.dis", "--month", "7"},
  };
  for (const std::vector<std::string>& args : cases) {
    const ProgramResult r = extract(args);
    EXPECT_EQ(r.exit_code, kStatusUsage) << quoted(args);
    EXPECT_EQ(r.err.rfind("varnel-extract: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("usage: varnel-extract HEADS DIS --month M"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The DIS still begins as the tool wrote it, so "-o ./m.dis" did not write over it.
  EXPECT_EQ(read_file(path("m.dis")).substr(0, 6), "1 3 4 ");
}

// The first line of the refusal names what cannot be taken, and nothing is
// written.
TEST_F(Extract, RefusedCommandLinesSayWhy) {
  model({});
  struct Case {
    int line;
    std::vector<std::string> args;  // beyond HEADS DIS
    std::string message;
  };
  // Repeated options, years past four digits, --dry without --csv, and an operand that begins with
  // a dash; each is written where `line` marks it.
  const Case cases[] = {
      {__LINE__, {"--month", "7", "--month", "8"}, "option --month given twice"},
      {__LINE__, {"--month", "7", "-o", "a.txt", "--output=b.txt"}, "option --output given twice"},
      {__LINE__, {"--month", "7", "--layer", "1", "--layer=all"}, "option --layer given twice"},
      {__LINE__, {"--csv", "--month", "7", "--csv"}, "option --csv given twice"},
      {__LINE__, {"--month", "7", "--years", "9999-10000"},
       "--years 9999-10000: years 0 to 9999 only, as a column's label holds four digits"},
      {__LINE__, {"--month", "7", "--years", "12001"},
       "--years 12001: years 0 to 9999 only, as a column's label holds four digits"},
      {__LINE__, {"--month", "7", "--dry", "-999.99"},
       "--dry applies to --csv only: the fixed table writes every value as it is"},
      {__LINE__, {"--month", "7", "-r.hds"}, "unknown option -r.hds (a file whose name begins with - follows --)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args = {"m.hds", "m.dis"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult r = extract(args);
    EXPECT_EQ(r.exit_code, kStatusUsage);
    // Only the first line is fixed; any usage text after it is not checked.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "varnel-extract: " + c.message);
    EXPECT_EQ(r.out, "");
    // Nothing is made for a refused command line.
    EXPECT_EQ(files(), (std::vector<std::string>{"m.dis", "m.hds"}));
  }
}

TEST_F(Extract, OptionsEndAtTwoDashes) {
  model({});
  std::filesystem::rename(path("m.hds"), path("-r.hds"));
  std::filesystem::rename(path("m.dis"), path("--.dis"));
  // After "--" both names are operands even though they begin with dashes, and the options may
  // come before them.
  const ProgramResult r = extract({"--month", "7", "--csv", "--", "-r.hds", "--.dis"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(crlf_lines(r.out)[1], "1,1,1,1007.01,1107.01,1207.01");
  // The summary's first line names the heads file as given.
  EXPECT_EQ(r.err.rfind("varnel-extract: -r.hds: ", 0), 0u) << r.err;

  // --dry adds to the values given before; 1007.01 and 1107.01 are floats
  // of the file's heads, as the table compares them.
  const ProgramResult dry =
      extract({"./-r.hds", "--dry", "1007.01", "--csv", "--dry=1107.01", "--month", "7", "--", "--.dis"});
  ASSERT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_EQ(crlf_lines(dry.out)[1], "1,1,1,,,1207.01");
}

TEST_F(Extract, HelpAndVersion) {
  const ProgramResult help = extract({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  // Help goes to standard output with status 0 and begins with the usage line.
  EXPECT_EQ(help.out.rfind("usage: varnel-extract HEADS DIS --month M", 0), 0u);
  EXPECT_NE(help.out.find("Exit status: 0 done; 2 a file"), std::string::npos);
  const ProgramResult version = extract({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  // The version comes from the VARNEL_VERSION macro set at build time.
  EXPECT_EQ(version.out, std::string("varnel-extract ") + VARNEL_VERSION + "\n");
}

}  // namespace
}  // namespace varnel::testing
