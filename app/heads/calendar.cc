// app/heads/calendar.cc: dates as day numbers, what the date words mean, and
// each pair's month.
#include "app/heads/calendar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace varnel {
namespace {

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool leap(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Days in a year, for time unit 5.
constexpr double kDaysPerYear = 365.2425;
// Date words one period's length apart agree within this many days.
constexpr double kDayTolerance = 0.5;

std::string quoted(std::string_view word) { return "'" + std::string(word) + "'"; }

std::string period_name(std::int64_t k) { return "stress period " + std::to_string(k); }

// A date word's digits: a month 01 to 12 and a day 01 to 31, which need not
// be a day of that month.
struct Word {
  std::int32_t year = 0;
  int month = 0;
  int day = 0;

  // Counts months from year 0, so consecutive months differ by 1 across a year's end: December
  // 2000 gives 24011 and January 2001 gives 24012.
  std::int64_t month_index() const { return std::int64_t{year} * 12 + (month - 1); }
  // False for digits such as 20010431 or 20010229 that parse but name no day, which lets the
  // reason name the missing day.
  bool real_day() const { return day <= month_length(year, month); }
  Date date() const { return {year, month, day}; }
  // The defaulted comparison goes by year, then month, then day, which is date order.
  auto operator<=>(const Word&) const = default;
};

// Accepts exactly eight digits after trimming spaces, read as YYYYMMDD; "20010431" parses, but
// "20011301" and "2001-4-3" do not.
std::optional<Word> parse_word(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.size() != 8) return std::nullopt;
  int d[8];
  for (int i = 0; i < 8; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    d[i] = text[i] - '0';
  }
  const Word w{d[0] * 1000 + d[1] * 100 + d[2] * 10 + d[3], d[4] * 10 + d[5], d[6] * 10 + d[7]};
  if (w.month < 1 || w.month > 12 || w.day < 1 || w.day > 31) return std::nullopt;
  return w;
}

}  // namespace

// A stress period as the calendar sees it.
struct PeriodSpan {
  PeriodKind kind = PeriodKind::kUnknown;
  std::optional<Word> word;
  std::optional<double> days;  // its length in days, where the time unit tells
  bool first_day = false;      // the word is its first day (else its last)
  bool timed = false;          // start and end known
  double start = 0, end = 0;   // days since 1970-01-01, at midnight boundaries
  std::optional<Month> month;  // monthly periods: the word's month
  std::string why;             // why its months cannot be told
};

namespace {

// The fraction of a period's span that its first `step` time steps take.
double step_fraction(const StressPeriod& p, std::int64_t step) {
  // Step lengths grow geometrically: with 3 steps and multiplier 2 the first step takes 1/7 of the
  // period and the first two 3/7; a multiplier that is not positive, is NaN or lies within 1e-9 of
  // 1 gives equal steps.
  const double m = p.multiplier;
  if (!(m > 0) || std::fabs(m - 1) < 1e-9) return static_cast<double>(step) / p.steps;
  return (std::pow(m, static_cast<double>(step)) - 1) / (std::pow(m, static_cast<double>(p.steps)) - 1);
}

// The day an instant closes: one at midnight (within rounding) closes the
// day before it.
Date closing_day(double day) {
  // An end at day 10.0 gives the date of day 9, while 10.5 gives day 10; the 1e-6 absorbs rounding
  // just above midnight.
  return date_of_day(static_cast<std::int64_t>(std::ceil(day - 1e-6)) - 1);
}

// Floors the instant to its day number, so any time within a day belongs to that day's month.
Month month_of_instant(double day) {
  const Date d = date_of_day(static_cast<std::int64_t>(std::floor(day)));
  return {d.year, d.month};
}

// Works out each stress period's kind, date word, span in days and month, or the reason these
// cannot be told; spans() runs read_words, the monthly decision, months or meanings, time_spans
// and check_overlaps in that order, each reading what earlier steps stored, and appends to
// transient_ and dated_, so a Planner serves one call.
class Planner {
 public:
  Planner(const StressPeriods& periods, DateWord meaning) : periods_(periods), meaning_(meaning) {}

