#include "tests/fuzz/harness.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "recio/report.h"
#include "recio/units.h"

// Present when a sanitizer runtime is linked in.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace varnel::fuzz {
namespace {

int original_stderr = STDERR_FILENO;

[[noreturn]] void end_through_exception(int status) { throw RunEnded{status}; }

void put(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(original_stderr, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void prepare_process() {
  recio::set_end_hook(end_through_exception);
  const int copy = ::dup(STDERR_FILENO);
  if (copy >= 0) {
    original_stderr = copy;
    if (__sanitizer_set_report_fd != nullptr) {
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
  std::abort();
}

void finish_run(int status) {
  // VARNEL_FUZZ_TRACE shows how each run ended, for checking what seeds reach.
  if (std::getenv("VARNEL_FUZZ_TRACE") != nullptr) {
    put("run ended with status " + std::to_string(status) + "\n");
  }
  if (status == recio::kEndAborted) violated("the run ended in the nested-failure abort");
  if (status == recio::kExitInternalError) violated("the run ended with an internal error report");
  recio::reset_after_run();
}

// ---- StderrCapture -----------------------------------------------------------

StderrCapture::StderrCapture() {
  file_ = memfd_create("varnel-fuzz-stderr", 0);
  if (file_ < 0) return;
  saved_ = ::dup(STDERR_FILENO);
  ::dup2(file_, STDERR_FILENO);
}

StderrCapture::~StderrCapture() {
  if (saved_ >= 0) {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  if (file_ >= 0) ::close(file_);
}

std::string StderrCapture::text() {
  std::string out;
  if (file_ < 0) return out;
  const off_t end = ::lseek(file_, 0, SEEK_END);
  if (end <= 0) return out;
  out.resize(static_cast<std::size_t>(end));
  const ssize_t n = ::pread(file_, out.data(), out.size(), 0);
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

// ---- Input ---------------------------------------------------------------------

std::uint8_t Input::byte() {
  if (rest_.empty()) return 0;
  const auto b = static_cast<std::uint8_t>(rest_.front());
  rest_.remove_prefix(1);
  return b;
}

std::string_view Input::until(std::string_view separator) {
  const std::size_t at = rest_.find(separator);
  std::string_view part = rest_.substr(0, at);
  rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + separator.size());
  return part;
}

// ---- BytesStream ---------------------------------------------------------------

recio::IoResult BytesStream::read(std::span<std::byte> out) {
  const auto at = static_cast<std::size_t>(std::min<std::int64_t>(position_, std::int64_t(bytes_.size())));
  std::size_t n = std::min(out.size(), bytes_.size() - at);
  if (chunk_ != 0) n = std::min(n, chunk_);
  if (by_lines_) {
    const std::size_t lf = bytes_.find('\n', at);
    if (lf != std::string::npos) n = std::min(n, lf + 1 - at);
  }
  std::memcpy(out.data(), bytes_.data() + at, n);
  position_ = static_cast<std::int64_t>(at + n);
  return {static_cast<std::int64_t>(n), 0};
}

recio::IoResult BytesStream::write(std::span<const std::byte> data) {
  written_.append(reinterpret_cast<const char*>(data.data()), data.size());
  if (sink_ != nullptr) sink_->append(reinterpret_cast<const char*>(data.data()), data.size());
  return {static_cast<std::int64_t>(data.size()), 0};
}

recio::IoResult BytesStream::seek(std::int64_t offset, recio::Whence from) {
  if (!seekable_) return {0, ESPIPE};
  std::int64_t base = 0;
  if (from == recio::Whence::kCurrent) base = position_;
  if (from == recio::Whence::kEnd) base = static_cast<std::int64_t>(bytes_.size());
  if (offset > 0 && base > INT64_MAX - offset) return {0, EOVERFLOW};
  if (base + offset < 0) return {0, EINVAL};
  position_ = base + offset;
  return {position_, 0};
}

recio::IoResult BytesStream::tell() {
  if (!seekable_) return {0, ESPIPE};
  return {position_, 0};
}

recio::IoResult BytesStream::size() {
  return {seekable_ ? static_cast<std::int64_t>(bytes_.size()) : 0, 0};
}

recio::IoResult BytesStream::truncate(std::int64_t length) {
  if (!seekable_) return {0, EINVAL};
  bytes_.resize(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)));
  return {length, 0};
}

BytesStream* attach(int number, std::unique_ptr<BytesStream> stream, bool binary, bool writable) {
  BytesStream* raw = stream.get();
  recio::Unit* unit = recio::find_or_create_unit(number);
  unit->stream = std::move(stream);
  unit->form = binary ? recio::Form::kBinary : recio::Form::kFormatted;
  unit->action = writable ? recio::Action::kReadWrite : recio::Action::kRead;
  unit->end_file = writable ? recio::EndFile::kAtEnd : recio::EndFile::kNotAtEnd;
  unit->inside_record = false;
  unit->binary = recio::BinaryState{};
  unit->file_name = binary ? "fuzz.hds" : "fuzz.txt";
  if (!binary) unit->buffer.reserve(512);
  unit->in_pos = unit->in_end = 0;
  return raw;
}

}  // namespace varnel::fuzz
