// The calendar as the three programs share it, over a catalogue of the
// calendars models keep: for every file, each value varnel-extract writes
// is the one written for its column's month, cell and layer; varnel-info's
// month of every pair is the month the pair was written for, and so the
// month varnel-extract takes it for; and varnel-info's verdict, followed,
// comes true: varnel run with its answer writes every month's columns right
// and as varnel-extract's table byte for byte, and every varnel-extract
// command it prints runs and writes the months it names.
//
// The files' heads say what they were written for (the model tool's rule):
// 1000 + 100 x (year - first year) + month + 20 x (layer - 1) + (cell mod
// 100) / 100 for the last saved step of a month, and a negative value for
// every other step. Most files come from the model tool; a few are spelled
// out here, pair by pair, so that the tool is not the only author.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/frames.h"
#include "tests/support/program.h"

namespace varnel::testing {
namespace {

const std::string kVarnel = VARNEL_BINARY;
const std::string kInfo = VARNEL_INFO_BINARY;
const std::string kExtract = VARNEL_EXTRACT_BINARY;
const std::string kModelTool = VARNEL_MODEL_TOOL;

constexpr int kRows = 2;
constexpr int kCols = 3;

struct YearMonth {
  int year = 0;
  int month = 0;
  auto operator<=>(const YearMonth&) const = default;
};

std::string text_of(const YearMonth& m) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d", m.year, m.month);
  return text;
}

// What a pair of the file was written for.
struct Truth {
  bool steady = false;
  YearMonth month;  // where not steady
  int layer = 1;
};

// What a head says it was written for.
struct Written {
  YearMonth month;
  int layer = 0;
  int cell_part = 0;  // the cell number mod 100
  bool last = false;  // its month's last saved step
};

std::optional<Written> decode(const std::string& field, int first_year) {
  if (field.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(field.c_str(), &end);
  if (end == field.c_str() || !std::isfinite(value)) return std::nullopt;
  const long long hundredths = std::llround(value * 100);
  long long rest = std::llabs(hundredths);
  Written w;
  w.cell_part = static_cast<int>(rest % 100);
  rest /= 100;
  const long long q = rest / 10000;
  rest = rest % 10000 - 1000;
  if (rest < 0) return std::nullopt;
  const int within = static_cast<int>(rest % 100);  // month + 20 x (layer - 1)
  w.layer = (within - 1) / 20 + 1;
  w.month = {first_year + static_cast<int>(rest / 100), within - 20 * (w.layer - 1)};
  w.last = hundredths > 0 && q == 0;
  return w;
}

std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t next = text.find(by, at);
    parts.push_back(text.substr(at, next - at));
    if (next == std::string::npos) return parts;
    at = next + 1;
  }
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// "2001_07" as a month.
std::optional<YearMonth> label_month(const std::string& label) {
  int year = 0, month = 0;
  char tail = 0;
  if (std::sscanf(label.c_str(), "%d_%d%c", &year, &month, &tail) != 2) return std::nullopt;
  return YearMonth{year, month};
}

// ---- The independent writer ------------------------------------------------

// A stress period spelled out: its discretization line, and the month each
// of its time steps is written for (none: a steady period).
struct HandPeriod {
  std::string line;
  std::vector<YearMonth> step_months;
  int steady_steps = 0;
};

// A heads file and a discretization file of the periods in `periods`, one
// pair per layer at every step, and what each pair was written for.
std::vector<Truth> write_by_hand(const std::string& dir, int itmuni, int layers, int first_year,
                                 const std::vector<HandPeriod>& periods) {
  std::string dis = std::to_string(layers) + " " + std::to_string(kRows) + " " + std::to_string(kCols) + " " +
                    std::to_string(periods.size()) + " " + std::to_string(itmuni) +
                    " 2\n1.0\nsteady 1.0\ntransient 1.0\n100.0 row widths\n100.0 column widths\n";
  struct Step {
    int kstp, kper;
    Truth truth;
  };
  std::vector<Step> steps;
  for (std::size_t k = 0; k < periods.size(); ++k) {
    dis += periods[k].line + "\n";
    const int kper = static_cast<int>(k) + 1;
    for (int s = 1; s <= periods[k].steady_steps; ++s) steps.push_back({s, kper, {true, {}, 1}});
    for (std::size_t s = 0; s < periods[k].step_months.size(); ++s) {
      steps.push_back({static_cast<int>(s) + 1, kper, {false, periods[k].step_months[s], 1}});
    }
  }
  write_file(dir + "/m.dis", dis);

  Frames heads;
  std::vector<Truth> truths;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    const bool last = !step.truth.steady && (i + 1 == steps.size() || steps[i + 1].truth.month != step.truth.month);
    for (int layer = 1; layer <= layers; ++layer) {
      heads.record(header_payload(step.kstp, step.kper, 1.0, 1.0, "            HEAD", kCols, kRows, layer));
      Payload array;
      for (int cell = 1; cell <= kRows * kCols; ++cell) {
        const YearMonth& m = step.truth.month;
        const double mine = 1000 + 100 * (m.year - first_year) + m.month + 20 * (layer - 1) + cell / 100.0;
        array.f64(step.truth.steady ? step.kstp + cell / 100.0 : last ? mine : -(10000 + mine));
      }
      heads.record(array.str());
      Truth truth = step.truth;
      truth.layer = layer;
      truths.push_back(truth);
    }
  }
  write_file(dir + "/m.hds", heads.str());
  return truths;
}

