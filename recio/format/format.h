// recio/format/format.h: format strings. A format text is parsed once into a
// ParsedFormat, an immutable program: a tree of FormatNodes that nothing
// changes after the parse. A write statement walks it item by item with a
// FormatCursor of its own (repeat counts, groups, and the reversion to the
// last outer group when the list runs out), so one parsed format serves any
// number of walks. Each unit keeps its parsed formats in a FormatCache of 16
// slots, so a format used again on the same unit is not parsed again. The statement layer
// (write.cc) owns the statement; nothing here reports: a parse failure comes
// back as a FormatFailure, which the statement hands to
// recio/statement/failure.h with the three-line message made here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace recio {

enum class NodeKind : std::uint8_t {
  kGroup,    // a parenthesised list, `repeat` times
  kA,        // text item; width: kNoWidth means the item's length
  kI,        // integer item; width w, digits m (kNoWidth: none)
  kF,        // real item; width w, digits d
  kX,        // skip `width` positions
  kLiteral,  // text[literal_at, literal_at + literal_length) of the format copy
  kStop,     // the shared stop marker, returned after a reversion
};

inline constexpr std::int32_t kNoWidth = -1;

struct FormatNode {
  NodeKind kind = NodeKind::kGroup;
  char delimiter = 0;       // literal: the quote of a quoted literal; 0 when counted
  std::int32_t repeat = 1;  // uses before the walk moves on (1 for X and literals)
  FormatNode* next = nullptr;    // the following node of the same list
  std::uint32_t source = 0;      // format position just after the letter, "(" or quote
  std::int32_t width = kNoWidth;   // A, I, F: the width; X: the count
  std::int32_t digits = kNoWidth;  // I: the minimum digits; F: the fraction digits
  std::uint32_t literal_at = 0;      // literal: offset of its text in the format copy
  std::uint32_t literal_length = 0;  // literal: raw characters (doubled quotes twice)
  FormatNode* child = nullptr;       // group: the first node of its list
  FormatNode* parent = nullptr;      // the group this node belongs to
  std::uint32_t slot = 0;            // where a cursor keeps this node's walk state

  bool is_data() const {
    return kind == NodeKind::kA || kind == NodeKind::kI || kind == NodeKind::kF;
  }
};

// The shared stop marker.
extern const FormatNode kStopMarker;

// Parsing on output allows widths of 0 for I and F; on input they must be positive.
enum class FormatUse : std::uint8_t { kOutput, kInput };

enum class FormatError : std::uint8_t {
  kNone,
  kMissingLeftParen,      // the text does not begin with "("
  kUnexpectedElement,     // a character that cannot start or follow an element
  kUnexpectedEnd,         // the text ends inside the list
  kExpectedP,             // the count 0
  kHollerithPastEnd,      // nH with fewer than n characters left
  kUnterminated,          // a quoted literal without its closing quote
  kZeroWidth,             // A0
  kNonnegativeWidth,      // a number is missing after I, F or "."
  kPositiveWidth,         // input: I or F without a positive width
  kPeriodRequired,        // Fw not followed by "."
  kMinimumExceedsWidth,   // Iw.m with m > w > 0
};

struct FormatFailure {
  FormatError error = FormatError::kNone;
  std::size_t at = 0;  // characters of the text before the error position
  char element = 0;    // the last character read, in upper case
};

// The message of a parse failure, such as "Unexpected element ')' in format".
std::string parse_message(const FormatFailure& failure);

// A parsed format: the program of a format text. Owns a copy of the text and
// its nodes, which come from blocks of 64, one allocation per block, and
// never changes after the parse.
class ParsedFormat {
 public:
  // Parses `text`; on failure returns null and fills *failure.
  static std::unique_ptr<ParsedFormat> parse(std::string_view text, FormatUse use,
                                             FormatFailure* failure);
  ~ParsedFormat();
  ParsedFormat(const ParsedFormat&) = delete;
  ParsedFormat& operator=(const ParsedFormat&) = delete;

  std::string_view text() const { return text_; }
  const FormatNode& root() const { return *root_; }
  // Nodes of the tree, root included; their slots are 0 to nodes() - 1.
  std::size_t nodes() const { return nodes_; }
  // Where a walk goes on after the outermost list runs out: the last group
  // of the outermost list, or its first element when it has none.
  const FormatNode* reversion_point() const { return reversion_point_; }
  // Where the walk restarts after a reversion (its node's source position).
  std::size_t reversion_source() const;

  // The literal's text with each doubled quote written once, into `out`;
  // returns its length. `out` has room for node.literal_length characters.
  std::size_t literal_text(const FormatNode& node, char* out) const;

  // A compact picture of the tree, e.g. "(I10,2I5,70F10.2)", with literals as
  // 'text' and X as nX; for tests.
  std::string dump() const;

 private:
  ParsedFormat() = default;
  struct Block;
  class Parser;
  FormatNode* new_node();

  std::string text_;
  FormatNode* root_ = nullptr;
  const FormatNode* reversion_point_ = nullptr;
  Block* blocks_ = nullptr;         // newest first
  std::size_t used_in_block_ = 0;   // nodes taken from blocks_
  std::size_t nodes_ = 0;
};

