// app/extract/heads.cc: the two walks over the heads file, and the choice of
// the pairs to take.
#include "app/extract/heads.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <tuple>

#include "app/extract/extract.h"
#include "recio/record_walk.h"
#include "recio/work_memory.h"

namespace varnel::extract {
namespace {

template <class T>
T value_at(const unsigned char* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

int open_heads(const std::string& path) {
  const recio::WalkFile file = recio::open_for_walk(path);
  if (!file.device.empty()) {
    fail_data(path + ": names the Windows device " + file.device + ", not a file");
  }
  if (file.fd < 0) fail_data(path + ": " + std::strerror(file.error));
  return file.fd;
}

// A walk over the file pair by pair, which ends the program at the first
// failure with the file, the pair, the record and its offset.
class PairWalk {
 public:
  explicit PairWalk(const std::string& path) : path_(path), walk_(open_heads(path)) {}

  // Begins pair `pair`'s header record; false at the end of the file.
  bool begin_pair(std::int64_t pair) {
    pair_ = pair;
    in_array_ = false;
    offset_ = header_offset_ = walk_.offset();
    const recio::WalkStatus status = walk_.begin();
    if (status.error == recio::WalkError::kEndOfFile) return false;
    check(status);
    return true;
  }
  // The header record's first bytes (up to 52) into `bytes`, the rest passed
  // over; its length.
  std::int64_t take_header(unsigned char* bytes) {
    const std::int64_t n = std::min(walk_.record_bytes(), kHeaderBytes);
    take(bytes, n);
    finish();
    return walk_.record_bytes();
  }
  void begin_array() {
    in_array_ = true;
    offset_ = walk_.offset();
    check(walk_.begin());
  }
  void take(void* out, std::int64_t bytes) { check(walk_.take(out, bytes)); }
  void finish() { check(walk_.finish()); }
  void pass_rest() { check(walk_.pass_rest()); }
  std::int64_t record_bytes() const { return walk_.record_bytes(); }
  std::int32_t subrecords() const { return walk_.subrecords(); }
  // Of the record begun last.
  std::int64_t record_offset() const { return offset_; }

  [[noreturn]] void fail(const std::string& text) const {
    fail_data(path_ + ": pair " + std::to_string(pair_) + " (" + (in_array_ ? "array" : "header") +
              " record at byte " + std::to_string(offset_) + "): " + text);
  }
  // A failure of what the pair's header says, once its array was passed.
  [[noreturn]] void fail_header(const std::string& text) const {
    fail_data(path_ + ": pair " + std::to_string(pair_) + " (header record at byte " +
              std::to_string(header_offset_) + "): " + text);
  }

 private:
  void check(const recio::WalkStatus& status) const {
    if (!status.ok()) fail(recio::walk_message(status));
  }

  const std::string& path_;
  recio::RecordWalk walk_;
  std::int64_t pair_ = 0;
  bool in_array_ = false;
  std::int64_t offset_ = 0;
  std::int64_t header_offset_ = 0;
};

bool same_header(const Header& a, const Header& b) {
  return std::tie(a.kstp, a.kper, a.layer, a.columns, a.rows, a.text) ==
             std::tie(b.kstp, b.kper, b.layer, b.columns, b.rows, b.text) &&
         std::memcmp(&a.period_time, &b.period_time, sizeof a.period_time) == 0 &&
         std::memcmp(&a.total_time, &b.total_time, sizeof a.total_time) == 0;
}

std::string grid_text(std::int64_t columns, std::int64_t rows) {
  return std::to_string(columns) + " columns and " + std::to_string(rows) + " rows";
}

}  // namespace

HeadsIndex index_heads(const std::string& path, const Discretization& dis, DateWord meaning,
                       UnknownMonths unknown) {
  HeadsIndex index;
  const std::int64_t cells = std::int64_t{dis.grid.ncols} * dis.grid.nrows;
  std::optional<std::int64_t> head_bytes;
  PairWalk walk(path);
  for (std::int64_t pair = 1; walk.begin_pair(pair); ++pair) {
    unsigned char bytes[kHeaderBytes] = {};
    const std::int64_t header_bytes = walk.take_header(bytes);
    const std::optional<Header> h = decode_any_header(bytes, header_bytes);
    if (!h) {
      walk.fail("a header record of " + std::to_string(header_bytes) +
                " bytes: a heads file's holds 52 bytes (double precision) or 44 (single)");
    }
    walk.begin_array();
    walk.pass_rest();
    index.pairs = pair;
    const std::int64_t array = walk.record_bytes();
    if (!is_heads_text({h->text.data(), h->text.size()})) {
      ++index.other_pairs;
      index.records.push_back(PairRecord{pair, false, *h, header_bytes, array});
      continue;
    }
    if (!head_bytes) {
      // A header of the double-precision layout says double precision; a
      // single-precision header may come with arrays of either.
      head_bytes = header_bytes >= kHeaderBytes ? std::optional<std::int64_t>(kHeadBytes) : head_bytes_of(array, cells);
      if (!head_bytes) {
        walk.fail("an array record of " + std::to_string(array) + " bytes; the grid's " + std::to_string(cells) +
                  " heads need " + std::to_string(cells * 8) + " (double precision) or " +
                  std::to_string(cells * 4) + " (single)");
      }
    }
    if (!holds_grid_cells(dis.grid.ncols, dis.grid.nrows, *h, array, *head_bytes)) {
      walk.fail_header("an array of " + grid_text(h->columns, h->rows) + " in " + std::to_string(array) +
                       " bytes; the discretization file's grid has " + grid_text(dis.grid.ncols, dis.grid.nrows));
    }
    if (array < cells * *head_bytes) {
      walk.fail("an array record of " + std::to_string(array) + " bytes; the grid's heads need " +
                std::to_string(cells * *head_bytes));
    }
    index.records.push_back(
        PairRecord{pair, true, *h, header_bytes, array, walk.record_offset(), walk.subrecords()});
  }
  if (index.pairs == 0) fail_data(path + ": the file holds no record pair");
  if (head_bytes) index.head_bytes = *head_bytes;

  std::vector<PairKey> keys;
  keys.reserve(index.records.size());
  for (const PairRecord& r : index.records) keys.push_back({r.header.kstp, r.header.kper, r.header.layer, r.heads});
  index.calendar = place_pairs(dis.periods, keys, meaning);
  if (!index.calendar.cannot_tell.empty() && unknown == UnknownMonths::kFail) {
    fail_data(path + ": which month its heads belong to cannot be told: " + index.calendar.cannot_tell +
              " (--date-word first-day, last-day or month states what the date words mean)");
  }
  for (std::size_t i = 0; i < index.records.size(); ++i) {
    if (!index.records[i].heads) continue;
    const Placement& place = index.calendar.pairs[i];
    if (place.placed == Placed::kSteady) ++index.steady_pairs;
    if (place.placed == Placed::kMonth) index.layers.insert(index.records[i].header.layer);
  }
  return index;
}

std::map<Slot, std::optional<Choice>> choose_pairs(const std::string& path, const HeadsIndex& index,
                                                    std::optional<std::int32_t> step) {
  // Two pairs of the asked time step in one stress period and layer: which
  // one the month holds cannot be told.
  std::map<std::tuple<std::int64_t, std::int32_t>, std::int64_t> seen;
  std::map<Slot, std::optional<Choice>> slots;
  std::map<Slot, std::int64_t> last_period;  // of each month's last saved time step
  for (std::size_t i = 0; i < index.records.size(); ++i) {
    const Placement& place = index.calendar.pairs[i];
    const PairRecord& r = index.records[i];
    if (!r.heads || place.placed != Placed::kMonth) continue;
    const Slot slot{place.month, r.header.layer};
    std::optional<Choice>& choice = slots[slot];
    if (place.last_of_month) last_period[slot] = place.period;
    if (step ? r.header.kstp != *step : !place.last_of_month) continue;
    if (step) {
      const auto [at, fresh] = seen.try_emplace({place.period, r.header.layer}, r.pair);
      if (!fresh) {
        fail_data(path + ": pairs " + std::to_string(at->second) + " and " + std::to_string(r.pair) +
                  " are both time step " + std::to_string(*step) + " of stress period " +
                  std::to_string(place.period) + ", layer " + std::to_string(r.header.layer) +
                  ": which of them to take cannot be told");
      }
    }
    choice = Choice{i, false};
  }
  for (auto& [slot, choice] : slots) {
    if (choice) choice->earlier_period = index.calendar.pairs[choice->index].period != last_period[slot];
  }
  return slots;
}

void read_takes(const std::string& path, std::int64_t cells, std::int64_t head_bytes, bool table_double,
                const std::vector<Take>& takes) {
  const bool file_double = head_bytes == kHeadBytes;
  const std::int64_t bytes = cells * head_bytes;
  // The one array of a file whose precision is not the table's, on the same
  // fresh memory as the table.
  recio::WorkMemory memory;
  if (file_double != table_double) memory.allocate(static_cast<std::size_t>(bytes));
  const auto* array = static_cast<unsigned char*>(memory.data());

  PairWalk walk(path);
  std::size_t next = 0;
  for (std::int64_t pair = 1; next < takes.size(); ++pair) {
    if (!walk.begin_pair(pair)) walk.fail("the file ends here; it held this pair when it was first read");
    if (pair != takes[next].record->pair) {
      walk.finish();
      walk.begin_array();
      walk.pass_rest();
      continue;
    }
    const PairRecord& record = *takes[next].record;
    unsigned char header_bytes[kHeaderBytes] = {};
    const std::int64_t length = walk.take_header(header_bytes);
    const std::optional<Header> now = decode_any_header(header_bytes, length);
    if (!now || length != record.header_bytes || !same_header(*now, record.header)) {
      walk.fail_header("its header is no longer the one read before: the file changed while it was read");
    }
    walk.begin_array();
    void* target = takes[next++].target;
    walk.take(array ? memory.data() : target, bytes);
    walk.finish();
    if (walk.record_bytes() != record.array_bytes) {
      walk.fail("its array record is no longer the one read before: the file changed while it was read");
    }
    if (!array) continue;
    if (file_double) {
      auto* to = static_cast<float*>(target);
      for (std::int64_t i = 0; i < cells; ++i) to[i] = static_cast<float>(value_at<double>(&array[8 * i]));
    } else {
      auto* to = static_cast<double*>(target);
      for (std::int64_t i = 0; i < cells; ++i) to[i] = value_at<float>(&array[4 * i]);
    }
  }
}

}  // namespace varnel::extract
