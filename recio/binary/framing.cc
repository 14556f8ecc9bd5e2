// recio/binary/framing.cc: the record reader: markers, subrecords, data
// taken or passed over, and what each way of ending meets.
#include "recio/binary/framing.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

namespace recio {
namespace {

constexpr std::int64_t kMarkerBytes = 4;

constexpr std::int32_t decode_le32(const unsigned char* p) {
  const std::uint32_t u = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                          std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  return static_cast<std::int32_t>(u);
}

WalkStatus failed(WalkError error, int os_error = 0) {
  WalkStatus status;
  status.error = error;
  status.os_error = os_error;
  return status;
}

}  // namespace

WalkStatus RecordReader::read_fully(std::byte* out, std::int64_t n, std::int64_t* got) {
  *got = 0;
  while (*got < n) {
    const IoResult r = stream_.read(std::span(out + *got, static_cast<std::size_t>(n - *got)));
    if (r.failed()) return failed(WalkError::kOs, r.error);
    if (r.value <= 0) break;
    *got += r.value;
  }
  return {};
}

WalkStatus RecordReader::read_marker() {
  std::array<unsigned char, kMarkerBytes> bytes{};
  std::int64_t got = 0;
  const WalkStatus read = read_fully(reinterpret_cast<std::byte*>(bytes.data()), kMarkerBytes, &got);
  if (!read.ok()) return failed(WalkError::kBadMarker);
  if (got == 0) return failed(WalkError::kEndOfFile);
  if (got < kMarkerBytes) return failed(WalkError::kBadMarker);
  const std::int64_t value = decode_le32(bytes.data());
  if (tally_ != nullptr) {
    tally_->record_bytes += value < 0 ? -value : value;
    ++tally_->subrecords;
    tally_->leading = static_cast<std::int32_t>(value);
  }
  state_.continued = value < 0;
  state_.left = value < 0 ? -value : value;
  return {};
}

WalkStatus RecordReader::pass_over(std::int64_t k) {
  if (k <= 0) return {};
  if (!stream_.seek(k, Whence::kCurrent).failed()) return {};
  std::array<std::byte, kDiscardPiece> scratch;
  while (k > 0) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::int64_t>(k, kDiscardPiece));
    const IoResult r = stream_.read(std::span(scratch.data(), piece));
    if (r.failed()) return failed(WalkError::kOs, r.error);
    if (r.value <= 0) return {};
    k -= r.value;
  }
  return {};
}

bool RecordReader::pass_by_last_byte(std::int64_t part) {
  const IoResult at = stream_.tell();
  if (at.failed() || stream_.seek(part - 1, Whence::kCurrent).failed()) return false;
  std::byte last{};
  const IoResult got = stream_.read(std::span(&last, 1));
  if (!got.failed() && got.value == 1) return true;
  (void)stream_.seek(at.value, Whence::kStart);
  return false;
}

WalkStatus RecordReader::skip_data(std::int64_t part) {
  if (part <= 0) return {};
  // Moving the position meets what a read would only when the bytes are in
  // the file now: its current size, not the one noted when it was connected
  // (which a file still being written has outgrown, and a cut file exceeds),
  // must hold them. A stream with a buffer (a regular file) shows it by
  // reading the last of them, which fills the buffer with what follows
  // (the trailing marker and the next record's start), so the next read
  // takes no system call; when that read does not deliver the byte, the
  // rules below decide. Anything whose size the system does not report (a
  // device, a pipe) and a file whose size says the bytes are missing (also
  // one that reads as empty but is not) are read through instead.
  if (stream_.buffer_space().size > 0 && pass_by_last_byte(part)) return {};
  const IoResult at = stream_.tell();
  if (!at.failed()) {
    const IoResult size = stream_.current_size();
    if (!size.failed() && size.value >= 0 && part <= size.value - at.value &&
        !stream_.seek(part, Whence::kCurrent).failed()) {
      return {};
    }
  }
  std::array<std::byte, kDiscardPiece> scratch;
  while (part > 0) {
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::int64_t>(part, kDiscardPiece));
    std::int64_t got = 0;
    const WalkStatus read = read_fully(scratch.data(), static_cast<std::int64_t>(piece), &got);
    if (!read.ok()) return read;
    if (got < static_cast<std::int64_t>(piece)) return failed(WalkError::kCutShort);
    part -= got;
  }
  return {};
}