// Months from `first` on, `count` of them.
std::vector<YearMonth> months_from(YearMonth first, int count) {
  std::vector<YearMonth> months;
  for (int i = 0; i < count; ++i) {
    const int index = first.month - 1 + i;
    months.push_back({first.year + index / 12, index % 12 + 1});
  }
  return months;
}

// Monthly periods of two steps over October 2000 to September 2002, dated
// on their last days, in seconds, with no steady period.
std::vector<Truth> hand_water_years_in_seconds(const std::string& dir) {
  std::vector<HandPeriod> periods;
  for (const YearMonth& m : months_from({2000, 10}, 24)) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int days = kDays[m.month - 1] + (m.month == 2 && m.year % 4 == 0 ? 1 : 0);
    char line[64];
    std::snprintf(line, sizeof line, "%d 2 1.0 TR %04d%02d%02d", days * 86400, m.year, m.month, days);
    periods.push_back({line, {m, m}});
  }
  return write_by_hand(dir, 1, 1, 2000, periods);
}

// A steady period of two steps, then quarters of three monthly steps dated
// on their first days, over 2001 and 2002, two layers.
std::vector<Truth> hand_quarters(const std::string& dir) {
  std::vector<HandPeriod> periods = {{"1.0 2 1.0 SS 20010101", {}, 2}};
  const char* kQuarters[] = {"90.0 3 1.0 TR 20010101", "91.0 3 1.0 TR 20010401", "92.0 3 1.0 TR 20010701",
                             "92.0 3 1.0 TR 20011001", "90.0 3 1.0 TR 20020101", "91.0 3 1.0 TR 20020401",
                             "92.0 3 1.0 TR 20020701", "92.0 3 1.0 TR 20021001"};
  int q = 0;
  for (const char* line : kQuarters) {
    periods.push_back({line, months_from({2001 + q / 4, 3 * (q % 4) + 1}, 3)});
    ++q;
  }
  return write_by_hand(dir, 4, 2, 2001, periods);
}

// Years of twelve equal steps in the year unit, 2001 to 2004.
std::vector<Truth> hand_years_in_years(const std::string& dir) {
  std::vector<HandPeriod> periods;
  for (int year = 2001; year <= 2004; ++year) {
    periods.push_back({"1.0 12 1.0 TR " + std::to_string(year) + "0101", months_from({year, 1}, 12)});
  }
  return write_by_hand(dir, 5, 1, 2001, periods);
}

// ---- The catalogue ---------------------------------------------------------

struct Entry {
  const char* name;
  std::vector<std::string> model;  // the model tool's options, beyond the grid
  std::vector<Truth> (*by_hand)(const std::string& dir) = nullptr;  // else written here
  int first_year = 2001;
  int verdict = 0;
  // The file cannot tell some pairs' months: varnel-extract refuses it, and
  // varnel-info prints no varnel-extract command.
  bool cannot_tell = false;
};

std::ostream& operator<<(std::ostream& out, const Entry& e) { return out << e.name; }

