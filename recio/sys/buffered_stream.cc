// recio/sys/buffered_stream.cc: the stream of a regular file. The buffer is
// one window of the file that holds either read-ahead (active_ bytes) or
// written data not yet passed to the file (dirty_ bytes), never both at once.
//
// A failed system write is handed back at once; the bytes it did not write
// stay at the start of the buffer (first_unwritten() says where they belong),
// and later writes are taken after them while they fit. Which statement meets
// the failure is the unit's write ledger's business, not the stream's.
#include "recio/sys/buffered_stream.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "recio/sys/descriptor.h"
#include "recio/sys/large_memory.h"
#include "recio/sys/os.h"

namespace recio {
namespace {

using descriptor::done;
using descriptor::fail;

// The least a refill of the window reads.
constexpr std::int64_t kSmallestFill = 512;
// The descriptor's position after a read at an offset, which the system
// leaves where it likes.
constexpr std::int64_t kUnknownPosition = -1;

// The buffer of a buffered stream. One larger than kFileBufferSize only saves
// system writes: the stream writes the same bytes with the same failures
// through kFileBufferSize bytes. So the larger one never takes memory the run
// needs: it is a block of large memory (on huge pages where the system grants
// them, so that filling it takes a fault or two instead of one per 4 KiB
// page), kept only when the system would give as much again (the room left
// under a limit on the address space); otherwise the stream gets
// kFileBufferSize bytes. Those come from operator new, whose failure ends the
// run as every memory failure does.

class FileBuffer {
 public:
  explicit FileBuffer(std::size_t wanted) {
    if (wanted > kFileBufferSize) {
      const int saved = errno;  // a refused block is no failure of the stream's
      void* block = map_large_memory(wanted);
      if (block != nullptr && !room_for(wanted)) {
        unmap_large_memory(block, wanted);
        block = nullptr;
      }
      errno = saved;
      if (block != nullptr) {
        bytes_ = static_cast<std::byte*>(block);
        size_ = wanted;
        mapped_ = true;
        return;
      }
      wanted = kFileBufferSize;
    }
    bytes_ = new std::byte[wanted];
    size_ = wanted;
  }
  FileBuffer(FileBuffer&& other) noexcept
      : bytes_(std::exchange(other.bytes_, nullptr)), size_(other.size_), mapped_(other.mapped_) {}
  FileBuffer(const FileBuffer&) = delete;
  FileBuffer& operator=(const FileBuffer&) = delete;
  ~FileBuffer() { reset(); }

  std::byte* get() const { return bytes_; }
  std::size_t size() const { return size_; }
  // Gives the bytes back.
  void reset() {
    if (bytes_ == nullptr) return;
    if (mapped_) {
      unmap_large_memory(bytes_, size_);
    } else {
      delete[] bytes_;
    }
    bytes_ = nullptr;
  }

 private:
  std::byte* bytes_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;

  // Whether the system would map `bytes` more: the mapping is given back at once.
  static bool room_for(std::size_t bytes) {
    void* room = os().map_memory(bytes, 1);  // wherever it starts
    if (room == nullptr) return false;
    os().unmap_memory(room, bytes);
    return true;
  }
};


class BufferedStream final : public Stream {
 public:
  BufferedStream(int fd, std::int64_t length, FileBuffer buffer)
      : fd_(fd),
        capacity_(static_cast<std::int64_t>(buffer.size())),
        largest_(static_cast<std::int64_t>(largest_buffered(buffer.size()))),
        buffer_(std::move(buffer)),
        length_(length) {}

  // ---- Reading and writing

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
      used_end_ = std::max(used_end_, logical_);
      return done(n);
    }
    std::int64_t first = 0;
    if (logical_ >= buffer_offset_ && logical_ < buffer_offset_ + active_) {
      first = buffer_offset_ + active_ - logical_;
      std::memcpy(out.data(), buffer_.get() + (logical_ - buffer_offset_),
                  static_cast<std::size_t>(first));
    }
    const std::int64_t at = logical_ + first;
    const std::int64_t fill = fill_at(at);
    active_ = 0;
    buffer_offset_ = at;
    const std::int64_t wanted = n - first;
    std::int64_t copied = 0;
    if (wanted <= largest_) {
      const ByteCount got = read_from(at, buffer_.get(), std::max(fill, wanted));
      if (got < 0) return fail(errno);
      active_ = got;
      copied = std::min<std::int64_t>(wanted, got);
      std::memcpy(out.data() + first, buffer_.get(), static_cast<std::size_t>(copied));
      used_end_ = at + copied;
    } else {
      const ByteCount got = read_from(at, out.data() + first, wanted);
      if (got < 0) return fail(errno);
      copied = got;
    }
    logical_ += first + copied;
    return done(first + copied);
  }

