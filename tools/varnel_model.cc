// tools/varnel_model.cc: writes a sample model for varnel, a discretization
// file and a heads file of framed binary records, for a given grid, year range
// and record layout. The tests, the demo and the benchmarks build their inputs
// with it. Every byte it writes follows from the options and the rules printed
// by --help; nothing is random. Standard C++ and POSIX only.
//
// The heads file is written through one buffered output that can stop at a
// given byte offset; array records are built once per record in a reusable
// buffer by repeating a 100-cell cycle of values, so big models cost little
// more than the disk writes.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The exit statuses the help text's last line promises; 0 means done.
constexpr int kStatusWriteFailed = 1;
constexpr int kStatusUsage = 2;

// The default steady steps and default steps per stress period, matching the layout varnel reads.
constexpr int kLeadingPairs = 3;
constexpr int kPairsPerMonth = 3;
constexpr int kMonths = 12;
// 52 = KSTP, KPER (8) + two float64 times (16) + 16 text + NCOL, NROW, ILAY (12). With float32
// times it is 44.
constexpr std::size_t kHeaderItemBytes = 52;
constexpr std::size_t kSingleHeaderItemBytes = 44;
constexpr std::size_t kMarkerBytes = 4;
// The largest positive int32 marker; it bounds --header-bytes and --split, and the array data that
// may go without --split.
constexpr std::int64_t kMaxMarker = std::numeric_limits<std::int32_t>::max();
constexpr int kCycle = 100;  // head values repeat with the cell number mod 100
// --date-day's words; any other value is the day of the month.
constexpr int kFirstDay = 1;
// 0 is no day of any month, so it can stand for "last"; kFirstDay doubles as the literal day 1.
constexpr int kLastDay = 0;
// 365.25 / 12 = 30.4375.
constexpr double kAverageMonthDays = 30.4375;
constexpr double kDaysPerYearUnit = 365.25;

// The printed specification. head_hundredths(), span_of(), pair_info(), write_dis() and
// write_layout() compute what it describes.
constexpr const char kHelp[] =
    R"(usage: varnel_model --rows N --cols N [options]

Writes a discretization file (--dis) and a heads file (--heads) laid out as
a model run over whole calendar years leaves them.

The model
  --rows N, --cols N     grid rows and columns (required; any 32-bit value;
                         below 1 gives arrays of no cells)
  --layers N             layers written on the grid line (default 1)
  --first-year Y         first simulated year (default 2001)
  --last-year Y          last simulated year (default: the first year)
  --start-month M        calendar month the model starts in (1 to 12,
                         default 1): the model runs 12 months a year from
                         month M of the first year
  --steady-steps N       time steps of the steady first stress period
                         (default 3; 0: the model has no steady period)
  --steps S              time steps of every transient stress period
                         (default 3), of equal length
  --daily-steps          one time step a day instead, in stress periods
                         longer than a month (their length in days,
                         rounded)
  --saved-layers L       layers saved at each saved time step (default 1):
                         one record pair per layer
  --save-last            heads saved only at the last time step of each
                         stress period (default: at every time step)
  --periods N            the grid line's nper and the number of
                         stress-period lines (default: every stress period
                         the heads file holds; below 1: none)

Stress periods
  --months-per-period P  calendar months each transient stress period spans:
                         1 (default), 3, 12, or 0 (one period for the
                         whole run)
  --date-day D           the day of each date word: first (default), last,
                         or a day 2 to 28
  --average-months       every month 30.4375 days long (default: the
                         calendar's month lengths)
  --time-unit U          ITMUNI: 4 days (default), 1 seconds, 5 years
                         (of 365.25 days), 0 none (lengths in days)
  Stress period 1 is the steady one, when there is one; the transient
  periods follow, numbered on from it. With Y years there are 12 x Y / P
  of them, from month M of the first year on. Every pair of a stress
  period carries its number as KPER.
  A monthly period (P 1) is its calendar month: it begins at the month's
  start, and its date word is the month's first day, last day or day D.
  A longer period spans its P months: its date word is the first day of
  its first month, where it begins; the last day of its last month, where
  it ends (at the end of that day); or day D of its first month, where it
  begins, the period then running from day D to day D of the month after
  its last. Its length is that of its months, and its time steps divide
  it equally. Each time step is written for the calendar month that holds
  its middle; every step of a monthly period for that month.

Discretization file
  --dis PATH             write it to PATH, lines ending in LF
  --crlf                 end its lines with CR LF instead
  Lines: "NLAY NROWS NCOLS NPER 4 2", "1.0", "steady 1.0", "transient 1.0",
  "100.0 row widths", "100.0 column widths" (varnel passes over these two),
  then one line per stress period, "LEN STEPS 1.0 FLAG YYYYMMDD": for the
  steady period LEN 1.0, its steps, SS and the first day of month M of the
  first year; for a transient period its length in the time unit, its
  steps, TR and its date word (the year taken mod 10000). The grid line's
  "4" is the time unit. A length is written "31.0" when whole, else with
  up to 10 significant digits ("30.4375"). Lines past the periods the
  heads file holds continue the months.

Heads file
  --heads PATH           write it to PATH
  Each saved time step is L record pairs, layers 1 to L. Each pair is a
  header record and an array record. Header data (52 bytes,
  little-endian): KSTP int32 (the time step within its stress period),
  KPER int32, period time float64 (days of the period elapsed at the end of
  the step: LEN x step / steps), total time float64 (days since the start of
  the model, the steady period taking 1), the 16 characters
  "            HEAD", NCOL int32, NROW int32, layer int32. Array data:
  NROW x NCOL float64, row 1 first, column fastest; NROW and NCOL are the
  grid's rows and columns unless --array-rows and --array-cols say
  otherwise. Each record is framed as a binary record: int32 leading
  marker = data bytes, the data, int32 trailing marker of the same value.
  With the defaults the file is the layout varnel reads: 3 leading pairs
  (the steady period), then every year 12 month groups of 3 pairs.
  Head of cell c (c = (row-1) x NCOL + col, from 1), with k = c mod 100,
  y = (calendar year - first year) mod 1000 and m the calendar month the
  step is written for, and d = 20 x (layer - 1), each the nearest float64
  to a value of two decimals:
    steady step i:          i + d + k/100                e.g.  2.05
    last step of a month:   1000 + 100*y + m + d + k/100 e.g.  1107.05 (y 1, m 7)
    step q below the last:  -(10000*q + the above)       e.g. -11107.05 (q 1)
  "Last" is the last saved step written for its month; q is the step's
  number in a monthly period, 1 in a longer one. With steps q below 10
  all these are below 131072 in magnitude, so as 32-bit floats they still
  print as the same two decimals (for L up to 5).

Other layouts
  --array-rows N, --array-cols N   the arrays' grid (and the headers' NROW
                         and NCOL) when it differs from the discretization
                         file's
  --single               single precision: header data of 44 bytes (the two
                         times as float32) and heads as float32

