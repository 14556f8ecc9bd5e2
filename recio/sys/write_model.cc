// recio/sys/write_model.cc: the system writes of a buffer of kFileBufferSize
// bytes.
#include "recio/sys/write_model.h"

#include <algorithm>

namespace recio {

bool WriteModel::take_writes(std::int64_t at, std::int64_t n, std::size_t count) {
  const std::size_t before = writes_.size();
  if (n > kSize / 2) {
    for (std::size_t i = 0; i < count; ++i) take_large(at + static_cast<std::int64_t>(i) * n, n);
    return writes_.size() != before;
  }
  // Writes of at most half the buffer that fit into it are taken at once.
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

// A write of more than half the buffer joins written bytes it fits after,
// and is written straight from the caller otherwise.
void WriteModel::take_large(std::int64_t at, std::int64_t n) {
  if (dirty_ > 0 && at != start_ + dirty_) emit(at);
  if (dirty_ > 0 && dirty_ + n <= kSize) {
    dirty_ += n;
    return;
  }
  emit(at);
  writes_.push_back({at + n, at});
}

void WriteModel::take_flush() { emit(-1); }

void WriteModel::emit(std::int64_t call) {
  if (dirty_ == 0) return;
  writes_.push_back({start_ + dirty_, call});
  dirty_ = 0;
}

void WriteModel::forget_written(std::int64_t offset) {
  auto first_left = writes_.begin();
  while (first_left != writes_.end() && first_left->end <= offset) ++first_left;
  writes_.erase(writes_.begin(), first_left);
}

std::optional<std::int64_t> WriteModel::failure_met(std::int64_t offset) {
  forget_written(offset);
  if (writes_.empty()) return std::nullopt;
  return writes_.front().call;
}

}  // namespace recio