WalkStatus RecordReader::pass_trailer() {
  if (tally_ == nullptr || !tally_->check_trailers) return pass_over(state_.left + kMarkerBytes);
  const WalkStatus over = pass_over(state_.left);
  if (!over.ok()) return over;
  const IoResult at = stream_.tell();
  std::array<unsigned char, kMarkerBytes> bytes{};
  std::int64_t got = 0;
  const WalkStatus read = read_fully(reinterpret_cast<std::byte*>(bytes.data()), kMarkerBytes, &got);
  if (!read.ok()) return read;
  // A marker cut by the end of the file: the position moves on as passing
  // over it would.
  if (got < kMarkerBytes) return pass_over(kMarkerBytes - got);
  const std::int64_t trailing = decode_le32(bytes.data());
  const std::int64_t leading = tally_->leading;
  if ((trailing < 0 ? -trailing : trailing) != (leading < 0 ? -leading : leading)) {
    if (tally_->mismatches++ == 0) {
      tally_->mismatch_at = at.failed() ? -1 : at.value;
      tally_->mismatch_value = static_cast<std::int32_t>(trailing);
      tally_->mismatch_leading = tally_->leading;
    }
  }
  return {};
}

WalkStatus RecordReader::begin() {
  if (state_.inside_record) return {};
  if (tally_ != nullptr) {
    tally_->record_bytes = 0;
    tally_->subrecords = 0;
  }
  std::int64_t start = -1;
  if (ahead_ != nullptr) {
    const IoResult at = stream_.tell();
    if (!at.failed()) start = at.value;
  }
  const WalkStatus marker = read_marker();
  if (!marker.ok()) return marker;
  state_.inside_record = true;
  if (start >= 0) ahead_->begun(stream_, start, state_.continued ? -state_.left : state_.left);
  return {};
}

WalkStatus RecordReader::transfer(std::byte* out, std::int64_t n) {
  std::int64_t wanted = n;
  for (;;) {
    const std::int64_t part = std::min(wanted, state_.left);
    wanted -= part;
    state_.left -= part;
    if (part > 0) {
      if (out != nullptr) {
        if (ahead_ != nullptr) ahead_->reading(stream_);
        std::int64_t got = 0;
        const WalkStatus read = read_fully(out, part, &got);
        if (!read.ok()) return read;
        if (got < part) return failed(WalkError::kCutShort);
        out += part;
      } else {
        const WalkStatus skipped = skip_data(part);
        if (!skipped.ok()) return skipped;
      }
    }
    if (wanted == 0) return {};
    if (state_.continued) {
      const WalkStatus over = pass_trailer();
      if (!over.ok()) return over;
      const WalkStatus marker = read_marker();
      if (!marker.ok()) return marker;
      continue;
    }
    state_.inside_record = false;
    const WalkStatus over = pass_trailer();
    if (!over.ok()) return over;
    return failed(WalkError::kShortRecord);
  }
}

WalkStatus RecordReader::take(void* out, std::int64_t n) {
  return transfer(static_cast<std::byte*>(out), n);
}

WalkStatus RecordReader::pass(std::int64_t n) { return transfer(nullptr, n); }

WalkStatus RecordReader::finish() { return end_record(false); }

WalkStatus RecordReader::pass_rest() { return end_record(true); }

WalkStatus RecordReader::end_record(bool every_byte) {
  for (;;) {
    if (every_byte) {
      const WalkStatus data = skip_data(state_.left);
      if (!data.ok()) return data;
      state_.left = 0;
    }
    const WalkStatus over = pass_trailer();
    state_.left = 0;
    if (!over.ok()) return over;
    if (!state_.continued) break;
    const WalkStatus marker = read_marker();
    if (!marker.ok()) return marker;
  }
  state_.inside_record = false;
  return {};
}

}  // namespace recio
