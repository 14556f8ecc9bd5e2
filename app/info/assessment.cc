// app/info/assessment.cc: what each pair shows, and the judgement of every
// column varnel would write.
#include "app/info/assessment.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "app/heads/index.h"
#include "app/heads/varnel_reading.h"

namespace varnel::info {
namespace {

using std::int64_t;

// All 16 stored text bytes, trailing blanks included, go to is_heads_text.
bool is_head_text(const PairHeader& h) { return is_heads_text({h.text.data(), h.text.size()}); }

// The discretization file's grid wins. Without it, pair 1's header gives the grid, with bytes -1
// when the array size overflows, so every use of grid.bytes must allow for -1.
GridShape grid_shape(const Subject& subject, const PairHeader& first) {
  if (subject.grid != nullptr) {
    return {subject.grid->ncols, subject.grid->nrows, subject.grid->array_bytes.value_or(-1)};
  }
  return {first.columns(), first.rows(), array_bytes(first.columns(), first.rows()).value_or(-1)};
}

// A header naming another grid still passes when its array has the grid's byte length. That case
// is left to the kHeaderGrid remark.
bool holds_grid_cells(const GridShape& grid, const PairHeader& h, int64_t array) {
  return (h.columns() == grid.columns && h.rows() == grid.rows) || array == grid.bytes;
}

}  // namespace

// A kper outside 1 to count() gives an empty view rather than indexing periods.
std::string_view Grid::date(std::int32_t kper) const {
  return periods.listed(kper) ? periods[kper].date_text() : std::string_view();
}

std::string_view Grid::flag(std::int32_t kper) const {
  return periods.listed(kper) ? periods[kper].flag_text() : std::string_view();
}

bool Grid::steady(std::int32_t kper) const { return periods.steady(kper); }

// None for an unlisted period, so callers can tell it from a period of zero steps.
std::optional<std::int32_t> Grid::steps_of(std::int32_t kper) const {
  if (!periods.listed(kper)) return std::nullopt;
  return periods[kper].steps;
}

// ---------------------------------------------------------------- observer

void Observer::note(Remark kind, int64_t number, const PairInfo& info) {
  // Only the first pair of each kind is kept; later ones are ignored. previous_.kper is stored so
  // a restart remark can show the KPER it fell from.
  auto& slot = remarks_[static_cast<std::size_t>(kind)];
  if (slot) return;
  slot = RemarkAt{number, info.header.offset, info, info.header.bytes, info.array.bytes, previous_.kper};
}

PairKey pair_key(const PairHeader& header) {
  return PairKey{header.kstp, header.kper, header.layer(), is_head_text(header)};
}

void Observer::pair(int64_t number, const PairInfo& info) {
  // first_ is set before grid_shape and follow_shape run, so pair 1 is judged against itself.
  if (number == 1) first_ = info;
  keys_.push_back(pair_key(info));
  const GridShape grid = grid_shape(subject_, first_);
  if (info.header.bytes != kHeaderBytes) note(Remark::kHeaderLength, number, info);
  if (grid.bytes >= 0 && info.array.bytes > grid.bytes) note(Remark::kArrayLonger, number, info);
  if (info.columns() != grid.columns || info.rows() != grid.rows) note(Remark::kHeaderGrid, number, info);
  // number > 1 keeps the zero previous_ from flagging pair 1.
  if (number > 1 && info.kper < previous_.kper) note(Remark::kPeriodsRestart, number, info);
  if (!is_head_text(info)) note(Remark::kText, number, info);
  if (number > kLeadingPairs) {
    // The place within a month group counts from pair 4: pair 4 is place 1, pair 6 is place 3 and
    // taken, and pair 9 is place 3 again. This matches taken_pair(0, 1) = 6.
    const int64_t place = (number - kLeadingPairs - 1) % kPairsPerMonth + 1;
    if (place == kPairsPerMonth) {
      // pairs_read(70) = 3 + 70 × 36 = 2523, so at most 840 pairs are taken.
      if (number <= pairs_read(kTableYears)) {
        taken_.push_back(Taken{number, info.header.offset, info, info.array.bytes, 0});
      }
    } else if (info.kstp != place) {
      // Pairs at places 1 and 2 should carry KSTP 1 and 2.
      note(Remark::kStepOrder, number, info);
    }
  }
  follow_shape(number, info);
  previous_ = info;
}

// This is a one-way stage machine. Stage 0 counts pairs sharing pair 1's KSTP and KPER (its
// layers). Stage 1 counts the rest of the first period, and stage 2 counts the second period. The
// first pair that leaves a stage falls through and is counted by the next in the same call.
void Observer::follow_shape(int64_t number, const PairInfo& info) {
  const auto seen = [&](std::int32_t kstp) {
    if (std::find(steps_seen_.begin(), steps_seen_.end(), kstp) == steps_seen_.end()) steps_seen_.push_back(kstp);
  };
  if (number == 1) {
    shape_.first_kper = info.kper;
    shape_.first_layer = info.layer();
  }
  switch (shape_stage_) {
    case 0:
      if (info.kstp == first_.kstp && info.kper == first_.kper) {
        ++shape_.step_pairs;
        ++shape_.leading_pairs;
        shape_.last_layer = info.layer();
        seen(info.kstp);
        return;
      }
      shape_stage_ = 1;
      [[fallthrough]];
    case 1:
      if (info.kper == shape_.first_kper) {
        ++shape_.leading_pairs;
        seen(info.kstp);
        return;
      }
      // steps_seen_ is not cleared between stages 0 and 1, so leading_steps includes pair 1's
      // step. It is cleared here so month_steps counts only the second period.
      shape_.leading_steps = static_cast<std::int32_t>(steps_seen_.size());
      steps_seen_.clear();
      shape_.month_kper = info.kper;
      shape_stage_ = 2;
      [[fallthrough]];
    case 2:
      if (info.kper == shape_.month_kper) {
        ++shape_.month_pairs;
        shape_.month_last_kstp = info.kstp;
        seen(info.kstp);
        return;
      }
      shape_.month_steps = static_cast<std::int32_t>(steps_seen_.size());
      // A pair of a third KPER ends stage 2, so known means the second period was seen whole.
      shape_.known = true;
      shape_stage_ = 3;
      return;
    default:
      return;
  }
}

Shape Observer::shape() const {
  Shape shape = shape_;
  // A walk that ended mid-stage still has its distinct steps in steps_seen_; they are filled in
  // here while known stays false.
  if (shape_stage_ == 0 || shape_stage_ == 1) shape.leading_steps = static_cast<std::int32_t>(steps_seen_.size());
  if (shape_stage_ == 2) shape.month_steps = static_cast<std::int32_t>(steps_seen_.size());
  return shape;
}

// ---------------------------------------------------------------- judgement

Sizes size_check(int64_t columns, int64_t rows) {
  Sizes sizes;
  // If both checks below pass, columns × rows passed the element bound, so this product does not
  // overflow.
  sizes.cells = columns < 1 || rows < 1 ? 0 : columns * rows;
  // The tables varnel allocates in its order: the array read, the cell
  // numbers, then (after the answer) the captured heads and the labels.
  sizes.grid_fails = !table_bytes({columns, rows}, sizeof(double)) ||
                     !table_bytes({columns, rows}, sizeof(std::int32_t));
  if (sizes.grid_fails) return sizes;
  // This takes the largest year count whose float table and 10-byte labels both pass. For
  // 20,000,000 cells, 53 years gives 4,240,000,000 bytes and passes, while 54 fails. If even one
  // year fails, most_years stays 0.
  for (int64_t years = kTableYears; years > 0; --years) {
    if (table_bytes({columns, rows, years}, sizeof(float)) && table_bytes({years}, 10)) {
      sizes.most_years = years;
      break;
    }
  }
  return sizes;
}

Assessment assess(const Subject& subject, const Survey& survey, const Observer& observer) {
  Assessment a;
  a.subject = subject;
  a.survey = survey;
  a.first = observer.first();
  a.remarks = observer.remarks();
  a.shape = observer.shape();
  // For example, 85 pairs give (85 - 3) / 36 = 2 whole years, and the rest are dropped.
  a.whole_years = survey.pairs >= kLeadingPairs ? (survey.pairs - kLeadingPairs) / kPairsPerYear : 0;
  const PairHeader& first = observer.first();
  const GridShape grid = grid_shape(subject, first);
  a.grid = grid;
  // Without a grid and without pairs, sizes stays default and most_years 0 forces answer_years to
  // 0.
  if (subject.grid != nullptr || survey.pairs > 0) a.sizes = size_check(grid.columns, grid.rows);
  a.answer_years = std::min({a.whole_years, kTableYears, a.sizes.most_years});
  a.limited_by_table = a.whole_years > kTableYears;
  a.limited_by_size = a.sizes.most_years < std::min(a.whole_years, kTableYears);
  // A walk that ended before the file's end counts as damage only when survey.stopped is unset and
  // fewer than 70 whole years were read.
  a.damaged = !survey.stop.at_file_end() && !survey.stopped && a.whole_years < kTableYears;

  const std::vector<Taken>& taken = observer.taken();
  const Grid* g = subject.grid;
  if (g != nullptr) a.calendar = place_pairs(g->periods, observer.keys(), subject.date_word);
  // Where the calendar places pair `number`.
  const auto placement = [&](int64_t number) -> const Placement* {
    // Pair numbers count from 1, and calendar.pairs index from 0.
    if (g == nullptr || number < 1 || number > static_cast<int64_t>(a.calendar.pairs.size())) return nullptr;
    return &a.calendar.pairs[static_cast<std::size_t>(number - 1)];
  };
  const auto month_of_pair = [&](int64_t number) -> std::optional<Month> {
    const Placement* p = placement(number);
    // Only pairs the calendar puts in a month give a month; steady and unplaced pairs give none.
    if (p == nullptr || p->placed != Placed::kMonth) return std::nullopt;
    return p->month;
  };
  if (!taken.empty()) {
    // Every later column's layer is compared to this first one.
    a.layer = taken.front().header.layer();
    if (const auto m = month_of_pair(taken.front().pair)) a.first_year = m->year;
    // A first column of no month (a steady period's pair): the first year is
    // that of the first column of a month, counted back by its place.
    for (std::size_t i = 0; !a.first_year && i < taken.size() && i < kMonths * kTableYears; ++i) {
      if (const auto m = month_of_pair(taken[i].pair)) {
        // Column i lies i / 12 years after the first. If taken[13] falls in year 1995, the first
        // year is 1995 - 1 = 1994.
        a.first_year = static_cast<int>(m->year - static_cast<std::int64_t>(i) / kMonths);
      }
    }
  }
  bool sound = true;
  for (int64_t year = 0; year < a.answer_years; ++year) {
    bool year_right = true;
    for (int month = 1; month <= kMonths; ++month) {
      const std::size_t index = static_cast<std::size_t>(year * kMonths + month - 1);
      // A file with fewer taken pairs than the answer's years ends the year's columns early.
      if (index >= taken.size()) break;
      Column c{taken[index], year, month, Fault::kNone, std::nullopt};
      const PairHeader& h = c.taken.header;
      if (const Placement* p = placement(c.taken.pair)) c.taken.period = static_cast<std::int32_t>(p->period);
      c.holds = month_of_pair(c.taken.pair);
      // The first fault found wins, in the enum's order, so a column with KSTP 2 in a steady
      // period counts only as kNotCaptured.
      if (h.kstp != kCapturedStep) {
        c.fault = Fault::kNotCaptured;
      } else if (!holds_grid_cells(grid, h, c.taken.array_bytes)) {
        c.fault = Fault::kCells;
      } else if (h.layer() != a.layer) {
        c.fault = Fault::kLayer;
      } else if (const Placement* p = placement(c.taken.pair); p != nullptr && p->placed == Placed::kSteady) {
        c.fault = Fault::kSteady;
      } else if (!c.holds || !a.first_year) {
        c.fault = Fault::kUnknownDate;
      } else if (*c.holds != Month{static_cast<std::int32_t>(*a.first_year + year), month}) {
        c.fault = Fault::kMonth;
      }
      // Unknown dates are counted apart from wrong columns, so they alone lead to verdict 3, not
      // 1.
      if (c.fault == Fault::kUnknownDate) {
        ++a.unknown;
      } else if (c.fault != Fault::kNone) {
        ++a.wrong;
        if (!a.first_wrong) a.first_wrong = a.columns.size();
      }
      year_right = year_right && c.fault == Fault::kNone;
      a.columns.push_back(c);
    }
    // sound_years stops at the first year with any fault or unknown date, even if later years are
    // right.
    sound = sound && year_right;
    if (sound) a.sound_years = year + 1;
  }

  // Report outranks misread, which outranks unknown; fits needs none of them.
  if (a.sizes.grid_fails || a.whole_years == 0 || a.answer_years == 0 || a.damaged) {
    a.verdict = kVerdictReport;
  } else if (a.wrong > 0) {
    a.verdict = kVerdictMisread;
  } else if (a.unknown > 0) {
    a.verdict = kVerdictUnknown;
  } else {
    a.verdict = kVerdictFits;
  }
  return a;
}

std::optional<ExtractReading> ask_extract(const Subject& subject) {
  // "-" names a stream, which cannot be read a second time.
  if (subject.grid == nullptr || subject.heads_path == "-") return std::nullopt;
  const Grid& g = *subject.grid;
  ExtractReading reading;
  const Indexed indexed = index_heads(subject.heads_path, g.ncols, g.nrows, g.periods, subject.date_word);
  if (!indexed.index) {
    reading.failure = indexed.failure;
    return reading;
  }
  const HeadsIndex& index = *indexed.index;
  if (index.layers.empty()) {
    reading.failure = subject.heads_path + ": holds no heads of a transient stress period";
    return reading;
  }
  const std::int32_t layer = *index.layers.begin();
  // A layer is named only when the index holds several; it is the first in index.layers.
  if (index.layers.size() > 1) reading.layer = layer;
  const Chosen chosen = choose_pairs(subject.heads_path, index, std::nullopt);
  if (!chosen.failure.empty()) {
    reading.failure = chosen.failure;
    return reading;
  }
  // The {7} asks for July only, in the chosen layer.
  reading.reads = years_held(chosen.slots, {7}, {layer}).has_value();
  if (!reading.reads) reading.failure = subject.heads_path + ": holds no July of heads";
  return reading;
}

}  // namespace varnel::info
