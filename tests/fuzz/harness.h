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

#include "recio/sys/stream.h"
#include "tests/support/memory_stream.h"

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

using testing::MemoryStream;

// A MemoryStream over `bytes`: reads deliver at most `chunk` bytes each (0: no
// limit) and stop after an LF when `by_lines` is set, as a console does; one
// that is not seekable refuses seek, tell and size as a pipe does.
std::unique_ptr<MemoryStream> memory(std::string bytes, bool seekable, std::size_t chunk = 0,
                                     bool by_lines = false);

// Connects `stream` to unit `number` as OPEN would for a file of that form
// and action. The unit table owns the stream until the unit is closed.
MemoryStream* attach(int number, std::unique_ptr<MemoryStream> stream, bool binary, bool writable);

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