Overrides
  --value YEAR:MONTH:CELL=V   head V (a decimal, inf, -inf, nan, -0.0, ...)
                              for cell CELL in the last step of that month
                              (layer 1)
  --kstp YEAR:MONTH:STEP=K    KSTP K for time step STEP (1 to S) of that month
  --leading-kstp I=K          KSTP K for steady step I (1 to its steps)
  YEAR and MONTH are a calendar month the model runs; monthly periods
  only.

Framing and damage
  --header-bytes N       header data of N bytes: zero bytes after the 52 (44
                         with --single), or the first N of them
  --array-extra N        array data N bytes longer, the extra bytes zero
  --array-short N        array data N bytes shorter (its last N bytes go)
  --split N              array records as subrecords of at most N data bytes;
                         all but the last have a negative leading marker
                         (-length); every trailing marker repeats its leading
                         marker. A record of no data is one subrecord.
  --bad-trailer          every trailing marker is the bitwise complement of
                         the value it should have
  --pairs N              write only the first N record pairs
  --leading-only         write only the steady period's pairs
  --cut-at OFFSET        the heads file ends at byte OFFSET (no effect when
                         the file is shorter)

Layout
  --print-layout         print one line per record pair written (before any
                         cut): "PAIR GROUP KSTP KPER HEADER ARRAY END", GROUP
                         being "lead:I" (steady step I) or "YEAR:MM:Q"
                         (calendar year and month, step Q), HEADER and ARRAY
                         the offsets of the records' first leading markers
                         and END the offset after the array record (GROUP
                         ends in /LAYER when L is above 1; in a longer
                         period, MM is the month the step is written for and
                         Q its step in the period). Without --split,
                         with header data H and array data A bytes, pair n
                         starts at (n - 1) x (H + A + 16).
  --help                 print this text

Exit status: 0 done, 1 a file could not be written, 2 bad options.
)";

// ---------------------------------------------------------------- options

struct PairKey {  // one time step of a monthly stress period
  std::int64_t period = 0;  // monthly period, from 0
  int step = 0;             // 1 to S; 0 in keys that name a whole month
  // The defaulted ordering compares period, then step, which the std::map keys need.
  auto operator<=>(const PairKey&) const = default;
};

// Each field holds a value as parsed. Rules that tie options together are checked at the end of
// parse_options() or in build_model().
struct Options {
  std::optional<std::int64_t> rows;
  std::optional<std::int64_t> cols;
  std::int64_t layers = 1;
  std::int64_t saved_layers = 1;
  std::int64_t steps = kPairsPerMonth;
  std::int64_t steady_steps = kLeadingPairs;
  int start_month = 1;
  bool save_last = false;
  bool daily_steps = false;
  std::int64_t months_per_period = 1;  // 0: one period for the whole run
  int date_day = kFirstDay;
  bool average_months = false;
  int time_unit = 4;
  std::optional<std::int64_t> array_rows;
  std::optional<std::int64_t> array_cols;
  bool single = false;
  std::optional<std::int64_t> periods;  // default: every period the heads file holds
  std::int64_t first_year = 2001;
  std::optional<std::int64_t> last_year;
  std::string dis_path;
  bool crlf = false;
  std::string heads_path;
  std::optional<std::int64_t> header_bytes;
  std::int64_t array_extra = 0;
  std::int64_t array_short = 0;
  std::int64_t split = 0;  // 0: one subrecord per record
  bool bad_trailer = false;
  std::optional<std::int64_t> pairs;
  bool leading_only = false;
  std::optional<std::int64_t> cut_at;
  bool print_layout = false;
  // Overrides as given; checked against the grid and years after parsing.
  struct Value { std::int64_t year, month, cell; double value; };
  // `pair` is the time step within the month, 1 to S.
  struct Kstp { std::int64_t year, month, pair, kstp; };
  std::vector<Value> values;
  std::vector<Kstp> kstps;
  // A map, so a later --leading-kstp for the same step replaces an earlier one.
  std::map<std::int64_t, std::int32_t> leading_kstp;  // steady step -> KSTP
};

// Never returns, so parsing code after a failed check can assume the value is good.
[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "varnel_model: %s (see --help)\n", message.c_str());
  std::exit(kStatusUsage);
}

// from_chars accepts a leading minus but no plus sign or spaces. Trailing characters or overflow
// give nullopt, so "12x" and "99999999999999999999" both fail.
std::optional<std::int64_t> parse_integer(std::string_view text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

// The bounds are inclusive.
std::int64_t integer_option(std::string_view name, std::string_view text,
                            std::int64_t low, std::int64_t high) {
  const auto value = parse_integer(text);
  if (!value || *value < low || *value > high) {
    usage_error(std::string(name) + ": expected an integer from " +
                std::to_string(low) + " to " + std::to_string(high) +
                ", got '" + std::string(text) + "'");
  }
  return *value;
}

// Splits "A:B:C=V" (or "A=V" with one field) into its integer fields and V.
std::pair<std::vector<std::int64_t>, std::string> split_assignment(
    std::string_view name, std::string_view text, std::size_t fields) {
  // Fields are split on ':' left of the first '='. An empty field, as in "2001::5=1", fails the
  // integer parse. "2001:7:5=1.5" gives {2001, 7, 5} and "1.5".
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    usage_error(std::string(name) + ": expected '=' in '" + std::string(text) + "'");
  }
  std::vector<std::int64_t> out;
  std::string_view keys = text.substr(0, eq);
  while (true) {
    const std::size_t colon = keys.find(':');
    const auto field = parse_integer(keys.substr(0, colon));
    if (!field) {
      usage_error(std::string(name) + ": bad number in '" + std::string(text) + "'");
    }
    out.push_back(*field);
    if (colon == std::string_view::npos) break;
    keys.remove_prefix(colon + 1);
  }
  if (out.size() != fields) {
    usage_error(std::string(name) + ": expected " + std::to_string(fields) +
                " fields before '=' in '" + std::string(text) + "'");
  }
  return {out, std::string(text.substr(eq + 1))};
}

