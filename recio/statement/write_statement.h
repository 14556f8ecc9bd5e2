// recio/statement/write_statement.h: the output statements under way: a
// fixed-format statement (on a unit, or an internal write into a text
// value) and a free-form one. Both build one record at a time in a buffer
// (the unit's, or the internal record) and hand each completed record to
// the unit with CR LF. Internal to recio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "recio/format/format.h"
#include "recio/report/report.h"

namespace recio {

class Unit;
class RecordObserver;

// The record of an output statement under construction.
struct OutputRecord {
  // A statement on `unit`: its record replaces whatever the unit's buffer
  // held.
  OutputRecord(Unit& unit, const StatementContext& context);
  // An internal write, which builds its record in `record`, emptied first.
  OutputRecord(std::vector<char>& record, const StatementContext& context);

  StatementContext context;
  Unit* unit = nullptr;                 // null: an internal write
  std::vector<char>* record = nullptr;  // holds the record under construction
  std::size_t length = 0;               // characters of the record so far
};

// The text value an internal write fills.
struct TextValue {
  char* text = nullptr;
  std::size_t length = 0;
};

// A fixed-format statement: on a unit (target.text null), or an internal
// write into `target`, which holds its own parse of the format.
struct FormattedWrite : OutputRecord {
  using OutputRecord::OutputRecord;
  const ParsedFormat* format = nullptr;  // the format's program
  FormatCursor cursor;                  // the statement's walk through it
  std::unique_ptr<ParsedFormat> owned_format;  // internal write: its own parse
  TextValue target;                     // internal write: the text value
  std::size_t skip = 0;                 // X positions not yet written
  std::int32_t item = 0;                // items transferred so far
  RecordObserver* observer = nullptr;   // watches the first record; null: none
  // A statement on a unit that nothing observes: its items may take the
  // quick path past the general walk.
  bool quick = false;
  bool internal() const { return unit == nullptr; }
};

// A free-form statement on a unit.
struct FreeFormWrite : OutputRecord {
  using OutputRecord::OutputRecord;
  bool first_item = true;      // no item written yet
  bool previous_text = false;  // the last item was text
};

// Room for `n` more characters after the record's `length` characters; the
// vector grows (to its capacity at least) only when it is too short. Memory
// that cannot be had ends the statement with an operating-system failure
// at its location.
char* record_room_grown(OutputRecord& statement, std::size_t n);
inline char* record_room(OutputRecord& statement, std::size_t n) {
  // The buffer keeps its size from one statement to the next (and `length`
  // never passes it), so it nearly always has the room already.
  std::vector<char>& record = *statement.record;
  if (n <= record.size() - statement.length) return record.data() + statement.length;
  return record_room_grown(statement, n);
}
// Appends CR LF to the record, hands it to the unit's stream and empties it.
void hand_over_record(OutputRecord& statement);
// Ends a statement on a unit: the last record goes to the stream and the
// end-of-statement rule of the unit applies.
void end_unit_write(OutputRecord& statement);

}  // namespace recio
