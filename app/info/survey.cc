// app/info/survey.cc: the walk over a heads file that varnel-info lists:
// every pair's header and lengths, and where the walk broke.
#include "app/info/survey.h"

#include <cstring>

#include "recio/record_walk.h"

namespace varnel::info {
namespace {

constexpr int kLeadingHeaderLine = 148;
constexpr int kLeadingArrayLine = 149;
constexpr int kScanHeaderLine = 162;
constexpr int kScanArrayLine = 163;

BreakKind kind_of(recio::WalkError error) {
  switch (error) {
    case recio::WalkError::kEndOfFile: return BreakKind::kEndOfFile;
    case recio::WalkError::kBadMarker: return BreakKind::kBadMarker;
    case recio::WalkError::kCutShort: return BreakKind::kCutShort;
    case recio::WalkError::kShortRecord: return BreakKind::kShortRecord;
    case recio::WalkError::kNone:
    case recio::WalkError::kOs: break;
  }
  return BreakKind::kOs;
}

std::int32_t int32_at(const unsigned char* p) {
  std::int32_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

double double_at(const unsigned char* p) {
  double value;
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
  bool record(bool in_array, RecordInfo& info, void* header, std::optional<std::int64_t> grid) {
    in_array_ = in_array;
    info.offset = walk_.offset();
    needed_ = in_array ? grid.value_or(0) : kHeaderBytes;
    const std::int64_t mismatches = walk_.mismatches();
    recio::WalkStatus status = walk_.begin();
    if (status.ok() && in_array && !grid) {
      status = walk_.pass_rest();
    } else if (status.ok()) {
      status = in_array ? walk_.pass(*grid) : walk_.take(header, kHeaderBytes);
      if (status.ok()) status = walk_.finish();
    }
    note_mismatch(mismatches);
    info.bytes = walk_.record_bytes();
    info.pieces = walk_.subrecords();
    if (status.ok()) return true;
    Break& broken = survey_.broken.emplace();
    broken.pair = pair_;
    broken.in_array = in_array;
    broken.kind = kind_of(status.error);
    broken.offset = info.offset;
    broken.at = walk_.offset();
    broken.claimed = info.bytes;
    broken.needed = needed_;
    broken.status = status;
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
  std::int64_t needed_ = 0;
};

}  // namespace

int varnel_line(std::int64_t pair, bool in_array) {
  if (pair <= kLeadingPairs) return in_array ? kLeadingArrayLine : kLeadingHeaderLine;
  return in_array ? kScanArrayLine : kScanHeaderLine;
}

Survey survey_heads(int fd, std::optional<std::int64_t> grid_bytes) {
  Survey survey;
  recio::RecordWalk walk(fd);
  survey.size = walk.size();
  for (std::int64_t pair = 1;; ++pair) {
    PairWalk one(walk, survey, pair);
    PairInfo info;
    unsigned char header[kHeaderBytes];
    if (!one.record(false, info.header, header, grid_bytes)) break;
    info.kstp = int32_at(header);
    info.kper = int32_at(header + 4);
    info.time1 = double_at(header + 8);
    info.time2 = double_at(header + 16);
    info.text.assign(reinterpret_cast<const char*>(header + 24), 16);
    for (int i = 0; i < 3; ++i) info.ints[i] = int32_at(header + 40 + 4 * i);
    if (!one.record(true, info.array, nullptr, grid_bytes)) break;
    survey.pairs.push_back(std::move(info));
    survey.end = walk.offset();
  }
  // The file ending where the next pair would start is its normal end.
  if (survey.broken && survey.broken->kind == BreakKind::kEndOfFile && !survey.broken->in_array) {
    survey.broken.reset();
  }
  return survey;
}

}  // namespace varnel::info
