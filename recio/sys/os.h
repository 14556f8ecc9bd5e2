// recio/sys/os.h: the one table through which recio makes every system call:
// on file descriptors, on memory and threads, and the ends of the process
// (exit, abort, signal handlers). Production code calls os().read(...) and
// so on; tests swap single entries through OsCallsOverride to make a call
// fail, return EINTR or move fewer bytes, to refuse memory or threads, or to
// get control back when a run ends, without touching the code under test.
//
// The entries are the same on every platform; each platform fills the table
// with its own calls (recio/sys/posix/, recio/sys/windows/); what a run needs
// of the platform besides, which no test replaces, is recio/sys/platform.h.
// Descriptors are the C runtime's, every file is opened untranslated (no
// line-end conversion), offsets, sizes and counts of bytes are 64-bit, and a
// failure sets errno (open, start_thread and advise_file give their error
// number back). The entries' types are this table's own (no platform's
// ssize_t, off_t, whence numbers or thread types); each platform's folder
// converts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace recio {

using SignalHandler = void (*)(int);

// What a read or a write moved: a count of bytes, or -1 with errno set; 64
// bits on every platform.
using ByteCount = std::int64_t;

// What an open asks of the file.
enum class OpenAccess : std::uint8_t { kReadWrite, kRead, kWrite };
// Options of an open, or-ed together.
inline constexpr unsigned kOpenCreate = 1;  // a missing file is made, readable and writable by its owner
inline constexpr unsigned kOpenNoWait = 2;  // a named pipe's read end opens without waiting for a writer
// The file is held for this open alone until its descriptor is closed: an
// open of the same file that asks the same fails with EWOULDBLOCK (an
// advisory lock, or a lock of a byte no read or write meets); every other
// open, read and write goes on as without it. A file system that cannot
// hold a file opens it unheld.
inline constexpr unsigned kOpenExclusive = 4;

// Where a seek's offset counts from.
enum class Whence : std::uint8_t { kStart, kCurrent, kEnd };

// What an open gives back: the descriptor, or -1 and the error number of the
// failure (errno is no part of it).
struct OpenResult {
  int fd = -1;
  int error = 0;
  bool failed() const { return fd < 0; }
};

enum class FileKind : std::uint8_t { kRegular, kNamedPipe, kOther };

// What the system says of an open file or of a path. The volume and the
// index identify a regular file whatever name leads to it: the device and
// serial number, or the volume serial number and the file index.
struct FileStatus {
  FileKind kind = FileKind::kOther;
  std::int64_t size = 0;  // a regular file's length
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
};

// How a file will be read next; only ever a request.
enum class FileAdvice : std::uint8_t { kNormal, kRandom, kWillNeed };
// What a read at an offset may do where the bytes are not in memory yet.
enum class ReadWait : std::uint8_t {
  kWait,        // wait for the device
  kCachedOnly,  // fail with EAGAIN instead (with ENOTSUP where the system
                // cannot tell); bytes in memory up to the first that is not
                // come back as a short read
};
// What a block of memory is asked to become; only ever a request.
enum class MemoryAdvice : std::uint8_t {
  kHugePages,  // lie on huge pages where the system grants them
  kPopulate,   // have every page there, without a byte of it being touched
};

// What a thread of recio's own runs: body(argument).
using ThreadBody = void* (*)(void*);
// A started thread, as the platform knows it; only the table looks inside.
struct ThreadHandle {
  std::uintptr_t value = 0;
};

struct OsCalls {
  OpenResult (*open)(const char* path, OpenAccess access, unsigned options);
  ByteCount (*read)(int fd, void* data, std::size_t n);
  // Up to n bytes from `offset` of the file, whatever the descriptor's
  // position, which is unspecified afterwards.
  ByteCount (*read_at)(int fd, void* data, std::size_t n, std::int64_t offset, ReadWait wait);
  ByteCount (*write)(int fd, const void* data, std::size_t n);
  // The new position, or -1 with errno set.
  std::int64_t (*seek)(int fd, std::int64_t offset, Whence from);
  int (*close)(int fd);
  int (*fstat)(int fd, FileStatus* status);
  int (*stat)(const char* path, FileStatus* status);
  // Sets the end of the file at `length`: 0, or -1 with errno set.
  int (*truncate)(int fd, std::int64_t length);
  int (*isatty)(int fd);
  int (*dup)(int fd);
  // The end of the process. A replacement that returns (or throws) gives
  // control back to a test; the caller then treats the run as over.
  void (*exit)(int status);
  void (*abort)();
  SignalHandler (*signal)(int number, SignalHandler handler);
  // Memory and threads. A test that refuses these must give errno
  // (map_memory, advise_memory) or the error number (start_thread) as the
  // system would.
  // Fresh read-write pages for `n` bytes starting on a multiple of
  // `alignment` (a power of two); null, with errno set, when refused.
  void* (*map_memory)(std::size_t n, std::size_t alignment);
  // Gives back a whole block from map_memory(n, ...).
  int (*unmap_memory)(void* block, std::size_t n);
  // 0, or -1 with errno set where the system refuses or has no such request.
  int (*advise_memory)(void* address, std::size_t n, MemoryAdvice advice);
  // Starts body(argument) on a new thread with a stack of `stack_bytes` (0:
  // the system's default) and sets *thread: 0, or the error number with
  // nothing started.
  int (*start_thread)(ThreadBody body, void* argument, std::size_t stack_bytes,
                      ThreadHandle* thread);
  // Waits until `thread`, started by start_thread, has ended, and lets it go.
  void (*join_thread)(ThreadHandle thread);
  // 0 or the error number (errno is left alone); a system without such
  // requests refuses them.
  int (*advise_file)(int fd, std::int64_t offset, std::int64_t length, FileAdvice advice);
  // Waits until a read of `fd` would not wait (bytes, or the end of the
  // other side): 0, or -1 with errno set.
  int (*wait_readable)(int fd);
  // Removes the name `path` of a file, also of one still open: 0, or -1
  // with errno set. Safe in a signal handler (on Windows, where a Ctrl-C
  // handler runs on a thread of its own, it may allocate).
  int (*remove)(const char* path);
};

// The table in force. Entries are the platform's plain calls unless a test swapped them.
OsCalls& os();

// Replaces the whole table for its lifetime and restores the previous one after.
// recio's own threads read the table too (the page-population thread calls
// advise_memory), so a test swaps it only while none of them runs.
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
