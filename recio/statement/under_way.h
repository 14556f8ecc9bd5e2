// recio/statement/under_way.h: the statement under way. The program makes its
// statements one at a time on one thread, so there is one: nothing, a read,
// a binary read, a fixed-format write or a free-form write, each kind with
// its own state, held in one variant that the start of a run resets. One
// guard refuses a statement begun inside another, and a statement on a unit
// claims it through claim_unit(), which runs the checks of a statement's
// start in one order. Internal to recio.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "recio/binary/framing.h"
#include "recio/report/report.h"
#include "recio/statement/write_statement.h"
#include "recio/input/free_form_read.h"
#include "recio/input/input.h"
#include "recio/units/units.h"

namespace recio {

// No statement under way.
struct NoStatement {};

enum class ReadWay : std::uint8_t { kFreeForm, kLine };

// A read statement on a formatted unit: its unit, its context for reports,
// the unit's input buffer and, for free-form input, the reader with its
// fresh state (destroyed before the input it reads).
struct ReadStatement {
  ReadStatement(Unit& unit, const StatementContext& context, ReadWay way)
      : way(way), unit(&unit), context(context), input(unit) {
    if (way == ReadWay::kFreeForm) reader.emplace(input);
  }
  ReadWay way;
  Unit* unit;
  StatementContext context;
  bool line_taken = false;  // line input: its one item has been read
  InputBuffer input;
  std::optional<FreeFormReader> reader;
};

// A read statement on a binary record file: its unit, its context for
// reports and the reader of the unit's records.
struct BinaryStatement {
  BinaryStatement(Unit& unit, const StatementContext& context, Prefetch* ahead)
      : unit(&unit), context(context), reader(unit.stream(), unit.binary_state(), nullptr, ahead) {}
  Unit* unit;
  StatementContext context;
  RecordReader reader;
};

using Statement =
    std::variant<NoStatement, ReadStatement, BinaryStatement, FormattedWrite, FreeFormWrite>;

struct StatementsUnderWay {
  Statement current;
  // An internal write's record is built here and copied into the text value
  // at the end; the buffer is kept from one internal write to the next.
  std::vector<char> internal_record;
};

// Constant-initialized, so that reaching it costs no first-use check.
extern constinit StatementsUnderWay the_statements_under_way;
inline StatementsUnderWay& statements_under_way() { return the_statements_under_way; }

// The statement under way if it is of kind S, else null.
template <typename S>
S* statement_of_kind() {
  return std::get_if<S>(&the_statements_under_way.current);
}
inline bool statement_under_way() {
  return !std::holds_alternative<NoStatement>(the_statements_under_way.current);
}

// The one guard: a statement at `context` may begin only while nothing is
// under way; `fault` names a statement begun inside another, which correct
// use cannot make.
void guard_statement(const StatementContext& context, const char* fault);
inline constexpr char kWriteBegunInside[] = "Write statement begun while another is under way";
inline constexpr char kReadBegunInside[] = "read statement begun inside another";

// The unit of a statement at `context` of form `form` that transfers in
// `direction`, with the checks of every statement's start in one order:
// nothing else under way, the unit connected and of that form (caller
// errors), and open for that direction (reported).
Unit& claim_unit(const StatementContext& context, Form form, Direction direction);

// Makes a statement of kind S, from `made`, the one under way; call after
// the guard (or claim_unit()).
template <typename S, typename... Made>
S& begin_statement(Made&&... made) {
  return the_statements_under_way.current.emplace<S>(std::forward<Made>(made)...);
}
// The statement under way is over.
inline void end_statement() { the_statements_under_way.current.emplace<NoStatement>(); }

// Leaves whatever statement is under way unfinished and frees what the
// statements keep from one to the next: the start of a run.
void reset_statements();

}  // namespace recio