const Entry kCatalogue[] = {
    // Monthly periods of three steps from January: varnel's own layout,
    // whatever the date word's day, the months' lengths or the time unit.
    {.name = "VarnelsOwn", .model = {}},
    {.name = "LastDayWords", .model = {"--date-day", "last"}},
    {.name = "MidMonthWords", .model = {"--date-day", "15"}},
    {.name = "AverageMonthsInDays", .model = {"--average-months"}},
    {.name = "AverageMonthsInSeconds", .model = {"--average-months", "--time-unit", "1"}},
    {.name = "RealMonthsInSeconds", .model = {"--time-unit", "1", "--date-day", "last"}},
    {.name = "NoTimeUnit", .model = {"--time-unit", "0", "--date-day", "15"}},
    {.name = "SavedLastOfThreeLayers", .model = {"--layers", "3", "--saved-layers", "3", "--save-last"}},
    {.name = "SeventyFiveYears", .model = {"--last-year", "2075"}, .verdict = 0},
    // Monthly periods varnel misreads.
    {.name = "OneStepAMonth", .model = {"--steps", "1", "--last-year", "2006"}, .verdict = 1},
    {.name = "TwoStepsAMonth", .model = {"--steps", "2", "--date-day", "last"}, .verdict = 1},
    {.name = "FourStepsAMonth", .model = {"--steps", "4", "--average-months"}, .verdict = 1},
    {.name = "FourStepsSavedLast", .model = {"--steps", "4", "--save-last", "--last-year", "2006"}, .verdict = 1},
    {.name = "WaterYears", .model = {"--start-month", "10", "--first-year", "2000", "--last-year", "2003"},
     .first_year = 2000, .verdict = 1},
    {.name = "NoSteadyPeriod", .model = {"--steady-steps", "0"}, .verdict = 1},
    {.name = "SteadyPeriodOfFiveSteps", .model = {"--steady-steps", "5", "--date-day", "15"}, .verdict = 1},
    {.name = "TwoLayers", .model = {"--layers", "2", "--saved-layers", "2", "--time-unit", "1"}, .verdict = 1},
    {.name = "ThreeLayersFourSteps", .model = {"--layers", "3", "--saved-layers", "3", "--steps", "4"},
     .verdict = 1},
    {.name = "SeventyFiveYearsOneStepAMonth", .model = {"--steps", "1", "--first-year", "1930", "--last-year",
                                                        "2004"},
     .first_year = 1930, .verdict = 1},
    {.name = "SinglePrecision", .model = {"--single"}, .verdict = 2},
    {.name = "SinglePrecisionTwoLayers", .model = {"--single", "--layers", "2", "--saved-layers", "2",
                                                   "--steps", "2"},
     .verdict = 2},
    // Longer periods.
    {.name = "QuartersOfThreeSteps", .model = {"--months-per-period", "3"}, .verdict = 1},
    {.name = "QuartersOfDailySteps", .model = {"--months-per-period", "3", "--daily-steps", "--last-year", "2002"},
     .verdict = 1},
    {.name = "QuartersFromTheFifteenth", .model = {"--months-per-period", "3", "--date-day", "15",
                                                   "--daily-steps", "--last-year", "2002"},
     .verdict = 1},
    {.name = "QuartersWithNoTimeUnit", .model = {"--months-per-period", "3", "--time-unit", "0", "--periods",
                                                 "14"},
     .verdict = 1},
    {.name = "QuartersWithNoTimeUnitNorLaterDateWord", .model = {"--months-per-period", "3", "--time-unit", "0"},
     .verdict = 1, .cannot_tell = true},
    {.name = "YearsOfTwelveSteps", .model = {"--months-per-period", "12", "--steps", "12"}, .verdict = 1},
    {.name = "YearsOfTwelveStepsEndingOnTheirWords", .model = {"--months-per-period", "12", "--steps", "12",
                                                               "--date-day", "last", "--steady-steps", "0",
                                                               "--last-year", "2004"},
     .verdict = 1},
    {.name = "YearsOfTwelveStepsInYears", .model = {"--months-per-period", "12", "--steps", "12", "--time-unit",
                                                    "5", "--average-months"},
     .verdict = 1},
    {.name = "YearsOfDailySteps", .model = {"--months-per-period", "12", "--daily-steps", "--last-year", "2002"},
     .verdict = 1},
    {.name = "YearsOfDailyStepsInSeconds", .model = {"--months-per-period", "12", "--daily-steps", "--time-unit",
                                                     "1", "--steady-steps", "0", "--last-year", "2002"},
     .verdict = 1},
    {.name = "OnePeriodForTheWholeRun", .model = {"--months-per-period", "0", "--steps", "36"}, .verdict = 1},
    {.name = "OnePeriodDatedOnItsLastDay", .model = {"--months-per-period", "0", "--steps", "36", "--date-day",
                                                     "last", "--time-unit", "1"},
     .verdict = 1},
    {.name = "WaterYearQuartersOfAverageMonths", .model = {"--months-per-period", "3", "--start-month", "10",
                                                           "--average-months", "--daily-steps", "--first-year",
                                                           "2000", "--last-year", "2001"},
     .first_year = 2000, .verdict = 1},
    {.name = "YearsFromTheFifteenthOfDailySteps", .model = {"--months-per-period", "12", "--date-day", "15",
                                                            "--daily-steps", "--last-year", "2004"},
     .verdict = 1},
    {.name = "YearsOfDailyStepsInTheYearUnit", .model = {"--months-per-period", "12", "--daily-steps",
                                                         "--time-unit", "5", "--last-year", "2002"},
     .verdict = 1},
    // Spelled out here.
    {.name = "ByHandWaterYearsInSeconds", .model = {}, .by_hand = hand_water_years_in_seconds, .first_year = 2000,
     .verdict = 1},
    {.name = "ByHandQuartersTwoLayers", .model = {}, .by_hand = hand_quarters, .verdict = 1},
    {.name = "ByHandYearsInTheYearUnit", .model = {}, .by_hand = hand_years_in_years, .verdict = 1},
};

