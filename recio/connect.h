// recio/connect.h: what the program does with connections: OPEN and CLOSE.
// Failures end the run with a report at the statement's location.
#pragma once

#include <cstdint>
#include <string_view>

#include "recio/report/location.h"
#include "recio/units/connection.h"

namespace recio {

// OPEN with a file name (trailing blanks belong to the value) and a form.
// Opens read-write, falling back to read-only and then write-only; creates a
// missing file with mode 0600. Fails with "File already opened in another
// unit" when another non-console unit holds the same file.
void open_unit(int number, std::string_view file_name, Form form, const Location& where);
// The identity of the file connected to unit `number`; none when the unit is
// not connected.
FileIdentity connected_file_identity(int number);
// The identity of the file that OPEN would open for `file_name` (trailing
// blanks removed); none when no file has that name.
FileIdentity file_identity(std::string_view file_name);
// An OPEN of unit `number` that the program refuses: ends the run with the
// report of a failed OPEN at `where`, with `message`.
[[noreturn]] void refuse_open(int number, const char* message, const Location& where);

// CLOSE: flushes and disconnects the unit; nothing when it is not connected.
// A flush that fails (data that cannot reach the file) is reported as an
// operating-system failure at `where`.
void close_unit(int number, const Location& where);

}  // namespace recio
