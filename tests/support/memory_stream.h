// tests/support/memory_stream.h: a Stream over bytes held in memory, for
// tests of the readers that need no descriptor. It can refuse to seek (as a
// pipe does), deliver at most a set number of bytes per read or stop each read
// at a line feed (as a console does), fail reads from a chosen offset, copy
// every write to a string that outlives it, and it logs the size of every
// read asked of it. Used by the tests and by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recio/connect.h"
#include "recio/sys/stream.h"
#include "recio/units/units.h"

namespace varnel::testing {

class MemoryStream : public recio::Stream {
 public:
  explicit MemoryStream(std::string bytes = {}, bool seekable = true)
      : bytes_(std::move(bytes)), seekable_(seekable) {}

  // At most `limit` bytes per read; 0: no limit.
  void set_read_limit(std::size_t limit) { read_limit_ = limit; }
  // Each read stops after a line feed, as console input arrives by lines.
  void set_line_at_a_time(bool on) { line_at_a_time_ = on; }
  // A read that starts at or after `offset` fails with `error`.
  void fail_reads_from(std::int64_t offset, int error) {
    fail_from_ = offset;
    fail_error_ = error;
  }

  // Every write is also appended to `*sink`, which outlives the stream (a
  // report that ends a statement closes its unit and the stream with it).
  void copy_writes_to(std::string* sink) { sink_ = sink; }

  const std::string& bytes() const { return bytes_; }
  std::int64_t position() const { return position_; }
  // The bytes no read has delivered yet.
  std::string_view unread() const;
  // The size of every read request, in order, and where it was to go.
  const std::vector<std::size_t>& reads() const { return reads_; }
  const std::vector<const std::byte*>& read_targets() const { return read_targets_; }

  recio::IoResult read(std::span<std::byte> out) override;
  recio::IoResult write(std::span<const std::byte> data) override;
  recio::IoResult seek(std::int64_t offset, recio::Whence from) override;
  recio::IoResult tell() override;
  recio::IoResult size() override;
  recio::IoResult truncate(std::int64_t length) override;
  recio::IoResult flush() override { return {}; }
  recio::IoResult close() override { return {}; }
  int fd() const override { return -1; }

 private:
  std::string bytes_;
  bool seekable_;
  std::int64_t position_ = 0;
  std::size_t read_limit_ = 0;
  bool line_at_a_time_ = false;
  std::int64_t fail_from_ = -1;
  int fail_error_ = 0;
  std::vector<std::size_t> reads_;
  std::vector<const std::byte*> read_targets_;
  std::string* sink_ = nullptr;
};

// Connects `stream` to unit `number` through find_or_create_unit(), as OPEN
// would: the given form and action, the file name, outside any record, and
// the end-of-file state and record buffer a connection gives. The unit table owns the stream
// from then on; the returned pointer stays valid until the unit is closed.
// The unit must not be connected already.
template <typename S>
S* attach_stream(int number, std::unique_ptr<S> stream, recio::Form form,
                 recio::Action action = recio::Action::kRead,
                 std::string_view file_name = "memory") {
  S* raw = stream.get();
  recio::find_or_create_unit(number)->connect(std::move(stream), form, action, file_name);
  return raw;
}

// attach_stream() with a new MemoryStream over `bytes`.
MemoryStream* attach_memory(int number, std::string bytes, recio::Form form,
                            bool seekable = true, recio::Action action = recio::Action::kRead,
                            std::string_view file_name = "memory");

}  // namespace varnel::testing
