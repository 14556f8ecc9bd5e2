// app/info/verdict.h: whether varnel reads a heads file as it is laid out.
// The assessment follows the survey pair by pair and keeps only what its
// verdict shows: the first pair where each kind of misfit shows, the year
// varnel's first column belongs to, and the twelve pairs varnel would take
// for the columns of one year. The verdict is one of three:
//   0  the file fits, for the years it names: every column varnel writes is
//      the month of the year it is labelled with;
//   1  varnel reads the file through, but the file is not laid out as
//      varnel counts its pairs, so columns hold other records or none;
//   2  varnel ends with a report for every answer, or the file is damaged
//      and answers that read far enough end with a report.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/info/output.h"
#include "app/info/survey.h"

namespace varnel::info {

// What the discretization file tells about the heads file.
struct Grid {
  std::int32_t nlay = 0, nrows = 0, ncols = 0, nper = 0;
  std::int64_t array_bytes = 0;     // nrows * ncols * 8 (extents below 1: 0)
  std::vector<std::string> dates;   // each stress period's 8-character date word

  // The date word of stress period `kper`; empty outside the periods.
  std::string_view date(std::int32_t kper) const;
};

struct Subject {
  std::string heads_path;
  std::optional<std::string> dis_path;
  const Grid* grid = nullptr;       // null without a discretization file
  std::string first_bytes;          // the file's first bytes, when it could be read twice
};

inline constexpr int kVerdictFits = 0;
inline constexpr int kVerdictMisread = 1;
inline constexpr int kVerdictReport = 2;

// Kinds of misfit, in the order the verdict names them when they show at
// the same pair.
enum class Misfit : std::uint8_t {
  kHeaderLength,  // a header record of other than 52 bytes
  kArrayLength,   // an array record of other than the grid's bytes
  kGrid,          // a header's columns and rows against the grid
  kLayers,        // two pairs of one time step
  kSteps,         // KSTP against a pair's place in its month group
  kPeriods,       // KPER not one stress period a month group, one after another
  kDates,         // a year's stress period dated in another year
  kCount
};

class Assessment final : public PairSink {
 public:
  explicit Assessment(const Subject& subject) : subject_(subject) {}

  void pair(std::int64_t number, const PairInfo& info) override;

  // The verdict's status, once the survey is done.
  int verdict(const Survey& survey) const;
  // The verdict, printed first; returns its status.
  int print(Output& out, const Survey& survey) const;

 private:
  struct Found {
    std::int64_t pair = 0;
    std::string text;
  };
  // The pair varnel takes for one month's column.
  struct Taken {
    std::int64_t pair = 0;
    std::int32_t kstp = 0, kper = 0, layer = 0;
  };
  using Year = std::array<Taken, 12>;

  void note(Misfit kind, std::int64_t pair, std::string text);
  bool misfit_within(std::int64_t years) const;
  void check_grid(std::int64_t number, const PairInfo& info);
  void check_steps(std::int64_t number, const PairInfo& info);
  void note_first_year(const PairInfo& info);

  void print_fits(Output& out, const Survey& survey, std::int64_t years) const;
  void print_misfits(Output& out, std::int64_t read) const;
  void print_columns(Output& out) const;
  void print_report(Output& out, const Survey& survey, std::int64_t years) const;
  void print_answer(Output& out, std::int64_t years) const;
  // Verdict 1: the answers that run to their end, and those whose columns
  // all hold their labelled months.
  void print_reach(Output& out, std::int64_t years) const;
  void print_not_known(Output& out) const;
  bool name_the_file(Output& out, const Survey& survey) const;

  const Subject& subject_;
  std::array<std::optional<Found>, static_cast<std::size_t>(Misfit::kCount)> found_;
  PairInfo first_{};
  PairInfo previous_{};
  std::int32_t group_kper_ = 0;   // stress period of the month group under way
  std::optional<int> first_year_;
  std::string first_year_from_;   // what the first year comes from
  Year year_{};                   // the year under way
  std::int64_t shown_year_ = -1;  // the year whose columns the verdict shows
  Year shown_{};
};

}  // namespace varnel::info
