// recio/ahead/record_pipeline.h: a long run of fixed-format statements of one
// learned layout on a unit, with the records built ahead on worker threads
// while the records before them are written. The records reach the unit in
// order through write_built_records(), exactly as one statement per record
// would hand them over: the same bytes in the same system writes, and a
// failure reported after the same records. Only the editing moves to other
// threads; nothing but the calling thread touches a unit or reports.
#pragma once

#include <cstddef>

#include "recio/report/report.h"

namespace recio {

// The records of a run, built on demand.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // Builds records [first, first + count) one after the other at `out`,
  // which has room for exactly their characters; writes nothing else. Called
  // from several threads at once, for different records.
  virtual void build(std::size_t first, std::size_t count, char* out) const = 0;
};

// Worker threads used when the caller does not say: one per hardware thread
// (at most 8), or none on a machine with one.
unsigned default_record_workers();

// Writes records [0, count) of `source`, each `length` characters with its
// CR LF, on `unit` as `count` statements at `where` would. `workers` threads
// build them while the calling thread hands them to the unit; with none (or
// when no thread can be started) the calling thread builds every chunk
// itself before writing it. Returns true when the last record has been
// handed to the unit (a failure ends the run with its report like the
// statements would), and false, having written nothing, when the memory to
// build in cannot be had: the caller then writes the records by statements.
bool write_records_built_ahead(int unit, const RecordSource& source, std::size_t length,
                               std::size_t count, const Location& where,
                               unsigned workers = default_record_workers());

}  // namespace recio
