// recio/statement/built_records.cc: learning a statement's record layout, and
// handing records built from it to the unit as the statements would.
#include "recio/statement/built_records.h"

#include "recio/format/record_layout.h"
#include "recio/statement/failure.h"
#include "recio/statement/under_way.h"
#include "recio/sys/stream.h"
#include "recio/units/units.h"

namespace recio {

void learn_record_layout(RecordLayout& layout) {
  FormattedWrite* statement = statement_of_kind<FormattedWrite>();
  if (statement == nullptr && !statement_under_way()) {
    internal_error("Write item outside a write statement");
  }
  layout.clear();
  if (statement == nullptr || statement->internal() || statement->observer != nullptr) {
    internal_error(statement != nullptr ? &statement->context : nullptr,
                   "Record layout learned outside a formatted write");
  }
  // The layout watches the statement's record; the items take the general
  // walk, which tells it of every field.
  statement->observer = &layout;
  statement->quick = false;
}

void write_built_records(int unit, const char* records, std::size_t length, std::size_t count,
                         bool more_follow, const Location& where) {
  if (count == 0) return;
  const StatementContext context{unit, where};
  if (statement_under_way()) internal_error("Records written while a statement is under way");
  // What each statement's begin and end would do: the checks give the same
  // outcome for every record, and the file is cut (if at all) after the first.
  Unit& target = claim_unit(context, Form::kFormatted, Direction::kWrite);
  (void)target.output_record();  // as a statement's record, it drops input read ahead
  if (target.end_file() != EndFile::kAtEnd) {
    if (const UnitStatus written = target.write(records, length, where); written.failed()) {
      report_unit_failure(context, written);
    }
    if (const UnitStatus ended = target.end_write_statement(where); ended.failed()) {
      report_unit_failure(context, ended);
    }
    records += length;
    --count;
  }
  const UnitStatus written = target.write_records(records, length, count, more_follow, where);
  if (written.failed()) report_unit_failure(context, written);
}

RecordFit records_that_fit(int unit, std::size_t length) {
  const Unit* target = find_unit(unit);
  if (target == nullptr || !target->connected() || length == 0) return {};
  const Stream::BufferSpace space = target->stream().buffer_space();
  if (length > space.largest) return {};  // such records pass the buffer by
  return {space.room / length, space.size / length};
}

}  // namespace recio
