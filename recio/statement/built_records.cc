// recio/statement/built_records.cc: learning a statement's record layout, and
// handing records built from it to the unit as the statements would.
#include "recio/statement/built_records.h"

#include "recio/format/record_layout.h"
#include "recio/statement/write_statement.h"
#include "recio/statement/failure.h"
#include "recio/statement/under_way.h"
#include "recio/sys/stream.h"
#include "recio/units/units.h"

namespace recio {

void learn_record_layout(RecordLayout& layout) {
  WriteStatement& statement = write_statement();
  if (statement.way == WriteWay::kNone) {
    internal_error("Write item outside a write statement");
  }
  layout.clear();
  if (statement.way != WriteWay::kFormatted) {
    internal_error(&statement.context, "Record layout learned outside a formatted write");
  }
  statement.way = WriteWay::kLearning;
  statement.learning = &layout;
}

void write_built_records(int unit, const char* records, std::size_t length, std::size_t count,
                         bool more_follow, const Location& where) {
  if (count == 0) return;
  if (write_statement().way != WriteWay::kNone) {
    internal_error("Records written while a statement is under way");
  }
  // What each statement's begin and end would do: the checks give the same
  // outcome for every record, and the file is cut (if at all) after the first.
  WriteStatement statement;
  begin_unit_write(statement, WriteWay::kFormatted, unit, where);
  Unit& target = *statement.unit;
  if (target.end_file() != EndFile::kAtEnd) {
    if (const UnitStatus written = target.write(records, length, where); written.failed()) {
      report_unit_failure(statement.context, written);
    }
    if (const UnitStatus ended = target.end_write_statement(where); ended.failed()) {
      report_unit_failure(statement.context, ended);
    }
    records += length;
    --count;
  }
  const UnitStatus written = target.write_records(records, length, count, more_follow, where);
  if (written.failed()) report_unit_failure(statement.context, written);
}

RecordFit records_that_fit(int unit, std::size_t length) {
  const Unit* target = find_unit(unit);
  if (target == nullptr || !target->connected() || length == 0) return {};
  const Stream::BufferSpace space = target->stream().buffer_space();
  if (length > space.largest) return {};  // such records pass the buffer by
  return {space.room / length, space.size / length};
}

}  // namespace recio
