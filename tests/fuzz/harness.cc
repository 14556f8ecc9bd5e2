// tests/fuzz/harness.cc: what the fuzz targets share: runs that come back
// through the system-call table, captured standard error, streams in memory.
#include "tests/fuzz/harness.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "recio/report/report.h"
#include "recio/run.h"
#include "recio/sys/os.h"
#include "recio/units/units.h"

// Present when a sanitizer runtime is linked in.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace varnel::fuzz {
namespace {

// The descriptor that put() writes to. prepare_process() points it at a copy of descriptor 2, so
// that violated() still reaches the real standard error while a StderrCapture has redirected
// descriptor 2.
int original_stderr = STDERR_FILENO;

// The ends of the process come back to the target as exceptions, and the
// target keeps the fault handling the fuzzer installed.
void end_through_exception(int status) { throw RunEnded{status}; }
// The abort gets its own status, kEndAborted, which finish_run() treats as a broken invariant.
void abort_through_exception() { throw RunEnded{kEndAborted}; }
// No handler is ever installed; SIG_DFL is reported as the previous one.
recio::SignalHandler keep_handler(int, recio::SignalHandler) { return SIG_DFL; }

void put(std::string_view text) {
  // Retries short writes. It gives up quietly on an error or a zero-byte write, since an abort
  // follows anyway.
  while (!text.empty()) {
    const ssize_t n = ::write(original_stderr, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

// The hooks must be in place before any run, and the copy of descriptor 2 must be made before any
// capture. If dup fails, put() stays on descriptor 2 and sanitizer reports keep their default.
void prepare_process() {
  recio::OsCalls& calls = recio::os();
  calls.exit = end_through_exception;
  calls.abort = abort_through_exception;
  calls.signal = keep_handler;
  const int copy = ::dup(STDERR_FILENO);
  if (copy >= 0) {
    original_stderr = copy;
    if (__sanitizer_set_report_fd != nullptr) {
      // The sanitizer hook takes the descriptor number carried in a pointer.
      __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(copy)));
    }
  }
}

void violated(std::string_view what, std::string_view detail) {
  put("fuzz invariant broken: ");
  put(what);
  put("\n");
  if (!detail.empty()) {
    put(detail);
    put("\n");
  }
  // This is the library's abort, not the hooked calls.abort, so it really ends the process.
  std::abort();
}

void finish_run(int status) {
  // VARNEL_FUZZ_TRACE shows how each run ended, for checking what seeds reach.
  if (std::getenv("VARNEL_FUZZ_TRACE") != nullptr) {
    put("run ended with status " + std::to_string(status) + "\n");
  }
  if (status == kEndAborted) violated("the run ended in the nested-failure abort");
  if (status == recio::kExitInternalError) violated("the run ended with an internal error report");
  // Called after every run, including one whose body returned normally.
  recio::start_run();  // drops what the run left under way
}

// ---- StderrCapture -----------------------------------------------------------

StderrCapture::StderrCapture() {
  file_ = memfd_create("varnel-fuzz-stderr", 0);
  // Without the in-memory file nothing is redirected, and text() returns an empty string.
  if (file_ < 0) return;
  saved_ = ::dup(STDERR_FILENO);
  ::dup2(file_, STDERR_FILENO);
}

StderrCapture::~StderrCapture() {
  if (saved_ >= 0) {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  // Descriptor 2 is restored first, and only then is the capture file closed.
  if (file_ >= 0) ::close(file_);
}

std::string StderrCapture::text() {
  std::string out;
  if (file_ < 0) return out;
  // The size is found by seeking to the end. pread then reads from offset 0 without moving the
  // offset back.
  const off_t end = ::lseek(file_, 0, SEEK_END);
  if (end <= 0) return out;
  out.resize(static_cast<std::size_t>(end));
  const ssize_t n = ::pread(file_, out.data(), out.size(), 0);
  // A short or failed read shrinks the result to the bytes actually read.
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

// ---- Input ---------------------------------------------------------------------

std::uint8_t Input::byte() {
  // Returning 0 at the end lets callers read past the input without checks. For example, a
  // four-byte integer cut short is filled with zero bytes.
  if (rest_.empty()) return 0;
  const auto b = static_cast<std::uint8_t>(rest_.front());
  rest_.remove_prefix(1);
  return b;
}

std::string_view Input::until(std::string_view separator) {
  const std::size_t at = rest_.find(separator);
  std::string_view part = rest_.substr(0, at);
  // If rest_ is "ab\0cd" and the separator is "\0", this returns "ab" and leaves "cd". Without a
  // separator, everything is returned and consumed.
  rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + separator.size());
  return part;
}

// ---- streams in memory ----------------------------------------------------

std::unique_ptr<MemoryStream> memory(std::string bytes, bool seekable, std::size_t chunk,
                                     bool by_lines) {
  auto stream = std::make_unique<MemoryStream>(std::move(bytes), seekable);
  stream->set_read_limit(chunk);
  stream->set_line_at_a_time(by_lines);
  return stream;
}

MemoryStream* attach(int number, std::unique_ptr<MemoryStream> stream, bool binary, bool writable) {
  MemoryStream* raw = testing::attach_stream(
      number, std::move(stream), binary ? recio::Form::kBinary : recio::Form::kFormatted,
      writable ? recio::Action::kReadWrite : recio::Action::kRead, binary ? "fuzz.hds" : "fuzz.txt");
  // The pointer is owned by the unit table and is valid only until the unit is closed.
  return raw;
}

}  // namespace varnel::fuzz
