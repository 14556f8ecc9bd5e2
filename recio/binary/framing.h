// recio/binary/framing.h: the framing of binary record files, below the
// statements of recio/binary_read.h. A record is one or more subrecords, each a
// 4-byte signed little-endian length marker, that many data bytes and a 4-byte
// trailing marker; a negative leading marker says that another subrecord of
// the same record follows. The statements pass the trailing marker over and
// never read it; only a walk that asks through its FrameTally reads it.
// A RecordReader works on a unit's stream and binary reading state for the
// length of one statement and returns what it found; the statement layer
// turns a failure into its report.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recio/binary/prefetch.h"
#include "recio/binary/walk_status.h"
#include "recio/sys/stream.h"
#include "recio/units/units.h"

namespace recio {

// What a walk over whole files wants to know beyond the statements' needs:
// the length of the current record and whether its trailing markers repeat
// their leading ones. The statements pass none.
struct FrameTally {
  std::int64_t record_bytes = 0;  // data bytes the current record's markers claim so far
  std::int32_t subrecords = 0;    // leading markers read in the current record
  std::int32_t leading = 0;       // the current subrecord's leading marker
  bool check_trailers = false;    // read trailing markers instead of passing over them
  std::int64_t mismatches = 0;    // trailing markers whose size differs from the leading one's
  std::int64_t mismatch_at = 0;   // the first such marker's position
  std::int32_t mismatch_value = 0;
  std::int32_t mismatch_leading = 0;
};

// Bytes read and discarded at a time when a stream cannot seek.
inline constexpr std::size_t kDiscardPiece = 4096;

class RecordReader {
 public:
  // `state` is the unit's; it carries the framing from one call to the next
  // and stays valid after the reader is gone.
  // `tally`, when given, is kept up to date for the reader's whole life.
  // `ahead`, when given, is told where each record begins and which records
  // are read, and asks for the records ahead.
  RecordReader(Stream& stream, BinaryState& state, FrameTally* tally = nullptr,
               Prefetch* ahead = nullptr)
      : stream_(stream), state_(state), tally_(tally), ahead_(ahead) {}

  // Reads the record's leading marker unless a record is already begun.
  WalkStatus begin();
  // The record's next `n` data bytes into `out`, across subrecord boundaries.
  // kShortRecord leaves the unit outside any record with the short record's
  // trailing marker passed over.
  WalkStatus take(void* out, std::int64_t n);
  // As take(), but the data bytes are passed over: by moving the position
  // when the file's current size holds them, otherwise by reading and
  // discarding them, so that every outcome is the one a read would meet.
  WalkStatus pass(std::int64_t n);
  // Passes over the rest of the record and leaves the unit outside it. A
  // rest that runs past the end of the file is no failure here.
  WalkStatus finish();
  // As finish(), but every data byte the record claims must be there: data
  // missing from the end of the file fails with kCutShort, as a read would.
  WalkStatus pass_rest();

 private:
  WalkStatus read_marker();
  // Reads up to n bytes, going on after short reads until the end of file.
  WalkStatus read_fully(std::byte* out, std::int64_t n, std::int64_t* got);
  // Moves k bytes forward, or reads and discards them; stops quietly at the
  // end of the file.
  WalkStatus pass_over(std::int64_t k);
  // One subrecord's part of an item's data, passed over.
  WalkStatus skip_data(std::int64_t part);
  // Passes over `part` (> 0) bytes by reading the last of them, on a stream
  // with a buffer; false, with the position unchanged, when that read does
  // not deliver the byte.
  bool pass_by_last_byte(std::int64_t part);
  // The record loop shared by take() and pass(); `out` null passes over.
  WalkStatus transfer(std::byte* out, std::int64_t n);
  // Passes over the rest of the subrecord and its trailing marker, reading
  // the marker when the tally asks for it.
  WalkStatus pass_trailer();
  // The rest of the record passed over, subrecord by subrecord; with
  // `every_byte`, data missing from the end of the file fails as a read would.
  WalkStatus end_record(bool every_byte);

  Stream& stream_;
  BinaryState& state_;
  FrameTally* tally_;
  Prefetch* ahead_;
};

}  // namespace recio
