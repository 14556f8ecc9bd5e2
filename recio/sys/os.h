// recio/sys/os.h: the one table through which recio makes every system call:
// on file descriptors, on memory (map, advise) and threads, and the ends of
// the process (exit, abort, signal handlers). Production code calls
// os().read(...) and so on; tests swap single entries through
// OsCallsOverride to make a call fail, return EINTR or move fewer bytes, to
// refuse memory or threads, or to get control back when a run ends, without
// touching the code under test.
#pragma once

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace recio {

using SignalHandler = void (*)(int);

struct OsCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* data, std::size_t n);
  ssize_t (*write)(int fd, const void* data, std::size_t n);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* status);
  int (*stat)(const char* path, struct stat* status);
  int (*ftruncate)(int fd, off_t length);
  int (*isatty)(int fd);
  int (*dup)(int fd);
  // The end of the process. A replacement that returns (or throws) gives
  // control back to a test; the caller then treats the run as over.
  void (*exit)(int status);
  void (*abort)();
  SignalHandler (*signal)(int number, SignalHandler handler);
  // Memory and threads. A test that refuses these must give errno (mmap,
  // madvise) or the error number (pthread_create) as the system would.
  void* (*mmap)(void* address, std::size_t n, int protection, int flags, int fd, off_t offset);
  int (*munmap)(void* address, std::size_t n);
  int (*madvise)(void* address, std::size_t n, int advice);
  int (*pthread_create)(pthread_t* thread, const pthread_attr_t* attributes,
                        void* (*start)(void*), void* argument);
  // posix_fadvise: 0 or the error number (errno is left alone).
  int (*fadvise)(int fd, off_t offset, off_t length, int advice);
  int (*poll)(struct pollfd* fds, nfds_t count, int timeout);
};

// The table in force. Entries are the plain POSIX calls unless a test swapped them.
OsCalls& os();

// Replaces the whole table for its lifetime and restores the previous one after.
// recio's own threads read the table too (the page-population thread calls
// madvise), so a test swaps it only while none of them runs.
class OsCallsOverride {
 public:
  explicit OsCallsOverride(const OsCalls& calls) : saved_(os()) { os() = calls; }
  ~OsCallsOverride() { os() = saved_; }
  OsCallsOverride(const OsCallsOverride&) = delete;
  OsCallsOverride& operator=(const OsCallsOverride&) = delete;

 private:
  OsCalls saved_;
};

}  // namespace recio
