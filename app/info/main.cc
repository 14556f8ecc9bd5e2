// varnel-info: tells whether every column varnel writes from a heads file
// holds its month, and shows what the file holds. The verdict comes first,
// then the record pairs (summarised for a long file), or the pairs as CSV
// for scripts. Exit status: the verdict (app/info/assessment.h), 0 every
// column holds its month, 1 some do not, 2 varnel ends with a report, 3 the
// months cannot be known; 2 also when varnel-info itself fails (its
// arguments, a file it cannot read, a stream it stops reading, memory,
// output it cannot write), with a message on standard error.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <new>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/info/listing.h"
#include "app/info/output.h"
#include "app/info/survey.h"
#include "app/info/assessment.h"
#include "app/info/verdict_text.h"
#include "app/heads/index.h"
#include "app/heads/layout.h"
#include "recio/read.h"
#include "app/heads/varnel_reading.h"
#include "recio/arguments.h"
#include "recio/arguments.h"
#include "recio/connect.h"
#include "recio/record_walk.h"
#include "recio/run.h"
#include "recio/tool_output.h"

namespace {

using varnel::info::Grid;
using varnel::info::Output;
using varnel::info::Subject;
using varnel::info::Survey;

constexpr int kStandardOutput = 1;
constexpr int kStatusDone = 0;
constexpr int kStatusFailed = 2;
// The first bytes of a heads file, kept to tell what a file that is not a
// heads file is.
constexpr std::size_t kFirstBytes = 64;

constexpr char kUsage[] =
    "usage: varnel-info [--all] [--csv] [--date-word first-day|last-day|month] HEADS [DIS]\n"
    "       varnel-info --help | --version\n"
    "\n"
    "Tells whether every column varnel writes from the heads file HEADS holds\n"
    "its month, and the years to answer; then lists its record pairs. The\n"
    "months are known from the discretization file DIS: each stress period's\n"
    "date word YYYYMMDD. The two files may come in either order. HEADS may be\n"
    "- for standard input.\n"
    "\n"
    "  --all   list every record pair (a long file is summarised)\n"
    "  --csv   one line per record pair, comma-separated, for scripts\n"
    "  --date-word first-day|last-day|month\n"
    "          what each stress period's date word means, where the file\n"
    "          does not tell (see varnel-info(1))\n"
    "\n"
    "Exit status: 0 every column varnel writes holds its month, 1 varnel reads\n"
    "the file through but some columns hold other records, 2 varnel ends with\n"
    "a report (or varnel-info could not do its work), 3 which month each\n"
    "column holds cannot be known.\n"
    "See varnel-info(1).\n";

constexpr char kVersion[] = "varnel-info " VARNEL_VERSION "\n";

[[noreturn]] void fail(const std::string& text) {
  std::fprintf(stderr, "varnel-info: %s\n", text.c_str());
  std::exit(kStatusFailed);
}

// A verdict 2 foreseen before the heads file is read: a report varnel ends
// with for every answer.
[[noreturn]] void every_answer_ends(const std::string& why, const std::string& report) {
  Output out(kStandardOutput);
  varnel::info::print_every_answer_ends(out, why, report);
  if (const int error = out.flush(); error != 0) fail(std::string("standard output: ") + std::strerror(error));
  std::exit(kStatusFailed);
}

// What the reading of the discretization file is at, for the text that
// follows varnel's own report when a statement of it ends the run.
struct DisReading {
  bool under_way = false;
  const std::string* path = nullptr;
  int line = 0;                 // the statement's location number
  std::int32_t period = -1;     // the stress period it reads, from 0
  std::int64_t position = -1;   // the byte of the file where it begins
  std::int32_t nper = 0;
};
DisReading dis_reading;

// The line of `path` that byte `position` stands on, from 1; 0 when the file
// cannot be read.
std::int64_t line_at(const std::string& path, std::int64_t position) {
  const recio::WalkFile file = recio::open_for_walk(path);
  if (file.fd < 0 || position < 0) return 0;
  const std::string bytes = recio::first_bytes(file.fd, static_cast<std::size_t>(position));
  const recio::RecordWalk closes(file.fd);
  return 1 + std::count(bytes.begin(), bytes.end(), '\n');
}

// Runs when a statement on the discretization file ends the run: varnel's
// report is on standard error; this says where in the file it stands.
void after_dis_report() {
  if (!dis_reading.under_way) return;
  dis_reading.under_way = false;
  Output out(kStandardOutput);
  const std::string& path = *dis_reading.path;
  const bool a_read = dis_reading.line != 90 && dis_reading.line != 0;
  const std::int64_t line = a_read && dis_reading.position >= 0 ? line_at(path, dis_reading.position) : 0;
  varnel::info::print_dis_report_verdict(out, path, dis_reading.line, dis_reading.period, dis_reading.nper, line);
  out.flush();
  std::_Exit(kStatusFailed);
}

// The stress periods' items as varnel-info keeps them, and where in the file
// each statement begins, for the text after varnel's report.
class PeriodsFollowed final : public varnel::PeriodReader {
 public:
  explicit PeriodsFollowed(Grid& grid) : kept_(grid.periods) {}
  void before(int line, std::int32_t period) override {
    dis_reading.line = line;
    dis_reading.period = period;
    dis_reading.position = recio::read_position(varnel::kTextUnit);
  }
  varnel::PeriodItems items(std::int32_t period) override { return kept_.items(period); }
  void read(std::int32_t) override {}

