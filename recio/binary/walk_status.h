// recio/binary/walk_status.h: how a step through a binary record file ended.
// One word for the record failure, from the framing up: the read statements
// turn it into their report, and a walk over a whole file (recio/record_walk.h)
// hands it to its caller.
#pragma once

#include <cstdint>

namespace recio {

enum class WalkError : std::uint8_t {
  kNone,
  kEndOfFile,    // the file ends where a leading marker should start
  kBadMarker,    // the file ends inside a leading marker, or its read failed
  kCutShort,     // the file ends inside data that was asked for
  kShortRecord,  // the record has fewer data bytes than were asked for
  kOs,           // a read (or the read that passes bytes over) failed
};

struct WalkStatus {
  WalkError error = WalkError::kNone;
  int os_error = 0;  // kOs: errno of the failed call
  bool ok() const { return error == WalkError::kNone; }
};

}  // namespace recio
