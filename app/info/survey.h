// app/info/survey.h: what a heads file holds, read as varnel reads it. The
// survey walks the file pair by pair with the same framing rules and the same
// requests varnel's read statements make: a header record gives its first 52
// bytes, an array record is passed over (the grid's bytes when the grid is
// known, otherwise every byte the record claims). It keeps one entry per
// whole record pair and stops at the first failure, which it keeps with
// varnel's message for it. Nothing here prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recio/record_walk.h"

namespace varnel::info {

inline constexpr int kLeadingPairs = 3;
inline constexpr int kPairsPerMonth = 3;
inline constexpr int kMonths = 12;
inline constexpr int kPairsPerYear = kPairsPerMonth * kMonths;
inline constexpr std::int32_t kCapturedStep = 3;
inline constexpr std::int64_t kHeaderBytes = 52;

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
  std::string text;          // the 16 characters as stored
  std::int32_t ints[3] = {};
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

enum class BreakKind : std::uint8_t {
  kEndOfFile,    // the file ends where a record should start
  kBadMarker,    // the file ends inside a leading marker, or its read failed
  kCutShort,     // the file ends inside data that is needed
  kShortRecord,  // the record holds fewer bytes than are needed
  kOs,           // a read failed
};

struct Break {
  std::int64_t pair = 0;     // the pair being read, from 1
  bool in_array = false;     // in its array record, else in its header record
  BreakKind kind = BreakKind::kEndOfFile;
  std::int64_t offset = 0;   // of the record's leading marker
  std::int64_t at = 0;       // where the walk stood when it failed
  std::int64_t claimed = 0;  // data bytes the record's markers claim
  std::int64_t needed = 0;   // bytes the read needed (52, or the grid's)
  recio::WalkStatus status;  // what the read met
};

struct Survey {
  std::vector<PairInfo> pairs;          // the whole pairs, in file order
  std::optional<Break> broken;
  std::optional<Mismatch> first_mismatch;
  std::int64_t mismatches = 0;
  std::int64_t end = 0;                 // position after the last whole pair
  std::optional<std::int64_t> size;     // the file's size, when it has one
};

// Walks the file open on `fd` (which the survey closes). `grid_bytes`: the
// bytes of an array of the grid, when the discretization file is known.
Survey survey_heads(int fd, std::optional<std::int64_t> grid_bytes);

// varnel's location number for a failure while reading `pair`.
int varnel_line(std::int64_t pair, bool in_array);

}  // namespace varnel::info
