// recio/sys/windows/os.cc: the system-call table filled with the C runtime's
// descriptor calls and the Windows calls behind them, and the run's other
// needs of Windows. Descriptors are the C runtime's; every file is opened in
// binary (untranslated) mode and not inherited by child processes, by the
// wide-character calls, its name read as UTF-8 or in the ANSI code page
// (recio/sys/windows/wide.h).
#include "recio/sys/os.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "recio/sys/platform.h"
#include "recio/sys/posix_threads.h"
#include "recio/sys/thread.h"
#include "recio/sys/windows/wide.h"

namespace recio {
namespace {

// The C runtime moves at most INT_MAX bytes in one call; callers repeat
// short transfers.
unsigned int transfer_size(std::size_t n) {
  return n > static_cast<std::size_t>(INT_MAX) ? static_cast<unsigned int>(INT_MAX)
                                               : static_cast<unsigned int>(n);
}

// The errno of the Windows failure `code`, for the calls that go past the C runtime.
int errno_of(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_COMMITMENT_LIMIT: return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EINVAL;
  }
}

int failed_with(DWORD code) {
  errno = errno_of(code);
  return -1;
}

// The errno of a failed open, as the C runtime's own open gives it.
int open_errno_of(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_FILENAME_EXCED_RANGE: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_DRIVE_LOCKED: return EACCES;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    default: return EINVAL;
  }
}

bool is_folder(const std::wstring& name) {
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Holds the file of `handle` against every other handle that asks the same:
// a lock of one byte far past the end of any file, which no read or write
// ever meets, so that the file stays open to every other use (a standard
// output redirected to it, a run reading it). Windows lets the lock go when
// the file is closed. False only when another handle holds it; a file
// system without locks leaves the file unheld.
bool hold_file(HANDLE handle) {
  OVERLAPPED far_byte{};
  far_byte.Offset = 0xFFFFFFFE;
  far_byte.OffsetHigh = 0x7FFFFFFF;
  if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &far_byte)) {
    return true;
  }
  const DWORD code = ::GetLastError();
  return code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING;
}

// The name is taken as UTF-8 where it is valid UTF-8, else in the ANSI code
// page, and opened by the wide-character call, shared as the C runtime's own
// open shares it, and open to removal (remove_file). A folder is reported as one, as POSIX systems report it.
OpenResult open_file(const char* path, OpenAccess access, unsigned options) {
  const std::wstring name = wide_name(path);
  const DWORD rights = access == OpenAccess::kReadWrite ? GENERIC_READ | GENERIC_WRITE
                       : access == OpenAccess::kRead    ? GENERIC_READ
                                                        : GENERIC_WRITE;
  const DWORD disposition = (options & kOpenCreate) != 0 ? OPEN_ALWAYS : OPEN_EXISTING;
  // A named pipe of this system is never a path's file kind, so kOpenNoWait
  // has nothing to do. The handle is not inherited by child processes.
  const HANDLE handle =
      ::CreateFileW(name.c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    return OpenResult{-1, code == ERROR_ACCESS_DENIED && is_folder(name) ? EISDIR : open_errno_of(code)};
  }
  if ((options & kOpenExclusive) != 0 && !hold_file(handle)) {
    ::CloseHandle(handle);
    return OpenResult{-1, EWOULDBLOCK};
  }
  // Untranslated: no _O_TEXT.
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle),
                                   access == OpenAccess::kRead ? _O_RDONLY : 0);
  if (fd < 0) {
    ::CloseHandle(handle);
    return OpenResult{-1, EMFILE};
  }
  return OpenResult{fd, 0};
}

ByteCount read_file(int fd, void* data, std::size_t n) {
  return ::_read(fd, data, transfer_size(n));
}

// The system cannot be asked for bytes in memory only. A read at an
// offset moves the handle's position past the bytes read.
ByteCount read_file_at(int fd, void* data, std::size_t n, std::int64_t offset, ReadWait wait) {
  if (wait == ReadWait::kCachedOnly) {
    errno = ENOTSUP;
    return -1;
  }
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD got = 0;
  if (::ReadFile(handle, data, static_cast<DWORD>(transfer_size(n)), &got, &at)) return got;
  const DWORD code = ::GetLastError();
  return code == ERROR_HANDLE_EOF ? 0 : failed_with(code);
}

