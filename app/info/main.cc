// varnel-info: tells whether varnel reads a heads file as it is laid out,
// and shows what the file holds. The verdict comes first, then the record
// pairs (summarised for a long file), or the pairs as CSV for scripts. Exit
// status: the verdict, 0 the file fits, 1 varnel reads it through but not as
// it is laid out, 2 varnel ends with a report; 2 also when varnel-info
// itself fails (its arguments, a file it cannot read, output it cannot
// write), with a message on standard error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/info/listing.h"
#include "app/info/output.h"
#include "app/info/survey.h"
#include "app/info/verdict.h"
#include "app/driver.h"
#include "recio/arguments.h"
#include "recio/connect.h"
#include "recio/record_walk.h"
#include "recio/run.h"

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
    "usage: varnel-info [--all] [--csv] HEADS [DIS]\n"
    "       varnel-info --help | --version\n"
    "\n"
    "Tells whether varnel reads the heads file HEADS as it is laid out, and\n"
    "the years to answer; then lists its record pairs. With the discretization\n"
    "file DIS, the grid and the stress periods' dates are checked too; without\n"
    "it, the grid is taken from the first header. HEADS may be - for standard\n"
    "input.\n"
    "\n"
    "  --all   list every record pair (a long file is summarised)\n"
    "  --csv   one line per record pair, comma-separated, for scripts\n"
    "\n"
    "Exit status: 0 the file fits, 1 varnel reads it through but its columns\n"
    "hold other records than their labels say, 2 varnel ends with a report\n"
    "(or varnel-info could not do its work).\n"
    "See varnel-info(1).\n";

constexpr char kVersion[] = "varnel-info " VARNEL_VERSION "\n";

// Prints `text` on standard output and gives the status to end with.
int print_and_end(std::string_view text) {
  Output out(kStandardOutput);
  out.put(text);
  const int error = out.flush();
  if (error == 0) return kStatusDone;
  std::fprintf(stderr, "varnel-info: standard output: %s\n", std::strerror(error));
  return kStatusFailed;
}

[[noreturn]] void fail(const std::string& text) {
  std::fprintf(stderr, "varnel-info: %s\n", text.c_str());
  std::exit(kStatusFailed);
}

// Reads the discretization file with varnel's own statements, so that a
// file varnel cannot read ends this program with varnel's report.
Grid read_discretization(const std::string& path) {
  std::error_code missing;
  (void)std::filesystem::status(std::filesystem::path(std::u8string(path.begin(), path.end())), missing);
  if (missing) fail(path + ": " + missing.message());
  varnel::Run run;
  if (path.size() > sizeof run.dis_name) {
    fail(path + ": longer than the " + std::to_string(sizeof run.dis_name) +
         " characters varnel takes for a discretization file's name");
  }
  std::memset(run.dis_name, ' ', sizeof run.dis_name);
  std::memcpy(run.dis_name, path.data(), path.size());

  varnel::open_discretization(run);
  varnel::read_grid_line(run);
  varnel::allocate_period_tables(run);
  varnel::read_periods(run);

  Grid grid;
  grid.nlay = run.nlay;
  grid.nrows = run.nrows;
  grid.ncols = run.ncols;
  grid.nper = run.nper;
  grid.array_bytes = run.cells() * 8;
  for (std::int32_t k = 0; k < run.nper; ++k) {
    grid.dates.emplace_back(&run.chdate[8 * static_cast<std::size_t>(k)], 8);
  }
  return grid;
}

int open_heads(const std::string& path) {
  const int fd = recio::open_for_walk(path);
  if (fd < 0) fail(path + ": " + std::strerror(errno));
  return fd;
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
  // same bytes.
  recio::start_run();
  bool all = false, csv = false;
  std::optional<std::string> heads, dis;
  // Names as typed: UTF-8 on Windows, the bytes of argv elsewhere.
  for (const std::string& argument : recio::program_arguments(argc, argv)) {
    const std::string_view arg = argument;
    if (arg == "--help") {
      return print_and_end(kUsage);
    }
    if (arg == "--version") {
      return print_and_end(kVersion);
    }
    if (arg == "--all") {
      all = true;
    } else if (arg == "--csv") {
      csv = true;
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

  std::optional<Grid> grid;
  if (dis) grid = read_discretization(*dis);
  const int fd = open_heads(*heads);
  const Subject subject{*heads, dis, grid ? &*grid : nullptr, recio::first_bytes(fd, kFirstBytes)};
  const std::optional<std::int64_t> grid_bytes =
      grid ? std::optional(grid->array_bytes) : std::nullopt;

  Output out(kStandardOutput);
  varnel::info::Assessment assessment(subject);
  int verdict = 0;
  if (csv) {
    varnel::info::CsvListing listing(subject, out);
    Both both(assessment, listing);
    const Survey survey = varnel::info::survey_heads(fd, grid_bytes, both);
    listing.finish();
    verdict = assessment.verdict(survey);
  } else {
    varnel::info::Listing listing(subject, all);
    Both both(assessment, listing);
    const Survey survey = varnel::info::survey_heads(fd, grid_bytes, both);
    verdict = assessment.print(out, survey);
    listing.print(out, survey);
  }
  if (const int error = out.flush(); error != 0) fail(std::string("standard output: ") + std::strerror(error));
  return verdict;
}
