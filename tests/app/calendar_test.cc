// The calendar every program takes its months from: which month each pair
// belongs to, by the rules its header states, and why it cannot tell.
#include "app/heads/calendar.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace varnel {
namespace {

// Stress periods from lines "length steps multiplier flag date".
StressPeriods periods_of(std::int32_t itmuni, const std::vector<std::string>& lines) {
  // Builds the periods the calendar reads, with the time unit code taken as given; each line's
  // five words fill length, steps, multiplier, flag and date in that order.
  StressPeriods periods;
  periods.itmuni = itmuni;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    StressPeriod p;
    std::string flag, date;
    in >> p.length >> p.steps >> p.multiplier >> flag >> date;
    // Blank-filled first, so a word shorter than its fixed-width field leaves trailing spaces, as
    // a record read from a file would have; the copies below cut a longer word to the field's
    // width.
    p.flag.fill(' ');
    p.date.fill(' ');
    std::memcpy(p.flag.data(), flag.data(), std::min(flag.size(), p.flag.size()));
    std::memcpy(p.date.data(), date.data(), std::min(date.size(), p.date.size()));
    // Periods are appended in line order, so the first line becomes stress period 1.
    periods.list.push_back(p);
  }
  return periods;
}

// Every time step of every period, one pair each, layer 1.
std::vector<PairKey> every_step(const StressPeriods& periods) {
  // Keys are {step, period, layer}, in the order a file that saves every step writes them: for
  // periods of 2 and 1 steps, {1,1,1}, {2,1,1}, {1,2,1}.
  std::vector<PairKey> keys;
  // Period numbers run from 1 to count() inclusive, the numbering periods[k] is indexed by here.
  for (std::int32_t k = 1; k <= periods.count(); ++k) {
    for (std::int32_t s = 1; s <= periods[k].steps; ++s) keys.push_back({s, k, 1});
  }
  return keys;
}

// "2001-01" for each pair placed in a month, "SS" steady, "?" unknown, "-"
// unlisted.
std::string months_of(const Calendar& calendar) {
  std::string text;
  // One token per placement, in the calendar's pair order and separated by single spaces, so a
  // whole case is compared as one string.
  for (const Placement& p : calendar.pairs) {
    if (!text.empty()) text += ' ';
    char month[16];
    switch (p.placed) {
      case Placed::kMonth:
        // The year is padded to four digits and the month to two, matching the "2001-01" spelling
        // of the expectations.
        std::snprintf(month, sizeof month, "%04d-%02d", static_cast<int>(p.month.year), p.month.month);
        text += month;
        break;
      case Placed::kSteady: text += "SS"; break;
      case Placed::kUnlisted: text += "-"; break;
      case Placed::kUnknown: text += "?"; break;
    }
  }
  return text;
}