// strtod also takes forms such as "inf", "nan" and "-0.0". The whole text must be consumed.
double real_value(std::string_view name, const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Out-of-range decimals give an infinity or zero, which is what was asked.
  if (text.empty() || end != text.c_str() + text.size()) {
    usage_error(std::string(name) + ": bad real '" + text + "'");
  }
  return value;
}

// A value comes inline as --name=V or from the next argument, and a flag given with '=' is an
// error. Repeated options overwrite, except --value and --kstp, which accumulate.
Options parse_options(int argc, char** argv) {
  constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view name = arg;
    std::optional<std::string_view> inline_value;
    // Only arguments starting with "--" are split at '='. A separate value may start with '-', so
    // "--first-year -5" works.
    if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      inline_value = arg.substr(eq + 1);
    }
    auto flag = [&] {
      if (inline_value) usage_error(std::string(name) + " takes no value");
    };
    auto value = [&]() -> std::string_view {
      if (inline_value) return *inline_value;
      if (i + 1 >= argc) usage_error(std::string(name) + " needs a value");
      // Consumes the next argument so the loop does not read it as an option.
      return argv[++i];
    };
    if (name == "--help") {
      std::fputs(kHelp, stdout);
      std::exit(0);
    } else if (name == "--rows") {
      o.rows = integer_option(name, value(), kI32Min, kI32Max);
    } else if (name == "--cols") {
      o.cols = integer_option(name, value(), kI32Min, kI32Max);
    } else if (name == "--layers") {
      o.layers = integer_option(name, value(), kI32Min, kI32Max);
    } else if (name == "--saved-layers") {
      o.saved_layers = integer_option(name, value(), 1, 1000);
    } else if (name == "--steps") {
      o.steps = integer_option(name, value(), 1, 1000);
    } else if (name == "--steady-steps") {
      o.steady_steps = integer_option(name, value(), 0, 1000);
    } else if (name == "--start-month") {
      o.start_month = static_cast<int>(integer_option(name, value(), 1, kMonths));
    } else if (name == "--save-last") {
      flag();
      o.save_last = true;
    } else if (name == "--daily-steps") {
      flag();
      o.daily_steps = true;
    } else if (name == "--months-per-period") {
      o.months_per_period = integer_option(name, value(), 0, kMonths);
      // Accepts the divisors 1, 2, 3, 4, 6 and 12, with 0 meaning one period for the whole run.
      if (o.months_per_period != 0 && kMonths % o.months_per_period != 0) {
        usage_error("--months-per-period: expected 1, 3, 12 or another divisor of 12, or 0");
      }
    } else if (name == "--date-day") {
      const std::string_view day = value();
      // "first" becomes 1 and "last" becomes 0; any other day must be 2 to 28.
      o.date_day = day == "first" ? kFirstDay
                 : day == "last"  ? kLastDay
                                  : static_cast<int>(integer_option(name, day, 2, 28));
    } else if (name == "--average-months") {
      flag();
      o.average_months = true;
    } else if (name == "--time-unit") {
      o.time_unit = static_cast<int>(integer_option(name, value(), 0, 5));
      // length_text() converts only units 1 and 5 and writes days for 0 and 4, so 2 and 3 are
      // refused.
      if (o.time_unit == 2 || o.time_unit == 3) usage_error("--time-unit: expected 0, 1, 4 or 5");
    } else if (name == "--array-rows") {
      o.array_rows = integer_option(name, value(), kI32Min, kI32Max);
    } else if (name == "--array-cols") {
      o.array_cols = integer_option(name, value(), kI32Min, kI32Max);
    } else if (name == "--single") {
      flag();
      o.single = true;
    } else if (name == "--periods") {
      o.periods = integer_option(name, value(), kI32Min, kI32Max);
    } else if (name == "--first-year") {
      o.first_year = integer_option(name, value(), kI32Min, kI32Max);
    } else if (name == "--last-year") {
      o.last_year = integer_option(name, value(), kI32Min, kI32Max);
    } else if (name == "--dis") {
      o.dis_path = value();
    } else if (name == "--crlf") {
      flag();
      o.crlf = true;
    } else if (name == "--heads") {
      o.heads_path = value();
    } else if (name == "--header-bytes") {
      o.header_bytes = integer_option(name, value(), 0, kMaxMarker);
    } else if (name == "--array-extra") {
      // Capping at half of int64 keeps the byte sums in build_model() from overflowing.
      o.array_extra = integer_option(name, value(), 0, kI64Max / 2);
    } else if (name == "--array-short") {
      o.array_short = integer_option(name, value(), 0, kI64Max / 2);
    } else if (name == "--split") {
      o.split = integer_option(name, value(), 1, kMaxMarker);
    } else if (name == "--bad-trailer") {
      flag();
      o.bad_trailer = true;
    } else if (name == "--pairs") {
      o.pairs = integer_option(name, value(), 0, kI64Max);
    } else if (name == "--leading-only") {
      flag();
      o.leading_only = true;
    } else if (name == "--cut-at") {
      o.cut_at = integer_option(name, value(), 0, kI64Max);
    } else if (name == "--print-layout") {
      flag();
      o.print_layout = true;
    } else if (name == "--value") {
      const auto [keys, text] = split_assignment(name, value(), 3);
      o.values.push_back({keys[0], keys[1], keys[2], real_value(name, text)});
    } else if (name == "--kstp") {
      const auto [keys, text] = split_assignment(name, value(), 3);
      o.kstps.push_back({keys[0], keys[1], keys[2],
                         integer_option(name, text, kI32Min, kI32Max)});
    } else if (name == "--leading-kstp") {
      const auto [keys, text] = split_assignment(name, value(), 1);
      o.leading_kstp[keys[0]] =
          static_cast<std::int32_t>(integer_option(name, text, kI32Min, kI32Max));
    } else {
      usage_error("unknown option '" + std::string(arg) + "'");
    }
  }
  // These checks need the whole command line, since options may come in any order.
  if (!o.rows || !o.cols) usage_error("--rows and --cols are required");
  if (!o.last_year) o.last_year = o.first_year;
  // Overrides are keyed by monthly period, and daily steps need periods longer than a month, so
  // each rules out the other.
  if (o.months_per_period != 1) {
    if (!o.values.empty() || !o.kstps.empty()) usage_error("--value and --kstp need monthly stress periods");
  } else if (o.daily_steps) {
    usage_error("--daily-steps needs stress periods longer than a month");
  }
  // Checked here because --steady-steps may follow --leading-kstp.
  for (const auto& [step, kstp] : o.leading_kstp) {
    if (step < 1 || step > o.steady_steps) {
      usage_error("--leading-kstp: the steady period has steps 1 to " +
                  std::to_string(o.steady_steps));
    }
  }
  return o;
}

