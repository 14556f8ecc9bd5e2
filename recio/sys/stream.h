// recio/sys/stream.h: byte streams over descriptors. A regular file gets a
// buffered stream, anything else (console, pipe, device) an unbuffered one.
// A stream owns its descriptor (except 0, 1 and 2, which close() leaves open)
// and its buffer; the unit table owns the streams. A stream knows bytes and
// the calls that move them, nothing of records, formats or reports: every
// failure comes back as an IoResult carrying the system error number, and the
// caller decides what to report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "recio/sys/os.h"

namespace recio {

struct IoResult {
  std::int64_t value = 0;  // bytes moved, or the position or length asked for
  int error = 0;           // errno of the failing call; 0 when none failed
  bool failed() const { return error != 0; }
};

inline constexpr std::size_t kFileBufferSize = 8192;
// The buffer of a formatted file connected by OPEN that may be written: a
// table reaches its file in writes of this size.
inline constexpr std::size_t kOutputFileBufferSize = std::size_t{1} << 20;

// The one threshold of a large request: a read or write of more bytes than
// this passes a buffer of `buffer_size` bytes by whenever the buffer cannot
// take it as it stands (a write joins written bytes it fits after; a read is
// served from read-ahead that holds it). Every stream, and everything that
// follows what a stream's buffer does, decides by this.
constexpr std::size_t largest_buffered(std::size_t buffer_size) { return buffer_size / 2; }

class Stream {
 public:
  virtual ~Stream() = default;
  // Up to out.size() bytes; fewer only at end of file, or whenever an
  // unbuffered stream's system read delivers fewer.
  virtual IoResult read(std::span<std::byte> out) = 0;
  // All of `data`, or a failure.
  virtual IoResult write(std::span<const std::byte> data) = 0;
  // `data` as pieces of `length` bytes each (a whole number of them): what
  // one write() per piece would do, up to and including the first failure,
  // whose value is the bytes of `data` taken before it (a write() fails
  // having taken none of its own).
  // `more_follow` promises that more pieces will come after these, so a
  // buffer they fill exactly may be written out now rather than when the
  // next piece arrives: the same system write, only sooner.
  virtual IoResult write_pieces(std::span<const std::byte> data, std::size_t length,
                                bool more_follow = false);
  // The stream's buffer, if it has one: its size, how many bytes writes at
  // the position can add before it must be written out, and the largest
  // request it takes (largest_buffered(size)): larger ones pass it by.
  struct BufferSpace {
    std::size_t size = 0;  // 0: no buffer
    std::size_t room = 0;
    std::size_t largest = 0;
  };
  virtual BufferSpace buffer_space() const { return {}; }
  // The new position. Fails on a stream that cannot seek (ESPIPE).
  virtual IoResult seek(std::int64_t offset, Whence from) = 0;
  virtual IoResult tell() = 0;
  // The file's length; 0 for anything that is not a regular file.
  virtual IoResult size() = 0;
  // The file's length as the system reports it now, which a file still being
  // written (or cut) by another process no longer shares with size(); -1
  // (no failure) for anything whose status does not report a regular file's
  // length, and when the status query fails.
  virtual IoResult current_size() { return size(); }
  // Asks the system for the bytes at [offset, offset + n), widened to all
  // that a read at `offset` of n bytes would fetch, so that the read finds
  // them in memory. Only a request: a stream that cannot take it fails it
  // (ENOTSUP), which never changes what a read meets. The value is the end
  // of the range asked for.
  virtual IoResult will_need(std::int64_t offset, std::int64_t n);
  // Whether reads of this stream have had to wait for the device, or may
  // have: then, and only then, asking ahead for the bytes to come is worth
  // its calls. A file whose bytes were all in memory so far says false.
  virtual bool reads_wait() const { return true; }
  // Whether the system reads ahead on its own after each read (true, as a
  // stream starts) or fetches only what is read and asked for.
  virtual IoResult system_read_ahead(bool on);
  // Makes the file end at `length`; the position is unchanged.
  virtual IoResult truncate(std::int64_t length) = 0;
  // Passes unwritten bytes to the file and drops any read-ahead.
  virtual IoResult flush() = 0;
  // Flushes and closes the descriptor unless it is 0, 1 or 2. A failed flush
  // fails the close and leaves the descriptor open. Call at most once.
  virtual IoResult close() = 0;
  // The descriptor, for identity checks (fstat) only.
  virtual int fd() const = 0;
  // The file offset of the first byte handed to the stream that has not
  // reached the file (after a failed write: the first byte it did not
  // write); -1 for a stream that keeps no bytes back.
  virtual std::int64_t first_unwritten() const { return -1; }
};

// Makes the stream for `fd` by the file's kind: buffered with a buffer of
// `buffer_size` bytes for a regular file, unbuffered otherwise (and when the
// status query fails). Requests larger than largest_buffered(buffer_size)
// bypass it when it cannot take them without a flush. A buffer larger than
// kFileBufferSize makes fewer, larger system writes; the stream hands every
// failure back at once, with the bytes it could not write kept in the
// buffer, and the unit's write ledger (recio/units/write_ledger.h) says at
// which statement a buffer of kFileBufferSize bytes would have met it. Such
// a buffer is taken only while the system would give as much memory again;
// otherwise the stream has one of kFileBufferSize bytes.
std::unique_ptr<Stream> make_stream(int fd, std::size_t buffer_size = kFileBufferSize);

// The stream of a named pipe at `path`, given as `fd` opened for reading
// without waiting for a writer, so that the stream holds no end of the pipe
// but the one it uses. A read waits until a writer has come and then meets
// the end of the pipe once every writer has gone. The first write gives up
// the read end and opens the pipe for writing, which waits for a reader as
// any writer of the pipe does; after that a reader that goes away fails the
// writes (or raises the signal of a closed pipe).
std::unique_ptr<Stream> make_named_pipe_stream(int fd, std::string path);

}  // namespace recio
