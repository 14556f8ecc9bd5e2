// recio/format/format.cc: the format parser, the cursor's walk, the per-unit format
// cache and the three-line format error message.
#include "recio/format/format.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace recio {

const FormatNode kStopMarker = [] {
  FormatNode n;
  n.kind = NodeKind::kStop;
  return n;
}();


// ---------------------------------------------------------------- node blocks

struct ParsedFormat::Block {
  FormatNode nodes[64];
  Block* next = nullptr;
};

ParsedFormat::~ParsedFormat() {
  while (blocks_ != nullptr) {
    Block* next = blocks_->next;
    delete blocks_;
    blocks_ = next;
  }
}

FormatNode* ParsedFormat::new_node() {
  if (blocks_ == nullptr || used_in_block_ == 64) {
    Block* block = new Block;
    block->next = blocks_;
    blocks_ = block;
    used_in_block_ = 0;
  }
  FormatNode* node = &blocks_->nodes[used_in_block_++];
  node->slot = static_cast<std::uint32_t>(nodes_++);
  return node;
}

namespace {

// The last group of the outermost list, or its first element when it has none.
const FormatNode* last_outer_group(const FormatNode& root) {
  const FormatNode* last_group = nullptr;
  for (const FormatNode* n = root.child; n != nullptr; n = n->next) {
    if (n->kind == NodeKind::kGroup) last_group = n;
  }
  return last_group != nullptr ? last_group : root.child;
}

}  // namespace

// -------------------------------------------------------------------- parsing

namespace {

constexpr int kEnd = -1;  // the end of the text, a token of its own

// A token of the Reader (a character, or kEnd) that is a digit.
bool is_digit_token(int token) { return token >= '0' && token <= '9'; }

// Reads the format text one character at a time, in upper case, passing over
// blanks and tabs; one character can be put back.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  int next() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    before_ = pos_;
    if (pos_ == text_.size()) return kEnd;
    char c = text_[pos_++];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    last_ = c;
    return static_cast<unsigned char>(c);
  }
  void put_back() { pos_ = before_; }

  // The number whose first digit `first` was just read; blanks between digits
  // are passed over and the character after the number is put back. Values
  // beyond INT32_MAX stay at INT32_MAX.
  std::int32_t number(int first) {
    std::int64_t value = first - '0';
    for (int c = next(); is_digit_token(c); c = next()) {
      value = value * 10 + (c - '0');
      if (value > INT32_MAX) value = INT32_MAX;
    }
    put_back();
    return static_cast<std::int32_t>(value);
  }

  // Raw access for literal text: no case change, blanks kept.
  std::string_view text() const { return text_; }
  std::size_t pos() const { return pos_; }
  void skip_to(std::size_t pos) { pos_ = pos; }
  char last() const { return last_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t before_ = 0;
  char last_ = 0;
};

// Where the parser stands: at the start of an element, after a count that
// must be followed by what it repeats, after an element, or finished.
enum class St : std::uint8_t { kElement, kCounted, kAfter, kDone };
// What a character does there (kBad*: the parse fails).
enum class Act : std::uint8_t {
  kCount,       // a count: read the number, which must not be 0
  kGroup,       // "(": open a group
  kClose,       // ")": close the innermost list
  kSkipX,       // X
  kHollerith,   // H: the next `repeat` characters, verbatim
  kQuoted,      // a quote: text up to the closing quote
  kDescriptor,  // A, I or F with its operands
  kComma,       // ",": on to the next element
  kPutBack,     // the start of the next element, with the comma left out
  kBadElement,  // "Unexpected element '%c' in format"
  kBadEnd,      // "Unexpected end of format string"
};
struct Transition {
  St next;
  Act act;
};

}  // namespace

class ParsedFormat::Parser {
 public:
  Parser(ParsedFormat& format, FormatUse use) : format_(format), in_(format.text_), use_(use) {}

  bool run(FormatFailure* failure);

 private:
  // Carries out `action` for the character `c`; false with failure_ set when
  // the parse fails. kClose may change *state to kDone.
  bool act(Act action, int c, St* state);

