// recio/binary/prefetch.h: the prefetch of a binary record file that is
// read strictly forward. A file whose records repeat a few sizes (a header
// record and an array record, pair after pair) tells where its next records
// start once a few of them have been seen. The prefetch watches where each
// record begins, how long it is and whether its data are read or passed
// over, and then asks the stream for the pages of the records ahead: the
// start of each of the next kAheadRecords records (where its leading marker
// is read) and the whole of the next record of each kind that it expects to
// be read. While the records follow the pattern it turns the system's own
// read-ahead off, which would only fetch bytes that are passed over; when
// the pattern breaks it turns it back on and learns again. It asks for
// nothing while the stream's reads find the file's bytes in memory (a file
// read a moment ago), where every request would be a system call for
// nothing; from the first read that waits for the device on, it asks.
//
// Every call is a request only: the record reader still reads every marker
// and checks every record, so nothing here (nor a failed request, after
// which the prefetch stays off for the unit) changes what a read meets.
// The RecordReader of each statement calls it; the unit owns it.
#pragma once

#include <array>
#include <cstdint>

#include "recio/sys/stream.h"
#include "recio/units/units.h"

namespace recio {

class Prefetch final {
 public:
  // Record starts asked for ahead of the one being read.
  static constexpr int kAheadRecords = 64;
  // Longest repeating run of record sizes that is recognised.
  static constexpr int kMaxPeriod = 4;
  // Most bytes of one expected read asked for ahead.
  static constexpr std::int64_t kMaxRecordAhead = std::int64_t{64} << 20;

  // A record begins at `start` with the leading marker `marker` (negative:
  // the record goes on in another subrecord, whose length is not known yet).
  void begun(Stream& stream, std::int64_t start, std::int64_t marker);
  // The data of the record begun last are read into items, not only passed over.
  void reading(Stream& stream);

 private:
  struct Record {
    std::int64_t start = 0;
    std::int64_t bytes = -1;  // markers included; -1: not one whole subrecord
  };
  static constexpr int kHistory = 2 * kMaxPeriod;

  // The smallest period with which the last records repeat their sizes,
  // each starting where the one before ends; 0 when there is none.
  int find_period() const;
  // Where record `index` (not before the current one) starts, as the pattern
  // predicts, and its length.
  std::int64_t predicted_start(std::int64_t index) const;
  std::int64_t predicted_bytes(std::int64_t index) const {
    return cycle_[static_cast<std::size_t>(index % period_)];
  }
  // Asks for the starts of the records up to kAheadRecords past `current`.
  void ask_starts(Stream& stream, std::int64_t current);
  // The pattern broke: the system reads ahead on its own again.
  void forget(Stream& stream);
  // A request failed: no more requests on this unit.
  void give_up(Stream& stream);

  bool off_ = false;
  std::int64_t count_ = 0;  // records begun
  std::array<Record, kHistory> history_{};  // record i at history_[i % kHistory]
  // The pattern: 0, or the period, with record i's length at cycle_[i % period_].
  int period_ = 0;
  std::array<std::int64_t, kMaxPeriod> cycle_{};
  std::int64_t cycle_bytes_ = 0;
  std::int64_t current_start_ = 0;    // where the record begun last starts
  std::int64_t next_of_current_ = 0;  // where the record after it must start
  // Records before starts_until_ have had their starts asked for; record
  // starts_until_ starts at next_start_.
  std::int64_t starts_until_ = 0;
  std::int64_t next_start_ = 0;
  std::int64_t window_end_ = 0;    // end of the last start range asked for
  std::int64_t start_window_ = 0;  // how far a start range reaches
  // Per position in the period: the last record whose data were read, the
  // distance from the one read before, and the last record asked for whole.
  std::array<std::int64_t, kMaxPeriod> last_read_{};
  std::array<std::int64_t, kMaxPeriod> read_gap_{};
  std::array<std::int64_t, kMaxPeriod> asked_whole_{};
};

}  // namespace recio
