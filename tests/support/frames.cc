// tests/support/frames.cc: binary record files spelled out byte by byte.
#include "tests/support/frames.h"

#include <cstring>
#include <stdexcept>

namespace varnel::testing {

// Writes the two's-complement bits low byte first whatever the machine's order, so -8 becomes the
// bytes F8 FF FF FF.
std::string le32(std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>(u >> (8 * i));
  return out;
}

// Unlike le32(), copies the value's bytes in the machine's own order.
Payload& Payload::i32(std::int32_t value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  bytes_.append(bytes, sizeof bytes);
  return *this;
}

Payload& Payload::f64(double value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  bytes_.append(bytes, sizeof bytes);
  return *this;
}

// Cuts first, then pads with spaces: ("HEAD", 6) gives "HEAD  " and ("HEADER", 4) gives "HEAD".
Payload& Payload::text(std::string_view text, std::size_t length) {
  std::string field(text.substr(0, length));
  field.resize(length, ' ');
  bytes_ += field;
  return *this;
}

Payload& Payload::bytes(std::string_view raw) {
  bytes_ += raw;
  return *this;
}

// Three int32 fields, two float64, 16 text characters and three int32 add up to the 52 bytes.
std::string header_payload(std::int32_t kstp, std::int32_t kper, double pertim, double totim,
                           std::string_view text, std::int32_t ncol, std::int32_t nrow,
                           std::int32_t ilay) {
  return Payload{}
      .i32(kstp)
      .i32(kper)
      .f64(pertim)
      .f64(totim)
      .text(text, 16)
      .i32(ncol)
      .i32(nrow)
      .i32(ilay)
      .str();
}

Frames& Frames::record(std::string_view data) {
  const auto n = static_cast<std::int32_t>(data.size());
  return piece(n, data, n);
}

// For sizes {3, 5} over 8 bytes it writes markers -3…3, then 5…5. Only the piece where `left`
// reaches 0 gets a positive leading marker, and every trailing marker holds the positive size. The
// sum is checked only after all pieces are appended.
Frames& Frames::split(std::string_view data, std::initializer_list<std::size_t> sizes) {
  std::size_t at = 0;
  std::size_t left = sizes.size();
  for (std::size_t size : sizes) {
    const auto n = static_cast<std::int32_t>(size);
    piece(--left == 0 ? n : -n, data.substr(at, size), n);
    at += size;
  }
  if (at != data.size()) throw std::invalid_argument("split sizes do not add up to the data");
  return *this;
}

Frames& Frames::piece(std::int32_t leading, std::string_view data, std::int32_t trailing) {
  bytes_ += le32(leading);
  bytes_ += data;
  bytes_ += le32(trailing);
  return *this;
}

Frames& Frames::raw(std::string_view bytes) {
  bytes_ += bytes;
  return *this;
}

}  // namespace varnel::testing
