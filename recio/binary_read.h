// recio/binary_read.h: read statements on a binary record file. A statement takes
// exactly one record: begin reads the record's leading marker, each item takes
// its bytes in order (across subrecord boundaries), and end passes over what
// the items left, so the next statement starts at the next record. A failure
// ends the run with a report at the statement's location.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recio/report/location.h"

namespace recio {

void begin_binary_read(int unit, const Location& where);
// The next `bytes` bytes of the record into `item`, unchanged (native order).
void read_binary_item(void* item, std::size_t bytes);
// A table of 8-byte reals with extents ncols by nrows (ncols fastest), taken
// in runs of ncols elements straight into the table. An extent below 1 takes
// no bytes.
void read_binary_table(double* first, std::int64_t ncols, std::int64_t nrows);
// As read_binary_table for the record's framing, its failures and their
// messages, but the table's bytes are passed over rather than read: moved
// over on a stream that can seek (the file's size tells when the data would
// run past its end), read and discarded on one that cannot.
void skip_binary_table(std::int64_t ncols, std::int64_t nrows);
void end_binary_read();

}  // namespace recio
