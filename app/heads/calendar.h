// app/heads/calendar.h: which calendar month each saved record pair of a
// heads file belongs to. varnel-info's judgement and advice and
// varnel-extract's selection all ask this one function; the man pages quote
// the rules below.
//
// The pairs are followed in file order: the first pair lies in the stress
// period its KPER names; each later one in the same period as the pair
// before while KPER stays, that many periods further on where KPER grows,
// and in the next period where KPER is smaller than the one before (runs
// joined end to end, numbering their periods afresh). Steady stress periods
// are never a month.
//
// A date word is YYYYMMDD (blanks around it allowed). What it means:
//
//   Monthly stress periods. Where the transient periods' date words fall in
//   consecutive calendar months, each period is the month its date word
//   names, whatever the day (first, last, middle, or one the month lacks)
//   and whatever its length; all its steps belong to that month.
//   20010101, 20010201, ... or 20010131, 20010228, ...: the period dated
//   20010228 is February 2001. (A single transient period is taken so when
//   it lasts at most 31 days, or its length in days is not known.)
//
//   Longer stress periods (quarterly, yearly, one for the whole run). A date
//   word on the first day of a month is the period's first day (20010101:
//   the period begins at the start of 1 January 2001); one on the last day
//   of a month is its last day (20011231: it ends at the end of 31 December
//   2001); any other day is the one or the other as the date words and the
//   periods' lengths agree (the next period's word comes one length of this
//   period, or of the next, later). A time step belongs to the month that
//   holds its middle; its start and end are the period's span divided as
//   its time steps and their multiplier divide it, the span being the
//   period's length in the time unit, or, for time unit 0 (none) or 5
//   (years), the time between its date and the next period's. Twelve equal
//   steps of a year starting 20010101 are January to December 2001.
//
// Where the file cannot tell (a date word that is no date, date words that
// go backwards, periods that overlap by more than rounding, a span with no
// time unit and no later date word), the pairs of that period are unplaced,
// and the reason names the period. `DateWord` states the meaning instead of
// detecting it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/heads/periods.h"

namespace varnel {

struct Date {
  std::int32_t year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to the month's length
};

struct Month {
  std::int32_t year = 0;
  int month = 0;  // 1 to 12
  auto operator<=>(const Month&) const = default;
};

int month_length(std::int64_t year, int month);
// Days since 1970-01-01 of `date`, and back (proleptic Gregorian calendar).
std::int64_t day_number(const Date& date);
Date date_of_day(std::int64_t day);
// "2001-01-31".
std::string iso_date(const Date& date);

// Days in one model time unit for ITMUNI 1 (seconds) to 4 (days); none for
// 0 (no unit), 5 (years, whose length in days varies) and any other value.
std::optional<double> days_per_unit(std::int32_t itmuni);

// What the date words mean: found from the file, or stated.
enum class DateWord : std::uint8_t {
  kDetect,
  kMonth,     // each stress period is the month its date word names
  kFirstDay,  // each date word is its period's first day
  kLastDay,   // each date word is its period's last day
};
// The option's words: "first-day", "last-day", "month".
std::optional<DateWord> date_word_named(std::string_view word);

// What the calendar needs of one saved pair.
struct PairKey {
  std::int32_t kstp = 0;
  std::int32_t kper = 0;
  std::int32_t layer = 0;
  bool heads = true;  // its text names heads (is_heads_text): only such a pair is a month's last
};

enum class Placed : std::uint8_t {
  kMonth,     // in `month`
  kSteady,    // a steady stress period: never a month
  kUnlisted,  // a stress period past those the discretization file lists
  kUnknown,   // the file cannot tell: Calendar::cannot_tell says why
};

struct Placement {
  Placed placed = Placed::kUnknown;
  std::int64_t period = 0;    // the stress period it lies in; 0 where not known
  Month month;                // where placed
  bool last_of_month = false; // the last pair of its month and layer, in file order
  // The day its time step ends on, where the period's span is known: a step
  // that ends at midnight ends on the day it closes (the last step of a
  // January ends on the 31st).
  std::optional<Date> end_date;
};

struct Calendar {
  std::vector<Placement> pairs;  // one per pair given, in the same order
  // One short line: the rule that placed the months ("date words name each
  // monthly period's month").
  std::string rule;
  // Why the first unplaced pair's month cannot be told, naming its stress
  // period or pair; empty when every pair of a listed period is placed.
  std::string cannot_tell;
  std::int64_t unlisted = 0;     // pairs of stress periods not listed
  std::int64_t first_unlisted_period = 0;

  // The month stress period `k` holds (monthly periods) or begins in; none
  // for a steady period or one the file cannot tell.
  std::optional<Month> period_month(std::int64_t k) const;
  std::vector<std::optional<Month>> period_months;  // stress period k's at k - 1
};

Calendar place_pairs(const StressPeriods& periods, std::span<const PairKey> pairs,
                     DateWord meaning = DateWord::kDetect);

struct PeriodSpan;  // a stress period as the calendar sees it (calendar.cc)

// The pairs placed one at a time, in file order, by the same rules: what
// place_pairs() does for each pair, for a caller that keeps no pairs. A
// placement's last_of_month stays false: it needs the pairs after.
class PairPlacer {
 public:
  explicit PairPlacer(const StressPeriods& periods, DateWord meaning = DateWord::kDetect);
  ~PairPlacer();
  PairPlacer(const PairPlacer&) = delete;
  PairPlacer& operator=(const PairPlacer&) = delete;

  // The place of the pair after those placed so far.
  Placement place(const PairKey& key);
  // The rule, the periods' months, and what the pairs placed so far showed
  // (why one cannot be told, those unlisted); no pairs.
  const Calendar& calendar() const { return calendar_; }

 private:
  const StressPeriods& periods_;
  std::vector<PeriodSpan> spans_;  // stress period k's at k - 1
  Calendar calendar_;
  std::int64_t placed_ = 0;
  std::int32_t previous_kper_ = 0;
  std::int64_t previous_period_ = 0;
};

}  // namespace varnel
