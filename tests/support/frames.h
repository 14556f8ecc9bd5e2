// tests/support/frames.h: spells a binary record file out byte by byte.
// Every subrecord is a 4-byte little-endian leading marker, its data and a
// 4-byte trailing marker; a record split into several subrecords has negative
// leading markers on all but its last. Tests build the file a case names and
// then cut it at any byte to break it on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace varnel::testing {

// Data bytes in the machine's own order, as the file stores them.
class Payload {
 public:
  Payload& i32(std::int32_t value);
  Payload& f64(double value);
  // `text` blank-filled (or cut) to `length` characters.
  Payload& text(std::string_view text, std::size_t length);
  Payload& bytes(std::string_view raw);
  const std::string& str() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::string bytes_;
};

// A header record's data: KSTP, KPER, PERTIM, TOTIM, a 16-character text,
// NCOL, NROW, ILAY; 52 bytes.
std::string header_payload(std::int32_t kstp, std::int32_t kper, double pertim, double totim,
                           std::string_view text, std::int32_t ncol, std::int32_t nrow,
                           std::int32_t ilay);

// Little-endian 32-bit value, as a marker is written.
std::string le32(std::int32_t value);

class Frames {
 public:
  // A record of one subrecord; both markers say the data's length.
  Frames& record(std::string_view data);
  // A record split into subrecords of the given sizes, which must add up to
  // the data's length: every leading marker but the last is negative.
  Frames& split(std::string_view data, std::initializer_list<std::size_t> sizes);
  // One subrecord with chosen markers (any values, even wrong ones).
  Frames& piece(std::int32_t leading, std::string_view data, std::int32_t trailing);
  // Raw bytes, no framing.
  Frames& raw(std::string_view bytes);

  const std::string& str() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  // The file cut to its first `size` bytes.
  std::string cut(std::size_t size) const { return bytes_.substr(0, size); }

 private:
  std::string bytes_;
};

}  // namespace varnel::testing
