// recio/free_form_write.cc: free-form output statements; their items are
// recio/statement/free_form_items.cc's.
#include "recio/free_form_write.h"

#include "recio/statement/free_form_items.h"
#include "recio/statement/write_statement.h"
#include "recio/statement/failure.h"
#include "recio/statement/under_way.h"
#include "recio/units/units.h"

namespace recio {
namespace {

// The statement under way, which must be a free-form one.
WriteStatement& free_form_statement(const char* item) {
  WriteStatement& statement = write_statement();
  if (statement.way == WriteWay::kNone) internal_error("Write item outside a write statement");
  if (statement.way != WriteWay::kFreeForm) internal_error(&statement.context, item);
  return statement;
}

}  // namespace

void begin_free_form_write(int unit, const Location& where) {
  WriteStatement& statement = write_statement();
  begin_unit_write(statement, WriteWay::kFreeForm, unit, where);
  statement.first_item = true;
  statement.previous_text = false;
}

void write_integer64_item(std::int64_t value) {
  free_form_integer(free_form_statement("64-bit integer item in a formatted write statement"), value);
}

void write_wide_integer_item(const WideInteger& value) {
  free_form_wide_integer(free_form_statement("Wide integer item in a formatted write statement"),
                         value.negative, value.high, value.low);
}

}  // namespace recio
