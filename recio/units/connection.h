// recio/units/connection.h: what the program and the unit table both say of
// a connection: the form of its records and the identity of its file.
#pragma once

#include <cstdint>

namespace recio {

// How a unit's records are made: text lines, or length-marked binary records.
enum class Form : std::uint8_t { kFormatted, kBinary };

// The identity of a regular file, whatever name leads to it; anything else
// (a console, a pipe, a device, a missing file) has none.
struct FileIdentity {
  bool known = false;
  std::uint64_t device = 0;
  std::uint64_t serial = 0;
  bool operator==(const FileIdentity&) const = default;
};

}  // namespace recio
