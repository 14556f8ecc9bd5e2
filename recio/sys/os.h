// recio/sys/os.h: the one table through which recio makes every system call on a
// file descriptor. Production code calls os().read(...) and so on; tests swap
// single entries through OsCallsOverride to make a call fail, return EINTR or
// move fewer bytes, without touching the code under test.
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace recio {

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
  int (*poll)(struct pollfd* fds, nfds_t count, int timeout);
};

// The table in force. Entries are the plain POSIX calls unless a test swapped them.
OsCalls& os();

// Replaces the whole table for its lifetime and restores the previous one after.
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
