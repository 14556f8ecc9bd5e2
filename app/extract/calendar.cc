// app/extract/calendar.cc: dates of the proleptic Gregorian calendar as day
// numbers, and the month a time step ends in.
#include "app/extract/calendar.h"

#include <algorithm>
#include <cmath>

namespace varnel::extract {
namespace {

bool leap(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int month_length(std::int64_t year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

// The day, counted from the period's first day (0), in which an instant
// `days` days after its start lies; an instant at midnight closes the day
// before it.
std::int64_t closing_day(double days) {
  const double fuzz = 1e-6 * std::max(1.0, std::fabs(days));
  const double end = std::ceil(days - fuzz) - 1;
  return end < 0 ? 0 : static_cast<std::int64_t>(end);
}

}  // namespace

std::optional<Date> parse_date_word(std::string_view word) {
  if (word.size() != 8) return std::nullopt;
  int digits[8];
  for (int i = 0; i < 8; ++i) {
    if (word[i] < '0' || word[i] > '9') return std::nullopt;
    digits[i] = word[i] - '0';
  }
  Date date;
  date.year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
  date.month = digits[4] * 10 + digits[5];
  date.day = digits[6] * 10 + digits[7];
  if (date.month < 1 || date.month > 12) return std::nullopt;
  if (date.day < 1 || date.day > month_length(date.year, date.month)) return std::nullopt;
  return date;
}

std::optional<double> days_per_unit(std::int32_t itmuni) {
  switch (itmuni) {
    case 1: return 1.0 / 86400;
    case 2: return 1.0 / 1440;
    case 3: return 1.0 / 24;
    case 4: return 1.0;
    default: return std::nullopt;
  }
}

std::int64_t day_number(const Date& date) {
  // Years counted from March, so that the leap day ends a year.
  const std::int64_t y = std::int64_t{date.year} - (date.month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  const std::int64_t shifted_month = (date.month + 9) % 12;  // March is 0
  const std::int64_t day_of_year = (153 * shifted_month + 2) / 5 + date.day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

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

bool within_month(const Date& start, double days) {
  return start.day + closing_day(days) <= month_length(start.year, start.month);
}

Month step_month(const Date& start, double days) {
  const Date end = date_of_day(day_number(start) + closing_day(days));
  return {end.year, end.month};
}

}  // namespace varnel::extract
