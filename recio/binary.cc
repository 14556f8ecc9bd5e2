/*
 * Reads binary records made of length-marked subrecords and runs the read statements built on
 * them. The RecordReader methods read leading markers, take or pass data across subrecord
 * boundaries, and pass or check trailing markers, keeping their position in the unit's binary
 * state. The statement functions share one static BinaryStatement holding the unit, the report
 * context and the reader. begin_binary_read must come first, then any items or tables, then
 * end_binary_read or abandon_binary_statement. check turns each failed status into a report.
 */
#include "recio/binary.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <optional>
#include <span>

#include "recio/binary/framing.h"
#include "recio/binary/look_ahead.h"
#include "recio/report/report.h"
#include "recio/units/units.h"

namespace recio {
namespace {

constexpr std::int64_t kMarkerBytes = 4;

// Assembles the four bytes low byte first, so the high bit gives a negative value: bytes FC FF FF
// FF give 0xFFFFFFFC, which is -4.
constexpr std::int32_t decode_le32(const unsigned char* p) {
  const std::uint32_t u = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                          std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  return static_cast<std::int32_t>(u);
}

FrameStatus failed(FrameError error, int os_error = 0) {
  FrameStatus status;
  status.error = error;
  status.os_error = os_error;
  return status;
}

}  // namespace

// ---------------------------------------------------------------- framing

FrameStatus RecordReader::read_fully(std::byte* out, std::int64_t n, std::int64_t* got) {
  *got = 0;
  // A read of zero or fewer bytes ends the loop with success and *got short of n; each caller
  // decides what a short count means.
  while (*got < n) {
    const IoResult r = stream_.read(std::span(out + *got, static_cast<std::size_t>(n - *got)));
    if (r.failed()) return failed(FrameError::kOs, r.error);
    if (r.value <= 0) break;
    *got += r.value;
  }
  return {};
}

FrameStatus RecordReader::read_marker() {
  std::array<unsigned char, kMarkerBytes> bytes{};
  std::int64_t got = 0;
  const FrameStatus read = read_fully(reinterpret_cast<std::byte*>(bytes.data()), kMarkerBytes, &got);
  // Any failure reading the marker is reported as kBadMarker; only a clean end before its first
  // byte is kEndOfFile.
  if (!read.ok()) return failed(FrameError::kBadMarker);
  if (got == 0) return failed(FrameError::kEndOfFile);
  if (got < kMarkerBytes) return failed(FrameError::kBadMarker);
  // The value is widened to 64 bits before its sign is dropped, so even the most negative marker
  // has a positive magnitude. A marker of -8 leaves 8 bytes in a subrecord that another one
  // follows.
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

FrameStatus RecordReader::pass_over(std::int64_t k) {
  if (k <= 0) return {};
  // A seek past the end is not checked against the size, so passing over stays quiet at the end of
  // the file; the read loop below is used only when seeking fails.
  if (!stream_.seek(k, Whence::kCurrent).failed()) return {};
  std::array<std::byte, kDiscardPiece> scratch;
  while (k > 0) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::int64_t>(k, kDiscardPiece));
    const IoResult r = stream_.read(std::span(scratch.data(), piece));
    if (r.failed()) return failed(FrameError::kOs, r.error);
    if (r.value <= 0) return {};
    k -= r.value;
  }
  return {};
}

FrameStatus RecordReader::skip_data(std::int64_t part) {
  // Moving the position meets what a read would only when the bytes are in
  // the file now: its current size, not the one noted when it was connected
  // (which a file still being written has outgrown, and a cut file exceeds),
  // must hold them. Anything whose size the system does not report (a
  // device, a pipe) and a file whose size says the bytes are missing (also
  // one that reads as empty but is not) are read through instead.
  const IoResult at = stream_.tell();
  // Example: at 100 in a 150-byte file, a part of 60 is more than the 50 bytes present, so the
  // bytes are read through and the run fails with kCutShort.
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
    const FrameStatus read = read_fully(scratch.data(), static_cast<std::int64_t>(piece), &got);
    if (!read.ok()) return read;
    if (got < static_cast<std::int64_t>(piece)) return failed(FrameError::kCutShort);
    part -= got;
  }
  return {};
}

