// app/extract/calendar.h: the stress periods' calendar. Each period has a date
// word YYYYMMDD, its first day; a time step belongs to the calendar month in
// which it ends. A period that ends in the month it starts in places all its
// steps there; one that runs into later months places each step by the time
// elapsed in the period at the step's end, which needs the model's time unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace varnel::extract {

struct Date {
  std::int32_t year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to the month's length
};

struct Month {
  std::int32_t year = 0;
  int month = 0;
  auto operator<=>(const Month&) const = default;
};

// The date of an 8-character date word YYYYMMDD, or none when it is not one.
std::optional<Date> parse_date_word(std::string_view word);

// Days in one model time unit for the discretization file's ITMUNI (1
// seconds, 2 minutes, 3 hours, 4 days); none for any other unit (0, unknown,
// or 5, years, whose length in days the file does not tell).
std::optional<double> days_per_unit(std::int32_t itmuni);

// Days since 1970-01-01 of `date`, and back.
std::int64_t day_number(const Date& date);
Date date_of_day(std::int64_t day);

// Whether a period that starts on `start` and lasts `days` days ends in the
// month it starts in (a period of 0 days or less does).
bool within_month(const Date& start, double days);

// The month of a time step that ends `days` days after the start of a period
// that starts on `start`: a step that ends at midnight belongs to the day
// before. A time a hair (a millionth) past midnight still counts as midnight,
// so times stored in single precision land on the right day.
Month step_month(const Date& start, double days);

}  // namespace varnel::extract
