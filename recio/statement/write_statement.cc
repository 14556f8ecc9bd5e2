// recio/statement/write_statement.cc: the record of an output statement in
// its buffer, which grows only when a record outgrows it, and its handing
// over to the unit.
#include "recio/statement/write_statement.h"

#include <cstring>
#include <exception>
#include <new>

#include "recio/statement/failure.h"
#include "recio/units/units.h"

namespace recio {
namespace {

// Grows the record's buffer to hold `need` characters. Memory that cannot be
// had ends the statement with an operating-system failure at its location,
// not with the general memory report, so the new-handler is set aside here.
void grow_record(OutputRecord& statement, std::size_t need) {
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

OutputRecord::OutputRecord(Unit& unit, const StatementContext& context)
    : context(context), unit(&unit), record(&unit.output_record()) {}

OutputRecord::OutputRecord(std::vector<char>& record, const StatementContext& context)
    : context(context), record(&record) {
  record.clear();
}

char* record_room_grown(OutputRecord& statement, std::size_t n) {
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

void hand_over_record(OutputRecord& statement) {
  std::memcpy(record_room(statement, 2), "\r\n", 2);
  const UnitStatus written =
      statement.unit->write(statement.record->data(), statement.length + 2, statement.context.where);
  if (written.failed()) report_unit_failure(statement.context, written);
  statement.length = 0;
}

void end_unit_write(OutputRecord& statement) {
  hand_over_record(statement);
  const UnitStatus ended = statement.unit->end_write_statement(statement.context.where);
  if (ended.failed()) report_unit_failure(statement.context, ended);
}

}  // namespace recio
