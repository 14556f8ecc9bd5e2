// app/heads/periods.h: the stress periods of a model, as its discretization
// file lists them: each one's length in the model's time unit, its time
// steps and their multiplier, whether it is steady, and its date word. What
// the date words mean is the calendar's (app/heads/calendar.h).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace varnel {

struct StressPeriod {
  float length = 0;       // in the model's time unit
  std::int32_t steps = 0;
  float multiplier = 0;   // of each time step's length over the one before
  std::array<char, 2> flag{};   // SS steady, TR transient, in any letter case
  std::array<char, 8> date{};   // the date word, as the file gives it

  std::string_view flag_text() const { return {flag.data(), flag.size()}; }
  std::string_view date_text() const { return {date.data(), date.size()}; }
};

enum class PeriodKind : std::uint8_t { kSteady, kTransient, kUnknown };

// SS and TR in any letter case; anything else says neither.
constexpr PeriodKind kind_of_flag(std::string_view flag) {
  if (flag.size() != 2) return PeriodKind::kUnknown;
  const char a = static_cast<char>(flag[0] & ~0x20), b = static_cast<char>(flag[1] & ~0x20);
  if (a == 'S' && b == 'S') return PeriodKind::kSteady;
  if (a == 'T' && b == 'R') return PeriodKind::kTransient;
  return PeriodKind::kUnknown;
}

struct StressPeriods {
  std::int32_t itmuni = 0;           // the time unit: 1 s, 2 min, 3 h, 4 days, 5 years, 0 none
  std::vector<StressPeriod> list;    // stress period k is list[k - 1]

  std::int32_t count() const { return static_cast<std::int32_t>(list.size()); }
  // Stress period `k` (from 1), which must be listed.
  const StressPeriod& operator[](std::int32_t k) const { return list[static_cast<std::size_t>(k - 1)]; }
  bool listed(std::int64_t k) const { return k >= 1 && k <= count(); }
  bool steady(std::int64_t k) const {
    return listed(k) && kind_of_flag((*this)[static_cast<std::int32_t>(k)].flag_text()) == PeriodKind::kSteady;
  }
};

}  // namespace varnel
