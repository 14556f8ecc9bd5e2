// tests/fuzz/harness.h: what the fuzz targets share. A target runs statements
// (or the whole program) in-process any number of times; a report that would
// end the process comes back to the target as a RunEnded exception through
// recio's end hook, and the process is made ready for the next input. A
// broken invariant ends the process at once (violated()), which the fuzzer
// records as a crash together with the input that caused it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "recio/stream.h"

namespace varnel::fuzz {

// Thrown by the end hook: the run ended with `status` (recio::kEndAborted for
// the nested-failure abort).
struct RunEnded {
  int status;
};

// Installs the end hook and keeps sanitizer reports on the original standard
// error stream even while a target captures descriptor 2. Call once, first.
void prepare_process();

// Reports the broken invariant and its detail on the original standard error
// stream, then aborts.
[[noreturn]] void violated(std::string_view what, std::string_view detail = {});

// Status of a body that returned without a report.
inline constexpr int kReturned = 1000;

// Runs `body`, turning an end through the hook into its status, and makes the
// process ready for the next run. A status that no correct run can end with
// (the internal-error report, the nested-failure abort) is violated().
template <typename Body>
int run_to_end(Body&& body);

// Everything the program writes to descriptor 2 between construction and
// text(); the descriptor is restored on destruction.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  std::string text();

 private:
  int saved_ = -1;
  int file_ = -1;
};

// Takes the fuzz input apart from the front.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}
  // The next byte, or 0 when none is left.
  std::uint8_t byte();
  // Up to the next occurrence of `separator` (dropped), or all that is left.
  std::string_view until(std::string_view separator);
  std::string_view rest() const { return rest_; }
  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// A stream over bytes in memory. Reads deliver at most `chunk` bytes each
// (0: no limit), and stop after an LF when `by_lines` is set, as a console
// does; a stream that is not seekable refuses seek, tell and size as a pipe
// does. Writes go to written().
class BytesStream : public recio::Stream {
 public:
  BytesStream(std::string bytes, bool seekable, std::size_t chunk = 0, bool by_lines = false)
      : bytes_(std::move(bytes)), seekable_(seekable), chunk_(chunk), by_lines_(by_lines) {}
  const std::string& written() const { return written_; }
  // Writes also go to `*sink`, which outlives the stream (a report closes it).
  void copy_writes_to(std::string* sink) { sink_ = sink; }
  std::int64_t position() const { return position_; }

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
  std::size_t chunk_;
  bool by_lines_;
  std::int64_t position_ = 0;
  std::string written_;
  std::string* sink_ = nullptr;
};

// Connects `stream` to unit `number` as OPEN would for a file of that form
// and action. The unit table owns the stream until the unit is closed.
BytesStream* attach(int number, std::unique_ptr<BytesStream> stream, bool binary, bool writable);

// ---- implementation of the template ---------------------------------------

void finish_run(int status);

template <typename Body>
int run_to_end(Body&& body) {
  int status = kReturned;
  try {
    body();
  } catch (const RunEnded& ended) {
    status = ended.status;
  }
  finish_run(status);
  return status;
}

}  // namespace varnel::fuzz
