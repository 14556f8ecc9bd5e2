// recio/positioned_read.cc: positioned reads through the descriptor calls.
#include "recio/positioned_read.h"

#include <cerrno>

#include "recio/sys/descriptor.h"

namespace recio {

PositionedFile::PositionedFile(int fd) : fd_(fd) {
  // Only a request: a system that reads ahead anyway reads more, no less.
  (void)descriptor::advise(fd_, 0, 0, FileAdvice::kRandom);
}

PositionedFile::~PositionedFile() { (void)descriptor::close(fd_); }

ReadAt PositionedFile::read_at(std::int64_t offset, void* out, std::size_t n) const {
  const IoResult at = descriptor::seek(fd_, offset, Whence::kStart);
  if (at.failed()) return ReadAt{0, at.error};
  auto* to = static_cast<unsigned char*>(out);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t read = descriptor::read_some(fd_, to + got, n - got);
    if (read < 0) return ReadAt{got, errno};
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  return ReadAt{got, 0};
}

}  // namespace recio