  bool fail(FormatError error) {
    failure_.error = error;
    failure_.at = in_.pos();
    failure_.element = in_.last();
    return false;
  }
  FormatNode* append(NodeKind kind, std::int32_t repeat);
  bool descriptor(int letter, std::int32_t repeat);
  bool width(std::int32_t* w);
  bool counted_literal(std::int32_t n);
  bool quoted_literal(char delimiter);

  ParsedFormat& format_;
  Reader in_;
  FormatUse use_;
  FormatFailure failure_;
  FormatNode* group_ = nullptr;  // the innermost open group
  FormatNode* tail_ = nullptr;   // its last node so far
  std::int32_t repeat_ = 1;      // the count before the element, 1 when none
};

FormatNode* ParsedFormat::Parser::append(NodeKind kind, std::int32_t repeat) {
  FormatNode* node = format_.new_node();
  node->kind = kind;
  node->repeat = repeat;
  node->source = static_cast<std::uint32_t>(in_.pos());
  node->parent = group_;
  if (tail_ == nullptr) {
    group_->child = node;
  } else {
    tail_->next = node;
  }
  tail_ = node;
  return node;
}

// A width after I or F: a number, which on input must be positive.
bool ParsedFormat::Parser::width(std::int32_t* w) {
  const int c = in_.next();
  const FormatError missing =
      use_ == FormatUse::kInput ? FormatError::kPositiveWidth : FormatError::kNonnegativeWidth;
  if (!is_digit_token(c)) return fail(missing);
  *w = in_.number(c);
  if (use_ == FormatUse::kInput && *w == 0) return fail(FormatError::kPositiveWidth);
  return true;
}

bool ParsedFormat::Parser::descriptor(int letter, std::int32_t repeat) {
  const NodeKind kind =
      letter == 'A' ? NodeKind::kA : letter == 'I' ? NodeKind::kI : NodeKind::kF;
  FormatNode* node = append(kind, repeat);
  if (kind == NodeKind::kA) {
    const int c = in_.next();
    if (!is_digit_token(c)) {
      in_.put_back();  // A alone: the item's length
      return true;
    }
    node->width = in_.number(c);
    return node->width == 0 ? fail(FormatError::kZeroWidth) : true;
  }
  if (!width(&node->width)) return false;
  int c = in_.next();
  if (kind == NodeKind::kF && c != '.') return fail(FormatError::kPeriodRequired);
  if (c != '.') {
    in_.put_back();  // Iw without a minimum
    return true;
  }
  c = in_.next();
  if (!is_digit_token(c)) return fail(FormatError::kNonnegativeWidth);
  node->digits = in_.number(c);
  if (kind == NodeKind::kI && node->width != 0 && node->digits > node->width) {
    return fail(FormatError::kMinimumExceedsWidth);
  }
  return true;
}

bool ParsedFormat::Parser::counted_literal(std::int32_t n) {
  FormatNode* node = append(NodeKind::kLiteral, 1);
  const std::size_t left = in_.text().size() - in_.pos();
  if (left < static_cast<std::size_t>(n)) {
    in_.skip_to(in_.text().size());
    return fail(FormatError::kHollerithPastEnd);
  }
  node->literal_at = static_cast<std::uint32_t>(in_.pos());
  node->literal_length = static_cast<std::uint32_t>(n);
  in_.skip_to(in_.pos() + static_cast<std::size_t>(n));
  return true;
}

bool ParsedFormat::Parser::quoted_literal(char delimiter) {
  const std::string_view text = in_.text();
  const std::size_t start = in_.pos();
  std::size_t pos = start;
  for (;;) {
    if (pos == text.size()) {
      in_.skip_to(pos);
      return fail(FormatError::kUnterminated);
    }
    if (text[pos++] != delimiter) continue;
    if (pos < text.size() && text[pos] == delimiter) {
      ++pos;  // a doubled delimiter stands for one
      continue;
    }
    break;
  }
  in_.skip_to(pos);
  FormatNode* node = append(NodeKind::kLiteral, 1);
  node->delimiter = delimiter;
  node->literal_at = static_cast<std::uint32_t>(start);
  node->literal_length = static_cast<std::uint32_t>(pos - 1 - start);
  return true;
}