  std::vector<PeriodSpan> spans() {
    spans_.resize(periods_.list.size());
    read_words();
    // An explicit month meaning forces monthly mode; detection turns it on only when the dated
    // transient periods run month after month.
    monthly_ = meaning_ == DateWord::kMonth || (meaning_ == DateWord::kDetect && consecutive_months());
    if (monthly_) {
      // In monthly mode each dated period takes its word's month, even when the day is mid-month
      // or no real day.
      for (const std::int64_t k : dated_) span(k).month = Month{span(k).word->year, span(k).word->month};
    } else {
      choose_meanings();
    }
    time_spans();
    // Overlaps matter only outside monthly mode, where spans decide months.
    if (!monthly_) check_overlaps();
    return spans_;
  }
  bool monthly() const { return monthly_; }

 private:
  // Periods are numbered from 1, spans_ from 0.
  PeriodSpan& span(std::int64_t k) { return spans_[static_cast<std::size_t>(k - 1)]; }
  const StressPeriod& period(std::int64_t k) const { return periods_[static_cast<std::int32_t>(k)]; }

  void read_words() {
    const std::optional<double> unit = days_per_unit(periods_.itmuni);
    std::optional<Word> before;
    for (std::int64_t k = 1; k <= periods_.count(); ++k) {
      PeriodSpan& s = span(k);
      const StressPeriod& p = period(k);
      s.kind = kind_of_flag(p.flag_text());
      // Known units turn the length into days; ITMUNI 5 (years) uses the average Gregorian year
      // instead and is treated as approximate elsewhere.
      if (unit) s.days = p.length * *unit;
      if (periods_.itmuni == 5) s.days = p.length * kDaysPerYear;
      // A period whose flag is neither steady nor transient gets no date word and stays out of
      // transient_.
      if (s.kind == PeriodKind::kUnknown) {
        s.why = period_name(k) + "'s flag " + quoted(p.flag_text()) + " is neither SS (steady) nor TR (transient)";
        continue;
      }
      s.word = parse_word(p.date_text());
      // Steady periods keep their parsed word, which next_start may use, but never enter
      // transient_ or dated_.
      if (s.kind == PeriodKind::kSteady) continue;
      transient_.push_back(k);
      if (!s.word) {
        s.why = period_name(k) + "'s date word " + quoted(p.date_text()) + " is not a date YYYYMMDD";
        continue;
      }
      // Equal words pass; a backwards word leaves before unchanged, so the next word is compared
      // with the last accepted one, and the period stays out of dated_.
      if (before && *s.word < *before) {
        s.why = period_name(k) + "'s date word " + quoted(p.date_text()) + " comes before " +
                period_name(dated_.back()) + "'s " + quoted(period(dated_.back()).date_text()) +
                ": the date words go backwards";
        continue;
      }
      before = s.word;
      dated_.push_back(k);
    }
  }

  // Whether the dated transient periods fall in consecutive months, a period
  // whose word is no date counting as one month.
  bool consecutive_months() const {
    // No dated period: not monthly; one: monthly only when its length is known and at most 31
    // days; otherwise neighbours in dated_ must be as many months apart as places apart, so with
    // transient periods 2, 3, 4 and only 2 and 4 dated in January and March, places 0 and 2 match
    // the two-month gap.
    if (dated_.empty()) return false;
    if (dated_.size() == 1) {
      const PeriodSpan& s = spans_[static_cast<std::size_t>(dated_[0] - 1)];
      return s.days && *s.days <= 31;
    }
    for (std::size_t i = 1; i < dated_.size(); ++i) {
      const PeriodSpan& a = spans_[static_cast<std::size_t>(dated_[i - 1] - 1)];
      const PeriodSpan& b = spans_[static_cast<std::size_t>(dated_[i] - 1)];
      if (b.word->month_index() - a.word->month_index() != place(dated_[i]) - place(dated_[i - 1])) return false;
    }
    return true;
  }
  // The place of transient period `k` among the transient periods.
  std::int64_t place(std::int64_t k) const {
    // transient_ is ascending, so lower_bound finds k's index.
    return std::lower_bound(transient_.begin(), transient_.end(), k) - transient_.begin();
  }

