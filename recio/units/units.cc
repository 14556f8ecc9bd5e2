// recio/units/units.cc: the unit table, the files behind its units, and the
// statements' use of a unit: direction checks, writes and their failures.
#include "recio/units/units.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>

#include "recio/sys/os.h"

namespace recio {
namespace {

constexpr std::size_t kErrorRecordBufferSize = 256;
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

}  // namespace

void discard_unit(Unit* unit) {
  if (unit->stream != nullptr) (void)unit->stream->close();
  forget(unit);
  root = remove(root, unit->number);
  unit->left = unit->right = nullptr;
  delete unit;
}

namespace {

// ---------------------------------------------------------------------------
// Files and their units.

// Equal as texts padded on the right with blanks to the same length.
bool same_padded(std::string_view a, std::string_view b) {
  return without_trailing_blanks(a) == without_trailing_blanks(b);
}

}  // namespace

FileIdentity identity_of(const FileStatus& status) {
  if (status.kind != FileKind::kRegular) return {};
  return FileIdentity{true, status.volume, status.index};
}

FileIdentity identity_of_stream(const Stream& stream) {
  FileStatus status;
  if (os().fstat(stream.fd(), &status) != 0) return {};
  return identity_of(status);
}

namespace {

// The first unit, in pre-order, connected to the file of `path`.
const Unit* connected_unit(const Unit* node, const FileIdentity& file, std::string_view name) {
  if (node == nullptr) return nullptr;
  const FileIdentity held =
      node->stream != nullptr ? identity_of_stream(*node->stream) : FileIdentity{};
  if (held.known ? held == file : same_padded(node->file_name, name)) return node;
  if (const Unit* found = connected_unit(node->left, file, name)) return found;
  return connected_unit(node->right, file, name);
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

}  // namespace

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

std::string_view without_trailing_blanks(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

const Unit* unit_connected_to(const FileIdentity& file, std::string_view name) {
  return connected_unit(root, file, name);
}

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
  while (root != nullptr) discard_unit(root);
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

}  // namespace recio
