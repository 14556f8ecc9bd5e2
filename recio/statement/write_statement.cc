// recio/statement/write_statement.cc: the output statement under way, its begin
// on a unit and its record in the unit's buffer, which grows only when a
// record outgrows it.
#include "recio/statement/write_statement.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include "recio/statement/failure.h"
#include "recio/units/units.h"

namespace recio {

// ------------------------------------------------------- statements on a unit

void begin_unit_write(WriteStatement& statement, WriteWay way, int number,
                      const Location& where) {
  const StatementContext context{number, where};
  if (statement.way != WriteWay::kNone) {
    internal_error(&context, "Write statement begun while another is under way");
  }
  Unit* unit = find_unit(number);
  if (unit == nullptr || !unit->connected()) {
    internal_error(&context, "Write statement on a unit that is not connected");
  }
  if (unit->form() != Form::kFormatted) {
    internal_error(&context, "Formatted write statement on an unformatted unit");
  }
  if (!unit->allows(Direction::kWrite)) report_direction(context, Direction::kWrite);
  statement = WriteStatement{};
  statement.way = way;
  statement.context = context;
  statement.unit = unit;
  // A write statement's record replaces whatever the buffer held.
  statement.record = &unit->output_record();
}

namespace {

// Grows the record's buffer to hold `need` characters. Memory that cannot be
// had ends the statement with an operating-system failure at its location,
// not with the general memory report, so the new-handler is set aside here.
void grow_record(WriteStatement& statement, std::size_t need) {
  std::vector<char>& record = *statement.record;
  const std::size_t doubled = 2 * record.capacity();
  const std::new_handler saved = std::set_new_handler(nullptr);
  bool failed = false;
  try {
    record.reserve(need > doubled ? need : doubled);
  } catch (const std::exception&) {  // bad_alloc, or length_error past max_size()
    failed = true;
  }
  std::set_new_handler(saved);
  if (failed) report_no_memory(statement.context);
}

}  // namespace

char* record_room_grown(WriteStatement& statement, std::size_t n) {
  std::vector<char>& record = *statement.record;
  const std::size_t need = statement.length + n;
  if (need < n) report_no_memory(statement.context);  // wrapped around: no buffer can hold it
  // The buffer keeps its size from one statement to the next, so it is
  // sized (and its new bytes set) only when a record outgrows it.
  if (need > record.size()) {
    if (need > record.capacity()) grow_record(statement, need);
    record.resize(record.capacity());
  }
  return record.data() + statement.length;
}

void hand_over_record(WriteStatement& statement) {
  std::memcpy(record_room(statement, 2), "\r\n", 2);
  const UnitStatus written =
      statement.unit->write(statement.record->data(), statement.length + 2, statement.context.where);
  if (written.failed()) report_unit_failure(statement.context, written);
  statement.length = 0;
}

void end_unit_write(WriteStatement& statement) {
  hand_over_record(statement);
  const UnitStatus ended = statement.unit->end_write_statement(statement.context.where);
  if (ended.failed()) report_unit_failure(statement.context, ended);
}

}  // namespace recio