  // First or last day, for each dated transient period.
  void choose_meanings() {
    // Worked out lazily, once, and only when some word is neither a first nor a last day.
    std::optional<bool> mid_first;  // what a word of any other day means
    bool mid_decided = false;
    for (const std::int64_t k : dated_) {
      PeriodSpan& s = span(k);
      const Word& w = *s.word;
      if (!w.real_day()) {
        s.why = period_name(k) + "'s date word " + quoted(period(k).date_text()) + " names a day that " +
                std::to_string(w.year) + "-" + (w.month < 10 ? "0" : "") + std::to_string(w.month) + " lacks";
        continue;
      }
      // A stated meaning applies to every word; otherwise day 1 means a first day and the month's
      // last day a last day, which never clash since no month has fewer than 28 days.
      if (meaning_ == DateWord::kFirstDay || meaning_ == DateWord::kLastDay) {
        s.first_day = meaning_ == DateWord::kFirstDay;
      } else if (w.day == 1) {
        s.first_day = true;
      } else if (w.day == month_length(w.year, w.month)) {
        s.first_day = false;
      } else {
        if (!mid_decided) {
          mid_first = lengths_tell();
          mid_decided = true;
        }
        if (!mid_first) {
          s.why = period_name(k) + "'s date word " + quoted(period(k).date_text()) +
                  " is neither the first nor the last day of a month, and the stress periods' lengths do not"
                  " tell whether the date words begin or end their periods";
          continue;
        }
        s.first_day = *mid_first;
      }
    }
  }

  // Whether consecutive date words lie one length of the earlier period
  // apart (they begin their periods) or of the later one (they end them);
  // none when both or neither fit, or the lengths in days are not known.
  std::optional<bool> lengths_tell() const {
    // Only periods numbered one after the other are compared: for words 20000110 and 20000210 with
    // lengths 31 and 29 days, apart is 31, fitting the earlier length and not the later, so the
    // words begin their periods; any compared pair with an unknown or year-based length or an
    // unreal day leaves the answer open.
    bool begin = true, end = true;
    std::size_t compared = 0;
    for (std::size_t i = 1; i < dated_.size(); ++i) {
      if (dated_[i] != dated_[i - 1] + 1) continue;
      const PeriodSpan& a = spans_[static_cast<std::size_t>(dated_[i - 1] - 1)];
      const PeriodSpan& b = spans_[static_cast<std::size_t>(dated_[i] - 1)];
      if (!a.days || !b.days || periods_.itmuni == 5 || !a.word->real_day() || !b.word->real_day()) return std::nullopt;
      const double apart = static_cast<double>(day_number(b.word->date()) - day_number(a.word->date()));
      begin = begin && std::fabs(apart - *a.days) < kDayTolerance;
      end = end && std::fabs(apart - *b.days) < kDayTolerance;
      ++compared;
    }
    if (compared == 0 || begin == end) return std::nullopt;
    return begin;
  }

