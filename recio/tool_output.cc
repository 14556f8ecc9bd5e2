// recio/tool_output.cc: a tool's own text onto a descriptor.
#include "recio/tool_output.h"

#include <cstddef>

#include "recio/sys/descriptor.h"

namespace recio {

int write_whole(int fd, std::string_view bytes) {
  return descriptor::write_all(fd, reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()).error;
}

}  // namespace recio
