// recio/units/write_ledger.h: the one owner of the rule that a write fails at
// the statement at which a buffer of kFileBufferSize bytes would have failed.
// A unit whose stream writes in larger pieces keeps a ledger: every write()
// its statements make, with the place of the statement, and every flush, cut
// or close. The ledger follows the system writes the smaller buffer would
// make for the same calls, holding offsets and places only, never bytes; when
// a system write fails, the stream says where its first unwritten byte is and
// the ledger answers which statement meets the failure: the one whose call
// would have made the smaller buffer write that byte, or none yet, while the
// smaller buffer would still hold it. Such a failure the ledger holds back,
// and tries the stream again at the call at which the smaller buffer would
// write those bytes. A unit hands such a stream's writes and flushes to the
// ledger, and takes its status back.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <span>

#include "recio/report/location.h"
#include "recio/sys/stream.h"
#include "recio/units/unit_status.h"

namespace recio {

class WriteLedger {
 public:
  // Hands `count` pieces of `length` bytes each, `data`, written by the
  // statement at `where`, to `stream` (`more_follow` as for
  // Stream::write_pieces()): the failure of the statement that meets one,
  // none while the failure is held back.
  UnitStatus write(Stream& stream, std::span<const std::byte> data, std::size_t length,
                   std::size_t count, bool more_follow, const Location& where);
  // `stream` passes its written bytes to the file at the statement at
  // `where` (a flush, a cut, a close): the smaller buffer writes what it
  // holds, and a failure held back is no longer held.
  UnitStatus flush(Stream& stream, const Location& where);

  // The statement at `where` writes `count` pieces of `n` bytes each, one
  // after the other from file offset `at`; true when the smaller buffer
  // would make a system write at one of them. Inline: a unit's every write
  // is taken here.
  bool take_writes(const Location& where, std::int64_t at, std::int64_t n,
                   std::size_t count = 1) {
    const std::size_t before = writes_.size();
    if (n > kLargest) {
      for (std::size_t i = 0; i < count; ++i) {
        take_large(where, at + static_cast<std::int64_t>(i) * n, n);
      }
      return writes_.size() != before;
    }
    // Writes the buffer takes, as many as fit into it, are taken at once.
    while (count > 0) {
      if (dirty_ > 0 && at != start_ + dirty_) emit(where);
      if (dirty_ + n > kSize) emit(where);  // the write at `at` makes it write
      if (dirty_ == 0) start_ = at;
      const auto fit = std::min(static_cast<std::size_t>((kSize - dirty_) / n), count);
      dirty_ += static_cast<std::int64_t>(fit) * n;
      at += static_cast<std::int64_t>(fit) * n;
      count -= fit;
    }
    return writes_.size() != before;
  }
  // A flush, a cut, a read or a close by the statement at `where`: the
  // smaller buffer writes what it holds, and so does the stream, so that a
  // failure held back is no longer held.
  void take_flush(const Location& where) {
    emit(where);
    held_error_ = 0;
  }
  // The bytes before `offset` are in the file.
  void forget_written(std::int64_t offset);
  // A system write failed, and `offset` is the first byte it did not write:
  // the place of the statement at which the smaller buffer would have met
  // the failure; none while it still holds that byte.
  std::optional<Location> failure_met(std::int64_t offset);
  // System writes of the smaller buffer not yet known to be in the file.
  std::size_t pending_writes() const { return writes_.size(); }

 private:
  static constexpr auto kSize = static_cast<std::int64_t>(kFileBufferSize);
  static constexpr auto kLargest = static_cast<std::int64_t>(largest_buffered(kFileBufferSize));
  // A system write of the smaller buffer: it ends before `end`, and the
  // statement at `where` made it.
  struct Write {
    std::int64_t end;
    Location where;
  };

  void take_large(const Location& where, std::int64_t at, std::int64_t n);
  // A failed call of `stream`: the status of the statement that meets it,
  // or none, the failure held back, while the smaller buffer would still
  // hold the stream's first unwritten byte.
  UnitStatus failure(const Stream& stream, int error);
  // The writes of a statement while a failure is held back, piece by piece:
  // the piece at which the smaller buffer would write the bytes the stream
  // could not write tries the stream again first.
  UnitStatus write_held(Stream& stream, std::span<const std::byte> data, std::size_t length,
                        std::size_t count, const Location& where);
  // The smaller buffer writes what it holds, at a call of the statement at `where`.
  void emit(const Location& where) {
    if (dirty_ == 0) return;
    writes_.push_back({start_ + dirty_, where});
    dirty_ = 0;
  }

  std::int64_t start_ = 0;  // file offset of the smaller buffer's first byte
  std::int64_t dirty_ = 0;  // written bytes it holds
  std::vector<Write> writes_;  // its system writes not known to be in the file
  int held_error_ = 0;         // errno of a failure held back; 0: none
};

}  // namespace recio
