// app/extract/heads.cc: the second walk over the heads file.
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

// Most bytes of arrays asked for ahead of the one being read.
constexpr std::int64_t kAheadBytes = std::int64_t{128} << 20;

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

  // Asks for the whole of `record`'s pair, header and array, to be read ahead.
  void ask_ahead(const PairRecord& record) {
    walk_.ask_ahead(record.offset, record.end() - record.offset);
  }
  // Moves to the header record of `record`, where the first walk found it.
  void move_to(const PairRecord& record) {
    pair_ = record.pair;
    in_array_ = false;
    offset_ = header_offset_ = record.offset;
    check(walk_.move_to(record.offset));
  }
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


}  // namespace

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
  // The pairs of the takes after the one being read are asked for ahead,
  // up to kAheadBytes of them, so that the system reads them meanwhile.
  std::size_t asked = 0;
  std::int64_t asked_bytes = 0;
  for (std::size_t i = 0; i < takes.size(); ++i) {
    const Take& take = takes[i];
    const PairRecord& record = *take.record;
    for (; asked < takes.size() && (asked <= i || asked_bytes < kAheadBytes); ++asked) {
      walk.ask_ahead(*takes[asked].record);
      asked_bytes += takes[asked].record->array_bytes;
    }
    asked_bytes -= record.array_bytes;  // asked for, and now being read
    walk.move_to(record);
    if (!walk.begin_pair(record.pair)) walk.fail("the file ends here; it held this pair when it was first read");
    unsigned char header_bytes[kHeaderBytes] = {};
    const std::int64_t length = walk.take_header(header_bytes);
    const std::optional<Header> now = decode_any_header(header_bytes, length);
    if (!now || length != record.header_bytes || !same_header(*now, record.header)) {
      walk.fail_header("its header is no longer the one read before: the file changed while it was read");
    }
    walk.begin_array();
    void* target = take.target;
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
