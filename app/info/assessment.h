// app/info/assessment.h: whether varnel reads a heads file right, as a plain
// value. The Observer follows the survey pair by pair and keeps what the
// judgement needs: the pairs varnel takes for the columns (the third pair of
// every month group, for at most 70 years), the first pair of each kind of
// remark, and the first pairs that show how the model saved its heads. Then
// assess() judges every column varnel would write and gives the verdict,
// once; the renderer (verdict_text.h) words it.
//
// A column is right when the pair varnel takes for it (pair 3 + 36 (y -
// first) + 3 m for year y and month m) has KSTP 3, lies in a stress period
// that is not steady, belongs to year y and month m by the calendar
// (app/heads/calendar.h) that varnel-extract takes its months by, holds the
// grid's cells, and is of the same layer as every other column's.
// The verdict:
//   0  every column of the answer it names holds its month;
//   1  varnel reads the file through, and some column holds another month,
//      another layer, other cells, or none (NaN);
//   2  varnel ends with a report for every answer, or the file is damaged
//      and answers that read far enough end with a report;
//   3  varnel reads the file through and nothing shows a wrong column, but
//      which month each column holds cannot be known: the discretization
//      file is not given, or its date words do not tell.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/heads/calendar.h"
#include "app/heads/layout.h"
#include "app/heads/periods.h"
#include "app/info/survey.h"

namespace varnel::info {

// What the discretization file tells about the heads file.
struct Grid {
  std::int32_t nlay = 0, nrows = 0, ncols = 0, nper = 0;
  std::optional<std::int64_t> array_bytes;  // nrows x ncols x 8; none past 63 bits
  StressPeriods periods;

  // The date word of stress period `kper`; empty outside the periods.
  std::string_view date(std::int32_t kper) const;
  std::string_view flag(std::int32_t kper) const;
  bool steady(std::int32_t kper) const;
  std::optional<std::int32_t> steps_of(std::int32_t kper) const;
};

struct Subject {
  std::string heads_path;           // as varnel opens it: trailing blanks removed
  std::optional<std::string> dis_path;
  const Grid* grid = nullptr;       // null without a discretization file
  std::string first_bytes;          // the file's first bytes, when it could be read twice
  bool swapped = false;             // the two files were named in the other order
  DateWord date_word = DateWord::kDetect;  // what the date words mean
};

inline constexpr int kVerdictFits = 0;
inline constexpr int kVerdictMisread = 1;
inline constexpr int kVerdictReport = 2;
inline constexpr int kVerdictUnknown = 3;

// A pair varnel takes for a column, as the file holds it.
struct Taken {
  std::int64_t pair = 0;
  std::int64_t offset = 0;       // of its header record
  PairHeader header;
  std::int64_t array_bytes = 0;
  // The stress period of the discretization file it lies in, as the
  // calendar follows the pairs (0 where it cannot).
  std::int32_t period = 0;
};

// What is wrong with a column, in the order they are looked for.
enum class Fault : std::uint8_t {
  kNone,
  kNotCaptured,  // KSTP is not 3: the column holds NaN
  kCells,        // neither the header's grid nor the array's length is the grid's
  kLayer,        // another layer than the first column's
  kSteady,       // a steady stress period
  kMonth,        // a pair of another year or month
  kUnknownDate,  // the calendar cannot tell its month
};

struct Column {
  Taken taken;
  std::int64_t year_index = 0;  // years after the first
  int month = 0;                // 1 to 12
  Fault fault = Fault::kNone;
  std::optional<Month> holds;   // the month the calendar places its pair in
};

// Kinds of remark: what does not make a column wrong.
enum class Remark : std::uint8_t {
  kHeaderLength,  // a header record of other than 52 bytes
  kArrayLonger,   // an array record longer than the grid's
  kHeaderGrid,    // a header naming another grid, with arrays of the grid's bytes
  kPeriodsRestart,  // KPER smaller than the pair before's
  kStepOrder,     // KSTP out of its place in a pair varnel does not take
  kText,          // a header text other than HEAD
  kCount
};

struct RemarkAt {
  std::int64_t pair = 0;
  std::int64_t offset = 0;
  PairHeader header;
  std::int64_t header_bytes = 0;
  std::int64_t array_bytes = 0;
  std::int32_t previous_kper = 0;
};

// How the model saved its heads, as its first pairs show.
struct Shape {
  std::int64_t step_pairs = 0;      // pairs of the first time step (layers saved)
  std::int32_t first_layer = 0, last_layer = 0;  // of those pairs
  std::int64_t leading_pairs = 0;   // pairs of the first stress period
  std::int32_t first_kper = 0;
  std::int32_t leading_steps = 0;   // distinct KSTP of the first stress period
  std::int64_t month_pairs = 0;     // pairs of the second stress period
  std::int32_t month_kper = 0;
  std::int32_t month_steps = 0;     // distinct time steps saved in it
  std::int32_t month_last_kstp = 0;
  bool known = false;               // a second stress period was seen whole
};

// What the calendar needs of a pair.
PairKey pair_key(const PairHeader& header);

class Observer final : public PairSink {
 public:
  explicit Observer(const Subject& subject) : subject_(subject) {}
  void pair(std::int64_t number, const PairInfo& info) override;

