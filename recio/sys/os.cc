#include "recio/sys/os.h"

#include <fcntl.h>
#include <unistd.h>

namespace recio {
namespace {

int open_file(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int stat_path(const char* path, struct stat* status) { return ::stat(path, status); }

}  // namespace

OsCalls& os() {
  static OsCalls calls{open_file, ::read,      ::write,  ::lseek, ::close,
                       ::fstat,   stat_path,   ::ftruncate, ::isatty, ::dup, ::poll};
  return calls;
}

}  // namespace recio