namespace {

// Classes of the characters that the element grammar tells apart (after the
// reader's change to upper case); every byte not listed is kOther.
enum class Cls : std::uint8_t {
  kOther, kDigit, kOpen, kClose, kComma, kQuote, kX, kH, kData, kEnd,
};
constexpr auto kClassOf = [] {
  std::array<Cls, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = Cls::kDigit;
  t['('] = Cls::kOpen;
  t[')'] = Cls::kClose;
  t[','] = Cls::kComma;
  t['\''] = t['"'] = Cls::kQuote;
  t['X'] = Cls::kX;
  t['H'] = Cls::kH;
  t['A'] = t['I'] = t['F'] = Cls::kData;
  return t;
}();

// Rows: the parser's state. Columns: the class of the next character.
constexpr auto kNext = [] {
  using enum St;
  using enum Act;
  // clang-format off
  return std::array<std::array<Transition, 10>, 3>{{
    //               other                   digit                   (                       )                       ,                       quote                   X                       H                       A I F                   end
    /* kElement */ {{{kDone, kBadElement},   {kCounted, kCount},     {kElement, kGroup},     {kAfter, kClose},       {kDone, kBadElement},   {kAfter, kQuoted},      {kAfter, kSkipX},       {kAfter, kHollerith},   {kAfter, kDescriptor},  {kDone, kBadEnd}}},
    /* kCounted */ {{{kDone, kBadElement},   {kDone, kBadElement},   {kElement, kGroup},     {kDone, kBadElement},   {kDone, kBadElement},   {kDone, kBadElement},   {kAfter, kSkipX},       {kAfter, kHollerith},   {kAfter, kDescriptor},  {kDone, kBadEnd}}},
    /* kAfter   */ {{{kElement, kPutBack},   {kElement, kPutBack},   {kElement, kPutBack},   {kAfter, kClose},       {kElement, kComma},     {kElement, kPutBack},   {kElement, kPutBack},   {kElement, kPutBack},   {kElement, kPutBack},   {kDone, kBadEnd}}},
  }};
  // clang-format on
}();

}  // namespace

bool ParsedFormat::Parser::act(Act action, int c, St* state) {
  switch (action) {
    case Act::kCount:
      repeat_ = in_.number(c);
      return repeat_ == 0 ? fail(FormatError::kExpectedP) : true;
    case Act::kGroup:
      group_ = append(NodeKind::kGroup, repeat_);
      tail_ = nullptr;
      break;
    case Act::kClose:
      if (group_ == format_.root_) {
        *state = St::kDone;
      } else {
        tail_ = group_;
        group_ = group_->parent;
      }
      break;
    case Act::kSkipX:
      append(NodeKind::kX, 1)->width = repeat_;
      break;
    case Act::kHollerith:
      if (!counted_literal(repeat_)) return false;
      break;
    case Act::kQuoted:
      if (!quoted_literal(static_cast<char>(c))) return false;
      break;
    case Act::kDescriptor:
      if (!descriptor(c, repeat_)) return false;
      break;
    case Act::kComma: break;
    case Act::kPutBack: in_.put_back(); break;
    case Act::kBadElement: return fail(FormatError::kUnexpectedElement);
    case Act::kBadEnd: return fail(FormatError::kUnexpectedEnd);
  }
  repeat_ = 1;
  return true;
}

bool ParsedFormat::Parser::run(FormatFailure* failure) {
  const bool ok = [&] {
    if (in_.next() != '(') return fail(FormatError::kMissingLeftParen);
    format_.root_ = format_.new_node();
    format_.root_->source = static_cast<std::uint32_t>(in_.pos());
    group_ = format_.root_;
    St state = St::kElement;
    while (state != St::kDone) {
      const int c = in_.next();
      const Cls cls = c == kEnd ? Cls::kEnd : kClassOf[static_cast<unsigned char>(c)];
      const Transition t = kNext[static_cast<std::size_t>(state)][static_cast<std::size_t>(cls)];
      state = t.next;
      if (!act(t.act, c, &state)) return false;
    }
    return true;
  }();
  if (!ok) *failure = failure_;
  return ok;
}