ByteCount write_file(int fd, const void* data, std::size_t n) {
  return ::_write(fd, data, transfer_size(n));
}

std::int64_t seek_file(int fd, std::int64_t offset, Whence from) {
  const int whence = from == Whence::kStart     ? SEEK_SET
                     : from == Whence::kCurrent ? SEEK_CUR
                                                : SEEK_END;
  return ::_lseeki64(fd, offset, whence);
}
int close_file(int fd) { return ::_close(fd); }

// The status of the file behind `handle`: a disk file that is not a
// directory is regular, identified by its volume serial number and file
// index; consoles, pipes and devices are of another kind.
int status_of_handle(HANDLE handle, FileStatus* status) {
  *status = FileStatus{};
  if (::GetFileType(handle) != FILE_TYPE_DISK) return 0;
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(handle, &information)) return failed_with(::GetLastError());
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0;
  status->kind = FileKind::kRegular;
  status->size = static_cast<std::int64_t>((std::uint64_t{information.nFileSizeHigh} << 32) |
                                           information.nFileSizeLow);
  status->volume = information.dwVolumeSerialNumber;
  status->index = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  return 0;
}

int status_of_descriptor(int fd, FileStatus* status) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  return status_of_handle(handle, status);
}

int status_of_path(const char* path, FileStatus* status) {
  // Attributes only: a file another program holds open is still looked at.
  const HANDLE handle = ::CreateFileW(wide_name(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failed_with(::GetLastError());
  const int result = status_of_handle(handle, status);
  const int error = errno;
  ::CloseHandle(handle);
  errno = error;
  return result;
}

int set_file_end(int fd, std::int64_t length) {
  const errno_t error = ::_chsize_s(fd, length);
  if (error == 0) return 0;
  errno = error;
  return -1;
}

int is_console(int fd) { return ::_isatty(fd); }
int duplicate(int fd) { return ::_dup(fd); }
void exit_process(int status) { std::exit(status); }
void abort_process() { std::abort(); }
SignalHandler set_handler(int number, SignalHandler handler) { return ::signal(number, handler); }

// Large pages where the process holds the right to lock memory and the
// block is a whole number of them: they come aligned to their size and
// already in memory. Otherwise small pages from a reservation that starts
// on the boundary; every reservation starts on the allocation granularity.
void* map_aligned(std::size_t n, std::size_t alignment) {
  SYSTEM_INFO system;
  ::GetSystemInfo(&system);
  if (alignment <= system.dwAllocationGranularity) {
    void* block = ::VirtualAlloc(nullptr, n, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (block == nullptr) errno = errno_of(::GetLastError());
    return block;
  }
  const SIZE_T large = ::GetLargePageMinimum();
  if (large != 0 && n % large == 0 && large % alignment == 0) {
    if (void* block = ::VirtualAlloc(nullptr, n, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES,
                                     PAGE_READWRITE)) {
      return block;
    }
  }
  // A reservation of `alignment` more shows where an aligned block fits; it
  // is given back and the block taken there, again if another thread took
  // the place meanwhile.
  for (int attempt = 0; attempt < 8; ++attempt) {
    void* probe = ::VirtualAlloc(nullptr, n + alignment, MEM_RESERVE, PAGE_NOACCESS);
    if (probe == nullptr) {
      errno = errno_of(::GetLastError());
      return nullptr;
    }
    const auto base = reinterpret_cast<std::uintptr_t>(probe);
    const std::uintptr_t aligned = (base + alignment - 1) / alignment * alignment;
    ::VirtualFree(probe, 0, MEM_RELEASE);
    if (void* block = ::VirtualAlloc(reinterpret_cast<void*>(aligned), n,
                                     MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE)) {
      return block;
    }
  }
  errno = ENOMEM;
  return nullptr;
}

int unmap_block(void* block, std::size_t) {
  if (::VirtualFree(block, 0, MEM_RELEASE)) return 0;
  return failed_with(::GetLastError());
}

// Huge pages are decided when a block is made (map_aligned); pages cannot
// be had without touching them.
int advise_memory(void*, std::size_t, MemoryAdvice advice) {
  if (advice == MemoryAdvice::kHugePages) return 0;
  errno = EINVAL;
  return -1;
}

// Windows takes no read-ahead advice for a range of an open file.
int advise_file(int, std::int64_t, std::int64_t, FileAdvice) { return ENOTSUP; }

// No stream of this system waits for a named pipe's writer.
int wait_readable(int) { return 0; }

// A file still open is removed once its last handle is closed; every file
// is opened so that it may be (FILE_SHARE_DELETE). A handler of Ctrl-C runs
// on a thread of its own, where this may allocate.
int remove_file(const char* path) {
  if (::DeleteFileW(wide_name(path).c_str())) return 0;
  return failed_with(::GetLastError());
}



}  // namespace

OsCalls& os() {
  static OsCalls calls{open_file,      read_file,        read_file_at,     write_file,
                       seek_file,      close_file,       status_of_descriptor,
                       status_of_path, set_file_end,     is_console,
                       duplicate,      exit_process,     abort_process,
                       set_handler,    map_aligned,      unmap_block,
                       advise_memory,  start_posix_thread, join_posix_thread,
                       advise_file,    wait_readable,    remove_file};
  return calls;
}

void wait_for_change(const std::atomic<std::size_t>& value, std::size_t old) {
  static_assert(sizeof value == sizeof old && std::atomic<std::size_t>::is_always_lock_free);
  (void)::WaitOnAddress(const_cast<std::atomic<std::size_t>*>(&value), &old, sizeof old, INFINITE);
}

void wake_waiters(std::atomic<std::size_t>& value) { ::WakeByAddressAll(&value); }

// ---------------------------------------------------------------- platform

namespace platform {

void prepare_standard_streams() {
  set_untranslated(1);
  set_untranslated(2);
}

void set_untranslated(int fd) { (void)::_setmode(fd, _O_BINARY); }

// Windows has no limit on the size of a process's files.
void let_file_size_limit_fail_writes() {}

void write_to_standard_error(const void* data, std::size_t n) {
  (void)::_write(2, data, transfer_size(n));
}

std::uint64_t physical_memory_bytes() {
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  if (!::GlobalMemoryStatusEx(&memory)) return 0;
  return memory.ullTotalPhys;
}

bool pages_can_be_populated() { return false; }

int call_stack(void** frames, int most) {
  return ::RtlCaptureStackBackTrace(0, static_cast<DWORD>(most), frames, nullptr);
}

void warm_up_call_stack() {}

void raise_with_default_action(int signal_number) {
  os().signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Windows has no hang-up or quit signal; a closed console window ends the
// process without one.
std::span<const int> stop_signals() {
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGBREAK};
  return kSignals;
}

bool console_closes_with_the_run() {
  DWORD mode = 0;
  if (!::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) ||
      !::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
    return false;
  }
  DWORD processes[2];
  return ::GetConsoleProcessList(processes, 2) == 1;
}

void wait_for_enter(std::string_view note) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const auto show = [out](std::string_view text) {
    DWORD written = 0;
    (void)::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  };
  show("\r\n");
  if (!note.empty()) {
    show(note);
    show("\r\n");
    wchar_t folder[MAX_PATH];
    const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, folder);
    if (length > 0 && length < MAX_PATH) {
      char bytes[4 * MAX_PATH];
      const int n = ::WideCharToMultiByte(::GetConsoleOutputCP(), 0, folder, static_cast<int>(length),
                                          bytes, sizeof bytes, nullptr, nullptr);
      if (n > 0) {
        show("Current folder: ");
        show(std::string_view(bytes, static_cast<std::size_t>(n)));
        show("\r\n");
      }
    }
  }
  show("Press Enter to close this window.");
  // Lines typed ahead do not count.
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  (void)::FlushConsoleInputBuffer(in);
  char c = 0;
  DWORD got = 0;
  while (::ReadFile(in, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
  }
}

}  // namespace platform
}  // namespace recio
