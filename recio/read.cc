// recio/read.cc: free-form and line input statements on a formatted unit.
#include "recio/read.h"

#include <array>
#include <cstdio>
#include <optional>
#include <utility>

#include "recio/report/report.h"
#include "recio/statement/failure.h"
#include "recio/statement/under_way.h"
#include "recio/input/free_form_read.h"
#include "recio/input/input.h"
#include "recio/units/units.h"

namespace recio {
namespace {

// The read statement under way; any other state is a caller error.
ReadStatement& under_way(const char* fault) {
  ReadStatement* s = statement_of_kind<ReadStatement>();
  if (s == nullptr) internal_error(fault);
  return *s;
}

ReadStatement& under_way(ReadWay way) {
  ReadStatement& s = under_way("read item out of place in its statement");
  if (s.way != way) internal_error(&s.context, "read item out of place in its statement");
  return s;
}

[[noreturn]] void report_end_of_file(ReadStatement& s) {
  s.unit->met_end_of_file();
  generate_error(s.context, ErrorKind::kEndOfFile);
}

void check(ReadStatement& s, const ReadFailure& failure) {
  if (failure.ok()) return;
  if (failure.error == ReadError::kEndOfFile) report_end_of_file(s);
  report_read_failure(s.context, failure);
}

// The first read of standard input passes over a UTF-8 byte-order mark. Answers
// in UTF-16, with a byte-order mark or without, cannot be read as lines of
// bytes: the run ends before any file is opened.
void pass_start_of_console_input(ReadStatement& s) {
  if (pass_byte_order_mark(s.input) == InputStart::kUtf16) {
    generate_error(s.context, ErrorKind::kBadValue,
                   "Standard input is UTF-16 text: save the answers as UTF-8 or ANSI");
  }
}

void begin(int unit, const Location& where, ReadWay way) {
  const StatementContext context{unit, where};
  Unit& u = claim_unit(context, Form::kFormatted, Direction::kRead);
  ReadStatement& s = begin_statement<ReadStatement>(u, context, way);
  if (!std::exchange(u.record_buffer().input_begun, true) && unit == kConsoleInputUnit) {
    pass_start_of_console_input(s);
  }
}

// Line input of one item; a whole name refuses a line longer than its value.
void line_item(ReadStatement& s, char* item, std::size_t length, bool whole_name = false) {
  if (s.line_taken) internal_error(&s.context, "line input takes one item");
  s.line_taken = true;
  bool longer = false;
  switch (read_line(s.input, item, length, &longer)) {
    case LineStatus::kRead:
      if (whole_name && longer) {
        std::array<char, 64> text{};
        std::snprintf(text.data(), text.size(), "File name longer than %zu characters", length);
        generate_error(s.context, ErrorKind::kBadValue, text.data());
      }
      return;
    case LineStatus::kEndOfFile:
      report_end_of_file(s);
    case LineStatus::kReadError:
      report_os_failure(s.context, s.input.read_error());
  }
}

}  // namespace

void begin_free_form_read(int unit, const Location& where) {
  begin(unit, where, ReadWay::kFreeForm);
}

void begin_line_read(int unit, const Location& where) { begin(unit, where, ReadWay::kLine); }

void read_integer_item(std::int32_t* item) {
  ReadStatement& s = under_way(ReadWay::kFreeForm);
  check(s, s.reader->read_integer(item));
}

void read_real_item(float* item) {
  ReadStatement& s = under_way(ReadWay::kFreeForm);
  check(s, s.reader->read_real(item));
}

void read_text_item(char* item, std::size_t length) {
  ReadStatement& s = under_way("read item out of place in its statement");
  if (s.way == ReadWay::kLine) {
    line_item(s, item, length);
    return;
  }
  check(s, s.reader->read_text(item, length));
}

void read_file_name_item(char* item, std::size_t length) {
  line_item(under_way(ReadWay::kLine), item, length, true);
}

void end_read() {
  ReadStatement& s = under_way("end of a read statement never begun");
  if (s.way == ReadWay::kFreeForm) {
    check(s, s.reader->finish());
  } else if (!s.line_taken) {
    line_item(s, nullptr, 0);  // no item: the line is passed over
  }
  s.input.finish();
  end_statement();
}

std::int64_t read_position(int number) {
  Unit* unit = find_unit(number);
  if (unit == nullptr || !unit->connected()) return -1;
  const IoResult at = unit->stream().tell();
  if (at.failed()) return -1;
  const RecordBuffer& record = unit->record_buffer();
  return at.value - static_cast<std::int64_t>(record.in_end - record.in_pos);
}

}  // namespace recio
