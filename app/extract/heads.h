// app/extract/heads.h: the heads file, read by its own headers through the
// shared heads-file module (app/heads/). A first walk reads every header and
// passes over every array by its record markers; the calendar places each
// pair of heads in its month, and the selection keeps, for every month and
// layer, the pair to take. A second walk reads the arrays of the pairs taken,
// checking that each pair's header is still what the first walk read, and
// passes over the rest. Pairs whose text is not that of heads are passed
// over. Every failure ends the program naming the file, the pair and the
// byte offset (status 2).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/heads/calendar.h"
#include "app/heads/discretization.h"
#include "app/heads/layout.h"

namespace varnel::extract {

struct PairRecord {
  std::int64_t pair = 0;  // from 1
  bool heads = false;     // its text names heads; other pairs are passed over
  Header header;
  std::int64_t header_bytes = 0;
  std::int64_t array_bytes = 0;
  std::int64_t array_offset = 0;     // of the array record's first leading marker
  std::int32_t array_subrecords = 1; // the subrecords it is split into
};

struct HeadsIndex {
  std::int64_t head_bytes = kHeadBytes;  // 8: double precision, 4: single
  std::int64_t pairs = 0;                // every pair of the file
  std::int64_t other_pairs = 0;          // pairs whose text is not that of heads
  std::vector<PairRecord> records;       // every pair, in file order
  Calendar calendar;                     // where each of `records` lies
  std::int64_t steady_pairs = 0;
  std::set<std::int32_t> layers;         // of the pairs placed in a month

  bool double_precision() const { return head_bytes == kHeadBytes; }
};

// What a month the file cannot tell does: end the program, or leave the
// pairs of its stress period unplaced.
enum class UnknownMonths : std::uint8_t { kFail, kKeep };

// The first walk, and the calendar (the date words' meaning as `meaning`
// says).
HeadsIndex index_heads(const std::string& path, const Discretization& dis, DateWord meaning,
                       UnknownMonths unknown = UnknownMonths::kFail);

struct Slot {
  Month month;
  std::int32_t layer = 0;
  auto operator<=>(const Slot&) const = default;
};

// The pair taken for a slot: its index in HeadsIndex::records.
struct Choice {
  std::size_t index = 0;
  // With a time step asked for: the stress period it lies in is not the
  // month's last one, which lacks that time step.
  bool earlier_period = false;
};

// Every month and layer the file holds heads of; the choice, where one fits:
// the month's last saved time step, or with `step`, the pair of that time
// step in the month's latest stress period that has it. Two pairs of the
// asked time step in one stress period and layer end the program, naming
// both.
std::map<Slot, std::optional<Choice>> choose_pairs(const std::string& path, const HeadsIndex& index,
                                                    std::optional<std::int32_t> step);

// Where a taken pair's array goes: the grid's heads, as 4-byte or 8-byte
// reals.
struct Take {
  const PairRecord* record = nullptr;
  void* target = nullptr;
};

// The second walk: the arrays of `takes` (in increasing pair order) into
// their targets, converted to the table's precision.
void read_takes(const std::string& path, std::int64_t cells, std::int64_t head_bytes, bool table_double,
                const std::vector<Take>& takes);

}  // namespace varnel::extract
