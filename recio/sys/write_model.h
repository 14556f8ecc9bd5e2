// recio/sys/write_model.h: the system writes that a stream with a buffer of
// kFileBufferSize bytes would make, followed alongside a stream whose buffer
// is larger. The larger buffer makes fewer, larger writes; the model tells
// which call the smaller one would have been at when a write fails, so that
// the failure is handed back where it would have been met.
//
// The model holds offsets only, never bytes: it is told of every write() the
// stream takes and of every flush, told which bytes are known to be in the
// file, and asked, when a system write fails, whose the first byte not
// written is.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "recio/sys/stream.h"

namespace recio {

class WriteModel {
 public:
  // Takes `count` write() calls of `n` bytes each, one after the other from
  // file offset `at`; true when the smaller buffer would make a system write
  // at one of them. Inline: a buffered stream takes every write() here.
  bool take_writes(std::int64_t at, std::int64_t n, std::size_t count = 1) {
    const std::size_t before = writes_.size();
    if (n > kLargest) {
      for (std::size_t i = 0; i < count; ++i) take_large(at + static_cast<std::int64_t>(i) * n, n);
      return writes_.size() != before;
    }
    // Writes the buffer takes, as many as fit into it, are taken at once.
    while (count > 0) {
      if (dirty_ > 0 && at != start_ + dirty_) emit(at);
      if (dirty_ + n > kSize) emit(at);  // the write at `at` makes it write
      if (dirty_ == 0) start_ = at;
      const auto fit = std::min(static_cast<std::size_t>((kSize - dirty_) / n), count);
      dirty_ += static_cast<std::int64_t>(fit) * n;
      at += static_cast<std::int64_t>(fit) * n;
      count -= fit;
    }
    return writes_.size() != before;
  }
  // A flush, a truncate or a close: the smaller buffer writes what it holds.
  void take_flush();
  // The bytes before `offset` are in the file.
  void forget_written(std::int64_t offset);
  // A system write failed, and `offset` is the first byte it did not write.
  // None while the smaller buffer still holds that byte (it would not have
  // met the failure yet); otherwise the offset of the write() call at which
  // it would have, -1 for a flush, a truncate or a close.
  std::optional<std::int64_t> failure_met(std::int64_t offset);

 private:
  static constexpr auto kSize = static_cast<std::int64_t>(kFileBufferSize);
  static constexpr auto kLargest = static_cast<std::int64_t>(largest_buffered(kFileBufferSize));
  // A model write: it ends before `end`, and the write() at file offset
  // `call` made it (-1: a flush, a truncate or a close).
  struct Write {
    std::int64_t end;
    std::int64_t call;
  };

  void take_large(std::int64_t at, std::int64_t n);
  // The model writes its buffer, at the write() at `call`.
  void emit(std::int64_t call) {
    if (dirty_ == 0) return;
    writes_.push_back({start_ + dirty_, call});
    dirty_ = 0;
  }

  std::int64_t start_ = 0;  // file offset of the model buffer's first byte
  std::int64_t dirty_ = 0;  // written bytes it holds
  std::vector<Write> writes_;  // model writes not known to be in the file
};

}  // namespace recio
