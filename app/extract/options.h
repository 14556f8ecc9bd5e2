// app/extract/options.h: varnel-extract's command line. Parsing is pure: it
// reads the arguments and says what is wrong, and never ends the program.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/heads/calendar.h"

namespace varnel::extract {

enum class Precision { kSingle, kDouble };

struct Options {
  std::string heads;
  std::string dis;
  std::vector<int> months;                 // 1 to 12, sorted, each once
  std::optional<std::int32_t> first_year;  // --years; none: every whole year held
  std::optional<std::int32_t> last_year;
  std::optional<std::int32_t> layer;       // --layer N
  bool all_layers = false;                 // --layer all
  std::optional<std::int32_t> step;        // --step N; none: the month's last saved step
  std::string output = "-";                // -o; "-": standard output
  bool csv = false;
  std::vector<double> dry;                 // --dry values, all given (only with --csv)
  Precision precision = Precision::kSingle;
  bool allow_missing = false;
  DateWord date_word = DateWord::kDetect;  // --date-word: what the date words mean
  // A series of heads at wells (app/extract/series.h) in place of the table.
  std::string wells;                               // --wells: the wells file
  std::vector<std::array<std::int32_t, 3>> cells;  // --cell LAYER,ROW,COL, in order
  bool steady = false;                             // --steady: the steady periods' steps too
  bool help = false;
  bool version = false;

  bool series() const { return !wells.empty() || !cells.empty(); }
};

// The options of `args` (the arguments after the program's name), or the
// reason they cannot be taken, as one line without the program's name.
// Options and file names may come in any order; after "--" every argument is
// a file name. An option given twice is refused, but for --dry, whose values
// add up.
struct Parsed {
  Options options;
  std::string error;  // empty when the arguments are sound
};
Parsed parse_options(const std::vector<std::string>& args);

}  // namespace varnel::extract