// ---------------------------------------------------------------- the model

// Everything the writers need, derived once from the options.
struct Model {
  // The arrays' grid: --array-rows and --array-cols when given, else the grid. Cast to int32 for
  // the header fields.
  std::int32_t rows = 0;   // the arrays' grid
  std::int32_t cols = 0;
  std::int64_t cells = 0;  // cells of one array; 0 when rows or cols is below 1
  std::int64_t years = 0;  // 0 when the first year is after the last
  std::int64_t months = 0; // monthly stress periods: 12 a year
  std::int64_t layers = 1; // pairs per saved time step
  std::int64_t steps = kPairsPerMonth;  // time steps per month
  std::int64_t steady_steps = kLeadingPairs;
  // With --save-last it is 1, or 0 without a steady period; otherwise every steady step.
  std::int64_t steady_saved = kLeadingPairs;  // saved steps of the steady period
  std::int64_t month_saved = kPairsPerMonth;  // saved steps of a month
  bool save_last = false;
  bool single = false;
  // After the --leading-only and --pairs caps.
  std::int64_t pairs = 0;  // record pairs written
  std::int64_t header_data = 0;
  std::int64_t array_data = 0;
  std::int64_t split = 0;
  bool bad_trailer = false;
  std::int64_t first_year = 0;
  int start_month = 1;
  std::int64_t months_per_period = 1;  // of every transient stress period
  std::int64_t periods = 0;            // transient stress periods the heads file holds
  int date_day = kFirstDay;
  bool average_months = false;
  bool daily_steps = false;
  int time_unit = 4;
  // Saved steps of the transient periods before period j, at j (daily
  // steps only, whose count varies from period to period).
  std::vector<std::int64_t> saved_before;
  std::int64_t saved_steps = 0;        // saved steps of all transient periods
  // Keyed by monthly period with step 0. Each list keeps the command-line order, so a later value
  // for the same cell is written over an earlier one.
  std::map<PairKey, std::vector<std::pair<std::int64_t, double>>> values;  // step 0 keys
  std::map<PairKey, std::int32_t> kstps;
  std::map<std::int64_t, std::int32_t> leading_kstp;
};

// The calendar month of monthly stress period `period` (from 0).
struct Calendar {
  std::int64_t year_index = 0;  // calendar year minus the first year
  int month = 0;                // 1 to 12
};

// Counts months from the start month: with start month 11, period 3 gives 13 months, so year index
// 1, month 2.
Calendar calendar_of(const Model& m, std::int64_t period) {
  const std::int64_t months = m.start_month - 1 + period;
  return {months / kMonths, static_cast<int>(months % kMonths) + 1};
}

