#include "recio/units/units.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <span>
#include <string_view>

#include "recio/sys/os.h"

namespace recio {
namespace {

constexpr std::size_t kRecordBufferSize = 512;
constexpr std::size_t kErrorRecordBufferSize = 256;
constexpr std::size_t kMaxPathLength = 259;
constexpr std::uint32_t kFirstPriority = 5341;
constexpr std::size_t kWritePlaces = 8;

// ---------------------------------------------------------------------------
// The unit table: a treap keyed by unit number (no unit has a higher priority
// than its parent), with a cache of the three units most recently found or
// created in front of it.

Unit* root = nullptr;
std::array<Unit*, 3> cache{};  // cache[0] is the oldest entry
std::uint32_t last_priority = kFirstPriority;

std::uint32_t next_priority() {
  last_priority = (last_priority * 22611U + 10U) % 44071U;
  return last_priority;
}

void remember(Unit* unit) {
  cache[0] = cache[1];
  cache[1] = cache[2];
  cache[2] = unit;
}

void forget(const Unit* unit) {
  for (Unit*& entry : cache) {
    if (entry == unit) entry = nullptr;
  }
}

Unit* rotate_right(Unit* top) {  // the left child comes up
  Unit* up = top->left;
  top->left = up->right;
  up->right = top;
  return up;
}

Unit* rotate_left(Unit* top) {  // the right child comes up
  Unit* up = top->right;
  top->right = up->left;
  up->left = top;
  return up;
}

// Inserts `unit` as a leaf under `node` and rotates it up; returns the new subtree.
Unit* insert(Unit* node, Unit* unit) {
  if (node == nullptr) return unit;
  if (unit->number < node->number) {
    node->left = insert(node->left, unit);
    if (node->left->priority > node->priority) node = rotate_right(node);
  } else {
    node->right = insert(node->right, unit);
    if (node->right->priority > node->priority) node = rotate_left(node);
  }
  return node;
}

// Rotates the unit numbered `number` down until it is a leaf and unlinks it.
Unit* remove(Unit* node, int number) {
  if (node == nullptr) return nullptr;
  if (number < node->number) {
    node->left = remove(node->left, number);
    return node;
  }
  if (number > node->number) {
    node->right = remove(node->right, number);
    return node;
  }
  if (node->left == nullptr && node->right == nullptr) return nullptr;
  Unit* up = nullptr;
  if (node->right == nullptr ||
      (node->left != nullptr && node->left->priority > node->right->priority)) {
    up = rotate_right(node);
    up->right = remove(node, number);
  } else {
    up = rotate_left(node);
    up->left = remove(node, number);
  }
  return up;
}

Unit* tree_lookup(int number) {
  Unit* node = root;
  while (node != nullptr && node->number != number) {
    node = number < node->number ? node->left : node->right;
  }
  return node;
}

// Closes the unit's stream (results ignored), takes it out and frees it.
void discard(Unit* unit) {
  if (unit->stream != nullptr) (void)unit->stream->close();
  forget(unit);
  root = remove(root, unit->number);
  unit->left = unit->right = nullptr;
  delete unit;
}

// ---------------------------------------------------------------------------
// Connection helpers.

std::string_view without_trailing_blanks(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

// Equal as texts padded on the right with blanks to the same length.
bool same_padded(std::string_view a, std::string_view b) {
  return without_trailing_blanks(a) == without_trailing_blanks(b);
}

bool is_console(int number) { return number == 0 || number == 5 || number == 6; }

FileIdentity identity_of(const struct stat& status) {
  if (!S_ISREG(status.st_mode)) return {};
  return FileIdentity{true, static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

FileIdentity identity_of_stream(const Stream& stream) {
  struct stat status {};
  if (os().fstat(stream.fd(), &status) != 0) return {};
  return identity_of(status);
}

// The first unit, in pre-order, connected to the file of `path`.
const Unit* connected_unit(const Unit* node, const FileIdentity& file, std::string_view name) {
  if (node == nullptr) return nullptr;
  const FileIdentity held =
      node->stream != nullptr ? identity_of_stream(*node->stream) : FileIdentity{};
  if (held.known ? held == file : same_padded(node->file_name, name)) return node;
  if (const Unit* found = connected_unit(node->left, file, name)) return found;
  return connected_unit(node->right, file, name);
}

const Unit* already_connected(std::string_view name) {
  const std::string path(without_trailing_blanks(name));
  if (path.empty()) return nullptr;
  struct stat status {};
  if (os().stat(path.c_str(), &status) != 0) return nullptr;
  return connected_unit(root, identity_of(status), name);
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
  int fd = os().open(path.c_str(), O_RDONLY | O_NONBLOCK, 0);
  if (fd >= 0) return Opened{fd, Action::kReadWrite, 0, true};
  if (errno != EACCES) return Opened{-1, Action::kRead, errno};
  fd = os().open(path.c_str(), O_WRONLY, 0);
  if (fd >= 0) return Opened{fd, Action::kWrite, 0};
  return Opened{-1, Action::kWrite, errno};
}

Opened open_path(const std::string& path) {
  if (path.size() > kMaxPathLength) return Opened{-1, Action::kReadWrite, ENAMETOOLONG};
  if (struct stat status {}; os().stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode)) {
    return open_named_pipe(path);
  }
  constexpr mode_t kNewFileMode = S_IRUSR | S_IWUSR;
  int fd = os().open(path.c_str(), O_RDWR | O_CREAT, kNewFileMode);
  if (fd >= 0) return Opened{fd, Action::kReadWrite, 0};
  if (errno != EACCES && errno != EROFS) return Opened{-1, Action::kReadWrite, errno};
  fd = os().open(path.c_str(), O_RDONLY | O_CREAT, kNewFileMode);
  if (fd >= 0) return Opened{fd, Action::kRead, 0};
  if (errno != EACCES) return Opened{-1, Action::kRead, errno};
  fd = os().open(path.c_str(), O_WRONLY | O_CREAT, kNewFileMode);
  if (fd >= 0) return Opened{fd, Action::kWrite, 0};
  return Opened{-1, Action::kWrite, errno};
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

// The open's failure report. The path is shown up to its first NUL, where
// the system's view of it ends; the text is never put together in memory.
[[noreturn]] void open_failed(const StatementContext& context, int error, std::string_view path) {
  path = path.substr(0, path.find('\0'));
  switch (error) {
    case ENOENT: generate_error(context, ErrorKind::kOs, {"File '", path, "' does not exist"});
    case EACCES:
      generate_error(context, ErrorKind::kOs, {"Permission denied trying to open file '", path, "'"});
    case EISDIR: generate_error(context, ErrorKind::kOs, {"'", path, "' is a directory"});
    default: generate_error(context, ErrorKind::kOs, std::strerror(error));
  }
}


[[noreturn]] void report_os_failure(const StatementContext& context, int error) {
  errno = error;
  generate_error(context, ErrorKind::kOs);
}

bool same_place(const Location& a, const Location& b) {
  return a.line == b.line &&
         (a.source == b.source ||
          (a.source != nullptr && b.source != nullptr && std::strcmp(a.source, b.source) == 0));
}

// Notes where a write statement's records begin on a stream that writes in
// larger pieces than kFileBufferSize.
void note_write_place(Unit& unit, const Location& where) {
  if (!unit.write_places.empty() && same_place(unit.write_places.back().where, where)) return;
  if (unit.stream->buffer_space().size <= kFileBufferSize) return;
  const IoResult at = unit.stream->tell();
  if (at.failed()) return;
  if (unit.write_places.size() == kWritePlaces) unit.write_places.erase(unit.write_places.begin());
  unit.write_places.push_back({at.value, where});
}

// The failure of a stream call made at `context`, reported at the statement
// whose record met it.
[[noreturn]] void report_stream_failure(const Unit& unit, const StatementContext& context,
                                        int error) {
  const std::int64_t record = unit.stream->failure_record();
  StatementContext met = context;
  for (auto place = unit.write_places.rbegin(); record >= 0 && place != unit.write_places.rend();
       ++place) {
    if (place->from <= record) {
      met.where = place->where;
      break;
    }
  }
  report_os_failure(met, error);
}

}  // namespace

// ---------------------------------------------------------------------------
// Table access.

Unit* find_unit(int number) {
  for (Unit* entry : cache) {
    if (entry != nullptr && entry->number == number) return entry;
  }
  Unit* unit = tree_lookup(number);
  if (unit != nullptr) remember(unit);
  return unit;
}

Unit* find_or_create_unit(int number) {
  if (Unit* unit = find_unit(number)) return unit;
  auto* unit = new Unit;
  unit->number = number;
  unit->priority = next_priority();
  root = insert(root, unit);
  remember(unit);
  return unit;
}

std::string_view unit_file_name(int number) {
  const Unit* unit = tree_lookup(number);  // a report only reads the table
  if (unit == nullptr) return {};
  return without_trailing_blanks(unit->file_name);
}

Locus locus_of(const StatementContext& context) {
  return Locus{context, context.unit > 0 ? unit_file_name(context.unit) : std::string_view{}};
}

void generate_error(const StatementContext& context, ErrorKind kind, const char* message) {
  generate_error(locus_of(context), kind, message);
}

void generate_error(const StatementContext& context, ErrorKind kind,
                    std::initializer_list<std::string_view> message) {
  generate_error(locus_of(context), kind, message);
}

void internal_error(const StatementContext* context, const char* message) {
  if (context == nullptr) internal_error(message);
  const Locus locus = locus_of(*context);
  internal_error(&locus, message);
}

void close_all_units() {
  while (root != nullptr) discard(root);
  cache.fill(nullptr);
}

namespace {

void connect_console(int number, int fd, const char* name, Action action, EndFile end_file,
                     std::size_t buffer_size) {
  Unit* unit = find_or_create_unit(number);
  if (unit->stream != nullptr) return;
  unit->stream = make_stream(fd);
  unit->form = Form::kFormatted;
  unit->action = action;
  unit->end_file = end_file;
  unit->file_name = name;
  unit->buffer.reserve(buffer_size);
}

}  // namespace

void connect_consoles() {
  connect_console(5, 0, "stdin", Action::kRead, EndFile::kNotAtEnd, kRecordBufferSize);
  connect_console(6, 1, "stdout", Action::kWrite, EndFile::kAtEnd, kRecordBufferSize);
  connect_console(0, 2, "stderr", Action::kWrite, EndFile::kAtEnd, kErrorRecordBufferSize);
}

// ---------------------------------------------------------------------------
// Statements' use of a unit.

void check_direction(const Unit& unit, Direction direction, const StatementContext& context) {
  if (direction == Direction::kRead && unit.action == Action::kWrite) {
    generate_error(context, ErrorKind::kDirection, "Cannot read from file opened for WRITE");
  }
  if (direction == Direction::kWrite && unit.action == Action::kRead) {
    generate_error(context, ErrorKind::kDirection, "Cannot write to file opened for READ");
  }
}

void write_to_unit(Unit& unit, const char* bytes, std::size_t n,
                   const StatementContext& context) {
  note_write_place(unit, context.where);
  const IoResult written =
      unit.stream->write(std::as_bytes(std::span<const char>(bytes, n)));
  if (written.failed()) report_stream_failure(unit, context, written.error);
}

void write_records_to_unit(Unit& unit, const char* records, std::size_t length,
                           std::size_t count, bool more_follow, const StatementContext& context) {
  note_write_place(unit, context.where);
  const IoResult written = unit.stream->write_records(
      std::as_bytes(std::span<const char>(records, length * count)), length, more_follow);
  if (written.failed()) report_stream_failure(unit, context, written.error);
}

void end_write_statement(Unit& unit, const StatementContext& context) {
  switch (unit.end_file) {
    case EndFile::kNotAtEnd: {
      const IoResult at = unit.stream->tell();
      if (at.failed()) report_os_failure(context, at.error);
      const IoResult cut = unit.stream->truncate(at.value);
      if (cut.failed()) report_stream_failure(unit, context, cut.error);
      unit.end_file = EndFile::kAtEnd;
      break;
    }
    case EndFile::kAfterEnd: unit.end_file = EndFile::kAtEnd; break;
    case EndFile::kAtEnd: break;
  }
}

// ---------------------------------------------------------------------------
// Connection.

void open_unit(int number, std::string_view file_name, Form form, const Location& where) {
  const StatementContext context{number, where};
  Unit* unit = find_or_create_unit(number);
  if (unit->stream != nullptr) internal_error(&context, "OPEN of a connected unit");

  if (const Unit* other = already_connected(file_name);
      other != nullptr && !is_console(other->number)) {
    generate_error(context, ErrorKind::kAlreadyOpen);
  }

  const std::string path(without_trailing_blanks(file_name));
  Opened opened = open_path(path);
  if (opened.fd < 0) {
    open_failed(context, opened.error, path);
  }
  opened.fd = above_standard_streams(opened.fd);
  if (opened.fd < 0) report_os_failure(context, errno);

  const bool output_file = form == Form::kFormatted && opened.action != Action::kRead;
  unit->stream = opened.named_pipe
                     ? make_named_pipe_stream(opened.fd, path)
                     : make_stream(opened.fd, output_file ? kOutputFileBufferSize : kFileBufferSize);
  unit->form = form;
  unit->action = opened.action;
  unit->end_file = EndFile::kNotAtEnd;
  unit->inside_record = false;
  unit->binary = BinaryState{};
  unit->file_name.assign(file_name);
  const IoResult size = unit->stream->size();
  if (size.failed() || size.value == 0) unit->end_file = EndFile::kAtEnd;
  if (form == Form::kFormatted) unit->buffer.reserve(kRecordBufferSize);
}

FileIdentity connected_file_identity(int number) {
  const Unit* unit = find_unit(number);
  if (unit == nullptr || unit->stream == nullptr) return {};
  return identity_of_stream(*unit->stream);
}

FileIdentity file_identity(std::string_view file_name) {
  const std::string path(without_trailing_blanks(file_name));
  struct stat status {};
  if (path.empty() || os().stat(path.c_str(), &status) != 0) return {};
  return identity_of(status);
}

void refuse_open(int number, const char* message, const Location& where) {
  generate_error(StatementContext{number, where}, ErrorKind::kAlreadyOpen, message);
}

void close_unit(int number, const Location& where) {
  Unit* unit = find_unit(number);
  if (unit == nullptr) return;
  // Data that cannot reach the file is reported while the unit, and so its
  // file name, is still in the table.
  if (unit->stream != nullptr) {
    const IoResult flushed = unit->stream->flush();
    if (flushed.failed()) report_stream_failure(*unit, StatementContext{number, where}, flushed.error);
  }
  discard(unit);
}

}  // namespace recio
