// recio/sys/stream.cc: the unbuffered and named-pipe streams, and the choice
// of a stream by the file's kind.
#include "recio/sys/stream.h"

#include <cerrno>

#include "recio/sys/buffered_stream.h"
#include "recio/sys/descriptor.h"
#include "recio/sys/os.h"

namespace recio {
namespace {

using descriptor::done;
using descriptor::fail;

// ---------------------------------------------------------------------------
// Unbuffered stream: consoles, pipes, devices. The position is the descriptor's.

class UnbufferedStream final : public Stream {
 public:
  explicit UnbufferedStream(int fd) : fd_(fd) {}

  IoResult read(std::span<std::byte> out) override {
    const ByteCount got = descriptor::read_some(fd_, out.data(), out.size());
    if (got < 0) return fail(errno);
    return done(got);
  }
  IoResult write(std::span<const std::byte> data) override {
    return descriptor::write_all(fd_, data.data(), data.size());
  }
  IoResult seek(std::int64_t offset, Whence from) override {
    return descriptor::seek(fd_, offset, from);
  }
  IoResult tell() override { return seek(0, Whence::kCurrent); }
  IoResult size() override {
    FileStatus status;
    if (os().fstat(fd_, &status) != 0) return fail(errno);
    return done(status.kind == FileKind::kRegular ? status.size : 0);
  }
  IoResult current_size() override { return descriptor::current_size(fd_); }
  IoResult truncate(std::int64_t length) override { return descriptor::truncate(fd_, length); }
  IoResult flush() override { return done(0); }
  IoResult close() override { return descriptor::close(fd_); }
  int fd() const override { return fd_; }

 private:
  int fd_;
};

// ---------------------------------------------------------------------------
// Named pipe opened by OPEN: one end at a time, so that the other side's end
// of the pipe is seen.

class NamedPipeStream final : public Stream {
 public:
  NamedPipeStream(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  IoResult read(std::span<std::byte> out) override {
    if (writing_) return fail(EBADF);
    // The descriptor does not wait: the system waits for the bytes, or for
    // the end of a writer that has come since the pipe was opened.
    for (;;) {
      if (os().wait_readable(fd_) < 0) {
        if (errno == EINTR) continue;
        return fail(errno);
      }
      const ByteCount got = descriptor::read_some(fd_, out.data(), out.size());
      if (got >= 0) return done(got);
      if (errno != EAGAIN) return fail(errno);
    }
  }
  IoResult write(std::span<const std::byte> data) override {
    if (!writing_) {
      // The read end goes first: while the unit holds it, the open for
      // writing would not wait for a reader, and a reader that has not come
      // yet would find the pipe ended.
      (void)descriptor::close(fd_);
      writing_ = true;
      OpenResult opened;
      do {
        opened = os().open(path_.c_str(), OpenAccess::kWrite, 0);
      } while (opened.failed() && opened.error == EINTR);
      fd_ = opened.fd;
      if (opened.failed()) return fail(opened.error);
    }
    return descriptor::write_all(fd_, data.data(), data.size());
  }
  IoResult seek(std::int64_t, Whence) override { return fail(ESPIPE); }
  IoResult tell() override { return fail(ESPIPE); }
  IoResult size() override { return done(0); }
  IoResult truncate(std::int64_t) override { return fail(EINVAL); }
  IoResult flush() override { return done(0); }
  IoResult close() override { return fd_ < 0 ? done(0) : descriptor::close(fd_); }
  int fd() const override { return fd_; }

 private:
  int fd_;  // -1 after a failed open of the write end
  std::string path_;
  bool writing_ = false;  // the descriptor is the write end
};

}  // namespace

IoResult Stream::will_need(std::int64_t, std::int64_t) { return fail(ENOTSUP); }
IoResult Stream::system_read_ahead(bool) { return fail(ENOTSUP); }

std::unique_ptr<Stream> make_named_pipe_stream(int fd, std::string path) {
  return std::make_unique<NamedPipeStream>(fd, std::move(path));
}

IoResult Stream::write_pieces(std::span<const std::byte> data, std::size_t length, bool) {
  for (std::size_t at = 0; at < data.size(); at += length) {
    if (const IoResult one = write(data.subspan(at, length)); one.failed()) {
      return IoResult{static_cast<std::int64_t>(at), one.error};
    }
  }
  return done(static_cast<std::int64_t>(data.size()));
}

std::unique_ptr<Stream> make_stream(int fd, std::size_t buffer_size) {
  FileStatus status;
  if (os().fstat(fd, &status) != 0 || status.kind != FileKind::kRegular) {
    return std::make_unique<UnbufferedStream>(fd);
  }
  return make_buffered_stream(fd, status.size, buffer_size);
}

}  // namespace recio
