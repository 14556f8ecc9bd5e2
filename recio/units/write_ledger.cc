// recio/units/write_ledger.cc: the system writes of a buffer of
// kFileBufferSize bytes, and the statements that make them.
#include "recio/units/write_ledger.h"

namespace recio {

// A write larger than the buffer takes joins written bytes it fits after,
// and is written straight from the caller otherwise.
void WriteLedger::take_large(const Location& where, std::int64_t at, std::int64_t n) {
  if (dirty_ > 0 && at != start_ + dirty_) emit(where);
  if (dirty_ > 0 && dirty_ + n <= kSize) {
    dirty_ += n;
    return;
  }
  emit(where);
  writes_.push_back({at + n, where});
}

void WriteLedger::forget_written(std::int64_t offset) {
  auto first_left = writes_.begin();
  while (first_left != writes_.end() && first_left->end <= offset) ++first_left;
  writes_.erase(writes_.begin(), first_left);
}

std::optional<Location> WriteLedger::failure_met(std::int64_t offset) {
  forget_written(offset);
  if (writes_.empty()) return std::nullopt;
  return writes_.front().where;
}

}  // namespace recio