// The Gregorian rule: 1900 is not a leap year, 2000 is.
int days_in_month(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Days from 1 January 1970 to the first of a month of the proleptic
// Gregorian calendar.
std::int64_t days_to(std::int64_t year, int month) {
  // Counts from March so that the leap day falls at the end of a year. mp is months since March,
  // (153 * mp + 2) / 5 gives days from 1 March, and eras are 400-year blocks of 146097 days.
  // Worked check for 1970, month 1: y 1969, era 4, yoe 369, mp 10, doy 306, doe 135080; 4 * 146097
  // + 135080 - 719468 = 0.
  const std::int64_t y = month <= 2 ? year - 1 : year;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The calendar month (year and month) that holds day `day` after 1 January
// 1970, found from the month starts days_to() gives.
std::pair<std::int64_t, int> month_holding(std::int64_t day) {
  // Estimates the year from the mean Gregorian year of 365.2425 days, then corrects it a year at a
  // time either way and scans the months. Negative days (before 1970) are floored, so the estimate
  // is never off by more than a year or so.
  std::int64_t year = 1970 + static_cast<std::int64_t>(std::floor(static_cast<double>(day) / 365.2425));
  while (days_to(year, 1) > day) --year;
  while (days_to(year + 1, 1) <= day) ++year;
  int month = 1;
  while (month < kMonths && days_to(year, month + 1) <= day) ++month;
  return {year, month};
}

// One transient stress period as the model runs it.
struct Span {
  std::int64_t first_month = 0;  // its first month, counted from the model's first
  double start = 0;              // days after 1 January 1970 at its start
  double days = 0;               // its length in days
  std::int64_t steps = 0;
  std::int64_t word_year = 0;    // its date word
  int word_month = 0;
  int word_day = 0;
};

// Transient stress period `j` (from 0); periods past those the heads file
// holds continue the months.
Span span_of(const Model& m, std::int64_t j) {
  // The length runs from the first month's start to the start of the month after the last, or P *
  // 30.4375 days with --average-months. For P 3 from January 2001 that is 31 + 28 + 31 = 90 days.
  Span s;
  s.first_month = j * m.months_per_period;
  const Calendar first = calendar_of(m, s.first_month);
  const Calendar last = calendar_of(m, s.first_month + m.months_per_period - 1);
  const Calendar after = calendar_of(m, s.first_month + m.months_per_period);
  const std::int64_t first_year = m.first_year + first.year_index;
  const std::int64_t last_year = m.first_year + last.year_index;
  const double month_start = static_cast<double>(days_to(first_year, first.month));
  s.days = m.average_months
      ? kAverageMonthDays * static_cast<double>(m.months_per_period)
      : static_cast<double>(days_to(m.first_year + after.year_index, after.month)) - month_start;
  s.start = month_start;
  s.word_year = first_year;
  s.word_month = first.month;
  s.word_day = m.date_day == kLastDay ? days_in_month(first_year, first.month) : m.date_day;
  if (m.months_per_period > 1) {
    // Here the start is put so that the period ends where the month after it begins. With a day D
    // it is moved D - 1 days into the first month, and the length stays the same.
    if (m.date_day == kLastDay) {
      // It ends at the end of its last month's last day.
      s.word_year = last_year;
      s.word_month = last.month;
      s.word_day = days_in_month(last_year, last.month);
      s.start = static_cast<double>(days_to(m.first_year + after.year_index, after.month)) - s.days;
    } else {
      s.start = month_start + (m.date_day - 1);
    }
  }
  // Daily steps are the rounded days, at least 1; with --average-months, P 3 gives 91.3125, so 91
  // steps.
  s.steps = m.daily_steps ? std::max<std::int64_t>(1, std::llround(s.days)) : m.steps;
  return s;
}

// The transient period and step (1 to its steps) of saved step `saved`
// (from 0, after the steady period's).
std::pair<std::int64_t, std::int64_t> saved_step(const Model& m, std::int64_t saved) {
  // saved_before is ascending, so upper_bound minus one gives the last period starting at or
  // before `saved`. With {0, 31, 59} and saved 40, that is period 1, step 40 - 31 + 1 = 10.
  // Without daily steps, 3 steps and saved 7 give period 2, step 2.
  if (m.daily_steps) {
    const auto after = std::upper_bound(m.saved_before.begin(), m.saved_before.end(), saved);
    const std::int64_t j = after - m.saved_before.begin() - 1;
    const std::int64_t steps = span_of(m, j).steps;
    return {j, m.save_last ? steps : saved - m.saved_before[static_cast<std::size_t>(j)] + 1};
  }
  const std::int64_t per_period = m.save_last ? 1 : m.steps;
  return {saved / per_period, m.save_last ? m.steps : saved % per_period + 1};
}

// The calendar month step `step` of transient period `j` is written for: a
// monthly period's own, else the one that holds the step's middle.
Calendar month_written_for(const Model& m, std::int64_t j, std::int64_t step) {
  const Span s = span_of(m, j);
  if (m.months_per_period == 1) return calendar_of(m, s.first_month);
  // The middle of the step in days since 1970, floored to its day. P 3 from January 2001 with 3
  // steps of 30 days puts step 2's middle 45 days in, on 15 February, so it is written for
  // February.
  const double middle = s.start + s.days * (static_cast<double>(step) - 0.5) / static_cast<double>(s.steps);
  const auto [year, month] = month_holding(static_cast<std::int64_t>(std::floor(middle)));
  return {year - m.first_year, month};
}

// Derives every count from the options. Mode 0 becomes one period spanning all months; with no
// years it is still 1 month long, so the period count is 0.
Model build_model(const Options& o) {
  Model m;
  const std::int64_t rows = o.array_rows.value_or(*o.rows);
  const std::int64_t cols = o.array_cols.value_or(*o.cols);
  m.rows = static_cast<std::int32_t>(rows);
  m.cols = static_cast<std::int32_t>(cols);
  // Negative or zero rows or columns give arrays of no cells, while the headers still carry the
  // values as given.
  m.cells = (rows > 0 && cols > 0) ? rows * cols : 0;
  m.first_year = o.first_year;
  m.start_month = o.start_month;
  m.years = *o.last_year >= o.first_year ? *o.last_year - o.first_year + 1 : 0;
  m.months = kMonths * m.years;
  m.months_per_period = o.months_per_period == 0 ? std::max<std::int64_t>(m.months, 1) : o.months_per_period;
  m.periods = m.months / m.months_per_period;
  m.date_day = o.date_day;
  m.average_months = o.average_months;
  m.daily_steps = o.daily_steps;
  m.time_unit = o.time_unit;
  m.layers = o.saved_layers;
  m.steps = o.steps;
  m.steady_steps = o.steady_steps;
  m.save_last = o.save_last;
  m.steady_saved = o.save_last ? (o.steady_steps > 0 ? 1 : 0) : o.steady_steps;
  m.month_saved = o.save_last ? 1 : o.steps;
  m.single = o.single;
  if (m.daily_steps) {
    for (std::int64_t j = 0; j < m.periods; ++j) {
      m.saved_before.push_back(m.saved_steps);
      // saved_before is a running sum of the saved steps of each daily period, which saved_step()
      // searches.
      m.saved_steps += m.save_last ? 1 : span_of(m, j).steps;
    }
  } else {
    m.saved_steps = m.periods * m.month_saved;
  }
  // Each saved step writes one pair per saved layer.
  m.pairs = m.layers * (m.steady_saved + m.saved_steps);
  if (o.leading_only) m.pairs = std::min<std::int64_t>(m.pairs, m.layers * m.steady_saved);
  if (o.pairs) m.pairs = std::min(m.pairs, *o.pairs);
  m.header_data = o.header_bytes.value_or(o.single ? kSingleHeaderItemBytes : kHeaderItemBytes);
  const std::int64_t real_bytes = o.single ? 4 : 8;
  // Checked before multiplying, so cells * real_bytes + array_extra cannot overflow; half of int64
  // leaves room for the offsets later.
  if (m.cells > (std::numeric_limits<std::int64_t>::max() / 2 - o.array_extra) / real_bytes) {
    usage_error("the grid is too large");
  }
  const std::int64_t full = m.cells * real_bytes + o.array_extra;
  if (o.array_short > full) {
    usage_error("--array-short " + std::to_string(o.array_short) +
                " is more than the " + std::to_string(full) + " array bytes");
  }
  m.array_data = full - o.array_short;
  m.split = o.split;
  // Without --split the whole array is one subrecord, whose length must fit an int32 marker.
  if (m.split == 0 && m.array_data > kMaxMarker) {
    usage_error("array records of " + std::to_string(m.array_data) +
                " bytes need --split");
  }
  m.bad_trailer = o.bad_trailer;
  m.leading_kstp = o.leading_kstp;
  // The monthly period of a calendar month the model runs.
  auto period = [&](const char* name, std::int64_t year, std::int64_t month) {
    if (month < 1 || month > kMonths) {
      usage_error(std::string(name) + ": month " + std::to_string(month) +
                  " is not 1 to 12");
    }
    const std::int64_t j = (year - o.first_year) * kMonths + (month - o.start_month);
    if (year < o.first_year || year > *o.last_year + 1 || j < 0 || j >= m.months) {
      usage_error(std::string(name) + ": " + std::to_string(year) + ":" +
                  std::to_string(month) + " is not a month the model runs");
    }
    return PairKey{j, 0};
  };
  for (const Options::Value& v : o.values) {
    const PairKey key = period("--value", v.year, v.month);
    if (v.cell < 1 || v.cell > m.cells) {
      usage_error("--value: cell " + std::to_string(v.cell) + " is not 1 to " +
                  std::to_string(m.cells));
    }
    m.values[key].emplace_back(v.cell, v.value);
  }
  for (const Options::Kstp& k : o.kstps) {
    PairKey key = period("--kstp", k.year, k.month);
    // Keyed by the step's number within the month, which pair_info() looks up as the time step
    // index.
    if (k.pair < 1 || k.pair > m.steps) usage_error("--kstp: the step is a time step of the month");
    key.step = static_cast<int>(k.pair);
    m.kstps[key] = static_cast<std::int32_t>(k.kstp);
  }
  return m;
}

// What one record pair of the file is: its place and its header fields.
struct PairInfo {
  std::int64_t number = 0;  // 1-based position in the file
  bool leading = false;     // of the steady period
  bool last_step = false;   // the month's last time step
  int index = 0;            // the time step within its period
  int layer = 1;
  std::int64_t period = 0;  // monthly period from 0
  Calendar calendar;
  std::int32_t kstp = 0;
  std::int32_t kper = 0;
  double period_time = 0;   // days of the period at the end of the step
  double total_time = 0;    // days since the model's start
};

// The layer cycles fastest: with L layers, pair n is layer (n - 1) % L + 1 of saved step (n - 1) /
// L. Steady pairs come first, and step i of N gets i / N of the steady period's one day.
PairInfo pair_info(const Model& m, std::int64_t number) {
  PairInfo p;
  p.number = number;
  p.layer = static_cast<int>((number - 1) % m.layers) + 1;
  const std::int64_t saved = (number - 1) / m.layers;  // saved steps before it
  const double steady_days = m.steady_steps > 0 ? 1.0 : 0.0;
  if (saved < m.steady_saved) {
    p.leading = true;
    p.index = static_cast<int>(m.save_last ? m.steady_steps : saved + 1);
    const auto it = m.leading_kstp.find(p.index);
    p.kstp = it != m.leading_kstp.end() ? it->second : p.index;
    p.kper = 1;
    p.period_time = static_cast<double>(p.index) / static_cast<double>(m.steady_steps);
    p.total_time = p.period_time;
    return p;
  }
  // KPER and total time both allow for the steady period: KPER is 2 + period with one, 1 + period
  // without. Total time is 1 day (with a steady period) plus the days from the model's start to
  // the period's start, plus the period time.
  const std::int64_t transient = saved - m.steady_saved;
  const auto [period, step] = saved_step(m, transient);
  p.period = period;
  p.index = static_cast<int>(step);
  p.calendar = month_written_for(m, p.period, p.index);
  // The last saved step written for its month: the next saved step is
  // written for another, or there is none.
  if (transient + 1 >= m.saved_steps) {
    p.last_step = true;
  } else {
    const auto [next_period, next_step] = saved_step(m, transient + 1);
    const Calendar next = month_written_for(m, next_period, next_step);
    p.last_step = next.year_index != p.calendar.year_index || next.month != p.calendar.month;
  }
  const auto it = m.kstps.find(PairKey{p.period, p.index});
  p.kstp = it != m.kstps.end() ? it->second : p.index;
  // Wraps like the 32-bit field it is stored in.
  p.kper = static_cast<std::int32_t>(static_cast<std::uint32_t>(
      (m.steady_steps > 0 ? 2 : 1) + p.period));
  const Span s = span_of(m, p.period);
  // A 31-day month with 3 steps gives step 2 a period time of 62 / 3, about 20.667 days.
  p.period_time = s.days * p.index / static_cast<double>(s.steps);
  p.total_time = steady_days + (s.start - static_cast<double>(days_to(m.first_year, m.start_month))) +
                 p.period_time;
  return p;
}

// The head of cell `cell` in hundredths, as the help text gives it.
std::int64_t head_hundredths(const Model& m, const PairInfo& p, std::int64_t cell) {
  const std::int64_t k = cell % kCycle;
  const std::int64_t layer = 100 * 20 * (p.layer - 1);
  if (p.leading) return 100 * p.index + layer + k;
  const std::int64_t last =
      100 * (1000 + 100 * (p.calendar.year_index % 1000) + p.calendar.month) + layer + k;
  const std::int64_t q = m.months_per_period == 1 ? p.index : 1;
  return p.last_step ? last : -(100 * 10000 * q + last);
}

// ---------------------------------------------------------------- bytes

void put_le32(unsigned char* out, std::int32_t value) {
  // Low byte first whatever the host's order, like the marker format.
  const auto u = static_cast<std::uint32_t>(value);
  for (int b = 0; b < 4; ++b) out[b] = static_cast<unsigned char>(u >> (8 * b));
}

void put_le64(unsigned char* out, std::uint64_t u) {
  for (int b = 0; b < 8; ++b) out[b] = static_cast<unsigned char>(u >> (8 * b));
}

// Writes the double's IEEE bit pattern, little-endian.
void put_real(unsigned char* out, double value) {
  put_le64(out, std::bit_cast<std::uint64_t>(value));
}

// Bytes in a record of `data` bytes, markers included.
std::int64_t record_bytes(std::int64_t data, std::int64_t split) {
  // Pieces = ceil(data / split), at least one, each adding two 4-byte markers. 10 data bytes split
  // at 4 give 3 pieces: 10 + 24 = 34.
  const std::int64_t pieces = (split == 0 || data == 0) ? 1 : (data + split - 1) / split;
  return data + pieces * 2 * static_cast<std::int64_t>(kMarkerBytes);
}

// A file written with large writes that ends at a chosen offset: bytes past
// the limit are counted but dropped.
class Output {
 public:
  // Truncates or creates the file; a failure exits with status 1. No destructor is declared, so
  // buffered bytes reach the file only through close().
  Output(std::string path, std::int64_t limit) : path_(std::move(path)), limit_(limit) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) fail();
    buffer_.reserve(kBufferBytes);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // offset_ counts every byte handed to put(), kept or not, so full() turns true once the limit is
  // reached.
  bool full() const { return offset_ >= limit_; }

  // `room` may be negative past the limit; clamping keeps 0 to size bytes. Limit 10, offset 8, a
  // 4-byte put keeps 2 and moves the offset to 12. Chunks at least as big as the buffer are
  // written directly after the flush, which keeps the byte order.
  void put(std::span<const unsigned char> bytes) {
    const std::int64_t room = limit_ - offset_;
    const auto kept = static_cast<std::size_t>(
        std::clamp<std::int64_t>(room, 0, static_cast<std::int64_t>(bytes.size())));
    offset_ += static_cast<std::int64_t>(bytes.size());
    bytes = bytes.first(kept);
    if (buffer_.size() + bytes.size() > kBufferBytes) flush();
    if (bytes.size() >= kBufferBytes) {
      write_all(bytes);
    } else {
      buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    }
  }

  void close() {
    flush();
    if (::close(fd_) != 0) fail();
    fd_ = -1;
  }

 private:
  static constexpr std::size_t kBufferBytes = std::size_t{4} << 20;

  void flush() {
    write_all(buffer_);
    buffer_.clear();
  }

  // Retries after EINTR. A write of 0 bytes counts as failure, so the loop cannot spin.
  void write_all(std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail();
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
  }

  [[noreturn]] void fail() const {
    std::fprintf(stderr, "varnel_model: %s: %s\n", path_.c_str(), std::strerror(errno));
    std::exit(kStatusWriteFailed);
  }

  std::string path_;
  std::int64_t limit_;
  int fd_ = -1;
  std::int64_t offset_ = 0;
  std::vector<unsigned char> buffer_;
};

void put_marker(Output& out, std::int32_t value) {
  unsigned char bytes[kMarkerBytes];
  put_le32(bytes, value);
  out.put(bytes);
}

// Frames `data` as one record, split into subrecords when asked.
void put_record(Output& out, std::span<const unsigned char> data, std::int64_t split,
                bool bad_trailer) {
  do {
    const std::size_t piece = split == 0 ? data.size()
        : std::min(data.size(), static_cast<std::size_t>(split));
    const bool last = piece == data.size();
    const auto length = static_cast<std::int32_t>(piece);
    const std::int32_t leading = last ? length : -length;
    put_marker(out, leading);
    out.put(data.first(piece));
    put_marker(out, bad_trailer ? ~leading : leading);
    data = data.subspan(piece);
  } while (!data.empty() && !out.full());
}

// ---------------------------------------------------------------- writers

void write_heads(const Model& m, const std::string& path, std::int64_t limit) {
  // The header buffer has at least 52 bytes, so every field fits even when --header-bytes is
  // shorter. Its zero-initialised bytes past 52 (or 44) supply the zero padding for a longer
  // header. Head values fill value_bytes; the rest of the array is zero.
  Output out(path, limit);
  std::vector<unsigned char> header(static_cast<std::size_t>(
      std::max<std::int64_t>(m.header_data, kHeaderItemBytes)));
  std::vector<unsigned char> array(static_cast<std::size_t>(m.array_data) + 8);
  const std::size_t real_bytes = m.single ? 4 : 8;
  const std::size_t value_bytes =
      static_cast<std::size_t>(std::min<std::int64_t>(m.cells * static_cast<std::int64_t>(real_bytes), m.array_data));
  unsigned char cycle[kCycle * 8];
  auto put_head = [&](unsigned char* out, double value) {
    if (m.single) {
      put_le32(out, std::bit_cast<std::int32_t>(static_cast<float>(value)));
    } else {
      put_real(out, value);
    }
  };
  // Pairs past a cut are not built at all.
  for (std::int64_t n = 1; n <= m.pairs && !out.full(); ++n) {
    const PairInfo p = pair_info(m, n);
    unsigned char* h = header.data();
    put_le32(h, p.kstp);
    put_le32(h + 4, p.kper);
    std::size_t at = 8;
    if (m.single) {
      put_le32(h + 8, std::bit_cast<std::int32_t>(static_cast<float>(p.period_time)));
      put_le32(h + 12, std::bit_cast<std::int32_t>(static_cast<float>(p.total_time)));
      at = 16;
    } else {
      put_real(h + 8, p.period_time);
      put_real(h + 16, p.total_time);
      at = 24;
    }
    std::memcpy(h + at, "            HEAD", 16);
    put_le32(h + at + 16, m.cols);
    put_le32(h + at + 20, m.rows);
    put_le32(h + at + 24, p.layer);
    put_record(out, std::span(header).first(static_cast<std::size_t>(m.header_data)),
               0, m.bad_trailer);
    // A cut inside the header leaves nothing of the array to write.
    if (out.full()) break;

    // Cell c's value depends on c mod 100 only: lay out the cycle that starts
    // at cell 1 and double the filled part until the values are all there.
    for (int t = 0; t < kCycle; ++t) {
      put_head(cycle + real_bytes * t, static_cast<double>(head_hundredths(m, p, t + 1)) / 100.0);
    }
    // The copy doubles from the start of the array, so a large array takes only logarithmically
    // many copies. Each copy is at most the filled length, so source and destination never
    // overlap: 100 cells, then 200, 400 and so on.
    std::size_t filled = std::min(value_bytes, real_bytes * kCycle);
    std::memcpy(array.data(), cycle, filled);
    while (filled < value_bytes) {
      const std::size_t more = std::min(filled, value_bytes - filled);
      std::memcpy(array.data() + filled, array.data(), more);
      filled += more;
    }
    // The bytes after the head values are the --array-extra zeros, and the spare bytes at the end
    // are cleared too.
    std::fill(array.begin() + static_cast<std::ptrdiff_t>(value_bytes), array.end(), 0);
    // --value overrides apply only to the month's last step, on layer 1, as the help text says.
    if (!p.leading && p.last_step && p.layer == 1) {
      const auto it = m.values.find(PairKey{p.period, 0});
      if (it != m.values.end()) {
        for (const auto& [cell, value] : it->second) {
          // A shortened record may have lost the cell.
          if (static_cast<std::size_t>(cell) * real_bytes <= value_bytes) {
            put_head(array.data() + (cell - 1) * static_cast<std::int64_t>(real_bytes), value);
          }
        }
      }
    }
    put_record(out, std::span(array).first(static_cast<std::size_t>(m.array_data)),
               m.split, m.bad_trailer);
  }
  out.close();
}

// Offsets come from fixed record sizes rather than from the file, so they hold before any cut.
// With --split, the array size includes every piece's markers.
void write_layout(const Model& m) {
  std::printf("# pair group kstp kper header array end\n");
  const std::int64_t header = record_bytes(m.header_data, 0);
  const std::int64_t array = record_bytes(m.array_data, m.split);
  for (std::int64_t n = 1; n <= m.pairs; ++n) {
    const PairInfo p = pair_info(m, n);
    // With header 52 + 8 = 60 and array 800 + 8 = 808, pair 3 starts at 2 * 868 = 1736.
    const std::int64_t start = (n - 1) * (header + array);
    char group[64];
    if (p.leading) {
      std::snprintf(group, sizeof group, "lead:%d", p.index);
    } else {
      std::snprintf(group, sizeof group, "%" PRId64 ":%02d:%d",
                    m.first_year + p.calendar.year_index, p.calendar.month, p.index);
    }
    if (m.layers > 1) {
      const std::size_t used = std::strlen(group);
      std::snprintf(group + used, sizeof group - used, "/%d", p.layer);
    }
    std::printf("%" PRId64 " %s %" PRId32 " %" PRId32 " %" PRId64 " %" PRId64 " %" PRId64 "\n",
                n, group, p.kstp, p.kper, start, start + header, start + header + array);
  }
}

// A length of `days` in the model's time unit, as the help text writes it.
std::string length_text(const Model& m, double days) {
  // Seconds multiply by 86400 and years divide by 365.25; other units are days. A whole length
  // prints as "31.0", otherwise with up to 10 significant digits, as in "30.4375".
  const double length = m.time_unit == 1 ? days * 86400
                      : m.time_unit == 5 ? days / kDaysPerYearUnit
                                         : days;
  char text[32];
  std::snprintf(text, sizeof text, length == std::floor(length) ? "%.1f" : "%.10g", length);
  return text;
}

// Builds the whole text first, then writes it through Output with no limit. By default there is
// one line per period the heads file holds, plus the steady one. A larger --periods continues the
// months through span_of(), and a count below 1 writes no period lines.
void write_dis(const Options& o, const Model& m, const std::string& path) {
  const char* eol = o.crlf ? "\r\n" : "\n";
  const bool steady = m.steady_steps > 0;
  const std::int64_t periods = o.periods.value_or((steady ? 1 : 0) + m.periods);
  std::string text;
  char line[160];
  auto add = [&](const char* body) {
    text += body;
    text += eol;
  };
  // Dates carry the year mod 10000, as four digits.
  auto year_word = [](std::int64_t year) { return (year % 10000 + 10000) % 10000; };
  // The grid line uses the discretization grid from --rows and --cols, not the array grid.
  std::snprintf(line, sizeof line, "%" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 " %d 2",
                o.layers, *o.rows, *o.cols, periods, m.time_unit);
  add(line);
  add("1.0");
  add("steady 1.0");
  add("transient 1.0");
  add("100.0 row widths");
  add("100.0 column widths");
  for (std::int64_t k = 1; k <= periods; ++k) {
    if (steady && k == 1) {
      std::snprintf(line, sizeof line, "1.0 %" PRId64 " 1.0 SS %04" PRId64 "%02d01", m.steady_steps,
                    year_word(m.first_year), m.start_month);
    } else {
      // Line k maps to transient period k - 2 with a steady period and k - 1 without.
      const Span s = span_of(m, k - (steady ? 2 : 1));
      std::snprintf(line, sizeof line, "%s %" PRId64 " 1.0 TR %04" PRId64 "%02d%02d",
                    length_text(m, s.days).c_str(), s.steps, year_word(s.word_year), s.word_month,
                    s.word_day);
    }
    add(line);
  }
  Output out(path, std::numeric_limits<std::int64_t>::max());
  out.put(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
  out.close();
}

}  // namespace

// The discretization file is written first, then the heads file, cut at --cut-at. The layout comes
// from the model alone, so it lists every pair even past a cut, and the stdout flush is checked so
// that a failed write exits with status 1.
int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  const Model model = build_model(options);
  if (!options.dis_path.empty()) write_dis(options, model, options.dis_path);
  if (!options.heads_path.empty()) {
    write_heads(model, options.heads_path,
                options.cut_at.value_or(std::numeric_limits<std::int64_t>::max()));
  }
  if (options.print_layout) {
    write_layout(model);
    if (std::fflush(stdout) != 0) return kStatusWriteFailed;
  }
  return 0;
}
