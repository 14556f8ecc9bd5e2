// recio/sys/descriptor.cc: the calls on a descriptor shared by the streams.
#include "recio/sys/descriptor.h"

#include <cerrno>

#include "recio/sys/os.h"

namespace recio::descriptor {

IoResult seek(int fd, std::int64_t offset, Whence from) {
  const std::int64_t at = os().seek(fd, offset, from);
  if (at < 0) return fail(errno);
  return done(at);
}

ByteCount read_some(int fd, void* data, std::size_t n) {
  for (;;) {
    const ByteCount got = os().read(fd, data, n);
    // Only an interrupted read is retried; any count, including zero, or any other error goes back
    // with errno as the system set it.
    if (got >= 0 || errno != EINTR) return got;
  }
}

ByteCount read_some_at(int fd, void* data, std::size_t n, std::int64_t offset, ReadWait wait) {
  for (;;) {
    const ByteCount got = os().read_at(fd, data, n, offset, wait);
    if (got >= 0 || errno != EINTR) return got;
  }
}

IoResult write_all(int fd, const std::byte* data, std::size_t n) {
  std::size_t written = 0;
  while (written < n) {
    const ByteCount got = os().write(fd, data + written, n - written);
    if (got < 0) {
      if (errno == EINTR) continue;
      // The bytes written before the failure are returned with the error, so a caller such as the
      // buffered stream knows how many reached the file.
      return IoResult{static_cast<std::int64_t>(written), errno};
    }
    // A write that takes nothing would loop forever, so it is reported as EIO along with the bytes
    // already written.
    if (got == 0) return IoResult{static_cast<std::int64_t>(written), EIO};
    written += static_cast<std::size_t>(got);
  }
  return done(static_cast<std::int64_t>(written));
}

IoResult truncate(int fd, std::int64_t length) {
  // A terminal cannot be cut, so it fails before any seek.
  if (os().isatty(fd)) return fail(EBADF);
  // The position is saved and restored around the cut, so truncating never moves the descriptor.
  const IoResult saved = seek(fd, 0, Whence::kCurrent);
  if (saved.failed()) return saved;
  if (const IoResult at = seek(fd, length, Whence::kStart); at.failed()) return at;
  const bool cut = os().truncate(fd, length) == 0;
  // A failed seek back is reported only if the cut succeeded; a failed cut is reported as EBADF
  // instead.
  if (const IoResult back = seek(fd, saved.value, Whence::kStart); back.failed() && cut) {
    return back;
  }
  if (!cut) return fail(EBADF);
  return done(length);
}

IoResult current_size(int fd) {
  FileStatus status;
  // A failed fstat or a file that is not regular is no error here: the value -1 says the size is
  // unknown.
  if (os().fstat(fd, &status) != 0 || status.kind != FileKind::kRegular) return done(-1);
  return done(status.size);
}

IoResult advise(int fd, std::int64_t offset, std::int64_t n, FileAdvice advice) {
  const int error = os().advise_file(fd, offset, n, advice);
  if (error != 0) return fail(error);
  // A success gives the end of the advised range.
  return done(offset + n);
}

IoResult close(int fd) {
  // Descriptors 0 to 2 stay open and count as closed.
  if (fd <= 2) return done(0);
  if (os().close(fd) != 0) return fail(errno);
  return done(0);
}

}  // namespace recio::descriptor
