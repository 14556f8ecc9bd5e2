// recio/write.cc: output statements. The fixed-format writer walks the
// statement's parsed format item by item, building each record in the unit's
// buffer (or, for an internal write, in a record of the text value's length);
// a completed record goes to the unit's stream with CR LF. The item calls and
// end_write() also serve free-form statements (free_form_write.cc); the
// statement under way is recio/statement/under_way.h's, and its record
// recio/statement/write_statement.cc's. A statement that learns its record's
// layout (recio/statement/built_records.h) has an observer, told of each
// field and of the complete record.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "recio/edit/edit.h"
#include "recio/format/format.h"
#include "recio/format/record_layout.h"
#include "recio/report/item_type.h"
#include "recio/statement/failure.h"
#include "recio/statement/free_form_items.h"
#include "recio/statement/under_way.h"
#include "recio/statement/write_statement.h"
#include "recio/units/units.h"
#include "recio/write.h"

namespace recio {
namespace {

[[noreturn]] void outside_write_statement() {
  internal_error("Write item outside a write statement");
}

// ------------------------------------------------------------- format errors

[[noreturn]] void format_error(const FormattedWrite& statement, std::string_view message,
                               std::size_t at) {
  report_format_error(statement.context, message, statement.format->text(), at);
}

const ParsedFormat* obtain_format(Unit& unit, std::string_view text,
                                  const StatementContext& context) {
  FormatCache& formats = unit.formats().obtain();
  if (const ParsedFormat* cached = formats.find(text)) return cached;
  FormatFailure failure;
  std::unique_ptr<ParsedFormat> parsed = ParsedFormat::parse(text, FormatUse::kOutput, &failure);
  if (parsed == nullptr) report_format_failure(context, failure, text);
  return formats.store(std::move(parsed));
}

// ------------------------------------------------------- building the record

// Room for `capacity` more characters at the record's end; an internal write
// fails first when even `least` more characters would not fit its text value.
char* reserve(FormattedWrite& statement, std::size_t capacity, std::size_t least) {
  if (statement.internal() && least > statement.target.length - statement.length) {
    generate_error(statement.context, ErrorKind::kEndOfRecord);
  }
  return record_room(statement, capacity);
}

// Ends an append at `end`, inside the room that reserve() gave.
void commit(FormattedWrite& statement, const char* end) {
  statement.length = static_cast<std::size_t>(end - statement.record->data());
  if (statement.internal() && statement.length > statement.target.length) {
    generate_error(statement.context, ErrorKind::kEndOfRecord);
  }
}

void write_skip(FormattedWrite& statement) {
  if (statement.skip == 0) return;
  char* at = reserve(statement, statement.skip, statement.skip);
  std::memset(at, ' ', statement.skip);
  statement.length += statement.skip;
  statement.skip = 0;
}

void write_literal(FormattedWrite& statement, const FormatNode& node) {
  write_skip(statement);
  const std::size_t most = node.literal_length;
  const std::size_t least = node.delimiter == 0 ? most : (most + 1) / 2;
  char* at = reserve(statement, most, least);
  commit(statement, at + statement.format->literal_text(node, at));
}

// A new record after a reversion: the current one is complete.
void start_new_record(FormattedWrite& statement) {
  if (statement.internal()) {
    generate_error(statement.context, ErrorKind::kEndOfRecord);  // the only record is done
  }
  if (statement.observer != nullptr) statement.observer->new_record();
  hand_over_record(statement);
  statement.skip = 0;
}

// Walks on with no item: literals are written and X moves accumulate until a
// data descriptor (held back for the next item), the stop marker or nothing.
void walk_without_item(FormattedWrite& statement) {
  FormatCursor& cursor = statement.cursor;
  for (;;) {
    const FormatCursor::Step step = cursor.next_element();
    if (step.exhausted) {
      format_error(statement, "Exhausted data descriptors in format",
                   statement.format->reversion_source());
    }
    const FormatNode* node = step.node;
    if (node == nullptr || node->kind == NodeKind::kStop) return;
    switch (node->kind) {
      case NodeKind::kX: statement.skip += static_cast<std::size_t>(node->width); break;
      case NodeKind::kLiteral: write_literal(statement, *node); break;
      default: cursor.hold(node); return;
    }
  }
}

// ------------------------------------------------------------------- items

ItemType wanted_type(NodeKind kind) {
  switch (kind) {
    case NodeKind::kI: return ItemType::kInteger;
    case NodeKind::kF: return ItemType::kReal;
    default: return ItemType::kCharacter;
  }
}

// An item of the general walk. A 32-bit real is held widened, exactly: its
// field is the same by either width's editor.
struct Item {
  ItemType type = ItemType::kCharacter;
  std::int32_t integer = 0;
  double real = 0;
  std::string_view text;
};

void edit_item(FormattedWrite& statement, const FormatNode& node, const Item& item) {
  if (statement.observer != nullptr) statement.observer->field(statement.length, node);
  switch (node.kind) {
    case NodeKind::kI: {
      const int m = node.digits;
      char* at = reserve(statement, integer_field_capacity(node.width, m),
                         static_cast<std::size_t>(node.width > 0 ? node.width : m > 1 ? m : 1));
      commit(statement, edit_integer_field(at, item.integer, node.width, m));
      break;
    }
    case NodeKind::kF: {
      const int d = node.digits;
      char* at = reserve(statement, real_field_capacity<double>(node.width, d),
                         static_cast<std::size_t>(node.width > 0 ? node.width : d + 1));
      commit(statement, edit_real_field(at, item.real, node.width, d));
      break;
    }
    default: {  // A: the item, cut to the width or blank-filled on the left
      const std::size_t length = item.text.size();
      const std::size_t w = node.width == kNoWidth ? length : static_cast<std::size_t>(node.width);
      char* at = reserve(statement, w, w);
      // An empty text or field copies nothing: its data and room may be null.
      if (w <= length) {
        if (w > 0) std::memcpy(at, item.text.data(), w);
      } else {
        std::memset(at, ' ', w - length);
        if (length > 0) std::memcpy(at + (w - length), item.text.data(), length);
      }
      statement.length += w;
      break;
    }
  }
}

void formatted_item(FormattedWrite& statement, const Item& item) {
  FormatCursor& cursor = statement.cursor;
  ++statement.item;
  if (cursor.take_new_record()) start_new_record(statement);
  for (;;) {
    const FormatCursor::Step step = cursor.next_element();
    if (step.exhausted) {
      format_error(statement, "Exhausted data descriptors in format",
                   statement.format->reversion_source());
    }
    const FormatNode* node = step.node;
    if (node == nullptr) {
      generate_error(statement.context, ErrorKind::kFormat,
                     "Insufficient data descriptors in format after reversion");
    }
    switch (node->kind) {
      case NodeKind::kX: statement.skip += static_cast<std::size_t>(node->width); continue;
      case NodeKind::kLiteral: write_literal(statement, *node); continue;
      case NodeKind::kStop:
        if (cursor.take_new_record()) start_new_record(statement);
        continue;
      default: break;
    }
    write_skip(statement);
    const ItemType wanted = wanted_type(node->kind);
    if (item.type != wanted) {
      char message[128];
      std::snprintf(message, sizeof message,
                    "Expected %s for item %d in formatted transfer, got %s", item_type_name(wanted),
                    statement.item, item_type_name(item.type));
      format_error(statement, message, node->source);
    }
    edit_item(statement, *node, item);
    break;
  }
  walk_without_item(statement);
}

// An item of a quick statement (a formatted write on a unit that nothing
// observes) whose descriptor was held and is of the item's type: what formatted_item()
// does on that path, without the general walk while the descriptor has
// repeats left (a run of F fields) or the next element of its list is a data
// descriptor (I10 then 2I5).
template <typename Edit>
void quick_item(FormattedWrite& statement, const FormatNode& node, Edit edit,
                std::size_t capacity) {
  ++statement.item;
  write_skip(statement);
  char* at = record_room(statement, capacity);
  statement.length = static_cast<std::size_t>(edit(at) - statement.record->data());
  if (!statement.cursor.hold_next(&node)) walk_without_item(statement);
}

// A real item of either width, and a run of them (write_real_items()).
template <class Real>
void real_item(Real value) {
  if (FormattedWrite* statement = statement_of_kind<FormattedWrite>()) {
    if (statement->quick) {
      if (const FormatNode* node = statement->cursor.take_held(NodeKind::kF)) {
        quick_item(*statement, *node, [&](char* at) {
          return edit_real_field(at, value, node->width, node->digits);
        }, real_field_capacity<Real>(node->width, node->digits));
        return;
      }
    }
    Item item;
    item.type = ItemType::kReal;
    item.real = value;
    formatted_item(*statement, item);
    return;
  }
  if (FreeFormWrite* statement = statement_of_kind<FreeFormWrite>()) {
    internal_error(&statement->context, "Real item in a free-form write statement");
  }
  outside_write_statement();
}

template <class Real>
void real_items(const Real* first, std::size_t count, std::ptrdiff_t stride) {
  FormattedWrite* statement = statement_of_kind<FormattedWrite>();
  if (statement == nullptr || !statement->quick) {
    // Anything but a quick statement: one item at a time, the long way.
    for (; count > 0; --count, first += stride) real_item(*first);
    return;
  }
  while (count > 0) {
    const FormatNode* node = statement->cursor.take_held(NodeKind::kF);
    if (node == nullptr) {  // anything but a run of F fields: one item the long way
      real_item(*first);
      first += stride;
      --count;
      continue;
    }
    // A run of uses of one F descriptor: the items follow each other with
    // nothing between them, so room for all of them is made at once.
    const std::size_t run = 1 + statement->cursor.extend_run(node, count - 1);
    const int w = node->width;
    const int d = node->digits;
    write_skip(*statement);
    char* at = record_room(*statement, run * real_field_capacity<Real>(w, d));
    at = edit_real_fields(at, first, run, stride, w, d);
    first += static_cast<std::ptrdiff_t>(run) * stride;
    statement->length = static_cast<std::size_t>(at - statement->record->data());
    statement->item += static_cast<std::int32_t>(run);
    count -= run;
    if (!statement->cursor.hold_next(node)) walk_without_item(*statement);
  }
}

}  // namespace

// --------------------------------------------------------------- statements

void begin_formatted_write(int unit, std::string_view format, const Location& where) {
  const StatementContext context{unit, where};
  Unit& target = claim_unit(context, Form::kFormatted, Direction::kWrite);
  FormattedWrite& statement = begin_statement<FormattedWrite>(target, context);
  statement.quick = true;
  statement.format = obtain_format(target, format, context);
  statement.cursor.start(*statement.format);
  walk_without_item(statement);
}

void begin_internal_write(char* target, std::size_t length, std::string_view format,
                          const Location& where) {
  const StatementContext context{-1, where};  // no unit in the location line
  guard_statement(context, kWriteBegunInside);
  FormatFailure failure;
  std::unique_ptr<ParsedFormat> parsed = ParsedFormat::parse(format, FormatUse::kOutput, &failure);
  if (parsed == nullptr) report_format_failure(context, failure, format);
  FormattedWrite& statement =
      begin_statement<FormattedWrite>(statements_under_way().internal_record, context);
  statement.target = TextValue{target, length};
  statement.owned_format = std::move(parsed);
  statement.format = statement.owned_format.get();
  statement.cursor.start(*statement.format);
  walk_without_item(statement);
}

void write_integer_item(std::int32_t value) {
  if (FormattedWrite* statement = statement_of_kind<FormattedWrite>()) {
    if (statement->quick) {
      if (const FormatNode* node = statement->cursor.take_held(NodeKind::kI)) {
        quick_item(*statement, *node, [&](char* at) {
          return edit_integer_field(at, value, node->width, node->digits);
        }, integer_field_capacity(node->width, node->digits));
        return;
      }
    }
    Item item;
    item.type = ItemType::kInteger;
    item.integer = value;
    formatted_item(*statement, item);
    return;
  }
  if (FreeFormWrite* statement = statement_of_kind<FreeFormWrite>()) {
    free_form_integer(*statement, value);
    return;
  }
  outside_write_statement();
}

void write_real_item(float value) { real_item(value); }
void write_double_item(double value) { real_item(value); }

void write_real_items(const float* first, std::size_t count, std::ptrdiff_t stride) {
  real_items(first, count, stride);
}
void write_double_items(const double* first, std::size_t count, std::ptrdiff_t stride) {
  real_items(first, count, stride);
}

void write_text_item(std::string_view text) {
  if (FormattedWrite* statement = statement_of_kind<FormattedWrite>()) {
    Item item;
    item.type = ItemType::kCharacter;
    item.text = text;
    formatted_item(*statement, item);
    return;
  }
  if (FreeFormWrite* statement = statement_of_kind<FreeFormWrite>()) {
    free_form_text(*statement, text);
    return;
  }
  outside_write_statement();
}

void end_write() {
  if (FormattedWrite* statement = statement_of_kind<FormattedWrite>()) {
    if (statement->internal()) {
      // One record: the characters placed, then blanks to the end of the value.
      const std::size_t length = statement->length;
      const TextValue target = statement->target;
      if (length != 0) std::memcpy(target.text, statement->record->data(), length);
      std::memset(target.text + length, ' ', target.length - length);
    } else {
      if (statement->observer != nullptr) {
        statement->observer->complete(statement->record->data(), statement->length);
      }
      end_unit_write(*statement);
    }
  } else if (FreeFormWrite* statement = statement_of_kind<FreeFormWrite>()) {
    end_unit_write(*statement);
  } else {
    outside_write_statement();
  }
  end_statement();
}

}  // namespace recio
