// recio/statement/built_records.h: fixed-format records built apart from the
// statements, from a layout one statement taught. A statement learns its
// record's layout (record_layout.h); records built from it are handed to the
// unit as the statements would hand theirs over. Used by the building of
// lines ahead (recio/pipeline/, write_lines.h), not by programs.
#pragma once

#include <cstddef>

#include "recio/report/report.h"

namespace recio {

class RecordLayout;

// Learns the layout of the fixed-format statement on a unit that is under way
// into `layout`; call right after begin_formatted_write(). After end_write()
// the layout holds the statement's record when it was one record of I and F
// fields of fixed widths, with any literals and X around them; otherwise the
// layout is empty, and statements of that shape must go through the
// statement calls.
void learn_record_layout(RecordLayout& layout);

// Hands `count` records to `unit` as `count` statements of a learned layout
// at `where` would, each record `length` characters with its CR LF, one after
// the other at `records`: the unit's stream receives the same records in the
// same system writes, and a failure is reported at `where` after the same
// records. The records must come from a layout learned on this unit.
// `more_follow` promises another call with more records: a buffer these fill
// exactly may then be written out at once, straight from `records`.
void write_built_records(int unit, const char* records, std::size_t length, std::size_t count,
                         bool more_follow, const Location& where);

// The room the unit's buffer has for records of `length` characters before
// it must be written out, and the records a whole buffer holds; both 0 when
// the unit's stream has no buffer or writes such records around it.
struct RecordFit {
  std::size_t now = 0;
  std::size_t whole = 0;
};
RecordFit records_that_fit(int unit, std::size_t length);

}  // namespace recio
