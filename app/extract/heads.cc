// app/extract/heads.cc: the two walks over the heads file.
#include "app/extract/heads.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "app/extract/extract.h"
#include "recio/record_walk.h"
#include "recio/work_memory.h"

namespace varnel::extract {
namespace {

constexpr std::int64_t kDoubleHeaderBytes = 52;
constexpr std::int64_t kSingleHeaderBytes = 44;

template <class T>
T value_at(const unsigned char* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

struct Header {
  std::int32_t kstp = 0, kper = 0;
  double period_time = 0;
  std::string_view text;
  std::int32_t ncol = 0, nrow = 0, layer = 0;
};

Header parse_header(const unsigned char* bytes, bool double_precision) {
  Header h;
  h.kstp = value_at<std::int32_t>(bytes);
  h.kper = value_at<std::int32_t>(bytes + 4);
  const unsigned char* rest;
  if (double_precision) {
    h.period_time = value_at<double>(bytes + 8);
    rest = bytes + 24;
  } else {
    h.period_time = value_at<float>(bytes + 8);
    rest = bytes + 16;
  }
  h.text = std::string_view(reinterpret_cast<const char*>(rest), 16);
  h.ncol = value_at<std::int32_t>(rest + 16);
  h.nrow = value_at<std::int32_t>(rest + 20);
  h.layer = value_at<std::int32_t>(rest + 24);
  return h;
}

// The text HEAD, blanks around it and letter case aside.
bool is_heads(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  if (text.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if ((text[i] & ~0x20) != "HEAD"[i]) return false;
  }
  return true;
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
  void begin_array() {
    in_array_ = true;
    offset_ = walk_.offset();
    check(walk_.begin());
  }
  void take(void* out, std::int64_t bytes) { check(walk_.take(out, bytes)); }
  void finish() { check(walk_.finish()); }
  void pass_rest() { check(walk_.pass_rest()); }
  std::int64_t record_bytes() const { return walk_.record_bytes(); }

  [[noreturn]] void fail(const std::string& text) const {
    fail_data(path_ + ": pair " + std::to_string(pair_) + " (" +
              (in_array_ ? "array" : "header") + " record at byte " + std::to_string(offset_) +
              "): " + text);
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

// The precision the first header record's length tells.
bool probe_double_precision(const std::string& path) {
  PairWalk walk(path);
  if (!walk.begin_pair(1)) fail_data(path + ": the file holds no record");
  walk.pass_rest();
  const std::int64_t bytes = walk.record_bytes();
  if (bytes == kDoubleHeaderBytes) return true;
  if (bytes == kSingleHeaderBytes) return false;
  walk.fail("a header record of " + std::to_string(bytes) +
            " bytes: a heads file's is 52 bytes (double precision) or 44 (single)");
}

std::int64_t array_bytes(const Discretization& dis, bool double_precision) {
  return std::int64_t{dis.ncols} * dis.nrows * (double_precision ? 8 : 4);
}

}  // namespace

HeadsIndex index_heads(const std::string& path, const Discretization& dis,
                       std::optional<std::int32_t> step) {
  HeadsIndex index;
  index.double_precision = probe_double_precision(path);
  const std::int64_t header_bytes = index.double_precision ? kDoubleHeaderBytes : kSingleHeaderBytes;
  const std::int64_t needed = array_bytes(dis, index.double_precision);
  const std::optional<double> unit = days_per_unit(dis.itmuni);

  PairWalk walk(path);
  for (std::int64_t pair = 1; walk.begin_pair(pair); ++pair) {
    unsigned char bytes[kDoubleHeaderBytes];
    walk.take(bytes, header_bytes);
    walk.finish();
    const Header h = parse_header(bytes, index.double_precision);
    walk.begin_array();
    walk.pass_rest();
    index.pairs = pair;
    if (!is_heads(h.text)) {
      ++index.other_pairs;
      continue;
    }
    if (h.ncol != dis.ncols || h.nrow != dis.nrows) {
      walk.fail_header("an array of " + std::to_string(h.ncol) + " columns and " + std::to_string(h.nrow) +
                " rows; the discretization file's grid has " + std::to_string(dis.ncols) +
                " columns and " + std::to_string(dis.nrows) + " rows");
    }
    if (walk.record_bytes() < needed) {
      walk.fail("an array record of " + std::to_string(walk.record_bytes()) +
                " bytes; the grid's heads need " + std::to_string(needed));
    }
    if (h.kper < 1 || h.kper > dis.nper) {
      walk.fail_header("KPER " + std::to_string(h.kper) + " is not a stress period of the discretization file (1 to " +
                std::to_string(dis.nper) + ")");
    }
    const Period& period = dis.periods[static_cast<std::size_t>(h.kper - 1)];
    if (period.steady) {
      ++index.steady_pairs;
      continue;
    }
    index.layers.insert(h.layer);
    Month month{period.start.year, period.start.month};
    if (unit && !within_month(period.start, period.length * *unit)) {
      index.spanning_periods.insert(h.kper);
      month = step_month(period.start, h.period_time * *unit);
    }
    std::optional<Candidate>& kept = index.slots[Slot{month, h.layer}];
    if (step && h.kstp != *step) continue;
    if (!kept || h.kper > kept->kper || (h.kper == kept->kper && h.kstp >= kept->kstp)) {
      kept = Candidate{pair, h.kstp, h.kper};
    }
  }
  if (index.pairs == 0) fail_data(path + ": the file holds no record pair");
  return index;
}

void read_takes(const std::string& path, const Discretization& dis, bool file_double,
                bool table_double, const std::vector<Take>& takes) {
  const std::int64_t values = std::int64_t{dis.ncols} * dis.nrows;
  const std::int64_t bytes = array_bytes(dis, file_double);
  // The one array of a file whose precision is not the table's, on the same
  // fresh memory as the table.
  recio::WorkMemory memory;
  if (file_double != table_double) memory.allocate(static_cast<std::size_t>(bytes));
  const auto* array = static_cast<unsigned char*>(memory.data());

  PairWalk walk(path);
  std::size_t next = 0;
  for (std::int64_t pair = 1; next < takes.size(); ++pair) {
    if (!walk.begin_pair(pair)) walk.fail("the file ends here; it held this pair when it was first read");
    walk.finish();
    walk.begin_array();
    if (pair != takes[next].pair) {
      walk.pass_rest();
      continue;
    }
    void* target = takes[next++].target;
    walk.take(array ? memory.data() : target, bytes);
    walk.finish();
    if (!array) continue;
    if (file_double) {
      auto* to = static_cast<float*>(target);
      for (std::int64_t i = 0; i < values; ++i) to[i] = static_cast<float>(value_at<double>(&array[8 * i]));
    } else {
      auto* to = static_cast<double*>(target);
      for (std::int64_t i = 0; i < values; ++i) to[i] = value_at<float>(&array[4 * i]);
    }
  }
}

}  // namespace varnel::extract