 private:
  varnel::PeriodsKept kept_;
};

// Reads the discretization file with varnel's own statements, so that a
// file varnel cannot read ends this program with varnel's report, and the
// size checks varnel makes of the tables it then allocates.
Grid read_discretization(const std::string& path) {
  if (const std::string device = recio::device_named_by(path); !device.empty()) {
    fail(path + ": names the Windows device " + device + ", not a file");
  }
  std::error_code missing;
  (void)std::filesystem::status(recio::file_path(path), missing);
  if (missing) fail(path + ": " + missing.message());
  dis_reading = DisReading{true, &path, 90, -1, 0, 0};
  varnel::open_discretization(path, varnel::kVarnelDis);
  dis_reading.line = 94;
  dis_reading.position = recio::read_position(varnel::kTextUnit);
  const varnel::GridLine line = varnel::read_grid_line(varnel::kVarnelDis);
  dis_reading.line = 0;
  dis_reading.nper = line.nper;
  // The tables varnel allocates after the grid line, in its order; the
  // grid's two fail for no answer here, as the heads file decides.
  if (!varnel::table_bytes({line.ncols, line.nrows}, sizeof(double)) ||
      !varnel::table_bytes({line.ncols, line.nrows}, sizeof(std::int32_t))) {
    dis_reading.under_way = false;
    every_answer_ends("its table of one array of the grid (" + std::to_string(line.ncols) + " columns, " +
                          std::to_string(line.nrows) + " rows) fails its size check",
                      recio::check_report(varnel::kSizeCheckMessage));
  }
  for (const std::size_t bytes : {4, 4, 4, 2, 8}) (void)varnel::checked_table_bytes({line.nper}, bytes);

  Grid grid;
  grid.nlay = line.nlay;
  grid.nrows = line.nrows;
  grid.ncols = line.ncols;
  grid.nper = line.nper;
  grid.array_bytes = varnel::array_bytes(line.ncols, line.nrows);
  grid.periods.itmuni = line.itmuni;
  PeriodsFollowed followed(grid);
  varnel::read_periods(line.nper, varnel::kVarnelDis, followed);
  dis_reading.under_way = false;
  return grid;
}

// A name as varnel's fixed-length name value keeps it: the trailing blanks
// go when the file is opened.
std::string trimmed(std::string name) {
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

void out_of_memory() {
  static constexpr char kText[] = "varnel-info: out of memory\n";
  std::fwrite(kText, 1, sizeof kText - 1, stderr);
  std::_Exit(kStatusFailed);
}

int open_heads(const std::string& path) {
  const recio::WalkFile file = recio::open_for_walk(path);
  if (!file.device.empty()) fail(path + ": names the Windows device " + file.device + ", not a file");
  if (file.fd < 0) fail(path + ": " + std::strerror(file.error));
  return file.fd;
}

// A stream that varnel-info stopped reading before a whole year: no verdict.
void stop_unread_stream(const Survey& survey) {
  if (!survey.stopped_claim || survey.pairs >= varnel::pairs_read(1)) return;
  const varnel::info::Stop& at = *survey.stopped_claim;
  fail("the heads stream's pair " + std::to_string(at.pair) + " has a " + (at.in_array ? "array" : "header") +
       " record at byte " + std::to_string(at.offset) + " that claims " + std::to_string(at.claimed) +
       " bytes, more than the pairs of 70 years of the grid take; varnel-info reads no further and gives no"
       " verdict");
}

// Both sinks the survey feeds.
class Both final : public varnel::info::PairSink {
 public:
  Both(PairSink& a, PairSink& b) : a_(a), b_(b) {}
  void pair(std::int64_t number, const varnel::info::PairInfo& info) override {
    a_.pair(number, info);
    b_.pair(number, info);
  }

 private:
  PairSink& a_;
  PairSink& b_;
};

}  // namespace

int main(int argc, char** argv) {
  // The run's start: its reports for a discretization file that cannot be
  // read, and standard output untranslated, so that every platform writes the
  // same bytes. varnel-info's own failures, running out of memory among
  // them, end with status 2.
  recio::start_run();
  std::set_new_handler(out_of_memory);
  std::atexit(after_dis_report);
  bool all = false, csv = false;
  varnel::DateWord date_word = varnel::DateWord::kDetect;
  std::optional<std::string> heads, dis;
  // Names as typed: UTF-8 on Windows, the bytes of argv elsewhere.
  const std::vector<std::string> arguments = recio::program_arguments(argc, argv);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view arg = arguments[i];
    if (arg == "--help") {
      return recio::print_text("varnel-info", kUsage);
    }
    if (arg == "--version") {
      return recio::print_text("varnel-info", kVersion);
    }
    if (arg == "--all") {
      all = true;
    } else if (arg == "--csv") {
      csv = true;
    } else if (arg == "--date-word" || arg.starts_with("--date-word=")) {
      std::string_view word = arg.substr(std::string_view("--date-word").size());
      if (word.empty()) {
        if (i + 1 >= arguments.size()) fail(std::string("option --date-word needs a value\n") + kUsage);
        word = arguments[++i];
      } else {
        word.remove_prefix(1);
      }
      const auto meaning = varnel::date_word_named(word);
      if (!meaning) fail("--date-word " + std::string(word) + ": not first-day, last-day or month\n" + kUsage);
      date_word = *meaning;
    } else if (arg.size() > 1 && arg[0] == '-') {
      fail("unknown option " + std::string(arg) + "\n" + kUsage);
    } else if (!heads) {
      heads = arg;
    } else if (!dis) {
      dis = arg;
    } else {
      fail(std::string("too many arguments\n") + kUsage);
    }
  }
  if (!heads) fail(std::string("no heads file named\n") + kUsage);
  *heads = trimmed(*heads);
  if (dis) *dis = trimmed(*dis);
  // A discretization file named first, and a binary heads file second.
  bool swapped = false;
  if (dis && varnel::begins_as_text(*heads) && !varnel::begins_as_text(*dis)) {
    std::swap(*heads, *dis);
    swapped = true;
  }