FrameStatus RecordReader::pass_trailer() {
  // Without a tally that checks trailers, the rest of the data and the trailing marker are passed
  // over in one step.
  if (tally_ == nullptr || !tally_->check_trailers) return pass_over(state_.left + kMarkerBytes);
  const FrameStatus over = pass_over(state_.left);
  if (!over.ok()) return over;
  const IoResult at = stream_.tell();
  std::array<unsigned char, kMarkerBytes> bytes{};
  std::int64_t got = 0;
  const FrameStatus read = read_fully(reinterpret_cast<std::byte*>(bytes.data()), kMarkerBytes, &got);
  if (!read.ok()) return read;
  // A marker cut by the end of the file: the position moves on as passing
  // over it would.
  if (got < kMarkerBytes) return pass_over(kMarkerBytes - got);
  const std::int64_t trailing = decode_le32(bytes.data());
  const std::int64_t leading = tally_->leading;
  // Only the magnitudes are compared, because a continued subrecord may carry a negative leading
  // marker. Every mismatch is counted, but only the first one's position and values are kept; the
  // position is -1 when tell failed.
  if ((trailing < 0 ? -trailing : trailing) != (leading < 0 ? -leading : leading)) {
    if (tally_->mismatches++ == 0) {
      tally_->mismatch_at = at.failed() ? -1 : at.value;
      tally_->mismatch_value = static_cast<std::int32_t>(trailing);
      tally_->mismatch_leading = tally_->leading;
    }
  }
  return {};
}

FrameStatus RecordReader::begin() {
  // A record already begun by an earlier statement goes on, so the tally and the look-ahead are
  // not told again.
  if (inside_) return {};
  if (tally_ != nullptr) {
    tally_->record_bytes = 0;
    tally_->subrecords = 0;
  }
  std::int64_t start = -1;
  if (ahead_ != nullptr) {
    const IoResult at = stream_.tell();
    if (!at.failed()) start = at.value;
  }
  const FrameStatus marker = read_marker();
  if (!marker.ok()) return marker;
  inside_ = true;
  // The look-ahead gets the record's start and its signed first length, negative when another
  // subrecord follows.
  if (start >= 0) ahead_->begun(stream_, start, state_.continued ? -state_.left : state_.left);
  return {};
}

FrameStatus RecordReader::transfer(std::byte* out, std::int64_t n) {
  std::int64_t wanted = n;
  for (;;) {
    // Example: take 10 with 6 left in a continued subrecord whose next marker is 8: this takes 6,
    // passes the trailer, reads the marker, then takes 4 and leaves 4.
    const std::int64_t part = std::min(wanted, state_.left);
    wanted -= part;
    state_.left -= part;
    if (part > 0) {
      if (out != nullptr) {
        // Only reads that deliver data tell the look-ahead; bytes passed over do not.
        if (ahead_ != nullptr) ahead_->reading(stream_);
        std::int64_t got = 0;
        const FrameStatus read = read_fully(out, part, &got);
        if (!read.ok()) return read;
        if (got < part) return failed(FrameError::kCutShort);
        out += part;
      } else {
        const FrameStatus skipped = skip_data(part);
        if (!skipped.ok()) return skipped;
      }
    }
    if (wanted == 0) return {};
    if (state_.continued) {
      const FrameStatus over = pass_trailer();
      if (!over.ok()) return over;
      const FrameStatus marker = read_marker();
      if (!marker.ok()) return marker;
      continue;
    }
    // The record ends before the request is met: the trailer is passed first, so the unit stands
    // at the next record when kShortRecord is reported.
    inside_ = false;
    const FrameStatus over = pass_trailer();
    if (!over.ok()) return over;
    return failed(FrameError::kShortRecord);
  }
}

FrameStatus RecordReader::take(void* out, std::int64_t n) {
  return transfer(static_cast<std::byte*>(out), n);
}

FrameStatus RecordReader::pass(std::int64_t n) { return transfer(nullptr, n); }

FrameStatus RecordReader::finish() {
  for (;;) {
    const FrameStatus over = pass_trailer();
    // Left is cleared even when passing fails, so the unit holds no claim on the old subrecord's
    // data.
    state_.left = 0;
    if (!over.ok()) return over;
    if (!state_.continued) break;
    const FrameStatus marker = read_marker();
    if (!marker.ok()) return marker;
  }
  inside_ = false;
  return {};
}

FrameStatus RecordReader::pass_rest() {
  for (;;) {
    // Unlike finish(), the data is passed with skip_data, so bytes missing from the end of the
    // file fail with kCutShort.
    const FrameStatus data = skip_data(state_.left);
    if (!data.ok()) return data;
    state_.left = 0;
    const FrameStatus over = pass_trailer();
    if (!over.ok()) return over;
    if (!state_.continued) break;
    const FrameStatus marker = read_marker();
    if (!marker.ok()) return marker;
  }
  inside_ = false;
  return {};
}

ErrorKind frame_error_kind(FrameError error) {
  switch (error) {
    case FrameError::kEndOfFile: return ErrorKind::kEndOfFile;
    case FrameError::kBadMarker: return ErrorKind::kBadMarker;
    case FrameError::kCutShort: return ErrorKind::kCutShort;
    case FrameError::kShortRecord: return ErrorKind::kShortRecord;
    // kNone and kOs both fall through to kOs.
    case FrameError::kNone:
    case FrameError::kOs: break;
  }
  return ErrorKind::kOs;
}

// ---------------------------------------------------------------- statements

