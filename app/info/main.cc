// varnel-info: shows what a heads file holds and what varnel would take from
// it: its record pairs, the years and months varnel would capture, and where
// the file is broken, with the report varnel would end with. With the
// discretization file it also checks the array records against the grid and
// shows the stress periods' date words. Exit status 0 for a file varnel can
// read through, 2 for a broken one (the report on standard error) and for
// every other failure.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "app/info/listing.h"
#include "app/info/survey.h"
#include "app/varneldbf.h"
#include "recio/connect.h"
#include "recio/record_walk.h"

namespace {

using varnel::info::Grid;
using varnel::info::Subject;

constexpr int kStatusReadable = 0;
constexpr int kStatusBroken = 2;

constexpr char kUsage[] =
    "usage: varnel-info [--all] [--csv] HEADS [DIS]\n"
    "       varnel-info --help | --version\n"
    "\n"
    "Shows what the heads file HEADS holds, as varnel reads it: its record\n"
    "pairs, how many whole years it holds and which months varnel would\n"
    "capture in each, and where it is broken, with the report varnel would\n"
    "end with. With the discretization file DIS, the array records are\n"
    "checked against its grid and each pair shows its stress period's date.\n"
    "HEADS may be - for standard input.\n"
    "\n"
    "  --all   list every record pair (a long file is summarised)\n"
    "  --csv   one line per record pair, comma-separated, for scripts\n"
    "\n"
    "Exit status: 0 the file reads through, 2 it is broken or cannot be read.\n"
    "See varnel-info(1).\n";

constexpr char kVersion[] = "varnel-info " VARNEL_VERSION "\n";

[[noreturn]] void fail(const std::string& text) {
  std::fprintf(stderr, "varnel-info: %s\n", text.c_str());
  std::exit(kStatusBroken);
}

// Reads the discretization file with varnel's own statements, so that a
// file varnel cannot read ends this program with varnel's report.
Grid read_discretization(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) fail(path + ": " + std::strerror(errno));
  varnel::Run run;
  if (path.size() > sizeof run.dis_name) {
    fail(path + ": longer than the " + std::to_string(sizeof run.dis_name) +
         " characters varnel takes for a discretization file's name");
  }
  std::memset(run.dis_name, ' ', sizeof run.dis_name);
  std::memcpy(run.dis_name, path.data(), path.size());

  recio::start_run();
  varnel::open_discretization(run);
  varnel::read_grid_line(run);
  run.node.allocate({run.ncols, run.nrows});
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

}  // namespace

int main(int argc, char** argv) {
  bool all = false, csv = false;
  std::optional<std::string> heads, dis;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return kStatusReadable;
    }
    if (arg == "--version") {
      std::fputs(kVersion, stdout);
      return kStatusReadable;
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
  const varnel::info::Survey survey =
      varnel::info::survey_heads(fd, grid ? std::optional(grid->array_bytes) : std::nullopt);

  const Subject subject{*heads, dis, grid ? &*grid : nullptr};
  if (csv) {
    varnel::info::print_csv(stdout, subject, survey);
  } else {
    varnel::info::print_listing(stdout, subject, survey, all);
  }
  std::fflush(stdout);
  varnel::info::print_break(stderr, subject, survey);
  return survey.broken ? kStatusBroken : kStatusReadable;
}
