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

// ---------------------------------------------------------------------------
// The unit table: a treap keyed by unit number (no node has a higher priority
// than its parent), with a cache of the three units most recently found or
// created in front of it.

struct Node {
  Node(int number, std::uint32_t priority) : unit(number), priority(priority) {}
  Unit unit;
  std::uint32_t priority;
  Node* left = nullptr;
  Node* right = nullptr;
};

Node* root = nullptr;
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

Node* rotate_right(Node* top) {  // the left child comes up
  Node* up = top->left;
  top->left = up->right;
  up->right = top;
  return up;
}

Node* rotate_left(Node* top) {  // the right child comes up
  Node* up = top->right;
  top->right = up->left;
  up->left = top;
  return up;
}

int number_of(const Node* node) { return node->unit.number(); }

// Inserts `leaf` under `node` and rotates it up; returns the new subtree.
Node* insert(Node* node, Node* leaf) {
  if (node == nullptr) return leaf;
  if (number_of(leaf) < number_of(node)) {
    node->left = insert(node->left, leaf);
    if (node->left->priority > node->priority) node = rotate_right(node);
  } else {
    node->right = insert(node->right, leaf);
    if (node->right->priority > node->priority) node = rotate_left(node);
  }
  return node;
}

// Rotates the node of unit `number` down until it is a leaf and unlinks it.
Node* remove(Node* node, int number) {
  if (node == nullptr) return nullptr;
  if (number < number_of(node)) {
    node->left = remove(node->left, number);
    return node;
  }
  if (number > number_of(node)) {
    node->right = remove(node->right, number);
    return node;
  }
  if (node->left == nullptr && node->right == nullptr) return nullptr;
  Node* up = nullptr;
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

Node* tree_lookup(int number) {
  Node* node = root;
  while (node != nullptr && number_of(node) != number) {
    node = number < number_of(node) ? node->left : node->right;
  }
  return node;
}

}  // namespace

void discard_unit(Unit* unit) {
  unit->disconnect();
  forget(unit);
  Node* node = tree_lookup(unit->number());
  root = remove(root, unit->number());
  delete node;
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
const Unit* connected_unit(const Node* node, const FileIdentity& file, std::string_view name) {
  if (node == nullptr) return nullptr;
  const Unit& unit = node->unit;
  const FileIdentity held = unit.connected() ? identity_of_stream(unit.stream()) : FileIdentity{};
  if (held.known ? held == file : same_padded(unit.file_name(), name)) return &unit;
  if (const Unit* found = connected_unit(node->left, file, name)) return found;
  return connected_unit(node->right, file, name);
}

}  // namespace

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
    if (entry != nullptr && entry->number() == number) return entry;
  }
  Node* node = tree_lookup(number);
  if (node == nullptr) return nullptr;
  remember(&node->unit);
  return &node->unit;
}

Unit* find_or_create_unit(int number) {
  if (Unit* unit = find_unit(number)) return unit;
  auto* node = new Node(number, next_priority());
  root = insert(root, node);
  remember(&node->unit);
  return &node->unit;
}

std::string_view unit_file_name(int number) {
  const Node* node = tree_lookup(number);  // a report only reads the table
  if (node == nullptr) return {};
  return without_trailing_blanks(node->unit.file_name());
}

Locus locus_of(const StatementContext& context) {
  return Locus{context, context.unit > 0 ? unit_file_name(context.unit) : std::string_view{}};
}

void close_all_units() {
  while (root != nullptr) discard_unit(&root->unit);
  cache.fill(nullptr);
}

void connect_consoles() {
  struct Console {
    int number;
    int fd;
    const char* name;
    Action action;
  };
  static constexpr Console kConsoles[] = {
      {kConsoleInputUnit, 0, "stdin", Action::kRead},
      {kConsoleOutputUnit, 1, "stdout", Action::kWrite},
      {kConsoleErrorUnit, 2, "stderr", Action::kWrite},
  };
  for (const Console& console : kConsoles) {
    Unit* unit = find_or_create_unit(console.number);
    if (!unit->connected()) {
      unit->connect(make_stream(console.fd), Form::kFormatted, console.action, console.name);
    }
  }
}

// ---------------------------------------------------------------------------
// A unit's connection.

void Unit::connect(std::unique_ptr<Stream> stream, Form form, Action action,
                   std::string_view file_name) {
  stream_ = std::move(stream);
  form_ = form;
  action_ = action;
  file_name_.assign(file_name);
  binary_ = BinaryState{};
  if (is_console_unit(number_)) {
    end_file_ = action == Action::kRead ? EndFile::kNotAtEnd : EndFile::kAtEnd;
  } else {
    const IoResult size = stream_->size();
    end_file_ = size.failed() || size.value == 0 ? EndFile::kAtEnd : EndFile::kNotAtEnd;
  }
  if (form == Form::kFormatted) {
    record_.bytes.reserve(number_ == kConsoleErrorUnit ? kErrorRecordBufferSize
                                                       : kRecordBufferSize);
  }
  ledger_.reset();
  if (stream_->buffer_space().size > kFileBufferSize) ledger_.emplace();
}

UnitStatus Unit::flush(const Location& where) {
  if (stream_ == nullptr) return {};
  return flush_stream(where);
}

UnitStatus Unit::flush_stream(const Location& where) {
  if (ledger_) return ledger_->flush(*stream_, where);
  const IoResult flushed = stream_->flush();
  if (flushed.failed()) return UnitStatus{flushed.error, where};
  return {};
}

void Unit::disconnect() {
  if (stream_ != nullptr) (void)stream_->close();
  stream_.reset();
  ledger_.reset();
}

void Unit::begin_read(const Location& where) {
  if (ledger_ && stream_->buffer_space().room != stream_->buffer_space().size) {
    ledger_->take_flush(where);  // the stream's read passes its written bytes to the file first
  }
}

// ---------------------------------------------------------------------------
// Statements' use of a unit.

UnitStatus Unit::write(const char* bytes, std::size_t n, const Location& where) {
  const auto data = std::as_bytes(std::span<const char>(bytes, n));
  if (ledger_) return ledger_->write(*stream_, data, n, 1, false, where);
  const IoResult written = stream_->write(data);
  if (written.failed()) return UnitStatus{written.error, where};
  return {};
}

UnitStatus Unit::write_records(const char* records, std::size_t length, std::size_t count,
                               bool more_follow, const Location& where) {
  const auto data = std::as_bytes(std::span<const char>(records, length * count));
  if (ledger_) return ledger_->write(*stream_, data, length, count, more_follow, where);
  const IoResult written = stream_->write_pieces(data, length, more_follow);
  if (written.failed()) return UnitStatus{written.error, where};
  return {};
}

UnitStatus Unit::end_write_statement(const Location& where) {
  switch (end_file_) {
    case EndFile::kNotAtEnd: {
      const IoResult at = stream_->tell();
      if (at.failed()) return UnitStatus{at.error, where};
      // The cut passes the stream's written bytes to the file first: a write
      // that fails is met where the ledger says, a cut that fails here.
      if (const UnitStatus flushed = flush_stream(where); flushed.failed()) return flushed;
      const IoResult cut = stream_->truncate(at.value);
      if (cut.failed()) return UnitStatus{cut.error, where};
      end_file_ = EndFile::kAtEnd;
      break;
    }
    case EndFile::kAfterEnd: end_file_ = EndFile::kAtEnd; break;
    case EndFile::kAtEnd: break;
  }
  return {};
}

}  // namespace recio
