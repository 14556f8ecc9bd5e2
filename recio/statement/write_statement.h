// recio/statement/write_statement.h: the output statement under way, shared by the
// fixed-format writer (write.cc) and the free-form writer (free_form_write.cc).
// Only one statement is under way at a time; it holds its unit (or its
// internal record) from its begin call to end_write(). Internal to recio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "recio/format/format.h"
#include "recio/report/report.h"

namespace recio {

class Unit;
class RecordLayout;

enum class WriteWay : std::uint8_t {
  kNone,       // no statement under way
  kFormatted,  // fixed-format output on a unit
  kLearning,   // the same, learning its record's layout: every item takes the general walk
  kInternal,   // fixed-format output into a text value
  kFreeForm,   // free-form output on a unit
};

struct WriteStatement {
  WriteWay way = WriteWay::kNone;
  StatementContext context;
  Unit* unit = nullptr;                 // null for an internal write
  std::vector<char>* record = nullptr;  // holds the record under construction
  std::size_t length = 0;               // characters of the record so far
  char* target = nullptr;               // internal write: the text value
  std::size_t target_length = 0;        //   and its length
  ParsedFormat* format = nullptr;       // fixed-format output: the walked format
  std::unique_ptr<ParsedFormat> owned_format;  // internal write: its own parse
  std::size_t skip = 0;                 // X positions not yet written
  std::int32_t item = 0;                // items transferred so far
  bool first_item = true;               // free-form: no item written yet
  bool previous_text = false;           // free-form: the last item was text
  RecordLayout* learning = nullptr;     // kLearning: the layout being learned
};

// Starts a statement of `way` on unit `number`: finds the unit (a unit that
// is not connected, or not formatted, is a caller error), checks that it may
// be written, and starts an empty record in the unit's buffer.
void begin_unit_write(WriteStatement& statement, WriteWay way, int number,
                      const Location& where);
// Room for `n` more characters after the record's `length` characters; the
// vector grows (to its capacity at least) only when it is too short.
char* record_room_grown(WriteStatement& statement, std::size_t n);
inline char* record_room(WriteStatement& statement, std::size_t n) {
  // The buffer keeps its size from one statement to the next (and `length`
  // never passes it), so it nearly always has the room already.
  std::vector<char>& record = *statement.record;
  if (n <= record.size() - statement.length) return record.data() + statement.length;
  return record_room_grown(statement, n);
}
// Appends CR LF to the record, hands it to the unit's stream and empties it.
void hand_over_record(WriteStatement& statement);
// Ends a statement on a unit: the last record goes to the stream and the
// end-of-statement rule of the unit applies.
void end_unit_write(WriteStatement& statement);


}  // namespace recio