  IoResult write(std::span<const std::byte> data) override {
    const auto n = static_cast<std::int64_t>(data.size());
    active_ = 0;  // the window is about to hold written bytes
    if (dirty_ == 0) buffer_offset_ = logical_;
    if ((dirty_ > 0 || n <= largest_) && logical_ >= buffer_offset_ &&
        logical_ <= buffer_offset_ + dirty_ && logical_ + n <= buffer_offset_ + capacity_) {
      std::memcpy(buffer_.get() + (logical_ - buffer_offset_), data.data(), data.size());
      dirty_ = std::max(dirty_, logical_ - buffer_offset_ + n);
    } else {
      if (const IoResult flushed = flush_buffer(); flushed.failed()) return flushed;
      if (n <= largest_) {
        std::memcpy(buffer_.get(), data.data(), data.size());
        buffer_offset_ = logical_;
        dirty_ = n;
      } else {
        if (physical_ != logical_) {
          if (const IoResult moved = descriptor::seek(fd_, logical_, Whence::kStart);
              moved.failed()) {
            return moved;
          }
          physical_ = logical_;
        }
        const IoResult written = descriptor::write_all(fd_, data.data(), data.size());
        physical_ += written.value;
        if (physical_ > length_) length_ = physical_;
        if (written.failed()) return fail(written.error);
      }
    }
    logical_ += n;
    if (logical_ > length_) length_ = logical_;
    return done(n);
  }

  IoResult write_pieces(std::span<const std::byte> data, std::size_t length,
                        bool more_follow) override {
    const auto n = static_cast<std::int64_t>(length);
    // A full buffer holds this many pieces, which write() appends one by one
    // and writes out when the next one arrives.
    const auto fill = static_cast<std::size_t>(capacity_ / n);
    std::size_t at = 0;
    while (at < data.size()) {
      active_ = 0;
      if (dirty_ == 0) buffer_offset_ = logical_;
      const bool appending = logical_ == buffer_offset_ + dirty_ && (dirty_ > 0 || n <= largest_);
      if (appending && dirty_ == 0) {
        // Pieces that would fill the empty buffer exactly, with more to
        // come, go out in the write the buffer would make of them.
        const std::size_t left = (data.size() - at) / length;
        if (left > fill || (left == fill && more_follow)) {
          const IoResult out = write_out(data.subspan(at, fill * length));
          at += fill * length;  // taken, whether or not they reached the file
          if (out.failed()) return taken_before(at, out);
          continue;
        }
      }
      if (appending) {
        // Pieces that write() would append to the buffer one by one, each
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
        // The next piece does not fit: write() would write the buffer out
        // first, and the pieces after it may then start an empty buffer.
        if (dirty_ > 0) {
          if (const IoResult flushed = flush_buffer(); flushed.failed()) {
            return taken_before(at, flushed);
          }
          continue;
        }
      }
      if (const IoResult one = write(data.subspan(at, length)); one.failed()) {
        return taken_before(at, one);
      }
      at += length;
    }
    return done(static_cast<std::int64_t>(data.size()));
  }

  BufferSpace buffer_space() const override {
    const auto size = static_cast<std::size_t>(capacity_);
    const auto largest = static_cast<std::size_t>(largest_);
    if (dirty_ == 0) return {size, size, largest};
    if (logical_ != buffer_offset_ + dirty_) return {size, 0, largest};
    return {size, static_cast<std::size_t>(capacity_ - dirty_), largest};
  }