  // Start and end of each dated period whose span the file tells.
  void time_spans() {
    // A first-day word starts its period at that midnight and ends it after its exact length, else
    // where the next period starts, else after its approximate length; a last-day word ends it at
    // the next midnight and works back alike, using the previous adjacent timed period's end; a
    // last-day word 20000131 with 31 days spans 2000-01-01 to 2000-02-01.
    for (std::size_t i = 0; i < dated_.size(); ++i) {
      const std::int64_t k = dated_[i];
      PeriodSpan& s = span(k);
      // Periods already given a reason are skipped, and so are unreal days, which only monthly
      // mode lets through to here.
      if (!s.why.empty() || !s.word->real_day()) continue;
      const bool first = monthly_ ? s.word->day == 1 : s.first_day;
      const bool last = monthly_ ? s.word->day == month_length(s.word->year, s.word->month) : !s.first_day;
      const double day = static_cast<double>(day_number(s.word->date()));
      const bool unit_known = s.days && periods_.itmuni != 5;
      if (first) {
        s.start = day;
        if (unit_known) {
          s.end = day + *s.days;
        } else if (const auto next = next_start(k)) {
          s.end = *next;
        } else if (s.days) {
          s.end = day + *s.days;
        } else {
          no_span(k);
          continue;
        }
      } else if (last) {
        s.end = day + 1;
        if (unit_known) {
          s.start = s.end - *s.days;
        } else if (i > 0 && span(dated_[i - 1]).timed && dated_[i - 1] == k - 1) {
          s.start = span(dated_[i - 1]).end;
        } else if (s.days) {
          s.start = s.end - *s.days;
        } else {
          no_span(k);
          continue;
        }
      } else {
        continue;  // a monthly period dated mid-month: its month is enough
      }
      s.timed = true;
    }
  }

  // Where the period after `k` begins, when its date word is its first day.
  std::optional<double> next_start(std::int64_t k) const {
    // k is 1-based, so spans_[k] is period k + 1; outside monthly mode a steady next period's word
    // is taken as its first day.
    if (k >= periods_.count()) return std::nullopt;
    const PeriodSpan& n = spans_[static_cast<std::size_t>(k)];
    if (!n.word || !n.word->real_day()) return std::nullopt;
    const bool first = monthly_ ? n.word->day == 1 : (n.kind == PeriodKind::kSteady || n.first_day);
    if (!first) return std::nullopt;
    return static_cast<double>(day_number(n.word->date()));
  }

  void no_span(std::int64_t k) {
    if (monthly_) return;  // its month is known without it
    span(k).why = period_name(k) + "'s span is not known: the time unit (ITMUNI " + std::to_string(periods_.itmuni) +
                  ") does not tell days and no later stress period's date word tells where it ends";
  }

  // Neighbouring timed periods may overlap by up to 3 days or a tenth of the earlier one's length,
  // whichever is less (3 days for 30 days, 1 day for 10); past that the later period gets the
  // reason and loses its span, which also drops it from the next comparison.
  void check_overlaps() {
    for (std::size_t i = 1; i < dated_.size(); ++i) {
      PeriodSpan& a = span(dated_[i - 1]);
      PeriodSpan& b = span(dated_[i]);
      if (!a.timed || !b.timed) continue;
      const double tolerance = std::min(3.0, 0.1 * (a.end - a.start));
      if (a.end - b.start <= tolerance) continue;
      // The last day the earlier period covers, since an end at midnight belongs to the day
      // before.
      const Date end = date_of_day(static_cast<std::int64_t>(std::ceil(a.end)) - 1);
      b.why = "stress periods " + std::to_string(dated_[i - 1]) + " and " + std::to_string(dated_[i]) +
              " overlap: " + std::to_string(dated_[i - 1]) + " runs to " + iso_date(end) + ", " +
              std::to_string(dated_[i]) + " begins on " +
              iso_date(date_of_day(static_cast<std::int64_t>(std::floor(b.start))));
      b.timed = false;
    }
  }

  const StressPeriods& periods_;
  DateWord meaning_;
  std::vector<PeriodSpan> spans_;
  std::vector<std::int64_t> transient_;  // the transient periods, in order
  std::vector<std::int64_t> dated_;      // those of them whose date word is a date in order
  bool monthly_ = false;
};

// The rule's line for the summaries.
std::string rule_line(bool monthly, DateWord meaning, const std::vector<PeriodSpan>& spans) {
  if (monthly) {
    return meaning == DateWord::kMonth ? "date words name each period's month (as stated)"
                                       : "date words name each monthly period's month";
  }
  const auto first = std::find_if(spans.begin(), spans.end(), [](const PeriodSpan& s) { return s.timed; });
  if (first == spans.end()) return "no stress period's span is known";
  const Date start = date_of_day(static_cast<std::int64_t>(std::floor(first->start)));
  // The 1e-6 keeps an end a rounding error below midnight on the day it means.
  const Date end = date_of_day(static_cast<std::int64_t>(std::floor(first->end + 1e-6)));
  std::string length;
  const std::int64_t months = (std::int64_t{end.year} - start.year) * 12 + (end.month - start.month);
  if (end.day == start.day && months > 0 && std::fabs(first->end - std::round(first->end)) < 1e-6) {
    length = std::to_string(months) + (months == 1 ? " month" : " months");
  } else {
    const double days = first->end - first->start;
    length = std::to_string(static_cast<std::int64_t>(std::llround(days))) + " days";
  }
  return "stress periods of " + length + " from " + iso_date(start) + ", steps placed by their middle" +
         (meaning == DateWord::kDetect ? ""
          : meaning == DateWord::kFirstDay ? " (date words stated as first days)"
                                           : " (date words stated as last days)");
}

}  // namespace

