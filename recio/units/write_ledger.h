// recio/units/write_ledger.h: the one owner of the rule that a write fails at
// the statement at which a buffer of kFileBufferSize bytes would have failed.
// A unit whose stream writes in larger pieces keeps a ledger: every write()
// its statements make, with the place of the statement, and every flush, cut
// or close. The ledger follows the system writes the smaller buffer would
// make for the same calls, holding offsets and places only, never bytes; when
// a system write fails, the stream says where its first unwritten byte is and
// the ledger answers which statement meets the failure: the one whose call
// would have made the smaller buffer write that byte, or none yet, while the
// smaller buffer would still hold it (the unit then holds the failure back
// until the call at which it would write it).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "recio/report/location.h"
#include "recio/sys/stream.h"

namespace recio {

class WriteLedger {
 public:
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
  // smaller buffer writes what it holds.
  void take_flush(const Location& where) { emit(where); }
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
  // The smaller buffer writes what it holds, at a call of the statement at `where`.
  void emit(const Location& where) {
    if (dirty_ == 0) return;
    writes_.push_back({start_ + dirty_, where});
    dirty_ = 0;
  }

  std::int64_t start_ = 0;  // file offset of the smaller buffer's first byte
  std::int64_t dirty_ = 0;  // written bytes it holds
  std::vector<Write> writes_;  // its system writes not known to be in the file
};

}  // namespace recio
