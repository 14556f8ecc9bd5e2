// recio/statement/under_way.cc: the one statement under way, its guard and
// the claim of its unit.
#include "recio/statement/under_way.h"

#include "recio/statement/failure.h"

namespace recio {

constinit StatementsUnderWay the_statements_under_way;

void guard_statement(const StatementContext& context, const char* fault) {
  if (statement_under_way()) internal_error(&context, fault);
}

Unit& claim_unit(const StatementContext& context, Form form, Direction direction) {
  // The guard runs before the unit is looked up, so a statement begun inside another is reported
  // as that and not as a fault of its unit.
  guard_statement(context, direction == Direction::kWrite ? kWriteBegunInside : kReadBegunInside);
  Unit* unit = find_unit(context.unit);
  // A missing unit and a disconnected one get the same caller-error message; only the direction
  // chooses its wording.
  if (unit == nullptr || !unit->connected()) {
    internal_error(&context, direction == Direction::kWrite
                                 ? "Write statement on a unit that is not connected"
                                 : "read from a unit that is not connected");
  }
  // A binary statement on a formatted unit is named first; otherwise the wording depends on
  // whether a write or a text read met the binary unit.
  if (unit->form() != form) {
    internal_error(&context, form == Form::kBinary ? "binary read on a formatted unit"
                             : direction == Direction::kWrite
                                 ? "Formatted write statement on an unformatted unit"
                                 : "text read on a binary unit");
  }
  // A unit opened for the other direction is reported to the program rather than treated as an
  // internal error.
  if (!unit->allows(direction)) report_direction(context, direction);
  // Only a read begins on the unit, and only once every check above has passed.
  if (direction == Direction::kRead) unit->begin_read(context.where);
  return *unit;
}

void reset_statements() {
  end_statement();
  // Swapping with an empty vector gives the buffer's memory back, which clear() would keep.
  std::vector<char>().swap(statements_under_way().internal_record);
}

}  // namespace recio
