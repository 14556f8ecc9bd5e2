// tests/support/memory_stream.cc: a stream over bytes in memory.
#include "tests/support/memory_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace varnel::testing {

using recio::IoResult;

// Clamps the position to the buffer's size, since seek() may move past the end, giving an empty
// view there.
std::string_view MemoryStream::unread() const {
  const auto at = static_cast<std::size_t>(std::min<std::int64_t>(position_, bytes_.size()));
  return std::string_view(bytes_).substr(at);
}

// Logs the request before any failure or clamping, so reads() also records failed and empty reads.
// The count delivered is the unread bytes, capped by the request and the read limit, and in line
// mode ending just after the first line feed. At the end it returns 0 bytes with no error.
IoResult MemoryStream::read(std::span<std::byte> out) {
  reads_.push_back(out.size());
  read_targets_.push_back(out.data());
  if (fail_from_ >= 0 && position_ >= fail_from_) return {0, fail_error_};
  std::size_t n = unread().size();
  n = std::min(n, out.size());
  if (read_limit_ != 0) n = std::min(n, read_limit_);
  if (line_at_a_time_) {
    const std::size_t line_feed = unread().substr(0, n).find('\n');
    if (line_feed != std::string_view::npos) n = line_feed + 1;
  }
  if (n != 0) std::memcpy(out.data(), unread().data(), n);
  position_ += static_cast<std::int64_t>(n);
  return {static_cast<std::int64_t>(n), 0};
}

// Writes at the current position, overwriting or extending. A position past the end first
// zero-fills the gap.
IoResult MemoryStream::write(std::span<const std::byte> data) {
  const auto at = static_cast<std::size_t>(position_);
  if (bytes_.size() < at + data.size()) bytes_.resize(at + data.size(), '\0');
  std::memcpy(bytes_.data() + at, data.data(), data.size());
  if (sink_ != nullptr) sink_->append(reinterpret_cast<const char*>(data.data()), data.size());
  position_ += static_cast<std::int64_t>(data.size());
  return {static_cast<std::int64_t>(data.size()), 0};
}

// A base of start, position or end is chosen; the overflow test comes before the addition. A
// result below zero gives EINVAL and leaves the position unchanged; positions past the end are
// allowed.
IoResult MemoryStream::seek(std::int64_t offset, recio::Whence from) {
  if (!seekable_) return {0, ESPIPE};
  std::int64_t base = 0;
  if (from == recio::Whence::kCurrent) base = position_;
  if (from == recio::Whence::kEnd) base = static_cast<std::int64_t>(bytes_.size());
  if (offset > 0 && base > INT64_MAX - offset) return {0, EOVERFLOW};
  if (base + offset < 0) return {0, EINVAL};
  position_ = base + offset;
  return {position_, 0};
}

IoResult MemoryStream::tell() {
  if (!seekable_) return {0, ESPIPE};
  return {position_, 0};
}

// An unseekable stream reports size 0 with no error.
IoResult MemoryStream::size() {
  return {seekable_ ? static_cast<std::int64_t>(bytes_.size()) : 0, 0};
}

// Grows with zero bytes or shrinks; the position is left where it was.
IoResult MemoryStream::truncate(std::int64_t length) {
  if (!seekable_) return {0, EINVAL};
  bytes_.resize(static_cast<std::size_t>(length), '\0');
  return {0, 0};
}

MemoryStream* attach_memory(int number, std::string bytes, recio::Form form, bool seekable,
                            recio::Action action, std::string_view file_name) {
  return attach_stream(number, std::make_unique<MemoryStream>(std::move(bytes), seekable), form,
                       action, file_name);
}

}  // namespace varnel::testing
