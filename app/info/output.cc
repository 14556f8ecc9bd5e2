// app/info/output.cc: buffered writes that keep their first failure.
#include "app/info/output.h"

#include <cstdarg>
#include <cstdio>

#include "recio/tool_output.h"

namespace varnel::info {

// Once a write has failed, text is dropped rather than buffered; otherwise it is appended and
// written out when the buffer reaches 65536 bytes.
void Output::put(std::string_view text) {
  if (error_ != 0) return;
  buffer_.append(text);
  if (buffer_.size() >= kFlushBytes) flush();
}

void Output::print(const char* format, ...) {
  if (error_ != 0) return;
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  // Sizes the text first; the second pass uses the copy, since this pass consumes args.
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length > 0) {
    const std::size_t start = buffer_.size();
    buffer_.resize(start + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer_.data() + start, static_cast<std::size_t>(length) + 1, format, again);
    // Drops the terminating NUL that vsnprintf wrote into the extra byte.
    buffer_.pop_back();
  }
  va_end(again);
  if (buffer_.size() >= kFlushBytes) flush();
}

int Output::flush() {
  if (error_ == 0 && !buffer_.empty()) error_ = recio::write_whole(fd_, buffer_);
  buffer_.clear();
  return error_;
}

}  // namespace varnel::info