TEST(Calendar, PlacesEveryStepByTheRuleTheDateWordsShow) {
  struct Case {
    int line;
    std::int32_t itmuni;
    std::vector<std::string> periods;
    DateWord meaning;
    std::string months;
    std::string rule;
  };
  // Each case records its own line through __LINE__, so SCOPED_TRACE names the failing one.
  // Placing by the middle, worked: "365 2 1 TR 20010101" has steps of 182.5 days whose middles
  // fall in April and October, giving 2001-04 and 2001-10; the next period begins 2001-07-01,
  // inside the first, so its steps are "?".
  const Case kCases[] = {
      // Monthly periods: the word's month, whatever its day or the length.
      {__LINE__, 4, {"1 1 1 SS 20001231", "31 2 1 TR 20010101", "28 1 1 TR 20010201", "31 1 1 TR 20010301"},
       DateWord::kDetect, "SS 2001-01 2001-01 2001-02 2001-03", "date words name each monthly period's month"},
      {__LINE__, 4, {"31 1 1 TR 20010131", "28 1 1 TR 20010228", "31 1 1 tr 20010331"}, DateWord::kDetect,
       "2001-01 2001-02 2001-03", "date words name each monthly period's month"},
      {__LINE__, 4, {"30.4375 2 1 TR 20010101", "30.4375 2 1 TR 20010201", "30.4375 2 1 TR 20010301"},
       DateWord::kDetect, "2001-01 2001-01 2001-02 2001-02 2001-03 2001-03",
       "date words name each monthly period's month"},
      {__LINE__, 1, {"2629800 1 1 TR 20010215", "2629800 1 1 TR 20010315"}, DateWord::kDetect, "2001-02 2001-03",
       "date words name each monthly period's month"},
      {__LINE__, 4, {"30 1 1 TR 20010230", "31 1 1 TR 20010330"}, DateWord::kDetect, "2001-02 2001-03",
       "date words name each monthly period's month"},
      {__LINE__, 4, {"31 1 1 TR 20001001", "30 1 1 TR 20001101", "31 1 1 TR 20001201", "31 1 1 TR 20010101"},
       DateWord::kDetect, "2000-10 2000-11 2000-12 2001-01", "date words name each monthly period's month"},
      {__LINE__, 4, {"1 1 1 Ss 20010101", "31 1 1 Tr 20010101"}, DateWord::kDetect, "SS 2001-01",
       "date words name each monthly period's month"},
      // A year of 12 equal steps; of daily steps; a quarter of 3; a year of 12
      // steps ending on the date word; a year in the year unit.
      {__LINE__, 4, {"365 12 1 TR 20010101"}, DateWord::kDetect,
       "2001-01 2001-02 2001-03 2001-04 2001-05 2001-06 2001-07 2001-08 2001-09 2001-10 2001-11 2001-12",
       "stress periods of 12 months from 2001-01-01, steps placed by their middle"},
      {__LINE__, 4, {"90 3 1 TR 20010101", "91 3 1 TR 20010401"}, DateWord::kDetect,
       "2001-01 2001-02 2001-03 2001-04 2001-05 2001-06",
       "stress periods of 3 months from 2001-01-01, steps placed by their middle"},
      {__LINE__, 4, {"365 12 1 TR 20011231", "365 12 1 TR 20021231"}, DateWord::kDetect,
       "2001-01 2001-02 2001-03 2001-04 2001-05 2001-06 2001-07 2001-08 2001-09 2001-10 2001-11 2001-12 "
       "2002-01 2002-02 2002-03 2002-04 2002-05 2002-06 2002-07 2002-08 2002-09 2002-10 2002-11 2002-12",
       "stress periods of 12 months from 2001-01-01, steps placed by their middle"},
      {__LINE__, 5, {"1 12 1 TR 20010101", "1 12 1 TR 20020101"}, DateWord::kDetect,
       "2001-01 2001-02 2001-03 2001-04 2001-05 2001-06 2001-07 2001-08 2001-09 2001-10 2001-11 2001-12 "
       "2002-01 2002-02 2002-03 2002-04 2002-05 2002-06 2002-07 2002-08 2002-09 2002-10 2002-11 2002-12",
       "stress periods of 12 months from 2001-01-01, steps placed by their middle"},
      {__LINE__, 0, {"1 4 1 TR 20010101", "1 4 1 TR 20010501", "1 4 1 TR 20010901", "1 1 1 SS 20020101"},
       DateWord::kDetect,
       "2001-01 2001-02 2001-03 2001-04 2001-05 2001-06 2001-07 2001-08 2001-09 2001-10 2001-11 2001-12 SS",
       "stress periods of 4 months from 2001-01-01, steps placed by their middle"},
      // Mid-month words of periods that begin on them: the lengths tell.
      {__LINE__, 4, {"89 3 1 TR 20010115", "92 3 1 TR 20010414"}, DateWord::kDetect,
       "2001-01 2001-02 2001-03 2001-04 2001-05 2001-06",
       "stress periods of 89 days from 2001-01-15, steps placed by their middle"},
      // Stated meanings.
      {__LINE__, 4, {"365 12 1 TR 20010101"}, DateWord::kMonth,
       "2001-01 2001-01 2001-01 2001-01 2001-01 2001-01 2001-01 2001-01 2001-01 2001-01 2001-01 2001-01",
       "date words name each period's month (as stated)"},
      {__LINE__, 4, {"31 1 1 TR 20010201", "28 1 1 TR 20010301"}, DateWord::kLastDay, "2001-01 2001-02",
       "stress periods of 1 month from 2001-01-02, steps placed by their middle (date words stated as last days)"},
      // What cannot be told.
      {__LINE__, 4, {"31 1 1 TR 2001XX01", "28 1 1 TR 20010201"}, DateWord::kDetect, "? 2001-02", ""},
      {__LINE__, 0, {"1 12 1 TR 20010101"}, DateWord::kDetect, "? ? ? ? ? ? ? ? ? ? ? ?", ""},
      // Quarters with no time unit: each ends where the next begins, but
      // nothing tells where the last ends.
      {__LINE__, 0, {"1 3 1 TR 20010101", "1 3 1 TR 20010401"}, DateWord::kDetect, "2001-01 2001-02 2001-03 ? ? ?",
       ""},
      {__LINE__, 4, {"365 2 1 TR 20010101", "365 2 1 TR 20010701"}, DateWord::kDetect, "2001-04 2001-10 ? ?", ""},
      {__LINE__, 4, {"31 1 1 TR 20010301", "31 1 1 TR 20010201"}, DateWord::kDetect, "2001-03 ?", ""},
      {__LINE__, 4, {"30 1 1 TR 20010115", "30 1 1 TR 20010414"}, DateWord::kDetect, "? ?", ""},
      {__LINE__, 4, {"31 1 1 XX 20010101"}, DateWord::kDetect, "?", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const StressPeriods periods = periods_of(c.itmuni, c.periods);
    // With kDetect the rule is chosen from the date words and lengths themselves; the other
    // meanings are stated, and as the kMonth case shows, a stated meaning can put all twelve steps
    // of a year in its first month.
    const Calendar calendar = place_pairs(periods, every_step(periods), c.meaning);
    EXPECT_EQ(months_of(calendar), c.months);
    // The rule text is compared only where a case names one; the cases that leave a month unknown
    // name none.
    if (!c.rule.empty()) {
      EXPECT_EQ(calendar.rule, c.rule);
    }
    // A reason must be given exactly when at least one pair is unknown: an empty cannot_tell where
    // "?" is expected fails, and so does a reason where every pair is placed.
    EXPECT_EQ(calendar.cannot_tell.empty(), c.months.find('?') == std::string::npos) << calendar.cannot_tell;
  }
}

TEST(Calendar, SaysWhyItCannotTellNamingThePeriod) {
  struct Case {
    int line;
    std::int32_t itmuni;
    std::vector<std::string> periods;
    std::string why;
  };
  const Case kCases[] = {
      {__LINE__, 4, {"31 1 1 TR 2001XX01"}, "stress period 1's date word '2001XX01' is not a date YYYYMMDD"},
      {__LINE__, 4, {"31 1 1 TR 20010301", "31 1 1 TR 20010201"},
       "stress period 2's date word '20010201' comes before stress period 1's '20010301': the date words go "
       "backwards"},
      {__LINE__, 4, {"365 2 1 TR 20010101", "365 2 1 TR 20010701"},
       "stress periods 1 and 2 overlap: 1 runs to 2001-12-31, 2 begins on 2001-07-01"},
      {__LINE__, 0, {"1 12 1 TR 20010101"},
       "stress period 1's span is not known: the time unit (ITMUNI 0) does not tell days and no later stress "
       "period's date word tells where it ends"},
      {__LINE__, 4, {"90 1 1 TR 20010230", "90 1 1 TR 20010601"},
       "stress period 1's date word '20010230' names a day that 2001-02 lacks"},
      {__LINE__, 4, {"31 1 1 XX 20010101"}, "stress period 1's flag 'XX' is neither SS (steady) nor TR (transient)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const StressPeriods periods = periods_of(c.itmuni, c.periods);
    // Called with no meaning, so the default applies; each reason names, by its number from 1, the
    // stress period that stops the placing.
    EXPECT_EQ(place_pairs(periods, every_step(periods)).cannot_tell, c.why);
  }
}

TEST(Calendar, FollowsThePairsInFileOrder) {
  const StressPeriods periods = periods_of(
      4, {"1 1 1 SS 20001231", "31 1 1 TR 20010101", "28 1 1 TR 20010201", "31 1 1 TR 20010301",
          "30 1 1 TR 20010401"});
  // KPER starting again: the next period. A step of a later layer after
  // the first: still its month's last of that layer.
  const std::vector<PairKey> keys = {{1, 1, 1}, {1, 2, 1}, {1, 2, 2}, {1, 3, 1}, {1, 2, 1}, {1, 5, 1}, {1, 9, 1}};
  // The keys are read in file order: KPER dropping from 3 back to 2 counts as the next period,
  // period 4 (2001-03), not as period 2 again.
  const Calendar calendar = place_pairs(periods, keys);
  EXPECT_EQ(months_of(calendar), "SS 2001-01 2001-01 2001-02 2001-03 - -");
  EXPECT_EQ(calendar.unlisted, 2);
  // After that restart each KPER is shifted by 2, so KPER 5 stands for period 7 and KPER 9 for
  // period 11, both past the five listed; hence two unlisted pairs.
  EXPECT_EQ(calendar.first_unlisted_period, 7);  // 4 + (5 - 2)
  std::vector<bool> last;
  for (const Placement& p : calendar.pairs) last.push_back(p.last_of_month);
  // The steady pair is false, each of the four placed pairs is the only step of its month in its
  // layer and so true, and the two unlisted pairs are false.
  EXPECT_EQ(last, (std::vector<bool>{false, true, true, true, true, false, false}));
}

TEST(Calendar, DatesEachStepsEnd) {
  const StressPeriods periods = periods_of(4, {"31 2 1 TR 20010101", "365 12 1 TR 20010201"});
  // kFirstDay reads 20010101 as the period's first day; its 31 days over 2 steps with multiplier 1
  // give 15.5-day steps.
  const Calendar calendar = place_pairs(periods, every_step(periods), DateWord::kFirstDay);
  ASSERT_TRUE(calendar.pairs[1].end_date);
  // The second step ends with the period, after its 31st day, so its end date is that last day,
  // 2001-01-31.
  EXPECT_EQ(iso_date(*calendar.pairs[1].end_date), "2001-01-31");
  // The end date is optional and checked present before it is dereferenced.
  ASSERT_TRUE(calendar.pairs[0].end_date);
  // The first step ends 15.5 days after the start of 2001-01-01, partway through 2001-01-16.
  EXPECT_EQ(iso_date(*calendar.pairs[0].end_date), "2001-01-16");
}

}  // namespace
}  // namespace varnel
