// app/heads/index.cc: the walk over the headers, and the choice of the pairs
// to take.
#include "app/heads/index.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <tuple>

#include "recio/record_walk.h"

namespace varnel {
namespace {

std::string grid_text(std::int64_t columns, std::int64_t rows) {
  return std::to_string(columns) + " columns and " + std::to_string(rows) + " rows";
}

// A walk over the file pair by pair that stops at the first failure and
// keeps its reason, with the file, the pair, the record and its offset.
class PairWalk {
 public:
  // `path` is held by reference, so the caller's string must outlive the walk.
  PairWalk(const std::string& path, int fd) : path_(path), walk_(fd) {}

  // Begins pair `pair`'s header record; false at the end of the file or on
  // a failure.
  bool begin_pair(std::int64_t pair) {
    pair_ = pair;
    in_array_ = false;
    // The header's offset is kept apart from `offset_` so that fail_header can still name it once
    // pass_array has moved `offset_` to the array record.
    offset_ = header_offset_ = walk_.offset();
    const recio::WalkStatus status = walk_.begin();
    // End of file where a pair would begin ends the walk normally, with no failure. Every other
    // status goes through check.
    if (status.error == recio::WalkError::kEndOfFile) return false;
    return check(status);
  }
  // The header record's first bytes (up to 52) into `bytes`, the rest passed
  // over.
  bool take_header(unsigned char* bytes) {
    // Takes min(record, 52) bytes and passes over the rest. A 44-byte single-precision header
    // yields 44 bytes, and the remainder of `bytes` stays zero.
    return check(walk_.take(bytes, std::min(walk_.record_bytes(), kHeaderBytes))) && check(walk_.finish());
  }
  bool pass_array() {
    in_array_ = true;
    offset_ = walk_.offset();
    return check(walk_.begin()) && check(walk_.pass_rest());
  }
  std::int64_t record_bytes() const { return walk_.record_bytes(); }
  std::int64_t header_offset() const { return header_offset_; }
  // Of the record begun last.
  std::int64_t record_offset() const { return offset_; }
  std::int32_t subrecords() const { return walk_.subrecords(); }

  // Produces text such as "h.hds: pair 5 (array record at byte 1208): ...", and returns false so
  // that a caller can break out in one expression.
  bool fail(const std::string& text) {
    failure_ = path_ + ": pair " + std::to_string(pair_) + " (" + (in_array_ ? "array" : "header") +
               " record at byte " + std::to_string(offset_) + "): " + text;
    return false;
  }
  // A failure of what the pair's header says, once its array was passed.
  bool fail_header(const std::string& text) {
    failure_ = path_ + ": pair " + std::to_string(pair_) + " (header record at byte " +
               std::to_string(header_offset_) + "): " + text;
    return false;
  }
  const std::string& failure() const { return failure_; }

 private:
  // Records the walk's message on any status that is not ok. The && in take_header and pass_array
  // then skips the later steps.
  bool check(const recio::WalkStatus& status) { return status.ok() || fail(recio::walk_message(status)); }

  const std::string& path_;
  recio::RecordWalk walk_;
  std::int64_t pair_ = 0;
  bool in_array_ = false;
  std::int64_t offset_ = 0;
  std::int64_t header_offset_ = 0;
  std::string failure_;
};

}  // namespace

bool begins_as_text(const std::string& path) {
  if (path == "-" || !recio::device_named_by(path).empty()) return false;
  const recio::WalkFile file = recio::open_for_walk(path);
  if (file.fd < 0) return false;
  const std::string bytes = recio::first_bytes(file.fd, 64);
  const recio::RecordWalk closes(file.fd);
  // A file of fewer than 4 bytes is not text. The test looks only at the first 64 bytes.
  return bytes.size() >= 4 && std::all_of(bytes.begin(), bytes.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isprint(u) || std::isspace(u);
  });
}

