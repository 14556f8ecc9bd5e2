// recio/binary/prefetch.cc: asking the system ahead for the records a
// forward scan of a binary record file will read next.
#include "recio/binary/prefetch.h"

#include <algorithm>

namespace recio {
namespace {

constexpr std::int64_t kMarkerBytes = 4;

}  // namespace

void Prefetch::begun(Stream& stream, std::int64_t start, std::int64_t marker) {
  if (off_) return;
  const std::int64_t index = count_++;
  const Record record{start, marker >= 0 ? marker + 2 * kMarkerBytes : -1};
  history_[static_cast<std::size_t>(index % kHistory)] = record;
  if (period_ > 0) {
    const bool follows = record.start == next_of_current_ && record.bytes == predicted_bytes(index);
    if (!follows) {
      forget(stream);
      if (off_) return;
    }
  }
  if (period_ == 0) {
    const int period = find_period();
    if (period == 0) return;
    if (stream.system_read_ahead(false).failed()) return give_up(stream);
    period_ = period;
    for (std::int64_t i = index - period + 1; i <= index; ++i) {
      cycle_[static_cast<std::size_t>(i % period)] = history_[static_cast<std::size_t>(i % kHistory)].bytes;
    }
    cycle_bytes_ = 0;
    for (int i = 0; i < period; ++i) cycle_bytes_ += cycle_[static_cast<std::size_t>(i)];
    starts_until_ = index + 1;
    next_start_ = record.start + record.bytes;
    window_end_ = 0;
    start_window_ = 0;
    last_read_.fill(-1);
    read_gap_.fill(0);
    asked_whole_.fill(-1);
  }
  current_start_ = record.start;
  next_of_current_ = record.start + record.bytes;
  if (!stream.reads_wait()) {
    // Nothing is asked for while the file's bytes are found in memory; the
    // asks begin after this record once a read has waited.
    if (starts_until_ <= index) {
      starts_until_ = index + 1;
      next_start_ = next_of_current_;
    }
    return;
  }
  ask_starts(stream, index);
}

void Prefetch::reading(Stream& stream) {
  if (off_ || period_ == 0) return;
  const std::int64_t current = count_ - 1;
  const auto phase = static_cast<std::size_t>(current % period_);
  std::int64_t& last = last_read_[phase];
  if (last == current) return;
  std::int64_t& gap = read_gap_[phase];
  // A record of this kind that was expected but passed over keeps the
  // distance: the next one read lies a whole number of distances on.
  if (last >= 0 && (gap == 0 || (current - last) % gap != 0)) gap = current - last;
  last = current;
  if (gap == 0 || !stream.reads_wait()) return;
  const std::int64_t next = current + gap;
  if (next <= asked_whole_[phase]) return;
  asked_whole_[phase] = next;
  const std::int64_t bytes = predicted_bytes(next);
  // A record that fits in what is asked for at its start needs nothing more,
  // as long as its start is among those asked for.
  if (bytes <= start_window_ && gap <= kAheadRecords) return;
  const IoResult asked = stream.will_need(predicted_start(next), std::min(bytes, kMaxRecordAhead));
  if (asked.failed()) give_up(stream);
}

int Prefetch::find_period() const {
  auto at = [&](std::int64_t i) -> const Record& {
    return history_[static_cast<std::size_t>(i % kHistory)];
  };
  for (int period = 1; period <= kMaxPeriod; ++period) {
    const std::int64_t first = count_ - 2 * period;
    if (first < 0) break;
    bool repeats = true;
    for (std::int64_t i = first; i < count_ && repeats; ++i) {
      const Record& r = at(i);
      if (r.bytes < 0) return 0;
      if (i + 1 < count_ && at(i + 1).start != r.start + r.bytes) return 0;
      if (i + period < count_ && at(i + period).bytes != r.bytes) repeats = false;
    }
    if (repeats) return period;
  }
  return 0;
}

std::int64_t Prefetch::predicted_start(std::int64_t index) const {
  const std::int64_t current = count_ - 1;
  std::int64_t at = current_start_;
  std::int64_t i = current;
  const std::int64_t cycles = (index - current) / period_;
  at += cycles * cycle_bytes_;
  i += cycles * period_;
  for (; i < index; ++i) at += predicted_bytes(i);
  return at;
}

void Prefetch::ask_starts(Stream& stream, std::int64_t current) {
  for (; starts_until_ <= current + kAheadRecords; ++starts_until_) {
    const std::int64_t at = next_start_;
    next_start_ += predicted_bytes(starts_until_);
    // Its leading marker lies in a range asked for already.
    if (at + kMarkerBytes <= window_end_) continue;
    const IoResult asked = stream.will_need(at, kMarkerBytes);
    if (asked.failed()) return give_up(stream);
    window_end_ = asked.value;
    start_window_ = asked.value - at;
  }
}

void Prefetch::forget(Stream& stream) {
  period_ = 0;
  if (stream.system_read_ahead(true).failed()) give_up(stream);
}

void Prefetch::give_up(Stream& stream) {
  off_ = true;
  if (period_ > 0) (void)stream.system_read_ahead(true);
  period_ = 0;
}


}  // namespace recio
