// recio/units/write_ledger.cc: the system writes of a buffer of
// kFileBufferSize bytes, and the statements that make them.
#include "recio/units/write_ledger.h"

namespace recio {
namespace {

// System writes of the smaller buffer the ledger keeps before it forgets
// those known to be in the file.
constexpr std::size_t kKeptWrites = 64;

}  // namespace

UnitStatus WriteLedger::write(Stream& stream, std::span<const std::byte> data,
                              std::size_t length, std::size_t count, bool more_follow,
                              const Location& where) {
  if (held_error_ != 0) return write_held(stream, data, length, count, where);
  take_writes(where, stream.tell().value, static_cast<std::int64_t>(length), count);
  const IoResult written = stream.write_pieces(data, length, more_follow);
  if (written.failed()) {
    if (const UnitStatus status = failure(stream, written.error); status.failed()) {
      return status;
    }
    // Held back: the pieces the stream did not take follow the bytes it
    // keeps, within what the smaller buffer would still hold.
    const auto taken = static_cast<std::size_t>(written.value);
    if (taken < data.size()) {
      const IoResult rest = stream.write_pieces(data.subspan(taken), length, more_follow);
      if (rest.failed()) return UnitStatus{rest.error, where};  // not reached: it fits
    }
  }
  if (writes_.size() > kKeptWrites) forget_written(stream.first_unwritten());
  return {};
}

UnitStatus WriteLedger::write_held(Stream& stream, std::span<const std::byte> data,
                                   std::size_t length, std::size_t count,
                                   const Location& where) {
  const std::int64_t at = stream.tell().value;
  const auto n = static_cast<std::int64_t>(length);
  for (std::size_t i = 0; i < count; ++i) {
    const bool writes = take_writes(where, at + static_cast<std::int64_t>(i) * n, n);
    if (writes && held_error_ != 0) {
      held_error_ = 0;
      if (const IoResult flushed = stream.flush(); flushed.failed()) {
        if (const UnitStatus status = failure(stream, flushed.error); status.failed()) {
          return status;
        }
      }
    }
    const IoResult written = stream.write(data.subspan(i * length, length));
    if (written.failed()) return UnitStatus{written.error, where};  // not reached: it fits
  }
  return {};
}

UnitStatus WriteLedger::flush(Stream& stream, const Location& where) {
  take_flush(where);
  const IoResult flushed = stream.flush();
  if (flushed.failed()) return failure(stream, flushed.error);
  return {};
}

UnitStatus WriteLedger::failure(const Stream& stream, int error) {
  if (const std::optional<Location> met = failure_met(stream.first_unwritten())) {
    return UnitStatus{error, *met};
  }
  held_error_ = error;  // the smaller buffer would still hold the bytes
  return {};
}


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