Indexed index_heads(const std::string& path, std::int64_t columns, std::int64_t rows,
                    const StressPeriods& periods, DateWord meaning, UnknownMonths unknown) {
  const recio::WalkFile file = recio::open_for_walk(path);
  // The device name is tested before the descriptor, so a device gets its own reason rather than
  // an error number.
  if (!file.device.empty()) return {std::nullopt, path + ": names the Windows device " + file.device + ", not a file"};
  if (file.fd < 0) return {std::nullopt, path + ": " + std::strerror(file.error)};

  HeadsIndex index;
  const std::int64_t cells = columns * rows;
  std::optional<std::int64_t> head_bytes;
  PairWalk walk(path, file.fd);
  for (std::int64_t pair = 1; walk.begin_pair(pair); ++pair) {
    unsigned char bytes[kHeaderBytes] = {};
    if (!walk.take_header(bytes)) break;
    const std::int64_t header_bytes = walk.record_bytes();
    const std::optional<Header> h = decode_any_header(bytes, header_bytes);
    if (!h) {
      walk.fail("a header record of " + std::to_string(header_bytes) +
                " bytes: a heads file's holds 52 bytes (double precision) or 44 (single)");
      break;
    }
    if (!walk.pass_array()) break;
    // Counts only pairs whose header and array were both walked. A pair that fails partway is not
    // counted.
    index.pairs = pair;
    const std::int64_t array = walk.record_bytes();
    const bool heads = is_heads_text({h->text.data(), h->text.size()});
    // Every pair is recorded, heads or not, before the heads test below. Each pair therefore gets
    // a calendar placement at the same index.
    index.records.push_back(PairRecord{pair, walk.header_offset(), heads, *h, header_bytes, array,
                                       walk.record_offset(), walk.subrecords()});
    if (!heads) {
      ++index.other_pairs;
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
        break;
      }
    }
    if (!holds_grid_cells(columns, rows, *h, array, *head_bytes)) {
      walk.fail_header("an array of " + grid_text(h->columns, h->rows) + " in " + std::to_string(array) +
                       " bytes; the discretization file's grid has " + grid_text(columns, rows));
      break;
    }
    // An array longer than the grid's heads is accepted. Only a shorter one fails.
    if (array < cells * *head_bytes) {
      walk.fail("an array record of " + std::to_string(array) + " bytes; the grid's heads need " +
                std::to_string(cells * *head_bytes));
      break;
    }
  }
  if (!walk.failure().empty()) return {std::nullopt, walk.failure()};
  // An empty file fails here, after the walk ended at once without a failure.
  if (index.pairs == 0) return {std::nullopt, path + ": the file holds no record pair"};
  if (head_bytes) index.head_bytes = *head_bytes;

  std::vector<PairKey> keys;
  keys.reserve(index.records.size());
  // The keys follow `records`' order, so calendar.pairs[i] is the placement of records[i].
  for (const PairRecord& r : index.records) keys.push_back({r.header.kstp, r.header.kper, r.header.layer, r.heads});
  index.calendar = place_pairs(periods, keys, meaning);
  // With kKeep, unplaced pairs stay in the index as kUnknown, and the reason remains in
  // calendar.cannot_tell.
  if (!index.calendar.cannot_tell.empty() && unknown == UnknownMonths::kFail) {
    return {std::nullopt, path + ": which month its heads belong to cannot be told: " + index.calendar.cannot_tell +
                              " (--date-word first-day, last-day or month states what the date words mean)"};
  }
  for (std::size_t i = 0; i < index.records.size(); ++i) {
    if (!index.records[i].heads) continue;
    const Placement& place = index.calendar.pairs[i];
    // Only heads pairs are counted, whichever way the others were placed.
    if (place.placed == Placed::kSteady) ++index.steady_pairs;
    if (place.placed == Placed::kMonth) index.layers.insert(index.records[i].header.layer);
  }
  return {std::move(index), ""};
}

Chosen choose_pairs(const std::string& path, const HeadsIndex& index, std::optional<std::int32_t> step) {
  // Two pairs of the asked time step in one stress period and layer: which
  // one the month holds cannot be told.
  std::map<std::tuple<std::int64_t, std::int32_t>, std::int64_t> seen;
  Chosen chosen;
  std::map<Slot, std::int64_t> last_period;  // of each month's last saved time step
  for (std::size_t i = 0; i < index.records.size(); ++i) {
    const Placement& place = index.calendar.pairs[i];
    const PairRecord& r = index.records[i];
    if (!r.heads || place.placed != Placed::kMonth) continue;
    const Slot slot{place.month, r.header.layer};
    // operator[] creates the slot even when no pair will be chosen. Each month and layer holding
    // placed heads therefore appears, with an empty choice where none fits.
    std::optional<Choice>& choice = chosen.slots[slot];
    // Recorded before the time-step filter, so with `step` the month's last period is still known.
    if (place.last_of_month) last_period[slot] = place.period;
    // Without `step`, only the month's last pair is taken. With `step`, each later pair of that
    // step overwrites the choice, so the month's latest stress period that has it wins.
    if (step ? r.header.kstp != *step : !place.last_of_month) continue;
    if (step) {
      const auto [at, fresh] = seen.try_emplace({place.period, r.header.layer}, r.pair);
      if (!fresh) {
        chosen.failure = path + ": pairs " + std::to_string(at->second) + " and " + std::to_string(r.pair) +
                         " are both time step " + std::to_string(*step) + " of stress period " +
                         std::to_string(place.period) + ", layer " + std::to_string(r.header.layer) +
                         ": which of them to take cannot be told";
        return chosen;
      }
    }
    choice = Choice{i, false};
  }
  for (auto& [slot, choice] : chosen.slots) {
    // Without `step`, the chosen pair is the month's last, so this is false. With step 3 and a
    // month spanning periods 4 and 5, where period 5 saves 2 steps, the choice lies in period 4
    // while the last lies in 5, giving true.
    if (choice) choice->earlier_period = index.calendar.pairs[choice->index].period != last_period[slot];
  }
  return chosen;
}

std::optional<std::pair<std::int32_t, std::int32_t>> years_held(const Slots& slots, const std::vector<int>& months,
                                                                const std::vector<std::int32_t>& layers) {
  std::map<std::int32_t, std::size_t> held;  // year: months of `months` held in every layer
  for (const auto& [slot, choice] : slots) {
    // Walks only the first layer's slots of the listed months, so `layers` must not be empty.
    if (slot.layer != layers.front() || std::find(months.begin(), months.end(), slot.month.month) == months.end()) {
      continue;
    }
    bool everywhere = true;
    // A slot counts as held when it exists, even if its choice is empty.
    for (const std::int32_t layer : layers) everywhere = everywhere && slots.count(Slot{slot.month, layer}) > 0;
    if (everywhere) ++held[slot.month.year];
  }
  std::optional<std::pair<std::int32_t, std::int32_t>> years;
  for (const auto& [year, count] : held) {
    // A year counts when its held months reach months.size(). For example, with all 12 months
    // asked and held counts {2001: 12, 2002: 5, 2003: 12}, the result is (2001, 2003).
    if (count < months.size()) continue;
    if (!years) years = std::pair(year, year);
    // The map runs through years in ascending order, so `second` ends as the last full year and
    // `first` stays the earliest.
    years->second = year;
  }
  return years;
}

}  // namespace varnel
