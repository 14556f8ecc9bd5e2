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

#include "recio/record_walk.h"

namespace varnel::info {

struct RecordInfo {
  std::int64_t offset = 0;   // of the record's first leading marker
  std::int64_t bytes = 0;    // data bytes, all subrecords together
  std::int32_t pieces = 0;   // subrecords
};

struct PairInfo {
  std::int32_t kstp = 0;
  std::int32_t kper = 0;
  double time1 = 0;
  double time2 = 0;
  std::array<char, 16> text{};  // as stored, every byte kept
  std::int32_t ints[3] = {};    // columns, rows and layer in a flow model's header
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
};

// Walks the file open on `fd` (which the survey closes). `grid_bytes`: the
// bytes of an array of the grid, from the discretization file; without it,
// the grid that pair 1's header names (its first two integers) is taken.
Survey survey_heads(int fd, std::optional<std::int64_t> grid_bytes, PairSink& sink);

// The bytes of an array of `columns` by `rows` heads (an extent below 1: 0).
std::int64_t array_bytes(std::int64_t columns, std::int64_t rows);

// varnel's location number for a failure while reading `pair`.
int varnel_line(std::int64_t pair, bool in_array);

}  // namespace varnel::info
