// recio/sys/posix/os.cc: the system-call table filled with the POSIX calls,
// and the run's other needs of a POSIX system.
#include "recio/sys/os.h"

#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "recio/sys/platform.h"
#include "recio/sys/posix_threads.h"
#include "recio/sys/thread.h"

namespace recio {
namespace {

OpenResult open_file(const char* path, OpenAccess access, unsigned options) {
  int flags = access == OpenAccess::kReadWrite ? O_RDWR
              : access == OpenAccess::kRead    ? O_RDONLY
                                               : O_WRONLY;
  if ((options & kOpenCreate) != 0) flags |= O_CREAT;
  if ((options & kOpenNoWait) != 0) flags |= O_NONBLOCK;
  constexpr mode_t kNewFileMode = S_IRUSR | S_IWUSR;
  const int fd = ::open(path, flags, (options & kOpenCreate) != 0 ? kNewFileMode : mode_t{0});
  if (fd < 0) return OpenResult{-1, errno};
  if ((options & kOpenExclusive) == 0) return OpenResult{fd, 0};
  // The lock belongs to this open file description: a second open, in this
  // process or another, does not get it. Any failure but another holder's
  // lock leaves the file open unheld.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    return OpenResult{-1, EWOULDBLOCK};
  }
  return OpenResult{fd, 0};
}

// The system's offsets are 64-bit (recio is built with 64-bit file offsets).
static_assert(sizeof(off_t) == sizeof(std::int64_t));

std::int64_t seek_file(int fd, std::int64_t offset, Whence from) {
  const int whence = from == Whence::kStart     ? SEEK_SET
                     : from == Whence::kCurrent ? SEEK_CUR
                                                : SEEK_END;
  return ::lseek(fd, static_cast<off_t>(offset), whence);
}

int set_file_end(int fd, std::int64_t length) { return ::ftruncate(fd, static_cast<off_t>(length)); }

FileStatus status_of(const struct stat& status) {
  const FileKind kind = S_ISREG(status.st_mode)    ? FileKind::kRegular
                        : S_ISFIFO(status.st_mode) ? FileKind::kNamedPipe
                                                   : FileKind::kOther;
  return FileStatus{kind, static_cast<std::int64_t>(status.st_size),
                    static_cast<std::uint64_t>(status.st_dev),
                    static_cast<std::uint64_t>(status.st_ino)};
}

int status_of_descriptor(int fd, FileStatus* status) {
  struct stat system {};
  if (::fstat(fd, &system) != 0) return -1;
  *status = status_of(system);
  return 0;
}

int status_of_path(const char* path, FileStatus* status) {
  struct stat system {};
  if (::stat(path, &system) != 0) return -1;
  *status = status_of(system);
  return 0;
}

void exit_process(int status) { std::exit(status); }
void abort_process() { std::abort(); }
SignalHandler set_handler(int number, SignalHandler handler) { return ::signal(number, handler); }

// A mapping starts on a page. For a larger alignment, one mapping of
// `alignment` more than asked for; the parts before the boundary and after
// the block are given back.
void* map_aligned(std::size_t n, std::size_t alignment) {
  if (alignment <= static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))) {
    void* block = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
  }
  const std::size_t span = n + alignment;
  void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto base = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (base + alignment - 1) / alignment * alignment;
  if (aligned > base) ::munmap(raw, aligned - base);
  const std::uintptr_t end = base + span;
  if (end > aligned + n) ::munmap(reinterpret_cast<void*>(aligned + n), end - aligned - n);
  return reinterpret_cast<void*>(aligned);
}

int advise_memory(void* address, std::size_t n, MemoryAdvice advice) {
  switch (advice) {
    case MemoryAdvice::kHugePages: return ::madvise(address, n, MADV_HUGEPAGE);
    case MemoryAdvice::kPopulate:
#ifdef MADV_POPULATE_WRITE
      return ::madvise(address, n, MADV_POPULATE_WRITE);
#else
      break;
#endif
  }
  errno = EINVAL;
  return -1;
}

int advise_file(int fd, std::int64_t offset, std::int64_t length, FileAdvice advice) {
  const int system = advice == FileAdvice::kNormal   ? POSIX_FADV_NORMAL
                     : advice == FileAdvice::kRandom ? POSIX_FADV_RANDOM
                                                     : POSIX_FADV_WILLNEED;
  return ::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(length), system);
}

int wait_readable(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, -1) < 0 ? -1 : 0;
}


ByteCount read_file(int fd, void* data, std::size_t n) { return ::read(fd, data, n); }
ByteCount read_file_at(int fd, void* data, std::size_t n, std::int64_t offset, ReadWait wait) {
  if (wait == ReadWait::kWait) return ::pread(fd, data, n, static_cast<off_t>(offset));
#ifdef RWF_NOWAIT
  iovec bytes{data, n};
  const ByteCount got = ::preadv2(fd, &bytes, 1, static_cast<off_t>(offset), RWF_NOWAIT);
  // A kernel or file system without the flag cannot tell.
  if (got < 0 && errno != EAGAIN && errno != EINTR) errno = ENOTSUP;
  return got;
#else
  errno = ENOTSUP;
  return -1;
#endif
}
ByteCount write_file(int fd, const void* data, std::size_t n) { return ::write(fd, data, n); }

}  // namespace

OsCalls& os() {
  static OsCalls calls{open_file,      read_file,       read_file_at,    write_file,
                       seek_file,      ::close,         status_of_descriptor,
                       status_of_path, set_file_end,    ::isatty,
                       ::dup,          exit_process,    abort_process,
                       set_handler,    map_aligned,     ::munmap,
                       advise_memory,  start_posix_thread, join_posix_thread,
                       advise_file,    wait_readable,   ::unlink};
  return calls;
}

void wait_for_change(const std::atomic<std::size_t>& value, std::size_t old) {
  value.wait(old, std::memory_order_acquire);
}

void wake_waiters(std::atomic<std::size_t>& value) { value.notify_all(); }

// ---------------------------------------------------------------- platform

namespace platform {

// Descriptors pass bytes as they are.
void prepare_standard_streams() {}
void set_untranslated(int) {}

// Through the table, as every change of a signal's action.
void let_file_size_limit_fail_writes() { os().signal(SIGXFSZ, SIG_IGN); }

void write_to_standard_error(const void* data, std::size_t n) {
  const ssize_t ignored = ::write(STDERR_FILENO, data, n);
  (void)ignored;
}

std::uint64_t physical_memory_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

bool pages_can_be_populated() {
#ifdef MADV_POPULATE_WRITE
  return true;
#else
  return false;
#endif
}

int call_stack(void** frames, int most) { return ::backtrace(frames, most); }

// The first call of the frame walker loads what it needs; doing it early
// keeps that work out of a signal handler.
void warm_up_call_stack() {
  void* frames[1];
  (void)::backtrace(frames, 1);
}

void raise_with_default_action(int signal_number) {
  os().signal(signal_number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  std::raise(signal_number);
}

std::span<const int> stop_signals() {
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  return kSignals;
}

// A console here outlives the process.
bool console_closes_with_the_run() { return false; }
void wait_for_enter(std::string_view) {}

}  // namespace platform
}  // namespace recio