// month must be 1 to 12; February has 29 days in leap years.
int month_length(std::int64_t year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 on the proleptic Gregorian calendar, in 400-year eras of 146097 days;
// 1970-01-01 gives y 1969, era 4, year of era 369, day of year 306, day of era 135080, and 4 ×
// 146097 + 135080 − 719468 = 0.
std::int64_t day_number(const Date& date) {
  // Years counted from March, so that the leap day ends a year.
  const std::int64_t y = std::int64_t{date.year} - (date.month <= 2 ? 1 : 0);
  // Floors the division for negative years, so eras stay whole 400-year blocks.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  const std::int64_t shifted_month = (date.month + 9) % 12;  // March is 0
  const std::int64_t day_of_year = (153 * shifted_month + 2) / 5 + date.day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// Reverses day_number, era by era: day 0 gives back 1970-01-01.
Date date_of_day(std::int64_t day) {
  const std::int64_t z = day + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t day_of_era = z - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  Date date;
  date.day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  date.month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  date.year = static_cast<std::int32_t>(year_of_era + era * 400 + (date.month <= 2 ? 1 : 0));
  return date;
}

std::string iso_date(const Date& date) {
  char text[32];
  // Years print with at least four digits, zero-padded.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(date.year), date.month, date.day);
  return text;
}

// Codes 1 to 4 are seconds, minutes, hours and days, returned as days per unit; 5 and any other
// code give none.
std::optional<double> days_per_unit(std::int32_t itmuni) {
  switch (itmuni) {
    case 1: return 1.0 / 86400;
    case 2: return 1.0 / 1440;
    case 3: return 1.0 / 24;
    case 4: return 1.0;
    default: return std::nullopt;
  }
}

// Only these three words are recognised; any other word gives none.
std::optional<DateWord> date_word_named(std::string_view word) {
  if (word == "first-day") return DateWord::kFirstDay;
  if (word == "last-day") return DateWord::kLastDay;
  if (word == "month") return DateWord::kMonth;
  return std::nullopt;
}

// k is 1-based; outside 1 to the number of periods it gives none, and inside it the stored month
// may itself be none.
std::optional<Month> Calendar::period_month(std::int64_t k) const {
  if (k < 1 || k > static_cast<std::int64_t>(period_months.size())) return std::nullopt;
  return period_months[static_cast<std::size_t>(k - 1)];
}

// Each period's month: its word's month in monthly mode, the month of its span's start for timed
// transient periods with no reason, and none for the rest; the 1e-6 keeps a start a rounding error
// below midnight from flooring into the day before.
PairPlacer::PairPlacer(const StressPeriods& periods, DateWord meaning) : periods_(periods) {
  Planner planner(periods, meaning);
  spans_ = planner.spans();
  calendar_.rule = rule_line(planner.monthly(), meaning, spans_);
  for (const PeriodSpan& s : spans_) {
    if (s.month) {
      calendar_.period_months.push_back(s.month);
    } else if (s.timed && s.kind == PeriodKind::kTransient && s.why.empty()) {
      calendar_.period_months.push_back(month_of_instant(s.start + 1e-6));
    } else {
      calendar_.period_months.push_back(std::nullopt);
    }
  }
}

PairPlacer::~PairPlacer() = default;

// KPER values become running period numbers: a repeat keeps the period, a rise adds the
// difference, a drop adds one, so KPERs 1, 1, 2, 3, 1, 2 give periods 1, 1, 2, 3, 4, 5.
Placement PairPlacer::place(const PairKey& key) {
  Placement place;
  // A KPER smaller than the one before starts the count again: the pairs
  // go on into the next stress period.
  if (placed_ == 0) {
    place.period = key.kper;
  } else if (key.kper == previous_kper_) {
    place.period = previous_period_;
  } else {
    place.period = previous_period_ + (key.kper > previous_kper_ ? std::int64_t{key.kper} - previous_kper_ : 1);
  }
  ++placed_;
  previous_kper_ = key.kper;
  previous_period_ = place.period;

  const std::string pair = "pair " + std::to_string(placed_);
  const auto unknown = [&](const std::string& why) {
    place.placed = Placed::kUnknown;
    // Only the first reason is kept for the calendar; later unknown pairs are still marked
    // kUnknown.
    if (calendar_.cannot_tell.empty()) calendar_.cannot_tell = why;
    return place;
  };
  if (place.period < 1) return unknown(pair + "'s KPER " + std::to_string(key.kper) + " is no stress period");
  if (!periods_.listed(place.period)) {
    place.placed = Placed::kUnlisted;
    // Counts unlisted pairs and remembers the period of the first one.
    if (calendar_.unlisted++ == 0) calendar_.first_unlisted_period = place.period;
    return place;
  }
  const PeriodSpan& s = spans_[static_cast<std::size_t>(place.period - 1)];
  if (s.kind == PeriodKind::kSteady) {
    place.placed = Placed::kSteady;
    return place;
  }
  if (!s.why.empty()) return unknown(s.why);
  const StressPeriod& p = periods_[static_cast<std::int32_t>(place.period)];
  const bool step_known = key.kstp >= 1 && key.kstp <= p.steps;
  // The end date is the day the step's end closes, set whenever span and step are known, monthly
  // or not.
  if (s.timed && step_known) place.end_date = closing_day(s.start + (s.end - s.start) * step_fraction(p, key.kstp));
  // Monthly periods are placed by their word's month whatever the step.
  if (s.month) {
    place.placed = Placed::kMonth;
    place.month = *s.month;
    return place;
  }
  if (!step_known) {
    return unknown(pair + " is time step " + std::to_string(key.kstp) + " of " + period_name(place.period) +
                   ", which has " + std::to_string(p.steps) + " time steps");
  }
  // A step is placed by its middle: for two equal steps of a 31-day period from January 1, step
  // 2's middle is 0.75 of the span, 23.25 days in, still January.
  const double middle = (step_fraction(p, key.kstp - 1) + step_fraction(p, key.kstp)) / 2;
  place.placed = Placed::kMonth;
  place.month = month_of_instant(s.start + (s.end - s.start) * middle);
  return place;
}

// One PairPlacer places every pair in order, so KPER resets carry from pair to pair; then the last
// heads pair of each month and layer is marked.
Calendar place_pairs(const StressPeriods& periods, std::span<const PairKey> pairs, DateWord meaning) {
  PairPlacer placer(periods, meaning);
  std::vector<Placement> placed;
  placed.reserve(pairs.size());
  for (const PairKey& key : pairs) placed.push_back(placer.place(key));
  Calendar calendar = placer.calendar();
  calendar.pairs = std::move(placed);

  // The last pair of each month and layer, in file order.
  std::map<std::pair<Month, std::int32_t>, std::size_t> last;
  // Later indexes overwrite earlier ones, so each key ends with the last such pair in file order;
  // only heads pairs placed in a month count.
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i].heads && calendar.pairs[i].placed == Placed::kMonth) {
      last[{calendar.pairs[i].month, pairs[i].layer}] = i;
    }
  }
  for (const auto& [slot, i] : last) calendar.pairs[i].last_of_month = true;
  return calendar;
}

}  // namespace varnel
