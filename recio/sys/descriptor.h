// recio/sys/descriptor.h: the calls on a descriptor that every kind of stream
// makes the same way (interrupted calls repeated, short writes finished, a
// failure as an IoResult), and the only place above the system-call table
// that moves a descriptor's position. Internal to recio: the streams, and the
// record walk's look at a file's first bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recio/sys/os.h"
#include "recio/sys/stream.h"

namespace recio::descriptor {

inline IoResult fail(int error) { return IoResult{-1, error}; }
inline IoResult done(std::int64_t value) { return IoResult{value, 0}; }

// Moves the descriptor's position to `offset` from `from`; the value is the
// new position.
IoResult seek(int fd, std::int64_t offset, Whence from);
// One system read of up to n bytes, repeated after an interruption.
ByteCount read_some(int fd, void* data, std::size_t n);
// The same at `offset`; the descriptor's position is unspecified afterwards.
ByteCount read_some_at(int fd, void* data, std::size_t n, std::int64_t offset, ReadWait wait);
// Writes all n bytes: repeats after an interruption and after a short write.
// `value` is the count written, also when a real failure stops the loop.
IoResult write_all(int fd, const std::byte* data, std::size_t n);
// Sets the end of the file at `length` and leaves the descriptor's position
// where it was. A terminal cannot be cut.
IoResult truncate(int fd, std::int64_t length);
// The length the file's status gives now; -1 when it does not give a
// regular file's length.
IoResult current_size(int fd);
// Asks for `advice` on [offset, offset + n); the value is the end.
IoResult advise(int fd, std::int64_t offset, std::int64_t n, FileAdvice advice);
// Closes `fd` unless it is 0, 1 or 2.
IoResult close(int fd);

}  // namespace recio::descriptor