std::unique_ptr<ParsedFormat> ParsedFormat::parse(std::string_view text, FormatUse use,
                                                  FormatFailure* failure) {
  std::unique_ptr<ParsedFormat> format(new ParsedFormat);
  format->text_.assign(text);
  if (!Parser(*format, use).run(failure)) return nullptr;
  format->reversion_point_ = last_outer_group(*format->root_);
  return format;
}

std::string parse_message(const FormatFailure& failure) {
  switch (failure.error) {
    case FormatError::kNone: return "";
    case FormatError::kMissingLeftParen: return "Missing initial left parenthesis in format";
    case FormatError::kUnexpectedElement:
      return std::string("Unexpected element '") + failure.element + "' in format";
    case FormatError::kUnexpectedEnd: return "Unexpected end of format string";
    case FormatError::kExpectedP: return "Expected P edit descriptor in format";
    case FormatError::kHollerithPastEnd:
      return "Hollerith constant extends past the end of the format";
    case FormatError::kUnterminated: return "Unterminated character constant in format";
    case FormatError::kZeroWidth: return "Zero width in format descriptor";
    case FormatError::kNonnegativeWidth: return "Nonnegative width required in format";
    case FormatError::kPositiveWidth: return "Positive width required in format";
    case FormatError::kPeriodRequired: return "Period required in format";
    case FormatError::kMinimumExceedsWidth: return "Minimum digits exceeds field width";
  }
  return "";
}

// ----------------------------------------------------------------------- walk

void FormatCursor::start(const ParsedFormat& format) {
  format_ = &format;
  const std::size_t n = format.nodes();
  if (n <= kInlineNodes) {
    uses_ = inline_uses_;
    groups_ = inline_groups_;
  } else {
    heap_uses_.reset(new std::int32_t[n]);
    heap_groups_.reset(new GroupState[n]);
    uses_ = heap_uses_.get();
    groups_ = heap_groups_.get();
  }
  std::fill_n(uses_, n, 0);
  std::fill_n(groups_, n, GroupState{nullptr, 0});
  current_ = &format.root();
  given_ = 0;
  held_ = nullptr;
  reversion_allowed_ = false;
  new_record_ = false;
}

// The next element of the tree from where the walk stands; null when the
// outermost list is exhausted. Every finished node has its state back at 0.
const FormatNode* FormatCursor::walk() {
  const FormatNode* const root = &format_->root();
  const FormatNode* g = current_;
  for (;;) {
    GroupState& pass = groups_[g->slot];
    if (pass.at == nullptr) {  // a pass of g begins
      pass.pass_mark = given_;
      pass.at = g->child;
    }
    const FormatNode* node = pass.at;
    if (node != nullptr) {
      if (node->kind == NodeKind::kGroup) {
        g = node;
        continue;
      }
      std::int32_t& uses = uses_[node->slot];
      if (uses < node->repeat) {
        ++uses;
        ++given_;
        current_ = g;
        return node;
      }
      uses = 0;
      pass.at = node->next;
      if (pass.at != nullptr) continue;
    }
    // A pass of g is complete: run it again, or leave g and go on after it. A
    // pass that gave nothing would give nothing again, so it ends the group.
    for (;;) {
      std::int32_t& passes = uses_[g->slot];
      ++passes;
      if (passes < g->repeat && groups_[g->slot].pass_mark != given_) break;
      passes = 0;
      if (g == root) {
        current_ = root;
        return nullptr;
      }
      const FormatNode* done = g;
      g = g->parent;
      groups_[g->slot].at = done->next;
      if (done->next != nullptr) break;
    }
  }
}

std::size_t ParsedFormat::reversion_source() const {
  return reversion_point_ != nullptr ? reversion_point_->source : root_->source;
}

FormatCursor::Step FormatCursor::next_element() {
  if (held_ != nullptr) {
    const FormatNode* node = held_;
    held_ = nullptr;
    if (node->is_data()) reversion_allowed_ = true;
    return {node};
  }
  const FormatNode* node = walk();
  if (node == nullptr) {
    if (!reversion_allowed_) return {};
    reversion_allowed_ = false;
    new_record_ = true;
    const FormatNode& root = format_->root();
    groups_[root.slot] = GroupState{format_->reversion_point(), given_};
    uses_[root.slot] = 0;
    current_ = &root;
    node = walk();
    if (node == nullptr) return {nullptr, true};
    held_ = node;
    return {&kStopMarker};
  }
  if (node->is_data()) reversion_allowed_ = true;
  return {node};
}

