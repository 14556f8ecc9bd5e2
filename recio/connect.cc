// recio/connect.cc: OPEN and CLOSE. OPEN finds the file behind a name (as
// the system takes names: recio/sys/names.h), refuses a device's name,
// opens the file by the open rules (read-write, then read-only, then
// write-only; a named pipe in one direction only), refuses a file another
// unit holds, or another run when the OPEN holds its file, and connects the
// unit to a stream over it.
#include "recio/connect.h"

#include <array>
#include <cerrno>
#include <string>

#include "recio/statement/failure.h"
#include "recio/sys/names.h"
#include "recio/sys/os.h"
#include "recio/sys/stream.h"
#include "recio/units/units.h"

namespace recio {
namespace {

constexpr std::size_t kMaxPathLength = 259;

// The path a file name stands for: the name without its trailing blanks, as
// the system takes it (recio/sys/names.h).
std::string path_of(std::string_view file_name) {
  return std::string(path_of_name(without_trailing_blanks(file_name)));
}

const Unit* already_connected(std::string_view name) {
  const std::string path = path_of(name);
  if (path.empty()) return nullptr;
  FileStatus status;
  if (os().stat(path.c_str(), &status) != 0) return nullptr;
  return unit_connected_to(identity_of(status), name);
}

struct Opened {
  int fd = -1;
  Action action = Action::kReadWrite;
  int error = 0;
  bool named_pipe = false;  // fd is a named pipe's read end, opened without waiting
};

// A named pipe is never opened for reading and writing at once: a unit that
// held both ends would never see the other side's end. Its read end is
// opened without waiting for a writer; its stream opens the write end at the
// first write. A pipe that may not be read is opened for writing.
Opened open_named_pipe(const std::string& path) {
  OpenResult opened = os().open(path.c_str(), OpenAccess::kRead, kOpenNoWait);
  if (!opened.failed()) return Opened{opened.fd, Action::kReadWrite, 0, true};
  if (opened.error != EACCES) return Opened{-1, Action::kRead, opened.error};
  opened = os().open(path.c_str(), OpenAccess::kWrite, 0);
  return Opened{opened.fd, Action::kWrite, opened.error};
}

Opened open_path(const std::string& path, unsigned hold) {
  if (path.size() > kMaxPathLength) return Opened{-1, Action::kReadWrite, ENAMETOOLONG};
  if (FileStatus status; os().stat(path.c_str(), &status) == 0 &&
                         status.kind == FileKind::kNamedPipe) {
    return open_named_pipe(path);
  }
  OpenResult opened = os().open(path.c_str(), OpenAccess::kReadWrite, kOpenCreate | hold);
  if (!opened.failed()) return Opened{opened.fd, Action::kReadWrite, 0};
  if (opened.error != EACCES && opened.error != EROFS) {
    return Opened{-1, Action::kReadWrite, opened.error};
  }
  opened = os().open(path.c_str(), OpenAccess::kRead, kOpenCreate | hold);
  if (!opened.failed()) return Opened{opened.fd, Action::kRead, 0};
  if (opened.error != EACCES) return Opened{-1, Action::kRead, opened.error};
  opened = os().open(path.c_str(), OpenAccess::kWrite, kOpenCreate | hold);
  return Opened{opened.fd, Action::kWrite, opened.error};
}

// Moves a file off descriptors 0, 1 and 2, which belong to the standard streams.
int above_standard_streams(int fd) {
  std::array<int, 3> low{};
  std::size_t count = 0;
  while (fd >= 0 && fd <= 2 && count < low.size()) {
    low[count++] = fd;
    fd = os().dup(fd);
  }
  for (std::size_t i = 0; i < count; ++i) os().close(low[i]);
  return fd;
}

}  // namespace

void open_unit(int number, std::string_view file_name, Form form, const Location& where,
               Hold hold) {
  const StatementContext context{number, where};
  Unit* unit = find_or_create_unit(number);
  if (unit->connected()) internal_error(&context, "OPEN of a connected unit");

  // A device is never opened as a file: output would vanish into it, input
  // could wait for ever.
  const std::string path = path_of(file_name);
  const std::string_view system_path = std::string_view(path).substr(0, path.find('\0'));
  if (const std::string device = device_of_path(system_path); !device.empty()) {
    generate_error(context, ErrorKind::kOs,
                   {"'", system_path, "' names the Windows device ", device, ", not a file"});
  }

  if (const Unit* other = already_connected(file_name);
      other != nullptr && !is_console_unit(other->number())) {
    generate_error(context, ErrorKind::kAlreadyOpen);
  }

  Opened opened = open_path(path, hold == Hold::kExclusive ? kOpenExclusive : 0);
  if (opened.fd < 0) report_open_failure(context, opened.error, path);
  opened.fd = above_standard_streams(opened.fd);
  if (opened.fd < 0) report_os_failure(context, errno);

  const bool output_file = form == Form::kFormatted && opened.action != Action::kRead;
  unit->connect(opened.named_pipe ? make_named_pipe_stream(opened.fd, path)
                                  : make_stream(opened.fd, output_file ? kOutputFileBufferSize
                                                                       : kFileBufferSize),
                form, opened.action, file_name);
}

FileIdentity connected_file_identity(int number) {
  const Unit* unit = find_unit(number);
  if (unit == nullptr || !unit->connected()) return {};
  return identity_of_stream(unit->stream());
}

FileIdentity file_identity(std::string_view file_name) {
  const std::string path = path_of(file_name);
  FileStatus status;
  if (path.empty() || os().stat(path.c_str(), &status) != 0) return {};
  return identity_of(status);
}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool HeldFile::is_named(std::string_view file_name) const {
  if (fd_ < 0) return false;
  FileStatus status;
  if (os().fstat(fd_, &status) != 0) return false;
  const FileIdentity held = identity_of(status);
  return held.known && file_identity(file_name) == held;
}

void HeldFile::release() {
  if (fd_ >= 0) os().close(fd_);
  fd_ = -1;
}

HeldFile hold_connected_file(int number) {
  if (!connected_file_identity(number).known) return {};
  const int fd = above_standard_streams(os().dup(find_unit(number)->stream().fd()));
  return fd < 0 ? HeldFile{} : HeldFile{fd};
}

HeldForWriting hold_file_for_writing(std::string_view file_name) {
  // Each attempt after the first follows another run's rename into the name.
  constexpr int kAttempts = 16;
  const std::string path = path_of(file_name);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    FileStatus named;
    const bool existed = os().stat(path.c_str(), &named) == 0;
    const OpenResult opened = os().open(path.c_str(), OpenAccess::kWrite, kOpenCreate | kOpenExclusive);
    if (opened.failed()) return HeldForWriting{{}, opened.error, false};
    HeldFile held(above_standard_streams(opened.fd));
    if (held.fd_ < 0) return HeldForWriting{{}, EMFILE, false};
    FileStatus status;
    if (os().fstat(held.fd_, &status) == 0 && os().stat(path.c_str(), &named) == 0 &&
        identity_of(status) == identity_of(named)) {
      return HeldForWriting{std::move(held), 0, !existed};
    }
  }
  return HeldForWriting{{}, EWOULDBLOCK, false};
}

void refuse_open(int number, const char* message, const Location& where) {
  generate_error(StatementContext{number, where}, ErrorKind::kAlreadyOpen, message);
}

void close_unit(int number, const Location& where) {
  Unit* unit = find_unit(number);
  if (unit == nullptr) return;
  // Data that cannot reach the file is reported while the unit, and so its
  // file name, is still in the table.
  const StatementContext context{number, where};
  if (const UnitStatus flushed = unit->flush(where); flushed.failed()) {
    report_unit_failure(context, flushed);
  }
  discard_unit(unit);
}


}  // namespace recio
