// recio/free_form_write.cc: free-form output statements; their items are
// recio/statement/free_form_items.cc's.
#include "recio/free_form_write.h"

#include "recio/statement/free_form_items.h"
#include "recio/statement/failure.h"
#include "recio/statement/under_way.h"
#include "recio/units/units.h"

namespace recio {
namespace {

// The statement under way, which must be a free-form one.
FreeFormWrite& free_form_statement(const char* item) {
  // The free-form statement under way is the only one returned; any other case is reported through
  // internal_error.
  if (FreeFormWrite* statement = statement_of_kind<FreeFormWrite>()) return *statement;
  if (const FormattedWrite* statement = statement_of_kind<FormattedWrite>()) {
    // A formatted write under way gets its own context in the report, so the message points at
    // where that statement began.
    internal_error(&statement->context, item);
  }
  internal_error("Write item outside a write statement");
}

}  // namespace

void begin_free_form_write(int unit, const Location& where) {
  const StatementContext context{unit, where};
  // Free-form output claims the unit as formatted and for writing.
  begin_statement<FreeFormWrite>(claim_unit(context, Form::kFormatted, Direction::kWrite),
                                 context);
}

void write_integer64_item(std::int64_t value) {
  free_form_integer(free_form_statement("64-bit integer item in a formatted write statement"), value);
}

void write_wide_integer_item(const WideInteger& value) {
  // The value goes as its sign and two 64-bit halves; for example, -2^64 passes negative true,
  // high 1, low 0.
  free_form_wide_integer(free_form_statement("Wide integer item in a formatted write statement"),
                         value.negative, value.high, value.low);
}

}  // namespace recio