std::size_t ParsedFormat::literal_text(const FormatNode& node, char* out) const {
  const char* from = text_.data() + node.literal_at;
  if (node.delimiter == 0) {
    if (node.literal_length > 0) std::memcpy(out, from, node.literal_length);  // '' has no room
    return node.literal_length;
  }
  std::size_t n = 0;
  for (std::uint32_t i = 0; i < node.literal_length; ++i) {
    out[n++] = from[i];
    if (from[i] == node.delimiter) ++i;  // the second of a doubled pair
  }
  return n;
}

namespace {

void dump_list(const ParsedFormat& format, const FormatNode* node, std::string& out) {
  for (bool first = true; node != nullptr; node = node->next, first = false) {
    if (!first) out += ',';
    if (node->repeat != 1) out += std::to_string(node->repeat);
    switch (node->kind) {
      case NodeKind::kGroup:
        out += '(';
        dump_list(format, node->child, out);
        out += ')';
        break;
      case NodeKind::kA:
        out += 'A';
        if (node->width != kNoWidth) out += std::to_string(node->width);
        break;
      case NodeKind::kI:
        out += 'I' + std::to_string(node->width);
        if (node->digits != kNoWidth) out += '.' + std::to_string(node->digits);
        break;
      case NodeKind::kF:
        out += 'F' + std::to_string(node->width) + '.' + std::to_string(node->digits);
        break;
      case NodeKind::kX:
        out += std::to_string(node->width) + 'X';
        break;
      case NodeKind::kLiteral: {
        std::string text(node->literal_length, '\0');
        text.resize(format.literal_text(*node, text.data()));
        out += '\'' + text + '\'';
        break;
      }
      case NodeKind::kStop:
        break;
    }
  }
}

}  // namespace

std::string ParsedFormat::dump() const {
  std::string out = "(";
  dump_list(*this, root_->child, out);
  return out + ')';
}

// ---------------------------------------------------------------------- cache

std::size_t FormatCache::slot_of(std::string_view text) {
  unsigned char x = 0;
  for (const char c : text) x ^= static_cast<unsigned char>(c);
  return x & 0x0f;
}

const ParsedFormat* FormatCache::find(std::string_view text) {
  // The last format found or stored first: a table's lines use one format
  // statement after statement, and this spares them the slot's exclusive-or.
  const ParsedFormat* format = last_;
  if (format == nullptr || format->text() != text) {
    format = slots_[slot_of(text)].get();
    if (format == nullptr || format->text() != text) return nullptr;
    last_ = format;
  }
  return format;
}

const ParsedFormat* FormatCache::store(std::unique_ptr<const ParsedFormat> format) {
  auto& slot = slots_[slot_of(format->text())];
  slot = std::move(format);
  last_ = slot.get();  // the entry it replaced may have been the last one
  return slot.get();
}

// -------------------------------------------------------------------- message

const char* format_error_text(std::string_view message, std::string_view format, std::size_t k,
                              char (&out)[kFormatMessageSize]) {
  std::size_t n = 0;
  const auto add = [&](const char* text, std::size_t length) {
    const std::size_t room = kFormatMessageSize - 1 - n;
    if (length > room) length = room;
    if (length > 0) std::memcpy(out + n, text, length);  // an empty text may have no data
    n += length;
  };
  // Within the first 60 characters the line shows the format from its start;
  // beyond, it starts 39 characters before the error so the caret is in column 40.
  const std::size_t start = k <= 60 ? 0 : k - 40;
  const std::size_t column = k <= 60 ? k : 40;
  const std::string_view shown = format.substr(start < format.size() ? start : format.size(), 80);
  add(message.data(), message.size());
  add("\n", 1);
  add(shown.data(), shown.size());
  add("\n", 1);
  for (std::size_t i = 1; i < column; ++i) add(" ", 1);
  add("^", 1);
  out[n] = '\0';
  return out;
}

}  // namespace recio
