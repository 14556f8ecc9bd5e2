// app/info/survey.cc: the walk over a heads file: every pair's header and
// lengths, and where the walk stopped.
#include "app/info/survey.h"

#include <algorithm>
#include <limits>

#include "app/heads/layout.h"
#include "app/heads/varnel_reading.h"
#include "recio/record_walk.h"

namespace varnel::info {
namespace {

// One pair's walk: the state that a failure report needs.
class PairWalk {
 public:
  PairWalk(recio::RecordWalk& walk, Survey& survey, std::int64_t pair, std::int64_t most_bytes)
      : walk_(walk), survey_(survey), pair_(pair), most_bytes_(most_bytes) {}

  // Runs one read of a record as varnel's statement does; false after a
  // failure, which is kept in the survey.
  bool record(bool in_array, RecordInfo& info, void* header) {
    in_array_ = in_array;
    info.offset = walk_.offset();
    const std::int64_t needed = in_array ? survey_.grid_bytes : kHeaderBytes;
    const std::int64_t mismatches = walk_.mismatches();
    recio::WalkStatus status = walk_.begin();
    if (status.ok() && most_bytes_ > 0 && walk_.offset() + walk_.record_bytes() > most_bytes_) {
      survey_.stopped = true;
      survey_.stopped_claim = Stop{pair_, in_array, info.offset, walk_.offset(), walk_.record_bytes(), needed, status};
      return false;
    }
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
  std::int64_t most_bytes_;
  bool in_array_ = false;
};

}  // namespace

int varnel_line(std::int64_t pair, bool in_array) {
  if (pair <= kLeadingPairs) return in_array ? kLeadingArrayLine : kLeadingHeaderLine;
  return in_array ? kScanArrayLine : kScanHeaderLine;
}

Survey survey_heads(int fd, std::optional<std::int64_t> grid_bytes, bool stream, std::int64_t most_pairs,
                    PairSink& sink) {
  // On a stream, a record that claims more bytes than the pairs of every
  // answer take, each a header and an array of the grid with room to spare,
  // stops the walk too: no answer reads that far.
  const auto most_bytes = [&](std::int64_t grid) {
    const std::int64_t pair = 4096 + 2 * std::min<std::int64_t>(grid, std::int64_t{1} << 40);
    return pair > std::numeric_limits<std::int64_t>::max() / most_pairs ? std::numeric_limits<std::int64_t>::max()
                                                                        : pair * most_pairs;
  };
  Survey survey;
  survey.grid_bytes = grid_bytes.value_or(0);
  recio::RecordWalk walk(fd);
  survey.size = walk.size();
  for (std::int64_t pair = 1;; ++pair) {
    if (stream && pair > most_pairs) {
      survey.stopped = true;
      break;
    }
    PairWalk one(walk, survey, pair, stream ? most_bytes(survey.grid_bytes) : 0);
    PairInfo info;
    unsigned char header[kHeaderBytes];
    if (!one.record(false, info.header, header)) break;

    static_cast<PairHeader&>(info) = decode_header(header);
    if (pair == 1 && !grid_bytes) survey.grid_bytes = array_bytes(info.columns(), info.rows()).value_or(0);
    if (!one.record(true, info.array, nullptr)) break;
    survey.pairs = pair;
    survey.end = walk.offset();
    sink.pair(pair, info);
  }
  return survey;
}

}  // namespace varnel::info