class CalendarCatalogue : public ::testing::TestWithParam<Entry> {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir("catalogue");
    const Entry& e = GetParam();
    truths_ = e.by_hand ? e.by_hand(dir_) : model(e.model);
    for (const Truth& t : truths_) {
      if (t.steady) continue;
      months_.insert(t.month);
      layers_.insert(t.layer);
    }
  }

  ProgramResult run(const std::string& program, const std::vector<std::string>& args,
                    const std::string& input = "") const {
    ProgramOptions options;
    options.cwd = dir_;
    options.args = args;
    options.time_limit = 60;
    return run_program(program, input, options);
  }

  // The model tool's files (2001 to 2003 unless `options` say otherwise),
  // and what each pair was written for, from its layout: "PAIR
  // YEAR:MM:Q[/LAYER] ..." or "PAIR lead:I[/LAYER] ...".
  std::vector<Truth> model(std::vector<std::string> options) {
    options.insert(options.begin(), {"--rows", std::to_string(kRows), "--cols", std::to_string(kCols), "--dis",
                                     "m.dis", "--heads", "m.hds", "--print-layout", "--first-year", "2001",
                                     "--last-year", "2003"});
    const ProgramResult made = run(kModelTool, options);
    EXPECT_EQ(made.exit_code, 0) << made.err;
    std::vector<Truth> truths;
    for (const std::string& line : lines_of(made.out)) {
      if (line.starts_with("#")) continue;
      const std::vector<std::string> words = words_of(line);
      const std::vector<std::string> group = split(words.at(1), '/');
      Truth t;
      t.layer = group.size() > 1 ? std::stoi(group[1]) : 1;
      if (group[0].starts_with("lead:")) {
        t.steady = true;
      } else {
        const std::vector<std::string> parts = split(group[0], ':');
        t.month = {std::stoi(parts[0]), std::stoi(parts[1])};
      }
      truths.push_back(t);
    }
    return truths;
  }

  // The last pair (from 1) written for `month` in `layer`.
  std::int64_t last_pair_of(const YearMonth& month, int layer) const {
    std::int64_t last = 0;
    for (std::size_t i = 0; i < truths_.size(); ++i) {
      if (!truths_[i].steady && truths_[i].month == month && truths_[i].layer == layer) {
        last = static_cast<std::int64_t>(i) + 1;
      }
    }
    return last;
  }

  // Checks a table of varnel's layout or varnel-extract's (fixed or CSV):
  // every value is the one written for its column's month, its line's cell
  // and layer (`layer` when the table has no layer column), at its month's
  // last saved step. The months of its columns.
  std::vector<YearMonth> check_table(const std::string& table, bool csv, int layer) const {
    const std::vector<std::string> lines = lines_of(table);
    EXPECT_GE(lines.size(), 2u) << table;
    if (lines.size() < 2) return {};
    const std::vector<std::string> header = csv ? split(lines[0], ',') : words_of(lines[0]);
    const bool layer_column = header.size() > 3 && (header[3] == "layer" || header[3] == "lay");
    const std::size_t first_value = layer_column ? 4 : 3;
    std::vector<YearMonth> columns;
    for (std::size_t c = first_value; c < header.size(); ++c) {
      const auto month = label_month(header[c]);
      EXPECT_TRUE(month) << header[c];
      if (!month) return {};
      EXPECT_TRUE(months_.contains(*month)) << header[c] << " is no month the file holds";
      columns.push_back(*month);
    }
    for (std::size_t l = 1; l < lines.size(); ++l) {
      const std::vector<std::string> fields = csv ? split(lines[l], ',') : words_of(lines[l]);
      EXPECT_EQ(fields.size(), header.size()) << lines[l];
      if (fields.size() != header.size()) return columns;
      const int cell = std::stoi(fields[0]);
      const int line_layer = layer_column ? std::stoi(fields[3]) : layer;
      EXPECT_EQ(cell, (std::stoi(fields[1]) - 1) * kCols + std::stoi(fields[2])) << lines[l];
      for (std::size_t c = 0; c < columns.size(); ++c) {
        const auto written = decode(fields[first_value + c], GetParam().first_year);
        SCOPED_TRACE(lines[0] + "\n" + lines[l]);
        EXPECT_TRUE(written) << "column " << header[first_value + c] << ": no value of a month";
        if (!written) continue;
        EXPECT_EQ(written->month, columns[c]) << "column " << header[first_value + c] << " holds "
                                              << text_of(written->month);
        EXPECT_EQ(written->layer, line_layer);
        EXPECT_EQ(written->cell_part, cell % 100);
        EXPECT_TRUE(written->last) << "column " << header[first_value + c] << ": a step before its month's last";
      }
    }
    return columns;
  }

  std::string dir_;
  std::vector<Truth> truths_;
  std::set<YearMonth> months_;
  std::set<int> layers_;
};

