// app/heads/index.h: a heads file as varnel-extract reads it, by its own
// headers, and the answer to "can varnel-extract read it, and which pair
// does each month take", which varnel-info asks as well. The walk reads
// every header in either layout and passes over every array by its record
// markers; the calendar places each pair in its month; the choice keeps, for
// every month and layer, the pair to take. Pairs whose text is not that of
// heads are walked over and placed, but never taken. Nothing here prints or
// ends the program: a file that cannot be read so comes back with the reason,
// naming the file, the pair and the byte offset.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/heads/calendar.h"
#include "app/heads/layout.h"
#include "app/heads/periods.h"

namespace varnel {

// Whether the file at `path` begins as text, as a discretization file does,
// rather than as binary records: its first 64 bytes (4 at least) are all
// printable or blank. "-" and a Windows device are never read: false.
bool begins_as_text(const std::string& path);

struct PairRecord {
  std::int64_t pair = 0;  // from 1
  std::int64_t offset = 0;  // of its header record's first marker
  bool heads = false;     // its text names heads
  Header header;
  std::int64_t header_bytes = 0;
  std::int64_t array_bytes = 0;
  std::int64_t array_offset = 0;      // of the array record's first leading marker
  std::int32_t array_subrecords = 1;  // the subrecords it is split into

  // Where the pair ends: past its array record's last trailing marker.
  std::int64_t end() const { return array_offset + array_bytes + 2 * kMarkerBytes * array_subrecords; }
};

struct HeadsIndex {
  std::int64_t head_bytes = kHeadBytes;  // 8: double precision, 4: single
  std::int64_t pairs = 0;                // every pair of the file
  std::int64_t other_pairs = 0;          // pairs whose text is not that of heads
  std::vector<PairRecord> records;       // every pair, in file order
  Calendar calendar;                     // where each of `records` lies
  std::int64_t steady_pairs = 0;         // pairs of heads in steady periods
  std::set<std::int32_t> layers;         // of the pairs of heads placed in a month

  bool double_precision() const { return head_bytes == kHeadBytes; }
};

struct Indexed {
  std::optional<HeadsIndex> index;
  std::string failure;  // why not, when there is no index
};

// What a month the file cannot tell does: fail the index, or leave the
// pairs of its stress period unplaced.
enum class UnknownMonths : std::uint8_t { kFail, kKeep };

// The walk over the file at `path`, whose arrays hold the heads of a grid of
// `columns` by `rows`, and the calendar of `periods` (the date words' meaning
// as `meaning` says).
Indexed index_heads(const std::string& path, std::int64_t columns, std::int64_t rows,
                    const StressPeriods& periods, DateWord meaning, UnknownMonths unknown = UnknownMonths::kFail);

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
using Slots = std::map<Slot, std::optional<Choice>>;

struct Chosen {
  Slots slots;
  std::string failure;  // why the pairs cannot be chosen; empty when they can
};

// Every month and layer the file holds heads of; the choice, where one fits:
// the month's last saved time step, or with `step`, the pair of that time
// step in the month's latest stress period that has it. Two pairs of the
// asked time step in one stress period and layer cannot be told apart.
Chosen choose_pairs(const std::string& path, const HeadsIndex& index, std::optional<std::int32_t> step);

// The years of which `slots` holds every month of `months` in every layer
// of `layers`, first to last; none when no year does.
std::optional<std::pair<std::int32_t, std::int32_t>> years_held(const Slots& slots, const std::vector<int>& months,
                                                                const std::vector<std::int32_t>& layers);

}  // namespace varnel
