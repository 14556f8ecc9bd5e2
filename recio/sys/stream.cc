// recio/sys/stream.cc: buffered, unbuffered and named-pipe streams over
// descriptors.
#include "recio/sys/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "recio/sys/os.h"

namespace recio {
namespace {

IoResult fail(int error) { return IoResult{-1, error}; }
IoResult done(std::int64_t value) { return IoResult{value, 0}; }

int whence_of(Whence from) {
  switch (from) {
    case Whence::kStart: return SEEK_SET;
    case Whence::kCurrent: return SEEK_CUR;
    case Whence::kEnd: return SEEK_END;
  }
  return -1;
}

// One system read of up to n bytes, repeated after an interruption.
ssize_t read_some(int fd, void* data, std::size_t n) {
  for (;;) {
    const ssize_t got = os().read(fd, data, n);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Writes all n bytes: repeats after an interruption and after a short write.
// `value` is the count written, also when a real failure stops the loop.
IoResult write_all(int fd, const std::byte* data, std::size_t n) {
  std::size_t written = 0;
  while (written < n) {
    const ssize_t got = os().write(fd, data + written, n - written);
    if (got < 0) {
      if (errno == EINTR) continue;
      return IoResult{static_cast<std::int64_t>(written), errno};
    }
    if (got == 0) return IoResult{static_cast<std::int64_t>(written), EIO};
    written += static_cast<std::size_t>(got);
  }
  return done(static_cast<std::int64_t>(written));
}

// Sets the end of the file at `length` and leaves the descriptor's position
// where it was. A terminal cannot be cut.
IoResult truncate_descriptor(int fd, std::int64_t length) {
  if (os().isatty(fd)) return fail(EBADF);
  const off_t saved = os().lseek(fd, 0, SEEK_CUR);
  if (saved < 0) return fail(errno);
  if (os().lseek(fd, static_cast<off_t>(length), SEEK_SET) < 0) return fail(errno);
  const bool cut = os().ftruncate(fd, static_cast<off_t>(length)) == 0;
  if (os().lseek(fd, saved, SEEK_SET) < 0 && cut) return fail(errno);
  if (!cut) return fail(EBADF);
  return done(length);
}

// -1 when the status does not give a regular file's length.
IoResult current_size_of(int fd) {
  FileStatus status;
  if (os().fstat(fd, &status) != 0 || status.kind != FileKind::kRegular) return done(-1);
  return done(status.size);
}

IoResult advise(int fd, std::int64_t offset, std::int64_t n, FileAdvice advice) {
  const int error = os().advise_file(fd, offset, n, advice);
  if (error != 0) return fail(error);
  return done(offset + n);
}

IoResult close_descriptor(int fd) {
  if (fd <= 2) return done(0);
  if (os().close(fd) != 0) return fail(errno);
  return done(0);
}

// ---------------------------------------------------------------------------
// Unbuffered stream: consoles, pipes, devices. The position is the descriptor's.

class UnbufferedStream final : public Stream {
 public:
  explicit UnbufferedStream(int fd) : fd_(fd) {}

  IoResult read(std::span<std::byte> out) override {
    const ssize_t got = read_some(fd_, out.data(), out.size());
    if (got < 0) return fail(errno);
    return done(got);
  }
  IoResult write(std::span<const std::byte> data) override {
    return write_all(fd_, data.data(), data.size());
  }
  IoResult seek(std::int64_t offset, Whence from) override {
    const off_t at = os().lseek(fd_, static_cast<off_t>(offset), whence_of(from));
    if (at < 0) return fail(errno);
    return done(at);
  }
  IoResult tell() override { return seek(0, Whence::kCurrent); }
  IoResult size() override {
    FileStatus status;
    if (os().fstat(fd_, &status) != 0) return fail(errno);
    return done(status.kind == FileKind::kRegular ? status.size : 0);
  }
  IoResult current_size() override { return current_size_of(fd_); }
  IoResult truncate(std::int64_t length) override { return truncate_descriptor(fd_, length); }
  IoResult flush() override { return done(0); }
  IoResult close() override { return close_descriptor(fd_); }
  int fd() const override { return fd_; }

 private:
  int fd_;
};

// ---------------------------------------------------------------------------
// Buffered stream: regular files. The buffer is one window of the file that
// holds either read-ahead (active_ bytes) or written data not yet passed to
// the file (dirty_ bytes), never both at once.
//
// A buffer larger than kFileBufferSize also follows, in a model, the system
// writes that a buffer of kFileBufferSize bytes would make for the same calls,
// each with the call that makes it. A failed system write is handed back at
// the call whose model write holds the first byte not written: an earlier
// call (named by failure_record()), this one, or a later one. In the last
// case the failure is held back: the calls that the smaller buffer would
// still take into its buffer are taken (the bytes are kept after those that
// could not be written, all within the model's one buffer), and the call at
// which the model writes them tries the stream's own write again.

class BufferedStream final : public Stream {
 public:
  BufferedStream(int fd, std::int64_t length, std::size_t buffer_size)
      : fd_(fd),
        capacity_(static_cast<std::int64_t>(buffer_size)),
        half_(static_cast<std::int64_t>(buffer_size / 2)),
        buffer_(new std::byte[buffer_size]),
        length_(length),
        modelled_(buffer_size > kFileBufferSize) {}

  IoResult read(std::span<std::byte> out) override {
    if (dirty_ > 0) {
      // Written bytes must reach the file before the window holds read-ahead.
      if (const IoResult flushed = flush(); flushed.failed()) return flushed;
    }
    const auto n = static_cast<std::int64_t>(out.size());
    if (active_ == 0) buffer_offset_ = logical_;
    if (logical_ >= buffer_offset_ && logical_ + n <= buffer_offset_ + active_) {
      std::memcpy(out.data(), buffer_.get() + (logical_ - buffer_offset_), out.size());
      logical_ += n;
      return done(n);
    }
    std::int64_t first = 0;
    if (logical_ >= buffer_offset_ && logical_ < buffer_offset_ + active_) {
      first = buffer_offset_ + active_ - logical_;
      std::memcpy(out.data(), buffer_.get() + (logical_ - buffer_offset_),
                  static_cast<std::size_t>(first));
    }
    active_ = 0;
    const std::int64_t at = logical_ + first;
    if (physical_ != at) {
      if (os().lseek(fd_, static_cast<off_t>(at), SEEK_SET) < 0) return fail(errno);
    }
    physical_ = at;
    buffer_offset_ = at;
    const std::int64_t wanted = n - first;
    std::int64_t copied = 0;
    if (wanted <= half_) {
      const ssize_t got = read_some(fd_, buffer_.get(), static_cast<std::size_t>(capacity_));
      if (got < 0) return fail(errno);
      physical_ += got;
      active_ = got;
      copied = std::min<std::int64_t>(wanted, got);
      std::memcpy(out.data() + first, buffer_.get(), static_cast<std::size_t>(copied));
    } else {
      const ssize_t got = read_some(fd_, out.data() + first, static_cast<std::size_t>(wanted));
      if (got < 0) return fail(errno);
      physical_ += got;
      copied = got;
    }
    logical_ += first + copied;
    return done(first + copied);
  }

  IoResult write(std::span<const std::byte> data) override {
    const bool model_wrote = model_record(logical_, static_cast<std::int64_t>(data.size()));
    if (pending_error_ != 0) {
      if (!model_wrote) return hold(data);
      pending_error_ = 0;  // the smaller buffer writes now: so does this one
      if (const IoResult flushed = flush_buffer(); flushed.failed()) return flushed;
    }
    return write_through(data);
  }

  // write() of a record the model has taken.
  IoResult write_through(std::span<const std::byte> data) {
    const auto n = static_cast<std::int64_t>(data.size());
    if (pending_error_ != 0) return hold(data);
    active_ = 0;  // the window is about to hold written bytes
    if (dirty_ == 0) buffer_offset_ = logical_;
    if ((dirty_ > 0 || n <= half_) && logical_ >= buffer_offset_ &&
        logical_ <= buffer_offset_ + dirty_ && logical_ + n <= buffer_offset_ + capacity_) {
      std::memcpy(buffer_.get() + (logical_ - buffer_offset_), data.data(), data.size());
      dirty_ = std::max(dirty_, logical_ - buffer_offset_ + n);
    } else {
      if (const IoResult flushed = flush_buffer(); flushed.failed()) return flushed;
      if (pending_error_ != 0) return hold(data);
      if (n <= half_) {
        std::memcpy(buffer_.get(), data.data(), data.size());
        buffer_offset_ = logical_;
        dirty_ = n;
      } else {
        if (physical_ != logical_) {
          if (os().lseek(fd_, static_cast<off_t>(logical_), SEEK_SET) < 0) return fail(errno);
          physical_ = logical_;
        }
        const IoResult written = write_all(fd_, data.data(), data.size());
        physical_ += written.value;
        if (physical_ > length_) length_ = physical_;
        forget_model_writes(physical_);
        if (written.failed()) {
          failure_record_ = -1;  // the model writes such a record at its own call
          return fail(written.error);
        }
      }
    }
    logical_ += n;
    if (logical_ > length_) length_ = logical_;
    return done(n);
  }

  IoResult write_records(std::span<const std::byte> data, std::size_t length,
                         bool more_follow) override {
    if (pending_error_ != 0) return Stream::write_records(data, length, more_follow);
    const auto n = static_cast<std::int64_t>(length);
    model_records(logical_, n, data.size() / length);
    // A full buffer holds this many records, which write() appends one by
    // one and writes out when the next one arrives.
    const auto fill = static_cast<std::size_t>(capacity_ / n);
    std::size_t at = 0;
    while (at < data.size()) {
      active_ = 0;
      if (dirty_ == 0) buffer_offset_ = logical_;
      const bool appending = logical_ == buffer_offset_ + dirty_ && (dirty_ > 0 || n <= half_);
      if (appending && dirty_ == 0) {
        // Records that would fill the empty buffer exactly, with more to
        // come, go out in the write the buffer would make of them.
        const std::size_t left = (data.size() - at) / length;
        if (left > fill || (left == fill && more_follow)) {
          if (const IoResult out = write_out(data.subspan(at, fill * length)); out.failed()) {
            return out;
          }
          at += fill * length;
          if (pending_error_ != 0) return hold_rest(data, at);
          continue;
        }
      }
      if (appending) {
        // Records that write() would append to the buffer one by one, each
        // after the last, are copied in one go while they fit.
        const auto room = static_cast<std::size_t>(buffer_offset_ + capacity_ - logical_);
        const std::size_t bytes = std::min(data.size() - at, room / length * length);
        if (bytes > 0) {
          std::memcpy(buffer_.get() + dirty_, data.data() + at, bytes);
          dirty_ += static_cast<std::int64_t>(bytes);
          logical_ += static_cast<std::int64_t>(bytes);
          if (logical_ > length_) length_ = logical_;
          at += bytes;
          continue;
        }
        // The next record does not fit: write() would write the buffer out
        // first, and the records after it may then start an empty buffer.
        if (dirty_ > 0) {
          if (const IoResult flushed = flush_buffer(); flushed.failed()) return flushed;
          if (pending_error_ != 0) return hold_rest(data, at);
          continue;
        }
      }
      if (const IoResult one = write_through(data.subspan(at, length)); one.failed()) return one;
      at += length;
      if (pending_error_ != 0) return hold_rest(data, at);
    }
    return done(static_cast<std::int64_t>(data.size()));
  }

  BufferSpace buffer_space() const override {
    const auto size = static_cast<std::size_t>(capacity_);
    if (dirty_ == 0) return {size, size};
    if (logical_ != buffer_offset_ + dirty_) return {size, 0};
    return {size, static_cast<std::size_t>(capacity_ - dirty_)};
  }

  IoResult seek(std::int64_t offset, Whence from) override {
    std::int64_t base = 0;
    switch (from) {
      case Whence::kStart: base = 0; break;
      case Whence::kCurrent: base = logical_; break;
      case Whence::kEnd: base = length_; break;
      default: return fail(EINVAL);
    }
    const std::int64_t at = base + offset;
    if (at < 0) return fail(EINVAL);
    logical_ = at;
    return done(at);
  }

  IoResult tell() override { return done(logical_); }
  IoResult size() override { return done(length_); }
  IoResult current_size() override {
    const IoResult now = current_size_of(fd_);
    // Written bytes still in the buffer belong to the file already.
    if (now.value >= 0 && dirty_ > 0) {
      return done(std::max(now.value, buffer_offset_ + dirty_));
    }
    return now;
  }

  // A read of at most half the buffer fills the whole buffer from `offset`.
  IoResult will_need(std::int64_t offset, std::int64_t n) override {
    if (offset < 0 || n < 0) return fail(EINVAL);
    return advise(fd_, offset, n <= half_ ? capacity_ : n, FileAdvice::kWillNeed);
  }
  IoResult system_read_ahead(bool on) override {
    return advise(fd_, 0, 0, on ? FileAdvice::kNormal : FileAdvice::kRandom);
  }

  IoResult truncate(std::int64_t length) override {
    if (const IoResult flushed = flush(); flushed.failed()) return flushed;
    const IoResult cut = truncate_descriptor(fd_, length);
    if (cut.failed()) return cut;
    length_ = length;
    return done(length);
  }

  // Writes `bytes` where the empty buffer would have held them, with the
  // system calls flush() would make for them, and moves the position past
  // them.
  IoResult write_out(std::span<const std::byte> bytes) {
    buffer_offset_ = logical_;
    logical_ += static_cast<std::int64_t>(bytes.size());
    if (logical_ > length_) length_ = logical_;
    const IoResult out = write_owed(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    if (!out.failed() && pending_error_ == 0) buffer_offset_ = logical_;
    return out;
  }

  IoResult flush() override {
    model_emit(-1);
    pending_error_ = 0;  // the smaller buffer writes now: so does this one
    return flush_buffer();
  }

  IoResult close() override {
    if (const IoResult flushed = flush(); flushed.failed()) return flushed;
    buffer_.reset();
    return close_descriptor(fd_);
  }

  int fd() const override { return fd_; }
  std::int64_t failure_record() const override { return failure_record_; }

 private:
  // Passes the buffer's written bytes to the file, with no model write of
  // its own (the call that made the model write them is under way).
  IoResult flush_buffer() {
    active_ = 0;
    if (dirty_ == 0) return done(0);
    return write_owed(buffer_.get(), dirty_);
  }

  // ---- The model of a buffer of kFileBufferSize bytes

  static constexpr auto kModelSize = static_cast<std::int64_t>(kFileBufferSize);
  // A model write: it ends before `end`, and the write() of the record at
  // offset `record` made it (-1: a flush, a truncate or a close).
  struct ModelWrite {
    std::int64_t end;
    std::int64_t record;
  };

  // Takes a write() of `n` bytes at `at` into the model, as write() would
  // with the smaller buffer; true when that makes a model write.
  bool model_record(std::int64_t at, std::int64_t n) {
    if (!modelled_) return false;
    const std::size_t before = model_writes_.size();
    if (n <= kModelSize / 2) {
      model_records(at, n, 1);
    } else {
      // A record of more than half the buffer joins written bytes it fits
      // after, and is written straight from the caller otherwise.
      if (model_dirty_ > 0 && at != model_start_ + model_dirty_) model_emit(at);
      if (model_dirty_ > 0 && model_dirty_ + n <= kModelSize) {
        model_dirty_ += n;
      } else {
        model_emit(at);
        model_writes_.push_back({at + n, at});
      }
    }
    return model_writes_.size() != before;
  }

  // Takes `count` write() calls of `n` bytes each, one after the other from
  // `at`, into the model, as that many model_record() calls would: records
  // of at most half the buffer that fit into it are taken at once.
  void model_records(std::int64_t at, std::int64_t n, std::size_t count) {
    if (!modelled_) return;
    if (n > kModelSize / 2) {
      for (std::size_t i = 0; i < count; ++i) model_record(at + static_cast<std::int64_t>(i) * n, n);
      return;
    }
    while (count > 0) {
      if (model_dirty_ > 0 && at != model_start_ + model_dirty_) model_emit(at);
      if (model_dirty_ + n > kModelSize) model_emit(at);  // the record at `at` makes it write
      if (model_dirty_ == 0) model_start_ = at;
      const auto fit = std::min(static_cast<std::size_t>((kModelSize - model_dirty_) / n), count);
      model_dirty_ += static_cast<std::int64_t>(fit) * n;
      at += static_cast<std::int64_t>(fit) * n;
      count -= fit;
    }
  }

  // The model writes its buffer, for the record at `record` (-1: a flush).
  void model_emit(std::int64_t record) {
    if (!modelled_ || model_dirty_ == 0) return;
    model_writes_.push_back({model_start_ + model_dirty_, record});
    model_dirty_ = 0;
  }

  // Model writes wholly before `offset` are in the file.
  void forget_model_writes(std::int64_t offset) {
    auto first_left = model_writes_.begin();
    while (first_left != model_writes_.end() && first_left->end <= offset) ++first_left;
    model_writes_.erase(model_writes_.begin(), first_left);
  }

  // A system write failed with `error`, and buffer_offset_ is the first byte
  // it did not write: handed back when a model write holds that byte, held
  // back (a success with pending_error_ set) while the model still buffers it.
  IoResult met(int error) {
    failure_record_ = -1;
    if (!modelled_) return fail(error);
    forget_model_writes(buffer_offset_);
    if (model_writes_.empty()) {
      pending_error_ = error;
      return done(0);
    }
    failure_record_ = model_writes_.front().record;
    return fail(error);
  }

  // Takes `data` after the bytes held back, as the smaller buffer would take
  // it into its buffer without a system write.
  IoResult hold(std::span<const std::byte> data) {
    const auto n = static_cast<std::int64_t>(data.size());
    if (logical_ != buffer_offset_ + dirty_ || dirty_ + n > capacity_) {
      failure_record_ = -1;  // not reached: what is held fits one model buffer
      return fail(pending_error_);
    }
    active_ = 0;
    std::memcpy(buffer_.get() + dirty_, data.data(), data.size());
    dirty_ += n;
    logical_ += n;
    if (logical_ > length_) length_ = logical_;
    return done(n);
  }

  // The records of `data` from `at` on, after a failure was held back.
  IoResult hold_rest(std::span<const std::byte> data, std::size_t at) {
    if (const IoResult held = hold(data.subspan(at)); held.failed()) return held;
    return done(static_cast<std::int64_t>(data.size()));
  }

  // Writes the `n` bytes that belong in the file at buffer_offset_: the
  // buffer's own, or a caller's that would have filled the empty buffer.
  // Whatever a failure leaves unwritten is kept at the start of the buffer,
  // so that a later flush writes exactly the bytes still owed to the file.
  IoResult write_owed(const std::byte* bytes, std::int64_t n) {
    if (physical_ != buffer_offset_ &&
        os().lseek(fd_, static_cast<off_t>(buffer_offset_), SEEK_SET) < 0) {
      const int error = errno;
      if (bytes != buffer_.get()) std::memcpy(buffer_.get(), bytes, static_cast<std::size_t>(n));
      dirty_ = n;
      return met(error);
    }
    const IoResult written = write_all(fd_, bytes, static_cast<std::size_t>(n));
    physical_ = buffer_offset_ + written.value;
    if (physical_ > length_) length_ = physical_;
    if (written.failed()) {
      std::memmove(buffer_.get(), bytes + written.value,
                   static_cast<std::size_t>(n - written.value));
      buffer_offset_ += written.value;
      dirty_ = n - written.value;
      return met(written.error);
    }
    dirty_ = 0;
    forget_model_writes(physical_);
    return done(0);
  }

  int fd_;
  std::int64_t capacity_;
  std::int64_t half_;  // larger requests bypass the buffer when it cannot take them
  std::unique_ptr<std::byte[]> buffer_;
  std::int64_t buffer_offset_ = 0;  // file offset of the buffer's first byte
  std::int64_t physical_ = 0;       // the descriptor's own position
  std::int64_t logical_ = 0;        // the position the stream's users see
  std::int64_t length_;             // the file's length as far as the stream knows
  std::int64_t active_ = 0;         // read-ahead bytes from buffer_offset_ on
  std::int64_t dirty_ = 0;          // written bytes from buffer_offset_ on
  // The model of the smaller buffer, when this one is larger: its buffer's
  // offset and written bytes, and those of its writes not known to be in the
  // file.
  const bool modelled_;
  std::int64_t model_start_ = 0;
  std::int64_t model_dirty_ = 0;
  std::vector<ModelWrite> model_writes_;
  int pending_error_ = 0;             // a failure held back; 0: none
  std::int64_t failure_record_ = -1;  // see Stream::failure_record()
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
      const ssize_t got = read_some(fd_, out.data(), out.size());
      if (got >= 0) return done(got);
      if (errno != EAGAIN) return fail(errno);
    }
  }
  IoResult write(std::span<const std::byte> data) override {
    if (!writing_) {
      // The read end goes first: while the unit holds it, the open for
      // writing would not wait for a reader, and a reader that has not come
      // yet would find the pipe ended.
      (void)close_descriptor(fd_);
      writing_ = true;
      do {
        fd_ = os().open(path_.c_str(), OpenAccess::kWrite, 0);
      } while (fd_ < 0 && errno == EINTR);
      if (fd_ < 0) return fail(errno);
    }
    return write_all(fd_, data.data(), data.size());
  }
  IoResult seek(std::int64_t, Whence) override { return fail(ESPIPE); }
  IoResult tell() override { return fail(ESPIPE); }
  IoResult size() override { return done(0); }
  IoResult truncate(std::int64_t) override { return fail(EINVAL); }
  IoResult flush() override { return done(0); }
  IoResult close() override { return fd_ < 0 ? done(0) : close_descriptor(fd_); }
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

IoResult Stream::write_records(std::span<const std::byte> data, std::size_t length, bool) {
  for (std::size_t at = 0; at < data.size(); at += length) {
    if (const IoResult one = write(data.subspan(at, length)); one.failed()) return one;
  }
  return done(static_cast<std::int64_t>(data.size()));
}

std::unique_ptr<Stream> make_stream(int fd, std::size_t buffer_size) {
  FileStatus status;
  if (os().fstat(fd, &status) != 0 || status.kind != FileKind::kRegular) {
    return std::make_unique<UnbufferedStream>(fd);
  }
  return std::make_unique<BufferedStream>(fd, status.size, buffer_size);
}

}  // namespace recio
