// app/info/listing.h: the listing of a heads file's record pairs, for people
// (after the verdict) or for scripts (CSV). Both take the pairs as the survey
// walks them and keep no more than they print: the listing for people keeps
// the pairs it shows and the runs of alike pairs it names; the CSV form
// writes each pair once its year is known to be whole or not.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/heads/calendar.h"
#include "app/info/output.h"
#include "app/info/survey.h"
#include "app/info/assessment.h"

namespace varnel::info {

// Pairs in a listing before it becomes a summary.
inline constexpr std::size_t kWholeListing = 24;
// Pairs shown at each end of a summary.
inline constexpr std::size_t kEndPairs = 5;
// Runs of alike pairs shown in a summary.
inline constexpr std::size_t kShownRuns = 12;

class Listing final : public PairSink {
 public:
  Listing(const Subject& subject, bool all) : subject_(subject), all_(all) {}

  void pair(std::int64_t number, const PairInfo& info) override;
  void print(Output& out, const Survey& survey) const;

 private:
  struct Run {
    std::int64_t first = 0, last = 0;
    std::string shape;
  };
  struct Numbered {
    std::int64_t number = 0;
    PairInfo info;
  };

  void print_pair(Output& out, const Numbered& p) const;

  const Subject& subject_;
  bool all_;
  std::vector<Run> runs_;        // every run with --all, else the first ones
  Run current_;                  // the run under way
  std::int64_t run_count_ = 0;
  std::vector<Numbered> head_;   // every pair with --all, else the first ones
  std::deque<Numbered> tail_;    // the last pairs, for a summary
};

// One line of named columns, then one line per pair. A text field is quoted
// and escaped: a double quote is doubled; a backslash, a byte outside
// printable ASCII, and a first byte of = + - or @ are written \xHH. So every
// byte can be recovered and no spreadsheet takes the field for a formula.
// The month column is the calendar month the pair belongs to (YYYY-MM),
// placed by the calendar's own rules as the pairs come (app/heads/calendar.h),
// as the assessment places them; empty where it has none.
class CsvListing final : public PairSink {
 public:
  CsvListing(const Subject& subject, Output& out);

  void pair(std::int64_t number, const PairInfo& info) override;
  // Writes the pairs still held: those after the last whole year.
  void finish();

 private:
  struct Held {
    PairInfo info;
    std::optional<Month> month;
  };

  void write(std::int64_t pair, const Held& held, bool whole_year);

  const Subject& subject_;
  Output& out_;
  std::optional<PairPlacer> placer_;  // with the discretization file
  std::int64_t first_held_ = 0;
  std::vector<Held> held_;       // the pairs of the year under way
};

// `bytes` as a CSV text field, escaped as CsvListing states.
std::string csv_text(std::string_view bytes);

}  // namespace varnel::info