  // ---- Position, length, advice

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
    const IoResult now = descriptor::current_size(fd_);
    // Written bytes still in the buffer belong to the file already.
    if (now.value >= 0 && dirty_ > 0) {
      return done(std::max(now.value, buffer_offset_ + dirty_));
    }
    return now;
  }

  // A read the buffer takes fills the whole buffer from `offset`.
  IoResult will_need(std::int64_t offset, std::int64_t n) override {
    if (offset < 0 || n < 0) return fail(EINVAL);
    return descriptor::advise(fd_, offset, n <= largest_ ? capacity_ : n, FileAdvice::kWillNeed);
  }
  bool reads_wait() const override { return waited_; }
  IoResult system_read_ahead(bool on) override {
    return descriptor::advise(fd_, 0, 0, on ? FileAdvice::kNormal : FileAdvice::kRandom);
  }

  IoResult truncate(std::int64_t length) override {
    if (const IoResult flushed = flush(); flushed.failed()) return flushed;
    const IoResult cut = descriptor::truncate(fd_, length);
    if (cut.failed()) return cut;
    length_ = length;
    return done(length);
  }

  IoResult flush() override { return flush_buffer(); }

  IoResult close() override {
    if (const IoResult flushed = flush(); flushed.failed()) return flushed;
    buffer_.reset();
    return descriptor::close(fd_);
  }

  int fd() const override { return fd_; }
  std::int64_t first_unwritten() const override {
    return dirty_ > 0 ? buffer_offset_ : physical_;
  }

 private:
  // Up to n bytes at `at` into `out`: where the descriptor stands, or else
  // by a read at that offset, which leaves its position unknown. Until a
  // read has had to wait for the device, a read at an offset first takes
  // the bytes in memory only, and reads what they lack waiting.
  ByteCount read_from(std::int64_t at, std::byte* out, std::int64_t n) {
    if (physical_ == at) {
      const ByteCount got = descriptor::read_some(fd_, out, static_cast<std::size_t>(n));
      if (got >= 0) physical_ += got;
      return got;
    }
    physical_ = kUnknownPosition;
    std::int64_t held = 0;  // bytes found in memory
    if (!waited_) {
      const ByteCount cached =
          descriptor::read_some_at(fd_, out, static_cast<std::size_t>(n), at, ReadWait::kCachedOnly);
      if (cached == n) return cached;
      if (cached < 0 && errno != EAGAIN) waited_ = true;  // the system cannot tell: any read may wait
      held = std::max<ByteCount>(cached, 0);
    }
    const ByteCount rest =
        descriptor::read_some_at(fd_, out + held, static_cast<std::size_t>(n - held), at + held, ReadWait::kWait);
    if (rest < 0) return held > 0 ? held : rest;
    // Bytes beyond those in memory (not the end of the file): the device was read.
    if (rest > 0) waited_ = true;
    return held + rest;
  }

  // How many bytes a refill of the window at `at` reads: the whole buffer
  // while the file is read on from where the window ends, and after a move
  // away from a window of which little was read (a walk from record to
  // record that passes over most bytes) about twice that little, so that
  // the bytes passed over are not copied.
  std::int64_t fill_at(std::int64_t at) const {
    if (active_ == 0 || at == buffer_offset_ + active_) return capacity_;
    const auto used = static_cast<std::uint64_t>(std::max<std::int64_t>(used_end_ - buffer_offset_, 1));
    return std::clamp(static_cast<std::int64_t>(std::bit_ceil(2 * used)), kSmallestFill, capacity_);
  }

  // A failed write_pieces() that had taken `taken` bytes of its data.
  static IoResult taken_before(std::size_t taken, const IoResult& failure) {
    return IoResult{static_cast<std::int64_t>(taken), failure.error};
  }

  // Writes `bytes` where the empty buffer would have held them, with the
  // system calls flush() would make for them, and moves the position past
  // them.
  IoResult write_out(std::span<const std::byte> bytes) {
    buffer_offset_ = logical_;
    logical_ += static_cast<std::int64_t>(bytes.size());
    if (logical_ > length_) length_ = logical_;
    const IoResult out = write_owed(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    if (!out.failed()) buffer_offset_ = logical_;
    return out;
  }

  // Passes the buffer's written bytes to the file.
  IoResult flush_buffer() {
    active_ = 0;
    if (dirty_ == 0) return done(0);
    return write_owed(buffer_.get(), dirty_);
  }

  // Writes the `n` bytes that belong in the file at buffer_offset_: the
  // buffer's own, or a caller's that would have filled the empty buffer.
  // Whatever a failure leaves unwritten is kept at the start of the buffer,
  // so that a later flush writes exactly the bytes still owed to the file.
  IoResult write_owed(const std::byte* bytes, std::int64_t n) {
    if (physical_ != buffer_offset_) {
      if (const IoResult moved = descriptor::seek(fd_, buffer_offset_, Whence::kStart);
          moved.failed()) {
        if (bytes != buffer_.get()) std::memcpy(buffer_.get(), bytes, static_cast<std::size_t>(n));
        dirty_ = n;
        return moved;
      }
    }
    const IoResult written = descriptor::write_all(fd_, bytes, static_cast<std::size_t>(n));
    physical_ = buffer_offset_ + written.value;
    if (physical_ > length_) length_ = physical_;
    if (written.failed()) {
      std::memmove(buffer_.get(), bytes + written.value,
                   static_cast<std::size_t>(n - written.value));
      buffer_offset_ += written.value;
      dirty_ = n - written.value;
      return fail(written.error);
    }
    dirty_ = 0;
    return done(0);
  }

  int fd_;
  std::int64_t capacity_;
  std::int64_t largest_;  // larger requests bypass the buffer when it cannot take them
  FileBuffer buffer_;
  std::int64_t buffer_offset_ = 0;  // file offset of the buffer's first byte
  std::int64_t physical_ = 0;       // the descriptor's own position, or kUnknownPosition
  std::int64_t logical_ = 0;        // the position the stream's users see
  std::int64_t length_;             // the file's length as far as the stream knows
  std::int64_t active_ = 0;         // read-ahead bytes from buffer_offset_ on
  std::int64_t used_end_ = 0;       // end of the read-ahead bytes read so far
  bool waited_ = false;             // a read has had to wait for the device
  std::int64_t dirty_ = 0;          // written bytes from buffer_offset_ on
};

}  // namespace

std::unique_ptr<Stream> make_buffered_stream(int fd, std::int64_t length,
                                             std::size_t buffer_size) {
  return std::make_unique<BufferedStream>(fd, length, FileBuffer(buffer_size));
}

}  // namespace recio