  // varnel asks for the discretization file first, then reads it, then asks
  // for the heads file: its reports come in that order.
  if (dis && dis->size() > varnel::kDisNameLength) {
    every_answer_ends("the discretization file's name is longer than the 128 characters varnel takes",
                      recio::statement_report({varnel::kConsoleIn, varnel::at(89)}, "stdin",
                                              "File name longer than 128 characters"));
  }
  std::optional<Grid> grid;
  if (dis) grid = read_discretization(*dis);
  if (heads->size() > varnel::kHeadsNameLength) {
    every_answer_ends("the heads file's name is longer than the 200 characters varnel takes",
                      recio::statement_report({varnel::kConsoleIn, varnel::at(121)}, "stdin",
                                              "File name longer than 200 characters"));
  }
  std::error_code not_a_folder;
  if (*heads != "-" && std::filesystem::is_directory(recio::file_path(*heads), not_a_folder)) {
    every_answer_ends("the heads file is a folder",
                      recio::statement_report({varnel::kHeadsUnit, varnel::at(144)}, "",
                                              "'" + *heads + "' is a directory"));
  }
  const int fd = open_heads(*heads);
  Subject subject{*heads, dis, grid ? &*grid : nullptr, recio::first_bytes(fd, kFirstBytes), swapped, date_word};
  std::optional<std::int64_t> grid_bytes;
  if (grid) grid_bytes = grid->array_bytes.value_or(0);
  const std::int64_t most_pairs = varnel::pairs_read(varnel::kTableYears);
  std::error_code not_regular;
  const bool stream = *heads == "-" || !std::filesystem::is_regular_file(recio::file_path(*heads), not_regular);

  Output out(kStandardOutput);
  varnel::info::Observer observer(subject);
  int verdict = 0;
  if (csv) {
    varnel::info::CsvListing listing(subject, out);
    Both both(observer, listing);
    const Survey survey = varnel::info::survey_heads(fd, grid_bytes, stream, most_pairs, both);
    stop_unread_stream(survey);
    listing.finish();
    verdict = varnel::info::assess(subject, survey, observer).verdict;
  } else {
    varnel::info::Listing listing(subject, all);
    Both both(observer, listing);
    const Survey survey = varnel::info::survey_heads(fd, grid_bytes, stream, most_pairs, both);
    stop_unread_stream(survey);
    varnel::info::Assessment assessment = varnel::info::assess(subject, survey, observer);
    if (assessment.verdict == varnel::info::kVerdictMisread || assessment.verdict == varnel::info::kVerdictReport) {
      assessment.extract = varnel::info::ask_extract(subject);
    }
    verdict = assessment.verdict;
    varnel::info::print_verdict(out, assessment);
    if (swapped) {
      out.print("  The files were named in the other order: varnel-info takes %s as the heads file and %s"
                " as the discretization file (varnel asks for the discretization file first).\n",
                subject.heads_path.c_str(), subject.dis_path->c_str());
    }
    listing.print(out, survey);
  }
  if (const int error = out.flush(); error != 0) fail(std::string("standard output: ") + std::strerror(error));
  return verdict;
}
