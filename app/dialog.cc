// The operator dialog: every console line and every answer of the run.
// Console lines go to unit 6, either as free-form lines (a leading blank,
// then the items) or with the format "(a)" (the literal alone). File names
// are read as whole lines; numbers as free-form input.
#include <string_view>

#include "app/driver.h"
#include "recio/read.h"
#include "recio/free_form_write.h"
#include "recio/write.h"

namespace varnel {
namespace {

using recio::write_integer_item;
using recio::write_text_item;

// Writes one free-form console line: begin, the text item, then end_write, which every write here
// needs before the next statement on the console unit starts.
void free_form_line(int line, std::string_view text) {
  recio::begin_free_form_write(kConsoleOut, at(line));
  write_text_item(text);
  recio::end_write();
}

// A line made of a label and a whole text value, trailing blanks included.
void labelled_line(int line, std::string_view label, std::string_view value) {
  recio::begin_free_form_write(kConsoleOut, at(line));
  write_text_item(label);
  write_text_item(value);
  recio::end_write();
}

// With the format "(a)" the text is written as it stands, with no leading blank, so the prompts
// passed in (123, 153) carry their own leading blank.
void format_line(int line, std::string_view text) {
  recio::begin_formatted_write(kConsoleOut, "(a)", at(line));
  write_text_item(text);
  recio::end_write();
}

// Reads the answer as one whole line into the fixed buffer of `length` characters, so a pathname
// may hold blanks that free-form input would split at.
void line_answer(int line, char* value, std::size_t length) {
  recio::begin_line_read(kConsoleIn, at(line));
  recio::read_file_name_item(value, length);
  recio::end_read();
}

// Keeps the buffer's full length; the echo lines at 134, 138 and 141 use it.
std::string_view whole(const char* value, std::size_t length) { return {value, length}; }

// Drops blanks from the end only; a buffer of all blanks, or of length 0, gives an empty view.
std::string_view without_trailing_blanks(const char* value, std::size_t length) {
  while (length > 0 && value[length - 1] == ' ') --length;
  return {value, length};
}

}  // namespace

// Runs before the discretization file is opened, since that file's name comes from this answer.
void say_banner_and_ask_discretization(Run& run) {
  free_form_line(87, "program varnel: Extract computed heads for a specified month and year.");
  free_form_line(88, "Enter discretization file pathname: ");
  line_answer(89, run.dis_name, kDisNameLength);
}

// Six grid integers, then their names as a label, on one line; called with location 97 after the
// grid line is read and with 136 in the echo block.
void echo_grid(const Run& run, int line) {
  recio::begin_free_form_write(kConsoleOut, at(line));
  for (std::int32_t value : {run.nlay, run.nrows, run.ncols, run.nper, run.itmuni, run.lenuni}) {
    write_integer_item(value);
  }
  write_text_item("[nlay,nrows,ncols,nper,itmuni,lenuni]");
  recio::end_write();
}

void ask_heads_and_years(Run& run) {
  free_form_line(120, "Enter unformatted heads file pathname: ");
  line_answer(121, run.heads_name, kHeadsNameLength);
  // Both years are read free-form at 124; a null value leaves the 0 that Run starts them at.
  format_line(123, " Enter first and last year of simulation (YYYY): ");
  recio::begin_free_form_read(kConsoleIn, at(124));
  recio::read_integer_item(&run.bgnyr);
  recio::read_integer_item(&run.endyr);
  recio::end_read();
}

void ask_output_and_echo(Run& run) {
  free_form_line(129, "Enter output filename: ");
  line_answer(130, run.out_name, kOutNameLength);

  labelled_line(134, "Discretization file: ", whole(run.dis_name, kDisNameLength));
  echo_grid(run, 136);

  // nodes is the exact wide product, so a grid whose cell count passes 32 bits still prints its
  // true count.
  recio::begin_free_form_write(kConsoleOut, at(137));
  write_text_item("nlay*nrows*ncols = ");
  recio::write_wide_integer_item(run.nodes);
  write_text_item(" nodes");
  recio::end_write();

  labelled_line(138, "Computed heads input file: ", whole(run.heads_name, kHeadsNameLength));
  free_form_line(139, "(bgnyr,endyr): first and last year of simulation;");

  // numyrs is the 32-bit value, so for a reversed year range it can be 0 or negative while the
  // tables use years(), which stops at 0.
  recio::begin_free_form_write(kConsoleOut, at(140));
  write_integer_item(run.bgnyr);
  write_integer_item(run.endyr);
  write_integer_item(run.numyrs);
  write_text_item(" [bgnyr, endyr,numyrs]");
  recio::end_write();

  labelled_line(141, "output file: ", whole(run.out_name, kOutNameLength));
  free_form_line(143, "Open unformatted file for computed heads");
}

void say_skip_notice() { free_form_line(146, "Skip SP1, which is approx. steady state."); }

void say_skipped_pair(std::int32_t kstp, std::int32_t kper) {
  recio::begin_free_form_write(kConsoleOut, at(150));
  write_text_item(" Skipped: KSTP=");
  write_integer_item(kstp);
  write_text_item(" KPER=");
  write_integer_item(kper);
  recio::end_write();
}

// The month is kept as read; nothing here checks that it lies in 1 to 12.
void ask_month(Run& run) {
  format_line(153, " Enter month(1-12): ");
  recio::begin_free_form_read(kConsoleIn, at(154));
  recio::read_integer_item(&run.month);
  recio::end_read();
}

void say_captured(std::int32_t year, std::int32_t month, std::int32_t kstp, std::int32_t kper) {
  recio::begin_free_form_write(kConsoleOut, at(166));
  write_text_item("yr,mo:");
  write_integer_item(year);
  write_integer_item(month);
  write_text_item(" KSTP,KPER:");
  write_integer_item(kstp);
  write_integer_item(kper);
  recio::end_write();
}

void say_write_notice(const Run& run) {
  labelled_line(176, "Write computed heads to file ",
                without_trailing_blanks(run.out_name, kOutNameLength));
}

}  // namespace varnel
