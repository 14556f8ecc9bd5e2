// app/info/survey.h: a walk over a heads file, read as varnel reads it. The
// survey walks the file pair by pair with the same framing rules and the same
// requests varnel's read statements make: a header record gives its first 52
// bytes, an array record is passed over by the grid's bytes and then to its
// end. It hands each whole pair to a sink as it goes, keeping none, and stops
// at the first failure, which it keeps with what varnel's report needs.
// Nothing here prints.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "app/heads/layout.h"
#include "recio/record_walk.h"

namespace varnel::info {

struct RecordInfo {
  std::int64_t offset = 0;   // of the record's first leading marker
  std::int64_t bytes = 0;    // data bytes, all subrecords together
  std::int32_t pieces = 0;   // subrecords
};

struct PairInfo : PairHeader {
  RecordInfo header;
  RecordInfo array;
};

// A trailing marker that differs from its subrecord's leading marker. varnel
// never reads trailing markers, so this alone stops nothing.
struct Mismatch {
  std::int64_t pair = 0;     // from 1
  bool in_array = false;
  std::int64_t offset = 0;   // of the trailing marker
  std::int32_t leading = 0;
  std::int32_t trailing = 0;
};

// Where the walk stopped: the read varnel would end its run at, had it
// asked for this pair.
struct Stop {
  std::int64_t pair = 0;     // the pair being read, from 1
  bool in_array = false;     // in its array record, else in its header record
  std::int64_t offset = 0;   // of the record's leading marker
  std::int64_t at = 0;       // where the walk stood when it failed
  std::int64_t claimed = 0;  // data bytes the record's markers claim
  std::int64_t needed = 0;   // bytes the read needed (52, or the grid's)
  recio::WalkStatus status;  // what the read met

  // The file ends where a pair would start: the end of a whole file.
  bool at_file_end() const { return status.error == recio::WalkError::kEndOfFile && !in_array; }
};

class PairSink {
 public:
  virtual void pair(std::int64_t number, const PairInfo& info) = 0;

 protected:
  ~PairSink() = default;
};

struct Survey {
  std::int64_t pairs = 0;               // whole pairs, all handed to the sink
  Stop stop;
  std::optional<Mismatch> first_mismatch;
  std::int64_t mismatches = 0;
  std::int64_t end = 0;                 // position after the last whole pair
  std::optional<std::int64_t> size;     // the file's size, when it has one
  std::int64_t grid_bytes = 0;          // the array bytes each read needed
  // The walk stopped, with no failure, after the pairs it was allowed: a
  // stream is read no further than any verdict needs.
  bool stopped = false;
  // When a stream's record claimed more than every answer reads: where.
  std::optional<Stop> stopped_claim;
};

// Walks the file open on `fd` (which the survey closes), reading from each
// array record the first `grid_bytes` bytes, as varnel's read of an array of
// its grid does (a record that holds fewer ends the walk). Without
// `grid_bytes` (no discretization file), the grid that pair 1's header names
// is taken; a grid whose bytes do not fit in 63 bits is taken as none, and
// every array is passed over by its own length. A `stream` (anything but a
// regular file) is walked no further than `most_pairs` whole pairs, nor past
// a record that claims more bytes than that many pairs of the grid take.
Survey survey_heads(int fd, std::optional<std::int64_t> grid_bytes, bool stream, std::int64_t most_pairs,
                    PairSink& sink);

// varnel's location number for a failure while reading `pair`.
int varnel_line(std::int64_t pair, bool in_array);

}  // namespace varnel::info
