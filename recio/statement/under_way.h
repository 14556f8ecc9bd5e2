// recio/statement/under_way.h: the statement under way. The program makes its
// statements one at a time on one thread: a read, a binary read or a write,
// each kind with its state here, in one owner that the start of a run resets
// in one call. Internal to recio.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "recio/binary/framing.h"
#include "recio/statement/write_statement.h"
#include "recio/report/report.h"
#include "recio/text/free_form_read.h"
#include "recio/text/input.h"

namespace recio {

class Unit;

enum class ReadWay : std::uint8_t { kNone, kFreeForm, kLine };

// A read statement on a formatted unit: its unit, its context for reports,
// the unit's input buffer and, for free-form input, the reader with its
// fresh state.
struct ReadStatement {
  ReadWay way = ReadWay::kNone;
  Unit* unit = nullptr;
  StatementContext context;
  bool line_taken = false;  // line input: its one item has been read
  std::optional<InputBuffer> input;
  std::optional<FreeFormReader> reader;

  // No statement under way; the reader goes before the input it reads.
  void reset() {
    reader.reset();
    input.reset();
    unit = nullptr;
    way = ReadWay::kNone;
  }
};

// A read statement on a binary record file: its unit, its context for
// reports and the reader of the unit's records.
struct BinaryStatement {
  Unit* unit = nullptr;
  StatementContext context;
  std::optional<RecordReader> reader;

  void reset() {
    reader.reset();
    unit = nullptr;
  }
};

struct StatementsUnderWay {
  ReadStatement read;
  BinaryStatement binary;
  WriteStatement write;
  // An internal write's record is built here and copied into the text value
  // at the end; the buffer is kept from one internal write to the next.
  std::vector<char> internal_record;
};

// Constant-initialized, so that reaching it costs no first-use check.
extern constinit StatementsUnderWay the_statements_under_way;
inline StatementsUnderWay& statements_under_way() { return the_statements_under_way; }
inline WriteStatement& write_statement() { return the_statements_under_way.write; }

// Leaves whatever statement is under way unfinished and frees what the
// statements keep from one to the next: the start of a run.
void reset_statements();

}  // namespace recio
