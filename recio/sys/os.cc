// recio/sys/os.cc: the system-call table, filled with the plain calls.
#include "recio/sys/os.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace recio {
namespace {

// Wraps ::open in a plain function so the table can hold it; `mode` is passed on whatever the
// flags are, and the result is the descriptor or -1 with errno set.
int open_file(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int stat_path(const char* path, struct stat* status) { return ::stat(path, status); }
// std::exit runs static destructors and atexit handlers before the process ends.
void exit_process(int status) { std::exit(status); }
void abort_process() { std::abort(); }
SignalHandler set_handler(int number, SignalHandler handler) { return ::signal(number, handler); }

}  // namespace

OsCalls& os() {
  // One table for the process, built on the first call of os(); OsCallsOverride assigns into this
  // same object, so every later caller sees a swap until it is restored.
  static OsCalls calls{open_file,     ::read,        ::write,       ::lseek,
                       ::close,       ::fstat,       stat_path,     ::ftruncate,
                       ::isatty,      ::dup,         exit_process,  abort_process,
                       set_handler,   ::mmap,        ::munmap,      ::madvise,
                       ::pthread_create, ::posix_fadvise, ::poll};
  return calls;
}

}  // namespace recio
