// recio/sys/buffered_stream.h: the stream of a regular file, through a buffer.
// Internal to the streams: make_stream() chooses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "recio/sys/stream.h"

namespace recio {

// The stream of the regular file `fd`, `length` bytes long, with a buffer of
// `buffer_size` bytes (see make_stream()).
std::unique_ptr<Stream> make_buffered_stream(int fd, std::int64_t length,
                                             std::size_t buffer_size);

}  // namespace recio