namespace {

// A single process-wide statement: the reader is present only between begin_binary_read and
// end_binary_read or abandon_binary_statement.
struct BinaryStatement {
  Unit* unit = nullptr;
  StatementContext context;
  std::optional<RecordReader> reader;
};

BinaryStatement& statement() {
  static BinaryStatement current;
  return current;
}

RecordReader& reader() {
  BinaryStatement& s = statement();
  if (!s.reader) internal_error("binary transfer outside a read statement");
  return *s.reader;
}

void check(const FrameStatus& status) {
  if (status.ok()) return;
  BinaryStatement& s = statement();
  // The unit is marked after its end before the report, so what follows the report sees the
  // end-of-file state.
  if (status.error == FrameError::kEndOfFile) s.unit->end_file = EndFile::kAfterEnd;
  // The system error is put back into errno for the report to use.
  if (status.error == FrameError::kOs) errno = status.os_error;
  generate_error(s.context, frame_error_kind(status.error));
}

// Calls `each(row_start, run_bytes)` for the table's runs of ncols elements.
template <typename Each>
void for_each_run(std::int64_t ncols, std::int64_t nrows, Each each) {
  if (ncols < 1 || nrows < 1) return;
  const std::int64_t run = ncols * static_cast<std::int64_t>(sizeof(double));
  // Each row is one run of ncols doubles: with ncols 3, the runs start at elements 0, 3 and 6,
  // each 24 bytes.
  for (std::int64_t row = 0; row < nrows; ++row) each(row * ncols, run);
}

}  // namespace

void begin_binary_read(int unit, const Location& where) {
  BinaryStatement& s = statement();
  // The context is set before any check so that the internal errors below carry this statement's
  // unit and location.
  s.context = StatementContext{unit, where};
  if (s.reader) internal_error(&s.context, "read statement begun inside another");
  Unit* u = find_unit(unit);
  if (u == nullptr || !u->stream) internal_error(&s.context, "read from a unit that is not connected");
  check_direction(*u, Direction::kRead, s.context);
  if (u->form != Form::kBinary) internal_error(&s.context, "binary read on a formatted unit");
  s.unit = u;
  // The look-ahead is made on the unit's first binary read and stays with the unit for later
  // statements.
  if (!u->ahead) u->ahead = std::make_unique<LookAhead>();
  s.reader.emplace(*u->stream, u->binary, u->inside_record, nullptr,
                   static_cast<LookAhead*>(u->ahead.get()));  // only this layer makes one
  check(s.reader->begin());
}

void read_binary_item(void* item, std::size_t bytes) {
  check(reader().take(item, static_cast<std::int64_t>(bytes)));
}

void read_binary_table(double* first, std::int64_t ncols, std::int64_t nrows) {
  RecordReader& r = reader();
  if (ncols < 1 || nrows < 1) return;
  // The runs follow each other without gap in the record and in the table,
  // so the whole table is one request (one system read on a file) when its
  // size can be counted; the bytes and every failure are those of the runs.
  constexpr auto kElement = static_cast<std::int64_t>(sizeof(double));
  // Dividing first proves that ncols * nrows * 8 fits in 64 bits; with 4 columns and 3 rows it is
  // one take of 96 bytes.
  if (ncols <= std::numeric_limits<std::int64_t>::max() / kElement / nrows) {
    check(r.take(first, ncols * nrows * kElement));
    return;
  }
  for_each_run(ncols, nrows, [&](std::int64_t start, std::int64_t bytes) {
    check(r.take(first + start, bytes));
  });
}

void skip_binary_table(std::int64_t ncols, std::int64_t nrows) {
  RecordReader& r = reader();
  if (ncols < 1 || nrows < 1) return;
  // The runs follow each other without gap, so the whole table is passed over
  // at once when its size can be counted.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kElement = static_cast<std::int64_t>(sizeof(double));
  if (ncols <= kMax / kElement / nrows) {
    check(r.pass(ncols * nrows * kElement));
    return;
  }
  // When the whole size overflows, each row is passed in pieces of at most kMaxRun elements so
  // that each byte count fits.
  constexpr std::int64_t kMaxRun = kMax / kElement;
  for (std::int64_t row = 0; row < nrows; ++row) {
    for (std::int64_t left = ncols; left > 0;) {
      const std::int64_t elements = std::min(left, kMaxRun);
      check(r.pass(elements * kElement));
      left -= elements;
    }
  }
}

void end_binary_read() {
  BinaryStatement& s = statement();
  check(reader().finish());
  // Clearing the reader lets the next begin_binary_read be accepted.
  s.reader.reset();
  s.unit = nullptr;
}

// Drops the statement without passing the rest of the record, leaving the unit's framing state
// where the statement stopped.
void abandon_binary_statement() {
  BinaryStatement& s = statement();
  s.reader.reset();
  s.unit = nullptr;
}

}  // namespace recio
