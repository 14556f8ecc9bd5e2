// recio/tool_output.cc: a tool's own text onto a descriptor.
#include "recio/tool_output.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "recio/sys/descriptor.h"

namespace recio {

int write_whole(int fd, std::string_view bytes) {
  return descriptor::write_all(fd, reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()).error;
}

int print_text(std::string_view program, std::string_view text) {
  // Descriptor 1 is standard output; only when its write fails is the message written to
  // descriptor 2.
  const int error = write_whole(1, text);
  if (error == 0) return 0;
  (void)write_whole(2, std::string(program).append(": standard output: ").append(std::strerror(error)).append("\n"));
  // A failure writing that message to standard error is dropped; the result is 2 either way.
  return 2;
}

}  // namespace recio