// One walk through a parsed format, from its first element: the value a
// statement owns for as long as it runs. The format must outlive it.
class FormatCursor {
 public:
  FormatCursor() = default;
  explicit FormatCursor(const ParsedFormat& format) { start(format); }
  FormatCursor(const FormatCursor&) = delete;
  FormatCursor& operator=(const FormatCursor&) = delete;

  // Starts the walk at the first element of `format`.
  void start(const ParsedFormat& format);
  const ParsedFormat& format() const { return *format_; }

  // What next_element() gives.
  struct Step {
    const FormatNode* node = nullptr;  // an element, the stop marker, or null: nothing
    bool exhausted = false;            // a restarted walk found no element at all
  };
  // The next element of the walk. On a reversion sets a pending new record.
  Step next_element();
  // Keeps `node` to be given by the next next_element() call.
  void hold(const FormatNode* node) { held_ = node; }

  // The quick path for the data descriptors of a table line, used once per
  // item. take_held() gives the held node when it is of `kind` and no new
  // record is pending, exactly as next_element() would; otherwise it gives
  // null and changes nothing. After the item, hold_next() does what the walk
  // with no item would do when the node has uses left (use it once more and
  // hold it) or, after its last use, when the next element of its list is a
  // data descriptor (move on to it, use it and hold it). In any other case it
  // returns false, changes nothing, and the general walk goes on.
  const FormatNode* take_held(NodeKind kind) {
    const FormatNode* node = held_;
    if (node == nullptr || node->kind != kind || new_record_) return nullptr;
    held_ = nullptr;
    reversion_allowed_ = true;
    return node;
  }
  bool hold_next(const FormatNode* node) {
    GroupState& group = groups_[current_->slot];
    const FormatNode* at = group.at;
    if (at != node) return false;
    if (uses_[at->slot] >= at->repeat) {
      const FormatNode* next = at->next;
      if (next == nullptr || !next->is_data()) return false;
      // A finished node is back at 0; the reversion flag is set already,
      // take_held() having given a data descriptor.
      uses_[at->slot] = 0;
      group.at = next;
      at = next;
    }
    ++uses_[at->slot];
    ++given_;
    held_ = at;
    return true;
  }
  // Up to `most` further uses of `node`, the descriptor just taken by
  // take_held(), granted at once: what `most` rounds of hold_next() and
  // take_held() would do while the node has uses left. Returns how many.
  std::size_t extend_run(const FormatNode* node, std::size_t most) {
    const FormatNode* at = groups_[current_->slot].at;
    if (at != node || uses_[at->slot] >= at->repeat) return 0;
    const std::size_t left = static_cast<std::size_t>(at->repeat - uses_[at->slot]);
    const std::size_t granted = most < left ? most : left;
    uses_[at->slot] += static_cast<std::int32_t>(granted);
    given_ += granted;
    return granted;
  }
  // True once after each reversion; reading it clears it.
  bool take_new_record() {
    const bool pending = new_record_;
    new_record_ = false;
    return pending;
  }

 private:
  // The walk state of a group: the child the walk stands at, and the
  // elements given when its pass began. Every node also has its uses:
  // uses (leaves) or completed passes (groups). A node the walk has
  // finished with is back at 0.
  struct GroupState {
    const FormatNode* at;
    std::uint64_t pass_mark;
  };
  // The states of a format of up to this many nodes are kept in the cursor
  // itself; a larger one's come from the heap.
  static constexpr std::size_t kInlineNodes = 24;

  const FormatNode* walk();

  const ParsedFormat* format_ = nullptr;
  std::int32_t* uses_ = nullptr;
  GroupState* groups_ = nullptr;
  std::unique_ptr<std::int32_t[]> heap_uses_;
  std::unique_ptr<GroupState[]> heap_groups_;
  const FormatNode* current_ = nullptr;  // the innermost group the walk stands in
  std::uint64_t given_ = 0;              // elements given so far, for empty-pass detection
  const FormatNode* held_ = nullptr;
  bool reversion_allowed_ = false;
  bool new_record_ = false;
  std::int32_t inline_uses_[kInlineNodes];
  GroupState inline_groups_[kInlineNodes];
};

// Parsed formats of one unit: 16 slots, the slot of a text being the
// exclusive-or of its bytes, low 4 bits, and the last format found, looked at
// first. Owned by the unit, as one of its caches.
class FormatCache final {
 public:
  // The cached format for exactly this text, or null.
  const ParsedFormat* find(std::string_view text);
  // Stores `format` in its text's slot, discarding the previous entry.
  const ParsedFormat* store(std::unique_ptr<const ParsedFormat> format);
  static std::size_t slot_of(std::string_view text);

 private:
  std::array<std::unique_ptr<const ParsedFormat>, 16> slots_;
  const ParsedFormat* last_ = nullptr;  // the last format found or stored; one of the slots'
};

// The three-line message of a format error: `message`, the format text (or the
// part of it around the error) and a caret under character k, the error
// position being after the first k characters. Written into `out` (NUL ended,
// cut to fit); returns `out`.
inline constexpr std::size_t kFormatMessageSize = 320;
const char* format_error_text(std::string_view message, std::string_view format, std::size_t k,
                              char (&out)[kFormatMessageSize]);

}  // namespace recio
