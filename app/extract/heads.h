// app/extract/heads.h: the heads file, read by its own headers. A first walk
// reads every header and passes over every array by its record markers; it
// finds each pair's stress period, layer and calendar month and keeps, for
// every month and layer, the pair to take. A second walk reads the arrays of
// the pairs taken and passes over the rest. A pair is a header record of 52
// bytes (KSTP, KPER, period and total time as 8-byte reals, a 16-character
// text, NCOL, NROW, layer) and an array record of NCOL x NROW 8-byte reals,
// or, in a single-precision file, a header of 44 bytes with 4-byte times and
// an array of 4-byte reals; the first header record's length tells which.
// Pairs whose text is not HEAD are passed over. Every failure ends the
// program naming the file, the pair and the byte offset (status 2).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/extract/calendar.h"
#include "app/extract/discretization.h"

namespace varnel::extract {

struct Slot {
  Month month;
  std::int32_t layer = 0;
  auto operator<=>(const Slot&) const = default;
};

// The pair kept for a slot.
struct Candidate {
  std::int64_t pair = 0;  // from 1
  std::int32_t kstp = 0;
  std::int32_t kper = 0;
};

struct HeadsIndex {
  bool double_precision = true;
  std::int64_t pairs = 0;        // every pair of the file
  std::int64_t other_pairs = 0;  // pairs whose text is not HEAD
  std::int64_t steady_pairs = 0;
  std::set<std::int32_t> layers;
  // Every month and layer of which the file holds a transient pair of heads;
  // the candidate, when one fits the step asked for (the latest stress period
  // and time step among them).
  std::map<Slot, std::optional<Candidate>> slots;
  // Transient stress periods that run into later months, whose steps are
  // placed by the time elapsed in the period.
  std::set<std::int32_t> spanning_periods;
};

// The first walk. `step`: the time step to keep (none: the last saved).
HeadsIndex index_heads(const std::string& path, const Discretization& dis,
                       std::optional<std::int32_t> step);

// Where a taken pair's array goes: `values` heads of the grid, as 4-byte or
// 8-byte reals.
struct Take {
  std::int64_t pair = 0;
  void* target = nullptr;
};

// The second walk: the arrays of `takes` (in increasing pair order) into
// their targets, converted to the table's precision.
void read_takes(const std::string& path, const Discretization& dis, bool file_double,
                bool table_double, const std::vector<Take>& takes);

}  // namespace varnel::extract