  const std::vector<Taken>& taken() const { return taken_; }
  const std::array<std::optional<RemarkAt>, static_cast<std::size_t>(Remark::kCount)>& remarks() const {
    return remarks_;
  }
  const PairInfo& first() const { return first_; }
  // Every pair, for the calendar.
  const std::vector<PairKey>& keys() const { return keys_; }
  Shape shape() const;

 private:
  void note(Remark kind, std::int64_t number, const PairInfo& info);
  void follow_shape(std::int64_t number, const PairInfo& info);

  const Subject& subject_;
  PairInfo first_{};
  PairInfo previous_{};
  std::vector<Taken> taken_;
  std::array<std::optional<RemarkAt>, static_cast<std::size_t>(Remark::kCount)> remarks_;
  Shape shape_;
  int shape_stage_ = 0;            // 0 first step, 1 first period, 2 second period, 3 done
  std::vector<std::int32_t> steps_seen_;
  std::vector<PairKey> keys_;
};

// How varnel's size checks meet the grid and the years.
struct Sizes {
  std::int64_t cells = 0;            // of the grid varnel would take
  bool grid_fails = false;           // the table of one array fails its check
  std::int64_t most_years = 0;       // years whose table of captured heads passes
};

// What varnel-extract makes of the file (app/heads/index.h, the code it
// reads the file with): whether a table of July runs, and the layer to name.
struct ExtractReading {
  bool reads = false;
  std::optional<std::int32_t> layer;  // --layer N, where several layers are saved
  std::string failure;                // why it does not read the file
};

// The grid varnel takes: the discretization file's, or without it the one
// pair 1's header names.
struct GridShape {
  std::int64_t columns = 0, rows = 0;
  std::int64_t bytes = 0;  // an array's; -1 when it does not fit in 63 bits
};

// Everything the verdict's words are made of: the judgement, and what of the
// files and the walk it rests on.
struct Assessment {
  Subject subject;
  Survey survey;
  PairInfo first{};                  // pair 1, as the walk read it
  std::array<std::optional<RemarkAt>, static_cast<std::size_t>(Remark::kCount)> remarks;
  GridShape grid;
  int verdict = kVerdictFits;
  std::int64_t whole_years = 0;      // whole years the file holds after the leading pairs
  std::int64_t answer_years = 0;     // years the answer may span
  bool limited_by_table = false;     // more whole years than a table line holds
  bool limited_by_size = false;      // fewer years than the file holds, for the size check
  Sizes sizes;
  Calendar calendar;                 // every pair's month (none without the discretization file)
  std::optional<int> first_year;     // the calendar year of the first column's pair
  std::vector<Column> columns;       // every column of the answer's years, year by year
  std::int64_t wrong = 0;            // columns with a fault that makes them wrong
  std::int64_t unknown = 0;          // columns whose month cannot be known
  std::int64_t sound_years = 0;      // years from the first whose columns are all right
  std::optional<std::size_t> first_wrong;  // index into columns
  std::int32_t layer = 0;            // of the first column
  Shape shape;
  bool damaged = false;              // the walk failed before the file's end, within the answers
  // Whether varnel-extract reads the file; none where it was not asked (no
  // discretization file, or a stream that cannot be read twice).
  std::optional<ExtractReading> extract;
};

// Asks the code varnel-extract reads with whether it reads the file of
// `subject` and holds a July in some year.
std::optional<ExtractReading> ask_extract(const Subject& subject);

Assessment assess(const Subject& subject, const Survey& survey, const Observer& observer);

// The size check of the tables varnel allocates for a grid of `columns` by
// `rows`: how many years of captured heads pass it.
Sizes size_check(std::int64_t columns, std::int64_t rows);

}  // namespace varnel::info