TEST_P(CalendarCatalogue, EveryValueVarnelExtractWritesIsItsMonths) {
  std::vector<std::string> args = {"m.hds", "m.dis", "--month", "all", "--csv"};
  if (layers_.size() > 1) args.insert(args.end(), {"--layer", "all"});
  const ProgramResult result = run(kExtract, args);
  std::vector<YearMonth> columns;
  if (GetParam().cannot_tell) {
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("which month its heads belong to cannot be told"), std::string::npos) << result.err;
  } else {
    ASSERT_EQ(result.exit_code, 0) << result.err;
    columns = check_table(result.out, true, *layers_.begin());
    EXPECT_FALSE(columns.empty());
  }

  // varnel-info names the same month for every pair: the one each was
  // written for, and so the one varnel-extract took it for.
  const ProgramResult info = run(kInfo, {"--csv", "m.hds", "m.dis"});
  ASSERT_EQ(info.exit_code, GetParam().verdict) << info.err;
  const std::vector<std::string> lines = lines_of(info.out);
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(split(lines[0], ',').back(), "month");
  std::vector<std::string> info_month;  // pair n's at n - 1
  for (std::size_t l = 1; l < lines.size(); ++l) info_month.push_back(split(lines[l], ',').back());
  // A file of a layout varnel cannot read at all has no pairs listed.
  if (info_month.empty() && GetParam().verdict == 2) return;
  ASSERT_EQ(info_month.size(), truths_.size());
  for (std::size_t i = 0; i < truths_.size(); ++i) {
    const Truth& t = truths_[i];
    // Where the file cannot tell, no month.
    if (GetParam().cannot_tell && info_month[i].empty()) continue;
    EXPECT_EQ(info_month[i], t.steady ? "" : text_of(t.month)) << "pair " << i + 1;
  }
  for (const YearMonth& month : columns) {
    for (const int layer : layers_) {
      const std::int64_t pair = last_pair_of(month, layer);
      ASSERT_GT(pair, 0);
      EXPECT_EQ(info_month[static_cast<std::size_t>(pair - 1)], text_of(month)) << "pair " << pair;
    }
  }
}

