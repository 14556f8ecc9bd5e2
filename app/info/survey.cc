// app/info/survey.cc: the walk over a heads file: every pair's header and
// lengths, and where the walk stopped.
#include "app/info/survey.h"

#include <cstring>

#include "app/heads_layout.h"
#include "app/driver.h"
#include "recio/record_walk.h"

namespace varnel::info {
namespace {

template <class T>
T value_at(const unsigned char* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// One pair's walk: the state that a failure report needs.
class PairWalk {
 public:
  PairWalk(recio::RecordWalk& walk, Survey& survey, std::int64_t pair)
      : walk_(walk), survey_(survey), pair_(pair) {}

  // Runs one read of a record as varnel's statement does; false after a
  // failure, which is kept in the survey.
  bool record(bool in_array, RecordInfo& info, void* header) {
    in_array_ = in_array;
    info.offset = walk_.offset();
    const std::int64_t needed = in_array ? survey_.grid_bytes : kHeaderBytes;
    const std::int64_t mismatches = walk_.mismatches();
    recio::WalkStatus status = walk_.begin();
    if (status.ok()) status = in_array ? walk_.pass(needed) : walk_.take(header, needed);
    if (status.ok()) status = walk_.finish();
    note_mismatch(mismatches);
    info.bytes = walk_.record_bytes();
    info.pieces = walk_.subrecords();
    if (status.ok()) return true;
    survey_.stop = Stop{pair_, in_array, info.offset, walk_.offset(), info.bytes, needed, status};
    return false;
  }

 private:
  void note_mismatch(std::int64_t before) {
    if (walk_.mismatches() == before) return;
    survey_.mismatches += walk_.mismatches() - before;
    if (survey_.first_mismatch) return;
    const recio::TrailerMismatch first = walk_.first_mismatch();
    survey_.first_mismatch = Mismatch{pair_, in_array_, first.offset, first.leading, first.trailing};
  }

  recio::RecordWalk& walk_;
  Survey& survey_;
  std::int64_t pair_;
  bool in_array_ = false;
};

}  // namespace

std::int64_t array_bytes(std::int64_t columns, std::int64_t rows) {
  return columns < 1 || rows < 1 ? 0 : columns * rows * 8;
}

int varnel_line(std::int64_t pair, bool in_array) {
  if (pair <= kLeadingPairs) return in_array ? kLeadingArrayLine : kLeadingHeaderLine;
  return in_array ? kScanArrayLine : kScanHeaderLine;
}

Survey survey_heads(int fd, std::optional<std::int64_t> grid_bytes, PairSink& sink) {
  Survey survey;
  recio::RecordWalk walk(fd);
  survey.size = walk.size();
  for (std::int64_t pair = 1;; ++pair) {
    PairWalk one(walk, survey, pair);
    PairInfo info;
    unsigned char header[kHeaderBytes];
    if (!one.record(false, info.header, header)) break;
    info.kstp = value_at<std::int32_t>(header);
    info.kper = value_at<std::int32_t>(header + 4);
    info.time1 = value_at<double>(header + 8);
    info.time2 = value_at<double>(header + 16);
    std::memcpy(info.text.data(), header + 24, info.text.size());
    for (int i = 0; i < 3; ++i) info.ints[i] = value_at<std::int32_t>(header + 40 + 4 * i);
    if (pair == 1) survey.grid_bytes = grid_bytes.value_or(array_bytes(info.ints[0], info.ints[1]));
    if (!one.record(true, info.array, nullptr)) break;
    survey.pairs = pair;
    survey.end = walk.offset();
    sink.pair(pair, info);
  }
  return survey;
}

}  // namespace varnel::info
