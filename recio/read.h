// recio/read.h: text input statements on a formatted unit, in two ways:
// free-form input (values separated by blanks, commas, semicolons or line
// ends; null values, slash, repeat counts) and line input (one whole line into
// one text item, as read with the format "(a)"). One begin call, one item call
// per item in list order, then end_read(). A failure ends the run with a
// report at the statement's location.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recio/report/location.h"

namespace recio {

void begin_free_form_read(int unit, const Location& where);
// Line input: the statement takes exactly one read_text_item.
void begin_line_read(int unit, const Location& where);

void read_integer_item(std::int32_t* item);
void read_real_item(float* item);
// A text item of `length` characters, filled with blanks on the right.
void read_text_item(char* item, std::size_t length);
// Line input only: a file name of `length` characters, read as by
// read_text_item(). A line whose characters past the first `length` hold
// anything but blanks before its end fails with "File name longer than
// `length` characters", so that a name is never cut to another one.
void read_file_name_item(char* item, std::size_t length);
// Ends the statement: a free-form statement passes over the rest of the last
// line it touched; line input has consumed its line end already.
void end_read();

// Between statements: the bytes of the file connected to formatted unit
// `unit` that read statements have consumed, which is where the next read
// statement begins; -1 when the unit is not connected or its stream cannot
// tell its position.
std::int64_t read_position(int unit);

}  // namespace recio