// Each varnel-extract command line in `text`, as printed: a whole line, or
// one in parentheses.
std::vector<std::string> printed_commands(const std::string& text) {
  std::vector<std::string> commands;
  for (const std::string& line : lines_of(text)) {
    for (std::size_t at = line.find("varnel-extract "); at != std::string::npos;
         at = line.find("varnel-extract ", at + 1)) {
      if (at > 0 && line[at - 1] == '(') {
        // To the closing parenthesis outside quotes.
        bool quoted = false;
        std::size_t end = at;
        for (; end < line.size() && (quoted || line[end] != ')'); ++end) {
          if (line[end] == '\'') quoted = !quoted;
        }
        commands.push_back(line.substr(at, end - at));
      } else if (line.find_first_not_of(' ') == at) {
        commands.push_back(line.substr(at));
      }
    }
  }
  return commands;
}

TEST_P(CalendarCatalogue, VarnelInfosVerdictFollowedComesTrue) {
  const Entry& e = GetParam();
  const ProgramResult info = run(kInfo, {"m.hds", "m.dis"});
  ASSERT_EQ(info.exit_code, e.verdict) << info.out << info.err;

  std::smatch answer;
  if (e.verdict == 0) {
    ASSERT_TRUE(std::regex_search(info.out, answer, std::regex(R"(Answer: first year (\d+), last year (\d+))")))
        << info.out;
    const std::string years = answer[1].str() + " " + answer[2].str();
    std::smatch alone;
    const int layer = std::regex_search(info.out, alone, std::regex(R"(the table holds layer (\d+) alone)"))
                          ? std::stoi(alone[1].str())
                          : *layers_.begin();
    for (int month = 1; month <= 12; ++month) {
      SCOPED_TRACE("month " + std::to_string(month));
      const ProgramResult varnel =
          run(kVarnel, {}, "m.dis\nm.hds\n" + years + "\ntable.txt\n" + std::to_string(month) + "\n");
      ASSERT_EQ(varnel.exit_code, 0) << varnel.err;
      const std::string table = read_file(dir_ + "/table.txt");
      const std::vector<YearMonth> columns = check_table(table, false, layer);
      ASSERT_FALSE(columns.empty());
      EXPECT_EQ(columns.front().year, std::stoi(answer[1].str()));
      EXPECT_EQ(columns.back().year, std::stoi(answer[2].str()));

      std::vector<std::string> args = {"m.hds", "m.dis", "--month", std::to_string(month), "--years",
                                       answer[1].str() + "-" + answer[2].str()};
      if (layers_.size() > 1) args.insert(args.end(), {"--layer", std::to_string(layer)});
      const ProgramResult extract = run(kExtract, args);
      ASSERT_EQ(extract.exit_code, 0) << extract.err;
      EXPECT_EQ(extract.out, table);
    }
  }
  // Every command line it prints runs, on months the file holds.
  const std::vector<std::string> commands = printed_commands(info.out);
  if (e.cannot_tell) {
    EXPECT_TRUE(commands.empty()) << info.out;
    EXPECT_NE(info.out.find("varnel-extract, which finds each month by the stress periods' date words and KPER,"
                            " cannot read the file as it is either: "),
              std::string::npos)
        << info.out;
  } else if (e.verdict == 1) {
    EXPECT_FALSE(commands.empty()) << info.out;
  }
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const std::string line = "PATH='" + kExtract.substr(0, kExtract.rfind('/')) + "':\"$PATH\"; " + command;
    const ProgramResult extract = run("/bin/sh", {"-c", line});
    ASSERT_EQ(extract.exit_code, 0) << extract.err;
    const int layer = layers_.size() > 1 ? std::stoi(command.substr(command.find("--layer ") + 8))
                                         : *layers_.begin();
    EXPECT_FALSE(check_table(extract.out, false, layer).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Calendars, CalendarCatalogue, ::testing::ValuesIn(kCatalogue),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnel::testing
