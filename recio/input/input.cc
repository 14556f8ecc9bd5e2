// recio/input/input.cc: a formatted unit's input buffer and line input.
#include "recio/input/input.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "recio/report/report.h"
#include "recio/units/units.h"

namespace recio {
namespace {

Stream& stream_of(Unit& unit) {
  if (!unit.connected()) internal_error("input on a unit without a stream");
  return unit.stream();
}

}  // namespace

InputBuffer::InputBuffer(std::vector<char>& buffer, std::size_t& in_pos, std::size_t& in_end,
                         Stream& stream)
    : buffer_(buffer), pos_(in_pos), end_(in_end), stream_(stream) {
  if (pos_ > end_ || end_ > buffer_.size()) {
    internal_error("input buffer bounds out of order");
  }
}

InputBuffer::InputBuffer(Unit& unit)
    : InputBuffer(unit.record_buffer().bytes, unit.record_buffer().in_pos,
                  unit.record_buffer().in_end, stream_of(unit)) {}

// Called only when the buffer is empty, so the request always starts at the
// front; a buffer smaller than one request grows to hold it (into the room
// the unit reserved for it, when there is any).
bool InputBuffer::refill() {
  if (at_end_) return false;
  pos_ = 0;
  end_ = 0;
  if (buffer_.size() < kRefillSize) buffer_.resize(std::max(buffer_.capacity(), kRefillSize));
  return read_more();
}

// Appends what one read delivers after the bytes held, which stay where they are.
bool InputBuffer::read_more() {
  if (at_end_) return false;
  if (buffer_.size() < end_ + kRefillSize) buffer_.resize(end_ + kRefillSize);
  const IoResult got =
      stream_.read(std::as_writable_bytes(std::span(buffer_.data() + end_, kRefillSize)));
  if (got.failed()) {
    read_error_ = got.error;
    at_end_ = true;
    return false;
  }
  if (got.value <= 0) {
    at_end_ = true;
    return false;
  }
  end_ += static_cast<std::size_t>(got.value);
  return true;
}

int InputBuffer::peek_ahead(std::size_t ahead) {
  if (pos_ == end_ && !refill()) return kEndOfInput;
  while (end_ - pos_ <= ahead) {
    if (!read_more()) return kEndOfInput;
  }
  return static_cast<unsigned char>(buffer_[pos_ + ahead]);
}

int InputBuffer::peek() {
  if (pos_ == end_ && !refill()) return kEndOfInput;
  return static_cast<unsigned char>(buffer_[pos_]);
}

int InputBuffer::take() {
  const int c = peek();
  if (c != kEndOfInput) ++pos_;
  return c;
}

void InputBuffer::skip() {
  if (pos_ < end_) ++pos_;
}

void InputBuffer::finish() {
  if (pos_ == 0) return;
  const std::size_t left = end_ - pos_;
  if (left != 0) std::memmove(buffer_.data(), buffer_.data() + pos_, left);
  pos_ = 0;
  end_ = left;
}

LineStatus read_line(InputBuffer& input, char* item, std::size_t length, bool* longer) {
  if (longer != nullptr) *longer = false;
  std::size_t filled = 0;
  int c = input.peek();
  if (c == kEndOfInput) return LineStatus::kEndOfFile;
  bool line_ended = false;
  while (filled < length) {
    c = input.take();
    if (c == kEndOfInput) break;
    if (c == '\n') {
      line_ended = true;
      break;
    }
    if (c == '\r') {
      if (input.peek() == '\n') input.skip();
      line_ended = true;
      break;
    }
    item[filled++] = static_cast<char>(c);
  }
  if (filled < length) std::memset(item + filled, ' ', length - filled);
  if (line_ended) return LineStatus::kRead;

  // The value is full or the input has ended: pass over the rest of the line.
  // A read that fails here is reported; one that failed earlier ended the
  // value and counts as its end.
  const int error_before = input.read_error();
  bool blanks_only = true;
  bool after_cr = false;
  do {
    c = input.take();
    const bool line_end = c == '\n' || c == kEndOfInput;
    if (!line_end && (after_cr || (c != ' ' && c != '\r'))) blanks_only = false;
    after_cr = c == '\r';
  } while (c != '\n' && c != kEndOfInput);
  if (longer != nullptr) *longer = !blanks_only;
  if (error_before == 0 && input.read_error() != 0) return LineStatus::kReadError;
  return LineStatus::kRead;
}

namespace {

// Whether the first line of an input that begins with a NUL in one of its
// first two bytes has a NUL as every second byte: in the bytes before its
// LF (or the end of the input), every byte of the parity other than the
// LF's own is a NUL, as UTF-16 lays out text of one-byte characters, low
// byte first (the LF at an even offset) or high byte first (at an odd one).
bool first_line_is_utf16(InputBuffer& input) {
  std::size_t end = 0;
  while (input.peek_ahead(end) != '\n' && input.peek_ahead(end) != kEndOfInput) ++end;
  for (std::size_t at = end % 2 == 0 ? 1 : 0; at < end; at += 2) {
    if (input.peek_ahead(at) != 0) return false;
  }
  return end > 0;
}

}  // namespace

InputStart pass_byte_order_mark(InputBuffer& input) {
  const int first = input.peek();
  if (first == 0xFF || first == 0xFE) {
    return input.peek_ahead(1) == (first ^ 0x01) ? InputStart::kUtf16 : InputStart::kPlain;
  }
  if (first == 0 || (first != '\n' && first != kEndOfInput && input.peek_ahead(1) == 0)) {
    return first_line_is_utf16(input) ? InputStart::kUtf16 : InputStart::kPlain;
  }
  if (first == 0xEF && input.peek_ahead(1) == 0xBB && input.peek_ahead(2) == 0xBF) {
    for (int i = 0; i < 3; ++i) input.skip();
  }
  return InputStart::kPlain;
}

}  // namespace recio
