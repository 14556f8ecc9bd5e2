// recio/sys/write_model.cc: the system writes of a buffer of kFileBufferSize
// bytes.
#include "recio/sys/write_model.h"

namespace recio {

// A write larger than the buffer takes joins written bytes it fits after,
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
